// Brindamor through the COM layer's IAudioProcessor::process, linked in as in
// the bundle: the audio thread touches no heap, whatever a block carries, and
// the output does not depend on how the host cuts the signal into blocks.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "orvel/testing/heap_counter.hpp"
#include "orvel/vst3/shim/factory.hpp"
#include "orvel/vst3/shim/shim.hpp"
#include "orvel/vst3/shim/tests/fake_host.hpp"
#include "orvel/vst3/shim/tests/host_buses.hpp"
#include "plugins/brindamor/identity.hpp"
#include "plugins/brindamor/params.hpp"
#include "plugins/brindamor/vst3/binding.hpp"

namespace brindamor {
namespace {

namespace abi = orvel::vst3::abi;
namespace shim = orvel::vst3::shim;
using orvel_shim_test::Instance;

constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 512;

// Host objects of fixed capacity: nothing they do touches the heap, so that
// every heap call during process is the plug-in's.
template <class I>
class FixedObject : public I {
public:
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override {
        *obj = nullptr;
        if (abi::FUnknown::iid.matches(iid) || I::iid.matches(iid)) {
            *obj = static_cast<I*>(this);
            return abi::kResultOk;
        }
        return abi::kNoInterface;
    }
    abi::uint32 ORVEL_VST3_API addRef() override { return 1; }
    abi::uint32 ORVEL_VST3_API release() override { return 1; }
};

class FixedQueue final : public FixedObject<abi::IParamValueQueue> {
public:
    abi::ParamID ORVEL_VST3_API getParameterId() override { return id; }
    abi::int32 ORVEL_VST3_API getPointCount() override { return count; }
    abi::tresult ORVEL_VST3_API getPoint(abi::int32 index, abi::int32& offset, abi::ParamValue& value) override {
        if (index < 0 || index >= count) {
            return abi::kResultFalse;
        }
        offset = points[static_cast<std::size_t>(index)].first;
        value = points[static_cast<std::size_t>(index)].second;
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API addPoint(abi::int32 offset, abi::ParamValue value, abi::int32& index) override {
        if (count == static_cast<abi::int32>(points.size())) {
            return abi::kResultFalse;
        }
        points[static_cast<std::size_t>(count)] = {offset, value};
        index = count++;
        return abi::kResultOk;
    }

    abi::ParamID id = 0;
    abi::int32 count = 0;
    std::array<std::pair<abi::int32, double>, 64> points{};
};

class FixedChanges final : public FixedObject<abi::IParameterChanges> {
public:
    abi::int32 ORVEL_VST3_API getParameterCount() override { return count; }
    abi::IParamValueQueue* ORVEL_VST3_API getParameterData(abi::int32 index) override {
        return index >= 0 && index < count ? &queues[static_cast<std::size_t>(index)] : nullptr;
    }
    abi::IParamValueQueue* ORVEL_VST3_API addParameterData(const abi::ParamID& id, abi::int32& index) override {
        for (abi::int32 k = 0; k < count; ++k) {
            if (queues[static_cast<std::size_t>(k)].id == id) {
                index = k;
                return &queues[static_cast<std::size_t>(k)];
            }
        }
        if (count == static_cast<abi::int32>(queues.size())) {
            return nullptr;
        }
        FixedQueue& q = queues[static_cast<std::size_t>(count)];
        q.id = id;
        q.count = 0;
        index = count++;
        return &q;
    }

    void add(abi::ParamID id, abi::int32 offset, double normalized) {
        abi::int32 index = 0;
        abi::int32 point = 0;
        addParameterData(id, index)->addPoint(offset, normalized, point);
    }
    void clear() { count = 0; }

