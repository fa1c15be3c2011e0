// A small VST3 effect for the host's tests: a gain (0 to 2 times) with a
// delay of 0 to 16 samples that is its latency, a side-chain input that it
// ignores, an event input whose note-ons it counts and reports as an output
// parameter, MIDI controller 7 on channel 0 mapped to the gain, and a state
// of 5000 bytes. Latency changes are delivered through the host's run loop
// (Linux) or at the end of the next setActive, setParamNormalized,
// setComponentState or getParamNormalized.
//
// ORVEL_HOST_TEST_FAULT (read at createInstance) makes it misbehave in one
// way, for the host's failure tests; see Fault below.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "orvel/params/numeric.hpp"
#include "orvel/vst3/abi/abi.hpp"

#include "orvel/core/windows.hpp"

namespace abi = orvel::vst3::abi;

namespace {

// The factory writes this id into its three class descriptions, and createInstance accepts no
// other.
constexpr abi::Uid kClassId = abi::make_uid(0x6F72766C, 0x54657374, 0x4761696E, 0x00000001);

// The ids are also the parameter indices: getParameterInfo turns the index into the id, and the
// range checks rely on kNotes being the highest.
constexpr abi::ParamID kGain = 0;
constexpr abi::ParamID kDelay = 1;
constexpr abi::ParamID kNotes = 2;
// One number for three things that must agree: the step count of Delay, the factor between its
// normalised and plain value, and the length of a delay line.
constexpr int kMaxDelay = 16;
// Larger than the 4096-byte buffer of setState, so even a stream that fills each request needs
// more than one read.
constexpr std::size_t kStateSize = 5000;
constexpr char kMagic[4] = {'O', 'H', 'T', 'G'};

// One fault at a time. The effect keeps the one it was created with; class_past_count concerns the
// factory, which reads the variable anew.
enum class Fault {
    none,
    short_write_ok,      // getState answers kResultOk after a short write
    empty_state,         // getState writes nothing and answers kResultOk
    restart_off_thread,  // process calls restartComponent on the audio thread
    nan_output,          // process writes NaN
    refusal_keeps_obj,   // queryInterface refuses without clearing *obj
    bad_arrangement,     // getBusArrangement reports stereo whatever was set
    edit_outside,        // setActive(true) sends performEdit without beginEdit
    latency_silent,      // a latency change sends no restart request
    class_past_count,    // the factory describes a class at the index of its count too
};

// An unset variable and an unknown name both give Fault::none, so a misspelt name yields a
// well-behaved plug-in.
Fault read_fault() {
    char text[64] = {};
#if defined(_WIN32)
    // Returns 0 when the variable is not set. It reads the process environment directly, where a
    // SetEnvironmentVariableA in the host's test has put the value.
    if (GetEnvironmentVariableA("ORVEL_HOST_TEST_FAULT", text, sizeof text) == 0) {
        return Fault::none;
    }
#else
    const char* value = std::getenv("ORVEL_HOST_TEST_FAULT");
    if (value == nullptr) {
        return Fault::none;
    }
    // Copies at most 63 characters. The array starts zeroed, so the last byte remains a terminator
    // even for a longer value.
    std::strncpy(text, value, sizeof text - 1);
#endif
    const std::string_view name(text);
    constexpr std::pair<std::string_view, Fault> kFaults[] = {
        {"short-write-ok", Fault::short_write_ok},   {"empty-state", Fault::empty_state},
        {"restart-off-thread", Fault::restart_off_thread}, {"nan-output", Fault::nan_output},
        {"refusal-keeps-obj", Fault::refusal_keeps_obj}, {"bad-arrangement", Fault::bad_arrangement},
        {"edit-outside", Fault::edit_outside}, {"latency-silent", Fault::latency_silent},
        {"class-past-count", Fault::class_past_count}};
    for (const auto& [n, f] : kFaults) {
        if (n == name) {
            return f;
        }
    }
    return Fault::none;
}

// Widens char by char, which gives correct UTF-16 for ASCII alone. The array size is part of the
// type, so a plain pointer does not compile.
template <std::size_t N>
void copy16(abi::char16 (&out)[N], std::string_view text) {
    std::u16string wide(text.begin(), text.end());  // ASCII only
    abi::copy_utf16(out, wide);
}

// Writes a value with three decimals, without depending on a locale. Rounding to whole thousandths
// comes first so that a carry reaches the whole part: 1.9996 becomes 2000 and then "2.000". The
// value must not be negative, as the digits are taken from remainders.
void format_fixed3(double value, abi::String128 out) {
    const auto thousandths = orvel::round_to<long long>(value * 1000.0);
    const long long whole = thousandths / 1000;
    const long long part = thousandths % 1000;
    char text[32];
    int n = 0;
    char digits[24];
    int d = 0;
    long long w = whole;
    // The digits come out lowest first and are reversed below. The loop runs at least once, so
    // 0.5, which is 500 thousandths with a whole part of 0, gives "0.500" and not ".500".
    do {
        digits[d++] = static_cast<char>('0' + w % 10);
        w /= 10;
    } while (w > 0);
    while (d > 0) {
        text[n++] = digits[--d];
    }
    text[n++] = '.';
    text[n++] = static_cast<char>('0' + part / 100);
    text[n++] = static_cast<char>('0' + part / 10 % 10);
    text[n++] = static_cast<char>('0' + part % 10);
    for (int i = 0; i < n; ++i) {
        out[i] = static_cast<abi::char16>(text[i]);
    }
    out[n] = u'\0';
}

// Digits with at most one point; false for anything else.
bool parse_decimal(const abi::TChar* text, double& value) {
    double v = 0.0;
    double scale = 0.0;
    bool digit = false;
    for (const abi::TChar* p = text; *p != u'\0'; ++p) {
        if (*p >= u'0' && *p <= u'9') {
            digit = true;
            if (scale == 0.0) {
                v = v * 10.0 + (*p - u'0');
            } else {
                v += (*p - u'0') * scale;
                scale /= 10.0;
            }
        } else if (*p == u'.' && scale == 0.0) {
            scale = 0.1;
        } else {
            return false;
        }
    }
    value = v;
    return digit;
}

class TestEffect;

// Lets the host's run loop deliver pending restart requests on the UI thread. It refers to the
// effect without holding a reference count on it; the effect's teardown unregisters the timer
// before the effect is deleted, which keeps owner_ valid.
class RestartTimer final : public abi::Linux::ITimerHandler {
public:
    explicit RestartTimer(TestEffect& owner) : owner_(owner) {}
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override {
        if (obj == nullptr) {
            return abi::kInvalidArgument;
        }
        *obj = nullptr;
        if (abi::FUnknown::iid.matches(iid) || abi::Linux::ITimerHandler::iid.matches(iid)) {
            addRef();
            *obj = static_cast<abi::Linux::ITimerHandler*>(this);
            return abi::kResultOk;
        }
        return abi::kNoInterface;
    }
    abi::uint32 ORVEL_VST3_API addRef() override { return ++refs_; }
    abi::uint32 ORVEL_VST3_API release() override {
        // The count is kept in a local, since refs_ no longer exists after the delete.
        const abi::uint32 n = --refs_;
        if (n == 0) {
            delete this;
        }
        return n;
    }
    // Defined after TestEffect, which is still an incomplete type here.
    void ORVEL_VST3_API onTimer() override;

private:
    // Private, so the object can only be destroyed through release.
    ~RestartTimer() = default;
    TestEffect& owner_;
    // Starts at 1, the reference that the effect holds in timer_ and gives back in teardown.
    std::atomic<abi::uint32> refs_{1};
};

// Component, processor and controller in one object, so a value set through one interface is seen
// at once by the others. The audio thread and the UI thread share gain_, delay_, notes_ and
// pending_restart_, which are atomic for that reason. A change of latency is only recorded where
// it happens; flush_restart hands it to the handler later, from calls that belong to the UI
// thread.
class TestEffect final : public abi::IComponent,
                         public abi::IAudioProcessor,
                         public abi::IEditController,
                         public abi::IMidiMapping,
                         public abi::IProcessContextRequirements {
public:
    explicit TestEffect(Fault fault) : fault_(fault) {}

    // FUnknown ----------------------------------------------------------------
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override {
        if (obj == nullptr) {
            return abi::kInvalidArgument;
        }
        // Several bases derive from FUnknown, so each interface needs its own cast to get the
        // right pointer. Requests for FUnknown and IPluginBase are answered through IComponent,
        // which gives a host the same FUnknown pointer whichever interface it asks through.
        void* found = nullptr;
        if (abi::FUnknown::iid.matches(iid) || abi::IPluginBase::iid.matches(iid) ||
            abi::IComponent::iid.matches(iid)) {
            found = static_cast<abi::IComponent*>(this);
        } else if (abi::IAudioProcessor::iid.matches(iid)) {
            found = static_cast<abi::IAudioProcessor*>(this);
        } else if (abi::IEditController::iid.matches(iid)) {
            found = static_cast<abi::IEditController*>(this);
        } else if (abi::IMidiMapping::iid.matches(iid)) {
            found = static_cast<abi::IMidiMapping*>(this);
        } else if (abi::IProcessContextRequirements::iid.matches(iid)) {
            found = static_cast<abi::IProcessContextRequirements*>(this);
        }
        if (found == nullptr) {
            // With the fault, *obj keeps what the caller stored there, which is how the host can
            // notice it.
            if (fault_ != Fault::refusal_keeps_obj) {
                *obj = nullptr;
            }
            return abi::kNoInterface;
        }
        addRef();
        *obj = found;
        return abi::kResultOk;
    }
    abi::uint32 ORVEL_VST3_API addRef() override { return refs_.fetch_add(1) + 1; }
    abi::uint32 ORVEL_VST3_API release() override {
        const abi::uint32 n = refs_.fetch_sub(1) - 1;
        if (n == 0) {
            // Covers a host that releases the effect without calling terminate. After terminate it
            // finds null pointers and does nothing.
            teardown();
            delete this;
        }
        return n;
    }

    // IPluginBase -------------------------------------------------------------
    abi::tresult ORVEL_VST3_API initialize(abi::FUnknown* context) override {
        if (context == nullptr) {
            return abi::kInvalidArgument;
        }
        void* loop = nullptr;
        // A host without a run loop is accepted too; pending requests then wait for a call that
        // flushes them. The pointer obtained here carries a reference that teardown releases.
        if (abi::is_ok(context->queryInterface(abi::Linux::IRunLoop::iid.data(), &loop)) && loop != nullptr) {
            run_loop_ = static_cast<abi::Linux::IRunLoop*>(loop);
            timer_ = new RestartTimer(*this);
            // The interval is 30 milliseconds. When registration fails, both pointers stay set, so
            // teardown still releases the timer and the loop.
            if (!abi::is_ok(run_loop_->registerTimer(timer_, 30))) {
                return abi::kInternalError;
            }
        }
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API terminate() override {
        teardown();
        return abi::kResultOk;
    }

    // IComponent --------------------------------------------------------------
    abi::tresult ORVEL_VST3_API getControllerClassId(abi::TUID) override { return abi::kNotImplemented; }
    abi::tresult ORVEL_VST3_API setIoMode(abi::IoMode) override { return abi::kResultOk; }
    // Two audio inputs (main and side-chain), one audio output and one event input; other
    // combinations have no bus. The index checks in this class use these numbers.
    abi::int32 ORVEL_VST3_API getBusCount(abi::MediaType type, abi::BusDirection dir) override {
        if (type == abi::kAudio) {
            return dir == abi::kInput ? 2 : 1;
        }
        return type == abi::kEvent && dir == abi::kInput ? 1 : 0;
    }
    abi::tresult ORVEL_VST3_API getBusInfo(abi::MediaType type, abi::BusDirection dir, abi::int32 index,
                                           abi::BusInfo& bus) override {
        // Past this check an event bus can only be the input at index 0, and an audio output only
        // index 0, so the branches below need not test for more.
        if (index < 0 || index >= getBusCount(type, dir)) {
            return abi::kInvalidArgument;
        }
        bus = {};
        bus.mediaType = type;
        bus.direction = dir;
        bus.flags = abi::BusInfo::kDefaultActive;
        bus.busType = abi::kMain;
        if (type == abi::kEvent) {
            bus.channelCount = 16;
            copy16(bus.name, "MIDI In");
        } else if (dir == abi::kOutput) {
            // Taken from the current arrangement, so after mono was accepted the bus reports one
            // channel. An empty side-chain stays listed, with its channel count taken from aux_.
            bus.channelCount = abi::channel_count(main_);
            copy16(bus.name, "Output");
        } else if (index == 0) {
            bus.channelCount = abi::channel_count(main_);
            copy16(bus.name, "Input");
        } else {
            bus.channelCount = abi::channel_count(aux_);
            bus.busType = abi::kAux;
            copy16(bus.name, "Sidechain");
        }
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API getRoutingInfo(abi::RoutingInfo&, abi::RoutingInfo&) override {
        return abi::kNotImplemented;
    }
    // Only checks that the bus exists. The activation state is not stored, and process does not
    // depend on it.
    abi::tresult ORVEL_VST3_API activateBus(abi::MediaType type, abi::BusDirection dir, abi::int32 index,
                                            abi::TBool) override {
        return index >= 0 && index < getBusCount(type, dir) ? abi::kResultOk : abi::kInvalidArgument;
    }
    abi::tresult ORVEL_VST3_API setActive(abi::TBool state) override {
        active_ = state != 0;
        if (active_) {
            // Drops the input from before the activation, so with a delay of 8 the first 8 samples
            // that come out are zeros and not old audio.
            for (auto& line : delay_lines_) {
                line.fill(0.0);
            }
            if (fault_ == Fault::edit_outside && handler_ != nullptr) {
                handler_->performEdit(kGain, gain_.load());
            }
        }
        // Runs on activation and deactivation. When a delay was automated in process and there is
        // no timer, setActive(false) is where the request goes out.
        flush_restart();
        return abi::kResultOk;
    }
    // Collects the stream, checks it completely and only then stores, so a refused state leaves
    // the parameters as they were.
    abi::tresult ORVEL_VST3_API setState(abi::IBStream* state) override {
        if (state == nullptr) {
            return abi::kInvalidArgument;
        }
        std::vector<char> bytes;
        char chunk[4096];
        // A stream may give fewer bytes than asked for, so reading goes on until a call gives
        // none: 5000 bytes in pieces of 1000 take five reads and a sixth that ends the loop. A
        // count above the buffer size ends it as well, before the insert could read past chunk.
        for (;;) {
            abi::int32 got = 0;
            const abi::tresult r = state->read(chunk, sizeof chunk, &got);
            if (got <= 0 || got > static_cast<abi::int32>(sizeof chunk)) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
            // Tested after the insert, so bytes delivered together with a failure code still
            // count.
            if (!abi::is_ok(r)) {
                break;
            }
        }
        // The length must be exact, which makes the fixed offsets below valid. The filler after
        // the first 20 bytes is not compared.
        if (bytes.size() != kStateSize || std::memcmp(bytes.data(), kMagic, 4) != 0) {
            return abi::kResultFalse;
        }
        double gain = 0.0;
        double delay = 0.0;
        std::memcpy(&gain, bytes.data() + 4, 8);
        std::memcpy(&delay, bytes.data() + 12, 8);
        // Written as a negated condition so that NaN, for which each comparison is false, is
        // refused too.
        if (!(gain >= 0.0 && gain <= 1.0 && delay >= 0.0 && delay <= 1.0)) {
            return abi::kResultFalse;
        }
        gain_ = gain;
        // Records a restart request if the delay in samples changes. Nothing is sent from here;
        // the timer or a later flushing call does that.
        set_delay(delay);
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API getState(abi::IBStream* state) override {
        if (state == nullptr) {
            return abi::kInvalidArgument;
        }
        if (fault_ == Fault::empty_state) {
            return abi::kResultOk;
        }
        // Layout: 4 bytes of kMagic, the gain at offset 4, the delay at 12, both as raw doubles in
        // the machine's byte order, and filler from 20 on. setState reads the same offsets.
        std::vector<char> bytes(kStateSize);
        std::memcpy(bytes.data(), kMagic, 4);
        const double gain = gain_.load();
        const double delay = delay_.load();
        std::memcpy(bytes.data() + 4, &gain, 8);
        std::memcpy(bytes.data() + 12, &delay, 8);
        for (std::size_t i = 20; i < kStateSize; ++i) {
            // The filler repeats after 251 bytes, which does not divide 1000: offset 1000 holds
            // 247 and offset 2000 holds 243, so pieces put back in the wrong order give different
            // bytes.
            bytes[i] = static_cast<char>(i % 251);
        }
        abi::int32 written = 0;
        const abi::tresult r = state->write(bytes.data(), static_cast<abi::int32>(bytes.size()), &written);
        if (fault_ == Fault::short_write_ok) {
            return abi::kResultOk;
        }
        // Success needs both a good answer and the full count, so a stream that takes 2500 of the
        // 5000 bytes leads to kResultFalse.
        return abi::is_ok(r) && written == static_cast<abi::int32>(bytes.size()) ? abi::kResultOk
                                                                                 : abi::kResultFalse;
    }

    // IAudioProcessor ---------------------------------------------------------
    abi::tresult ORVEL_VST3_API setBusArrangements(abi::SpeakerArrangement* inputs, abi::int32 numIns,
                                                   abi::SpeakerArrangement* outputs, abi::int32 numOuts) override {
        // A null array is refused only when its count says it has entries. Together with the count
        // test that follows, this makes the indexing below valid.
        if ((inputs == nullptr && numIns > 0) || (outputs == nullptr && numOuts > 0)) {
            return abi::kInvalidArgument;
        }
        // The main input and the output must have the same arrangement, so mono to stereo is
        // refused here.
        if (numIns != 2 || numOuts != 1 || inputs[0] != outputs[0]) {
            return abi::kResultFalse;
        }
        const bool main_ok = inputs[0] == abi::SpeakerArr::kMono || inputs[0] == abi::SpeakerArr::kStereo;
        const bool aux_ok = inputs[1] == abi::SpeakerArr::kEmpty || inputs[1] == abi::SpeakerArr::kStereo;
        if (!main_ok || !aux_ok) {
            return abi::kResultFalse;
        }
        // Stored only after all the tests, so a refused request leaves the earlier arrangement in
        // force.
        main_ = inputs[0];
        aux_ = inputs[1];
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API getBusArrangement(abi::BusDirection dir, abi::int32 index,
                                                  abi::SpeakerArrangement& arr) override {
        if (index < 0 || index >= getBusCount(abi::kAudio, dir)) {
            return abi::kInvalidArgument;
        }
        // Input 1 is the side-chain; input 0 and the output share main_, because
        // setBusArrangements accepts them only when equal.
        arr = dir == abi::kInput && index == 1 ? aux_ : main_;
        // An empty side-chain is still reported truthfully. The fault shows once mono was
        // accepted.
        if (fault_ == Fault::bad_arrangement && arr != abi::SpeakerArr::kEmpty) {
            arr = abi::SpeakerArr::kStereo;
        }
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API canProcessSampleSize(abi::int32 size) override {
        return size == abi::kSample32 || size == abi::kSample64 ? abi::kResultOk : abi::kResultFalse;
    }
    // Follows the parameter at once, also while active; the restart request that tells the host
    // may come later.
    abi::uint32 ORVEL_VST3_API getLatencySamples() override { return static_cast<abi::uint32>(delay_samples()); }
    abi::tresult ORVEL_VST3_API setupProcessing(abi::ProcessSetup& setup) override {
        if (setup.maxSamplesPerBlock <= 0 ||
            (setup.symbolicSampleSize != abi::kSample32 && setup.symbolicSampleSize != abi::kSample64)) {
            return abi::kResultFalse;
        }
        sample_size_ = setup.symbolicSampleSize;
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API setProcessing(abi::TBool) override { return abi::kResultOk; }
    // Applies parameters and events first, then renders the block, then reports the note count. It
    // calls the handler only for the fault restart_off_thread.
    abi::tresult ORVEL_VST3_API process(abi::ProcessData& data) override {
        // The block must have the format agreed in setupProcessing, as it decides which buffer
        // pointers are valid.
        if (data.symbolicSampleSize != sample_size_) {
            return abi::kResultFalse;
        }
        if (data.inputParameterChanges != nullptr) {
            for (abi::int32 q = 0; q < data.inputParameterChanges->getParameterCount(); ++q) {
                abi::IParamValueQueue* queue = data.inputParameterChanges->getParameterData(q);
                abi::int32 offset = 0;
                abi::ParamValue value = 0.0;
                // Takes the last point of a queue and uses it for the whole block: points at
                // offsets 0 and 255 make the value of 255 count from sample 0. For an empty queue
                // the index is -1, and a refusal by the queue skips it.
                if (queue == nullptr || !abi::is_ok(queue->getPoint(queue->getPointCount() - 1, offset, value))) {
                    continue;
                }
                if (queue->getParameterId() == kGain) {
                    gain_ = value;
                } else if (queue->getParameterId() == kDelay) {
                    // Only records the request. This is the audio thread, where the handler must
                    // not be called.
                    set_delay(value);
                }
            }
        }
        if (data.inputEvents != nullptr) {
            for (abi::int32 i = 0; i < data.inputEvents->getEventCount(); ++i) {
                abi::Event e{};
                if (abi::is_ok(data.inputEvents->getEvent(i, e)) && e.type == abi::Event::kNoteOnEvent) {
                    ++notes_;
                }
            }
        }
        // A host may call with no samples or no buses just to pass on parameters. These are
        // already applied above, and the return comes before inputs[0] and outputs[0] are touched.
        if (data.numSamples <= 0 || data.numOutputs < 1 || data.numInputs < 1) {
            return abi::kResultOk;
        }
        if (data.symbolicSampleSize == abi::kSample64) {
            // Only bus 0 is handed on, so the side-chain has no effect on the output.
            run(data, data.inputs[0].channelBuffers64, data.outputs[0].channelBuffers64);
        } else {
            run(data, data.inputs[0].channelBuffers32, data.outputs[0].channelBuffers32);
        }
        if (data.outputParameterChanges != nullptr) {
            abi::int32 index = 0;
            if (abi::IParamValueQueue* queue = data.outputParameterChanges->addParameterData(kNotes, index)) {
                abi::int32 point = 0;
                // Normalised as notes / 1000 and capped at 1, so 5 notes give 0.005. The point is
                // sent for each block with samples, whether or not the count has changed.
                queue->addPoint(0, std::min(1.0, notes_ / 1000.0), point);
            }
        }
        if (fault_ == Fault::restart_off_thread && handler_ != nullptr) {
            handler_->restartComponent(abi::kParamValuesChanged);
        }
        return abi::kResultOk;
    }
    abi::uint32 ORVEL_VST3_API getTailSamples() override { return static_cast<abi::uint32>(delay_samples()); }

    // IEditController ---------------------------------------------------------
    abi::tresult ORVEL_VST3_API setComponentState(abi::IBStream*) override {
        flush_restart();
        return abi::kResultOk;
    }
    abi::int32 ORVEL_VST3_API getParameterCount() override { return 3; }
    abi::tresult ORVEL_VST3_API getParameterInfo(abi::int32 index, abi::ParameterInfo& info) override {
        if (index < 0 || index >= 3) {
            return abi::kInvalidArgument;
        }
        // Clearing the structure gives the fields not named below their values, among them the
        // default 0 of Delay and the step count 0 of Gain and Notes.
        info = {};
        info.id = static_cast<abi::ParamID>(index);
        info.unitId = abi::kRootUnitId;
        if (index == 0) {
            copy16(info.title, "Gain");
            copy16(info.shortTitle, "Gain");
            copy16(info.units, "x");
            // Normalised 0.5 is a factor of 1, and gain_ starts at the same value. The two have to
            // be changed together.
            info.defaultNormalizedValue = 0.5;
            info.flags = abi::ParameterInfo::kCanAutomate;
        } else if (index == 1) {
            copy16(info.title, "Delay");
            copy16(info.shortTitle, "Dly");
            copy16(info.units, "samples");
            // Steps, not positions: 16 steps give the 17 delays from 0 to 16 samples.
            info.stepCount = kMaxDelay;
            info.flags = abi::ParameterInfo::kCanAutomate;
        } else {
            copy16(info.title, "Notes");
            copy16(info.shortTitle, "Notes");
            info.flags = abi::ParameterInfo::kIsReadOnly;
        }
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API getParamStringByValue(abi::ParamID id, abi::ParamValue value,
                                                      abi::String128 string) override {
        if (string == nullptr || id > kNotes) {
            return abi::kInvalidArgument;
        }
        // The text is the bare number, such as "0.500" for a Gain of 0.25. The unit is given
        // separately in getParameterInfo.
        format_fixed3(normalizedParamToPlain(id, value), string);
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API getParamValueByString(abi::ParamID id, abi::TChar* string,
                                                      abi::ParamValue& value) override {
        double plain = 0.0;
        // The null test has to come before parse_decimal, which reads the text at once.
        if (string == nullptr || id > kNotes || !parse_decimal(string, plain)) {
            return abi::kResultFalse;
        }
        // A number beyond the range is limited, not refused: "5" for Gain would be 2.5 and becomes
        // 1. "8" for Delay gives 8 / 16 = 0.5.
        value = std::clamp(plainParamToNormalized(id, plain), 0.0, 1.0);
        return abi::kResultOk;
    }
    abi::ParamValue ORVEL_VST3_API normalizedParamToPlain(abi::ParamID id, abi::ParamValue value) override {
        if (id == kGain) {
            return 2.0 * value;
        }
        if (id == kDelay) {
            // Rounds in the same way as delay_samples, so the value shown is the delay in use:
            // 0.47 * 16 = 7.52 gives 8.
            return static_cast<double>(orvel::round_to<int>(value * kMaxDelay));
        }
        return value * 1000.0;
    }
    abi::ParamValue ORVEL_VST3_API plainParamToNormalized(abi::ParamID id, abi::ParamValue plain) override {
        if (id == kGain) {
            return plain / 2.0;
        }
        // Not rounded: 8.25 becomes 0.515625, and the rounding to 8 happens when the value is read
        // back.
        if (id == kDelay) {
            return plain / kMaxDelay;
        }
        return plain / 1000.0;
    }
    abi::ParamValue ORVEL_VST3_API getParamNormalized(abi::ParamID id) override {
        // While the effect runs on a host without a run loop, this is the call that lets a pending
        // request out, since hosts ask for parameter values on the UI thread.
        flush_restart();
        if (id == kGain) {
            return gain_.load();
        }
        if (id == kDelay) {
            return delay_.load();
        }
        // Reached for Notes and for ids the effect does not have.
        return std::min(1.0, notes_ / 1000.0);
    }
    abi::tresult ORVEL_VST3_API setParamNormalized(abi::ParamID id, abi::ParamValue value) override {
        // The negated form refuses NaN as well.
        if (!(value >= 0.0 && value <= 1.0)) {
            return abi::kInvalidArgument;
        }
        if (id == kGain) {
            gain_ = value;
        } else if (id == kDelay) {
            set_delay(value);
        } else {
            // Notes is read-only, so it is refused here together with unknown ids, before the
            // flush.
            return abi::kResultFalse;
        }
        // Comes after the value is stored, so a host that asks for the latency from inside
        // restartComponent gets the new one.
        flush_restart();
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API setComponentHandler(abi::IComponentHandler* handler) override {
        // The new handler gets its reference before the old one is released. If both are the same
        // object, its count cannot drop to zero in between. A null handler just detaches the old
        // one.
        if (handler != nullptr) {
            handler->addRef();
        }
        if (handler_ != nullptr) {
            handler_->release();
        }
        handler_ = handler;
        return abi::kResultOk;
    }
    abi::IPlugView* ORVEL_VST3_API createView(abi::FIDString) override { return nullptr; }

    // IMidiMapping ------------------------------------------------------------
    abi::tresult ORVEL_VST3_API getMidiControllerAssignment(abi::int32 bus, abi::int16 channel,
                                                            abi::CtrlNumber cc, abi::ParamID& id) override {
        // The single mapping: the volume controller on the first channel of the event bus sets
        // Gain. For other combinations id is left untouched.
        if (bus == 0 && channel == 0 && cc == abi::kCtrlVolume) {
            id = kGain;
            return abi::kResultOk;
        }
        return abi::kResultFalse;
    }

    // IProcessContextRequirements ---------------------------------------------
    abi::uint32 ORVEL_VST3_API getProcessContextRequirements() override {
        return abi::IProcessContextRequirements::kNeedTempo | abi::IProcessContextRequirements::kNeedTransportState;
    }

    // Takes and clears the flags in one atomic step, so a request goes out once even though the
    // timer and several host calls lead here. Without a handler the flags are cleared and the
    // request is dropped. It must run on the UI thread.
    void flush_restart() {
        const abi::int32 flags = pending_restart_.exchange(0);
        if (flags != 0 && handler_ != nullptr) {
            handler_->restartComponent(flags);
        }
    }

private:
    ~TestEffect() = default;

    int delay_samples() const { return orvel::round_to<int>(delay_.load() * kMaxDelay); }

    // Compares the delay in samples, not the parameter: from 0.5 to 0.51 both round to 8, and no
    // request is made. A change from 0 to 8 sets the flag, which stays set until the next flush
    // even if the delay goes back to 0 before that.
    void set_delay(double value) {
        const int before = delay_samples();
        delay_ = value;
        if (delay_samples() != before && fault_ != Fault::latency_silent) {
            pending_restart_.fetch_or(abi::kLatencyChanged);
        }
    }

    template <class T>
    void run(const abi::ProcessData& data, T** in, T** out) {
        // Gain and delay are read once, so they stay constant within the block even if the UI
        // thread changes them meanwhile.
        const double gain = 2.0 * gain_.load();
        const int delay = delay_samples();
        // Limited to 2, the number of delay lines, besides the channels the two buses really have.
        const int channels = std::min({data.inputs[0].numChannels, data.outputs[0].numChannels, 2});
        for (int c = 0; c < channels; ++c) {
            auto& line = delay_lines_[static_cast<std::size_t>(c)];
            for (abi::int32 i = 0; i < data.numSamples; ++i) {
                // line holds the last kMaxDelay inputs, newest at the end.
                const double x = in[c][i];
                // At this point line[15] is the previous input and line[16 - d] the one d samples
                // back, so a delay of 8 reads line[8] and 16 reads line[0]. A delay of 0 would
                // index past the end and uses x itself. x was read before out is written, which
                // matters when the host processes in place and both are one buffer.
                const double delayed = delay == 0 ? x : line[static_cast<std::size_t>(kMaxDelay - delay)];
                std::copy(line.begin() + 1, line.end(), line.begin());
                // The line is filled also while the delay is 0, so a later change of the delay
                // finds real history in it.
                line[kMaxDelay - 1] = x;
                out[c][i] = static_cast<T>(fault_ == Fault::nan_output ? std::nan("") : gain * delayed);
            }
        }
    }

    // Gives back what initialize and setComponentHandler took. Each pointer is set to null, so a
    // second call, as when release follows terminate, does nothing.
    void teardown() {
        if (run_loop_ != nullptr) {
            // The loop must forget the timer before the effect goes away, or onTimer could reach a
            // deleted owner. That is also why the timer's own reference is released afterwards.
            run_loop_->unregisterTimer(timer_);
            run_loop_->release();
            run_loop_ = nullptr;
        }
        if (timer_ != nullptr) {
            timer_->release();
            timer_ = nullptr;
        }
        if (handler_ != nullptr) {
            handler_->release();
            handler_ = nullptr;
        }
    }

    const Fault fault_;
    std::atomic<abi::uint32> refs_{1};
    std::atomic<double> gain_{0.5};
    std::atomic<double> delay_{0.0};
    // Restart flags that have been recorded but not yet sent. set_delay adds to them on either
    // thread and flush_restart empties them.
    std::atomic<abi::int32> pending_restart_{0};
    std::atomic<int> notes_{0};
    bool active_ = false;
    // process accepts only this size, so without a call of setupProcessing it takes 32-bit blocks.
    abi::int32 sample_size_ = abi::kSample32;
    abi::SpeakerArrangement main_ = abi::SpeakerArr::kStereo;
    abi::SpeakerArrangement aux_ = abi::SpeakerArr::kStereo;
    // One line per channel, in double for both sample sizes, so that 64-bit input keeps its
    // precision and 32-bit input passes through unchanged.
    std::array<std::array<double, kMaxDelay>, 2> delay_lines_{};
    abi::IComponentHandler* handler_ = nullptr;
    abi::Linux::IRunLoop* run_loop_ = nullptr;
    RestartTimer* timer_ = nullptr;
};

void ORVEL_VST3_API RestartTimer::onTimer() { owner_.flush_restart(); }

// Describes one class through three generations of the interface, with the same id, category and
// name in each, so they have to be changed together.
class Factory final : public abi::IPluginFactory3 {
public:
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override {
        if (obj == nullptr) {
            return abi::kInvalidArgument;
        }
        *obj = nullptr;
        if (abi::FUnknown::iid.matches(iid) || abi::IPluginFactory::iid.matches(iid) ||
            abi::IPluginFactory2::iid.matches(iid) || abi::IPluginFactory3::iid.matches(iid)) {
            addRef();
            *obj = static_cast<abi::IPluginFactory3*>(this);
            return abi::kResultOk;
        }
        return abi::kNoInterface;
    }
    abi::uint32 ORVEL_VST3_API addRef() override { return refs_.fetch_add(1) + 1; }
    // Does not delete at zero, because the object is a static of GetPluginFactory and not on the
    // heap.
    abi::uint32 ORVEL_VST3_API release() override { return refs_.fetch_sub(1) - 1; }

    abi::tresult ORVEL_VST3_API getFactoryInfo(abi::PFactoryInfo* info) override {
        if (info == nullptr) {
            return abi::kInvalidArgument;
        }
        *info = {};
        abi::copy_cstring(info->vendor, "orvel tests");
        abi::copy_cstring(info->url, "https://example.invalid/orvel");
        info->flags = abi::PFactoryInfo::kUnicode;
        return abi::kResultOk;
    }
    abi::int32 ORVEL_VST3_API countClasses() override { return 1; }
    // Class 0; with the fault class-past-count also index 1, the count.
    static bool described(abi::int32 index) {
        // The variable is read only for index 1 and again on each such call, so the fault has to
        // stay set while the host lists the classes.
        return index == 0 || (index == 1 && read_fault() == Fault::class_past_count);
    }
    abi::tresult ORVEL_VST3_API getClassInfo(abi::int32 index, abi::PClassInfo* info) override {
        if (!described(index) || info == nullptr) {
            return abi::kInvalidArgument;
        }
        *info = {};
        kClassId.copy_to(info->cid);
        info->cardinality = abi::PClassInfo::kManyInstances;
        abi::copy_cstring(info->category, abi::kVstAudioEffectClass);
        abi::copy_cstring(info->name, "Host Test Gain");
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API createInstance(abi::FIDString cid, abi::FIDString iid, void** obj) override {
        if (obj == nullptr) {
            return abi::kInvalidArgument;
        }
        *obj = nullptr;
        if (cid == nullptr || iid == nullptr) {
            return abi::kInvalidArgument;
        }
        if (!kClassId.matches(cid)) {
            return abi::kResultFalse;
        }
        // The new effect starts with one reference, and queryInterface adds one for the caller.
        // Releasing the first leaves the caller as sole owner. If iid is not supported, that
        // release deletes the effect, and *obj stays null from the assignment above.
        auto* effect = new TestEffect(read_fault());
        const abi::tresult r = static_cast<abi::IComponent*>(effect)->queryInterface(iid, obj);
        static_cast<abi::IComponent*>(effect)->release();
        return r;
    }
    abi::tresult ORVEL_VST3_API getClassInfo2(abi::int32 index, abi::PClassInfo2* info) override {
        if (!described(index) || info == nullptr) {
            return abi::kInvalidArgument;
        }
        *info = {};
        kClassId.copy_to(info->cid);
        info->cardinality = abi::PClassInfo::kManyInstances;
        abi::copy_cstring(info->category, abi::kVstAudioEffectClass);
        abi::copy_cstring(info->name, "Host Test Gain");
        abi::copy_cstring(info->subCategories, abi::PlugType::kFxTools);
        abi::copy_cstring(info->vendor, "orvel tests");
        abi::copy_cstring(info->version, "1.0.0");
        abi::copy_cstring(info->sdkVersion, abi::kVstVersionString);
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API getClassInfoUnicode(abi::int32 index, abi::PClassInfoW* info) override {
        if (!described(index) || info == nullptr) {
            return abi::kInvalidArgument;
        }
        *info = {};
        kClassId.copy_to(info->cid);
        info->cardinality = abi::PClassInfo::kManyInstances;
        abi::copy_cstring(info->category, abi::kVstAudioEffectClass);
        copy16(info->name, "Host Test Gain");
        abi::copy_cstring(info->subCategories, abi::PlugType::kFxTools);
        copy16(info->vendor, "orvel tests");
        copy16(info->version, "1.0.0");
        copy16(info->sdkVersion, abi::kVstVersionString);
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API setHostContext(abi::FUnknown*) override { return abi::kResultOk; }

private:
    // Starts at 0, since GetPluginFactory adds the caller's reference on each call.
    std::atomic<abi::uint32> refs_{0};
};

// Counts module entries that have not been matched by an exit.
std::atomic<int> g_entries{0};

}  // namespace

ORVEL_VST3_EXPORT abi::IPluginFactory* ORVEL_VST3_API GetPluginFactory() {
    // Constructed on the first call and shared by later ones, so each caller gets the same object
    // with one more reference.
    static Factory factory;
    factory.addRef();
    return &factory;
}

#if defined(_WIN32)
ORVEL_VST3_EXPORT bool ORVEL_VST3_API InitDll() {
    ++g_entries;
    return true;
}
// False once there are more exits than entries: after one entry the first exit brings the count to
// 0 and succeeds, a second one brings it to -1 and fails.
ORVEL_VST3_EXPORT bool ORVEL_VST3_API ExitDll() { return --g_entries >= 0; }
#else
ORVEL_VST3_EXPORT bool ORVEL_VST3_API ModuleEntry(void* handle) {
    // Refused before counting, so a failed entry needs no matching ModuleExit.
    if (handle == nullptr) {
        return false;
    }
    ++g_entries;
    return true;
}
// Keeps the same balance as the Windows pair: the call fails when it has no entry left to match.
ORVEL_VST3_EXPORT bool ORVEL_VST3_API ModuleExit() { return --g_entries >= 0; }
#endif