    abi::int32 count = 0;
    std::array<FixedQueue, 64> queues{};
};

class FixedEvents final : public FixedObject<abi::IEventList> {
public:
    abi::int32 ORVEL_VST3_API getEventCount() override { return count; }
    abi::tresult ORVEL_VST3_API getEvent(abi::int32 index, abi::Event& e) override {
        if (index < 0 || index >= count) {
            return abi::kResultFalse;
        }
        e = events[static_cast<std::size_t>(index)];
        return abi::kResultOk;
    }
    abi::tresult ORVEL_VST3_API addEvent(abi::Event& e) override {
        if (count == static_cast<abi::int32>(events.size())) {
            return abi::kResultFalse;
        }
        events[static_cast<std::size_t>(count++)] = e;
        return abi::kResultOk;
    }
    void clear() { count = 0; }

    abi::int32 count = 0;
    std::array<abi::Event, 512> events{};
};

class ComProcess : public testing::Test {
protected:
    static void SetUpTestSuite() {
        shim::install();
        ASSERT_TRUE(vst3_register_once());
    }
    static void TearDownTestSuite() { orvel::vst3::install_com_layer(orvel::vst3::ComLayer{}); }
};

// An activated instance and its bus buffers (main stereo in, silent
// side-chain, stereo out) of kMaxBlock frames in the sample type T.
template <class T>
class Processing {
public:
    Processing() : inst_(kVst3ClassId.data()) {
        EXPECT_TRUE(inst_);
        processor_ = inst_.processor();
        abi::ProcessSetup setup{abi::kRealtime, kSampleSize, kMaxBlock, kRate};
        EXPECT_EQ(processor_->setupProcessing(setup), abi::kResultOk);
        EXPECT_EQ(inst_.component()->setActive(1), abi::kResultOk);
        EXPECT_EQ(processor_->setProcessing(1), abi::kResultOk);
        for (std::size_t c = 0; c < 2; ++c) {
            buses_.channels[c] = in_[c].data();
            buses_.channels[2 + c] = side_[c].data();
            buses_.channels[4 + c] = out_[c].data();
        }
    }
    ~Processing() {
        EXPECT_EQ(processor_->setProcessing(0), abi::kResultOk);
        EXPECT_EQ(inst_.component()->setActive(0), abi::kResultOk);
    }
    Processing(const Processing&) = delete;
    Processing& operator=(const Processing&) = delete;

    static constexpr abi::int32 kSampleSize = orvel_shim_test::HostBuses<T>::kSampleSize;

    // Block data over the buffers: n frames (n = 0 with buses: an empty
    // block), or a flush call (no buses).
    abi::ProcessData data(int n, bool flush) {
        abi::ProcessData d = buses_.data(n);
        d.processMode = abi::kRealtime;
        if (flush) {
            orvel_shim_test::drop_buses(d);
        }
        return d;
    }

    abi::IAudioProcessor* processor() const { return processor_; }
    std::array<std::array<T, kMaxBlock>, 2>& in() { return in_; }
    std::array<std::array<T, kMaxBlock>, 2>& out() { return out_; }

private:
    Instance inst_;
    abi::IAudioProcessor* processor_ = nullptr;
    std::array<std::array<T, kMaxBlock>, 2> in_{};
    std::array<std::array<T, kMaxBlock>, 2> side_{};
    std::array<std::array<T, kMaxBlock>, 2> out_{};
    orvel_shim_test::HostBuses<T> buses_;
};

// -- No heap on the audio thread --

// One block's worth of everything a host can hand over: points of plug-in
// parameters (several per queue, the lookahead among them, so that the
// latency changes) and of MIDI-controller parameters, every input event kind
// the COM layer converts, a playing transport, and lists for the output.
void fill_busy_block(int round, FixedChanges& changes, FixedEvents& events) {
    changes.clear();
    events.clear();
    for (int k = 0; k < 4; ++k) {
        changes.add(param_ids::threshold_db_l, k * 100, 0.2 + 0.1 * k + 0.01 * round);
        changes.add(param_ids::threshold_db_r, k * 100 + 7, 0.5 - 0.1 * k);
    }
    changes.add(param_ids::ratio_pct_l, 40, round % 2 == 0 ? 0.9 : 0.6);
    changes.add(param_ids::knee_mode_l, 300, (round % 3) / 2.0);
    changes.add(param_ids::lookahead, 0, (round % 4) / 6.0);
    changes.add(param_ids::oversampling, 0, 0.0);
    changes.add(0x2000000 + 7, 64, 0.25 * (round % 5));      // channel 1 CC 7
    changes.add(0x2000000 + 130 + 129, 200, 0.5 + 0.1 * round);  // channel 2 pitch bend

    const std::uint8_t sysex[] = {0xF0, 0x7D, 0x01, 0x02, 0xF7};
    for (abi::int32 k = 0; k < 40; ++k) {
        abi::Event e{};
        e.sampleOffset = k * 12;
        switch (k % 6) {
            case 0:
                e.type = abi::Event::kNoteOnEvent;
                e.noteOn = {0, static_cast<abi::int16>(48 + k), 0.0f, 0.8f, 0, k};
                break;
            case 1:
                e.type = abi::Event::kNoteOffEvent;
                e.noteOff = {0, static_cast<abi::int16>(48 + k - 1), 0.2f, k - 1, 0.0f};
                break;
            case 2:
                e.type = abi::Event::kPolyPressureEvent;
                e.polyPressure = {0, 60, 0.5f, -1};
                break;
            case 3:
                e.type = abi::Event::kNoteExpressionValueEvent;
                e.noteExpressionValue = {2, k - 3, 0.4};
                break;
            case 4:
                e.type = abi::Event::kLegacyMIDICCOutEvent;
                e.midiCCOut = {static_cast<abi::uint8>(k % 3 == 0 ? 129 : 74), 1, 64, 32};
                break;
            default:
                e.type = abi::Event::kDataEvent;
                e.data = {static_cast<abi::uint32>(sizeof sysex), abi::DataEvent::kMidiSysEx, sysex};
                break;
        }
        events.addEvent(e);
    }
}

template <class T>
void expect_no_heap_during_process() {
    Processing<T> p;
    FixedChanges changes;
    FixedEvents events;
    FixedChanges out_changes;
    FixedEvents out_events;
    abi::ProcessContext context{};
    context.state = abi::ProcessContext::kPlaying | abi::ProcessContext::kTempoValid |
                    abi::ProcessContext::kTimeSigValid | abi::ProcessContext::kProjectTimeMusicValid;
    context.sampleRate = kRate;
    context.tempo = 126.0;
    context.timeSigNumerator = 3;
    context.timeSigDenominator = 4;

    double energy = 0.0;
    for (int round = 0; round < 12; ++round) {
        for (std::size_t c = 0; c < 2; ++c) {
            for (int i = 0; i < kMaxBlock; ++i) {
                p.in()[c][static_cast<std::size_t>(i)] = static_cast<T>(0.6 * std::sin(0.05 * (round * kMaxBlock + i)));
            }
        }
        fill_busy_block(round, changes, events);
        out_changes.clear();
        out_events.clear();
        // Every third block is shorter: the sub-block and substitution paths
        // move with it.
        abi::ProcessData d = p.data(round % 3 == 2 ? 333 : kMaxBlock, false);
        d.inputParameterChanges = &changes;
        d.outputParameterChanges = &out_changes;
        d.inputEvents = &events;
        d.outputEvents = &out_events;
        d.processContext = &context;
        orvel_test::HeapTraffic traffic;
        abi::tresult result = abi::kResultFalse;
        {
            const orvel_test::CountAllocations counter;
            result = p.processor()->process(d);
            traffic = counter.traffic();
        }
        EXPECT_EQ(result, abi::kResultOk);
        EXPECT_EQ(traffic.calls(), 0u) << "round " << round << ": " << traffic.allocations << " allocations, "
                                       << traffic.frees << " frees, the largest " << traffic.largest << " bytes";
        // A flush call in between, with points of its own.
        changes.clear();
        changes.add(param_ids::ratio_pct_r, 0, 0.3);
        abi::ProcessData flush = p.data(0, true);
        flush.inputParameterChanges = &changes;
        {
            const orvel_test::CountAllocations counter;
            EXPECT_EQ(p.processor()->process(flush), abi::kResultOk);
            EXPECT_EQ(counter.traffic().calls(), 0u) << "flush after round " << round;
        }
        for (const T s : p.out()[0]) {
            energy += static_cast<double>(s) * static_cast<double>(s);
        }
        context.projectTimeSamples += d.numSamples;
        context.projectTimeMusic += d.numSamples / kRate * context.tempo / 60.0;
    }
    EXPECT_GT(energy, 1.0);  // the blocks were processed, not silenced
}

TEST_F(ComProcess, AudioThreadNeverTouchesTheHeap) {
    // The counter itself works.
    {
        const orvel_test::CountAllocations counter;
        int* volatile probe = new int(1);
        delete probe;
        ASSERT_GE(counter.traffic().calls(), 2u);
    }
    expect_no_heap_during_process<float>();
    expect_no_heap_during_process<double>();
}

// -- Independence of the host's block sizes --

// An automation point at an absolute sample position.
struct Point {
    long long at;
    abi::ParamID id;
    double normalized;
};

// Points at multiples of 7, each either at the start of a 512-frame block or
// at least 32 frames into it: so every block pattern below can apply each at
// its own sample (a sub-block is never shorter than 32 frames, and a 7-frame
// block is never split).
const std::vector<Point>& automation() {
    static const std::vector<Point> points = {
        {560, param_ids::threshold_db_l, 0.7},     // -18 dB, 48 frames into the second 512-block
        {560, param_ids::threshold_db_r, 0.7},
        {3584, param_ids::knee_mode_l, 0.5},      // Soft, at a 512-block start
        {3584, param_ids::knee_mode_r, 0.5},
        {3584, param_ids::ratio_pct_l, 0.9},
        {3584, param_ids::ratio_pct_r, 0.9},
        {5005, param_ids::output_gain_db_l, 0.5},  // 30 dB, 397 frames in
        {5005, param_ids::output_gain_db_r, 0.5},
        {5005, 0x2000000 + 7, 0.75},               // a MIDI-controller parameter
        {9100, param_ids::threshold_db_l, 1.0 / 3.0},
        {9100, param_ids::attack_time_ms_r, 0.1},
    };
    return points;
}

constexpr long long kLength = 24 * kMaxBlock;

// The input at sample n: a 220 Hz tone whose level steps between -20 and
// -3 dBFS every 2000 samples, the right channel a little behind the left.
double input(std::size_t channel, long long n) {
    const double level = (n / 2000) % 2 == 0 ? 0.1 : 0.7;
    const double phase = 2.0 * std::numbers::pi * 220.0 * static_cast<double>(n) / kRate;
    return level * std::sin(phase - 0.3 * static_cast<double>(channel));
}

// How the host calls process: block lengths in order, 0 standing for a
// flush call (no buses) and -1 for a block of 0 frames with buses.
using Pattern = std::vector<int>;

Pattern fixed_blocks(int n) {
    Pattern p;
    for (long long at = 0; at < kLength; at += n) {
        p.push_back(static_cast<int>(std::min<long long>(n, kLength - at)));
    }
    return p;
}

// Random lengths from 1 to kMaxBlock, cut where a point would fall less than
// 32 frames into a block; with `flushes`, flush calls and empty blocks in
// between.
Pattern random_blocks(unsigned seed, bool flushes) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(1, kMaxBlock);
    std::uniform_int_distribution<int> extra(0, 5);
    Pattern p;
    long long at = 0;
    while (at < kLength) {
        long long n = std::min<long long>(length(rng), kLength - at);
        for (const Point& point : automation()) {
            if (point.at > at && point.at < at + n && point.at - at < 32) {
                n = point.at - at;
            }
        }
        if (flushes) {
            const int e = extra(rng);
            if (e == 0) p.push_back(0);
            if (e == 1) p.push_back(-1);
            if (e == 2) {
                p.push_back(0);
                p.push_back(0);
            }
        }
        p.push_back(static_cast<int>(n));
        at += n;
    }
    return p;
}

// The signal and the automation through one instance in the given pattern;
// with `points_in_flush`, a point at a block's first sample comes in a flush
// call right before that block. Both output channels, interleaved.
template <class T>
std::vector<T> render(const Pattern& pattern, bool points_in_flush, bool automate = true) {
    Processing<T> p;
    FixedChanges changes;
    std::vector<T> result;
    result.reserve(static_cast<std::size_t>(2 * kLength));
    long long at = 0;
    for (const int entry : pattern) {
        changes.clear();
        if (entry <= 0) {
            abi::ProcessData d = p.data(0, entry == 0);
            d.inputParameterChanges = &changes;
            EXPECT_EQ(p.processor()->process(d), abi::kResultOk);
            continue;
        }
        const int n = entry;
        if (automate && points_in_flush) {
            for (const Point& point : automation()) {
                if (point.at == at) {
                    changes.add(point.id, 0, point.normalized);
                }
            }
            if (changes.count > 0) {
                abi::ProcessData flush = p.data(0, true);
                flush.inputParameterChanges = &changes;
                EXPECT_EQ(p.processor()->process(flush), abi::kResultOk);
                changes.clear();
            }
        }
        if (automate) {
            for (const Point& point : automation()) {
                if (point.at >= at && point.at < at + n && !(points_in_flush && point.at == at)) {
                    changes.add(point.id, static_cast<abi::int32>(point.at - at), point.normalized);
                }
            }
        }
        for (std::size_t c = 0; c < 2; ++c) {
            for (int i = 0; i < n; ++i) {
                p.in()[c][static_cast<std::size_t>(i)] = static_cast<T>(input(c, at + i));
            }
        }
        abi::ProcessData d = p.data(n, false);
        d.inputParameterChanges = &changes;
        EXPECT_EQ(p.processor()->process(d), abi::kResultOk);
        for (int i = 0; i < n; ++i) {
            result.push_back(p.out()[0][static_cast<std::size_t>(i)]);
            result.push_back(p.out()[1][static_cast<std::size_t>(i)]);
        }
        at += n;
    }
    return result;
}

// The index of the first differing sample, or -1.
template <class T>
long long first_difference(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) {
        return static_cast<long long>(std::min(a.size(), b.size()));
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) {
            return static_cast<long long>(i);
        }
    }
    return -1;
}

template <class T>
void expect_block_size_independence() {
    const std::vector<T> reference = render<T>(fixed_blocks(kMaxBlock), false);
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(2 * kLength));
    // The automation is heard: without it the output differs after 560.
    const long long unautomated = first_difference(reference, render<T>(fixed_blocks(kMaxBlock), false, false));
    EXPECT_EQ(unautomated / 2 >= 560 && unautomated / 2 < 700, true) << "first difference at " << unautomated / 2;

    struct Case {
        const char* name;
        Pattern pattern;
        bool points_in_flush;
    };
    const Case cases[] = {
        {"blocks of 1", fixed_blocks(1), false},
        {"blocks of 7", fixed_blocks(7), false},
        {"random blocks", random_blocks(11, false), false},
        {"random blocks, flush calls and empty blocks", random_blocks(12, true), false},
        {"random blocks, points in flush calls", random_blocks(13, true), true},
        {"blocks of 512, points in flush calls", fixed_blocks(kMaxBlock), true},
    };
    for (const Case& c : cases) {
        const long long at = first_difference(reference, render<T>(c.pattern, c.points_in_flush));
        EXPECT_EQ(at, -1) << c.name << ": first difference at frame " << at / 2 << ", channel " << at % 2;
    }
}

TEST_F(ComProcess, OutputDoesNotDependOnTheHostsBlockSizes) {
    expect_block_size_independence<float>();
    expect_block_size_independence<double>();
}

}  // namespace
}  // namespace brindamor
