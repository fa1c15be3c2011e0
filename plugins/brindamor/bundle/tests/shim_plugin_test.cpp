// Brindamor through the COM layer, linked in: the host's view of the real
// plug-in.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "orvel/vst3/midi.hpp"
#include "orvel/vst3/shim/factory.hpp"
#include "orvel/vst3/shim/instance.hpp"
#include "orvel/vst3/shim/shim.hpp"
#include "orvel/vst3/shim/tests/fake_host.hpp"
#include "orvel/vst3/shim/tests/host_buses.hpp"
#include "plugins/brindamor/identity.hpp"
#include "plugins/brindamor/params.hpp"
#include "plugins/brindamor/vst3/binding.hpp"

#include "orvel/core/windows.hpp"

namespace brindamor {
namespace {

namespace abi = orvel::vst3::abi;
namespace shim = orvel::vst3::shim;
using orvel_shim_test::HostBuses;
using orvel_shim_test::Instance;
using orvel_shim_test::MemoryStream;
using orvel_shim_test::narrow;
using orvel_shim_test::ParamChanges;
using orvel_shim_test::query;
using orvel_shim_test::RecordingHandler;

// Frames convert to time at this rate: 48 samples are 1 ms, so the latency of 960 samples that the
// lookahead tests expect is 20 ms.
constexpr double kRate = 48000.0;
// Both the maximum that most set-ups announce and the length of the blocks they send. The expected
// log text in ABlockLongerThanTheSetupIsProcessedInFull spells out 512, so a change here has to be
// made there too.
constexpr int kBlock = 512;

// Holds no instance: a test makes its own, so parameter values and activation do not carry over
// from one test to the next. Shared by the suite are the installed COM layer and the registration,
// which happens once before the first test; teardown puts an empty ComLayer in place.
class Plugin : public testing::Test {
protected:
    static void SetUpTestSuite() {
        shim::install();
        ASSERT_TRUE(vst3_register_once());
    }
    static void TearDownTestSuite() { orvel::vst3::install_com_layer(orvel::vst3::ComLayer{}); }

    static abi::IPluginFactory3* factory() { return query<abi::IPluginFactory3>(shim::get_plugin_factory_body()); }
    static const std::uint8_t* cid() { return kVst3ClassId.data(); }
};

// The input signal by sample index.
using Signal = std::function<double(long long)>;

// A sine of `amplitude` and `frequency` that starts at its peak at sample
// `start` (silence before): its onset in the output shows the latency.
Signal sine_from(long long start, double amplitude, double frequency) {
    // The parameters are captured by value because the returned function outlives this call. A
    // cosine is used since cos(0) = 1: sample `start` already has the full amplitude, and onset()
    // finds exactly that index. A sine would be 0 there and show up one sample late.
    return [=](long long n) {
        return n < start ? 0.0
                         : amplitude * std::cos(2.0 * std::numbers::pi * frequency * static_cast<double>(n - start) / kRate);
    };
}

// Samples are kept as double whichever type was processed. Widening float to double is exact, so
// float runs can still be compared for equality.
struct SineRun {
    std::vector<std::vector<double>> out;  // per output channel, all blocks
};

// The signal on both main inputs (the side-chain silent) through the COM
// layer, block by block.
template <class T>
SineRun process_signal(Instance& inst, int blocks, const Signal& signal, ParamChanges* first_changes = nullptr,
                       bool with_context = false) {
    // The calls follow the host's order: set-up, activation, processing on, blocks, then
    // processing off and deactivation in reverse. The instance comes back inactive but alive, so
    // the caller can still ask it for its latency and parameter values.
    abi::IAudioProcessor* p = inst.processor();
    const int sample_size = HostBuses<T>::kSampleSize;
    abi::ProcessSetup setup{abi::kRealtime, sample_size, kBlock, kRate};
    EXPECT_EQ(p->setupProcessing(setup), abi::kResultOk);
    EXPECT_EQ(inst.component()->setActive(1), abi::kResultOk);
    EXPECT_EQ(p->setProcessing(1), abi::kResultOk);

    // One set of buffers serves all blocks. The output therefore has to be copied out before the
    // next process call overwrites it, and the vectors must not be resized while `buses` holds
    // their data pointers.
    std::vector<std::vector<T>> in(2, std::vector<T>(kBlock));
    std::vector<std::vector<T>> side(2, std::vector<T>(kBlock, T{0}));
    std::vector<std::vector<T>> out(2, std::vector<T>(kBlock));
    // The order of the pointers is the bus layout flattened: main in left and right, side-chain
    // left and right, out left and right.
    HostBuses<T> buses({in[0].data(), in[1].data(), side[0].data(), side[1].data(), out[0].data(), out[1].data()});
    abi::ProcessContext context{};
    context.state = abi::ProcessContext::kPlaying | abi::ProcessContext::kTempoValid;
    context.sampleRate = kRate;
    context.tempo = 120.0;

    SineRun run;
    run.out.resize(out.size());
    long long n = 0;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < kBlock; ++i) {
            const double v = signal(n + i);
            for (auto& c : in) c[static_cast<std::size_t>(i)] = static_cast<T>(v);
        }
        // A block without automation gets an empty list rather than a null pointer. It is declared
        // before `data`, which points to it, and lives until the block is done.
        ParamChanges none;
        abi::ProcessData data = buses.data(kBlock);
        data.processMode = abi::kRealtime;
        // The caller's points go to block 0 alone, so their offsets count from the first sample of
        // the run. Sending the list again would repeat the points in later blocks.
        data.inputParameterChanges = b == 0 && first_changes != nullptr ? first_changes : &none;
        data.processContext = with_context ? &context : nullptr;
        EXPECT_EQ(p->process(data), abi::kResultOk);
        for (std::size_t c = 0; c < out.size(); ++c) {
            run.out[c].insert(run.out[c].end(), out[c].begin(), out[c].end());
        }
        // `n` is the absolute position and makes the signal continue across block borders: block 1
        // starts at sample 512. The context is moved on after the call, since it has to name the
        // first sample of the block about to be processed.
        n += kBlock;
        context.projectTimeSamples = n;
    }
    EXPECT_EQ(p->setProcessing(0), abi::kResultOk);
    EXPECT_EQ(inst.component()->setActive(0), abi::kResultOk);
    return run;
}

// Covers the half-open range [from, to). The caller must keep from < to <= v.size(): there is no
// bounds check, and an empty range divides 0 by 0 and gives NaN.
double rms(const std::vector<double>& v, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += v[i] * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The first sample whose magnitude exceeds `floor`.
std::size_t onset(const std::vector<double>& v, double floor) {
    // Strictly greater, so a sample equal to `floor` still counts as silence. If nothing exceeds
    // it the result is v.size(), an index no comparison with a start sample inside the run can
    // match.
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (std::fabs(v[i]) > floor) return i;
    }
    return v.size();
}

// The same signal straight through the framework's process callbacks: what
// the COM layer must hand on unchanged.
template <class T>
std::vector<std::vector<double>> reference_run(const Signal& signal, int blocks) {
    // Goes round the COM objects: the handle is created, reset to the same rate and block size as
    // in process_signal, activated, driven and destroyed here. Rate, block length and signal have
    // to stay in step with process_signal, or the exact comparison between the two no longer means
    // anything.
    const orvel::vst3::ShimCallbacks cb = vst3_callbacks();
    const orvel::vst3::ShimHandle h = cb.create();
    cb.reset(h, kRate, kBlock, 0);
    cb.set_active(h, 1);
    // The callbacks take the input buses as one flat list of four channels. Channels 2 and 3 are
    // the side-chain and keep their zeros, because the loop below writes channels 0 and 1 only.
    std::vector<std::vector<T>> in(4, std::vector<T>(kBlock, T{0}));
    std::vector<std::vector<T>> out(2, std::vector<T>(kBlock));
    const T* ins[] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    T* outs[] = {out[0].data(), out[1].data()};
    std::vector<std::vector<double>> result(2);
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < kBlock; ++i) {
            in[0][static_cast<std::size_t>(i)] = in[1][static_cast<std::size_t>(i)] =
                static_cast<T>(signal(b * kBlock + i));
        }
        // This has to be decided at compile time: `ins` and `outs` are arrays of T pointers, and
        // the call for the other sample type would not compile even if it were never reached.
        if constexpr (sizeof(T) == 8) {
            cb.process_f64(h, ins, outs, 4, 2, kBlock, nullptr, 0, nullptr, nullptr, 0, 0);
        } else {
            cb.process_f32(h, ins, outs, 4, 2, kBlock, nullptr, 0, nullptr, nullptr, 0, 0);
        }
        for (std::size_t c = 0; c < 2; ++c) result[c].insert(result[c].end(), out[c].begin(), out[c].end());
    }
    cb.destroy(h);
    return result;
}

TEST_F(Plugin, FactoryDescribesTheClass) {
    // The three info structures describe the same class at index 0. The ASSERTs stop the test when
    // a call fails, as the checks after it would otherwise read a structure that is still zeroed.
    abi::IPluginFactory3* f = factory();
    abi::PFactoryInfo info{};
    ASSERT_EQ(f->getFactoryInfo(&info), abi::kResultOk);
    EXPECT_STREQ(info.vendor, "Vantrel");
    EXPECT_STREQ(info.url, "https://vantrel.com");
    abi::PClassInfo2 ci{};
    ASSERT_EQ(f->getClassInfo2(0, &ci), abi::kResultOk);
    // The class id is 16 raw bytes, not text, and may contain zeros; a string comparison could
    // stop early or run past the end.
    EXPECT_EQ(std::memcmp(ci.cid, cid(), 16), 0);
    EXPECT_STREQ(ci.name, "Brindamor");
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.subCategories, "Fx|Dynamics");
    EXPECT_STREQ(ci.version, "1.0.0");
    abi::PClassInfoW w{};
    ASSERT_EQ(f->getClassInfoUnicode(0, &w), abi::kResultOk);
    EXPECT_EQ(narrow(w.name), "Brindamor");
}

TEST_F(Plugin, ParametersUnitsAndBuses) {
    Instance inst(cid());
    ASSERT_TRUE(inst);
    abi::IEditController* c = inst.controller();
    // The plug-in's own parameters come first and the MIDI-controller ones after them, with 130
    // for each of 16 channels. The last index is thus channel 16, controller 129, which is the
    // pitch bend: 15 * 130 + 129 = 2079 within the MIDI range.
    EXPECT_EQ(c->getParameterCount(), static_cast<abi::int32>(kParamCount + orvel::vst3::kMidiParamCount));
    abi::IUnitInfo* units = inst.as<abi::IUnitInfo>();
    ASSERT_NE(units, nullptr);
    // Unit 0 holds the plug-in's own parameters and unit 1 the MIDI-controller ones; the unitId of
    // the first and the last parameter below shows which side each falls on.
    ASSERT_EQ(units->getUnitCount(), 2);
    abi::UnitInfo u{};
    ASSERT_EQ(units->getUnitInfo(1, u), abi::kResultOk);
    EXPECT_EQ(narrow(u.name), "MIDI");
    abi::ParameterInfo last{};
    ASSERT_EQ(c->getParameterInfo(c->getParameterCount() - 1, last), abi::kResultOk);
    EXPECT_EQ(last.unitId, 1);
    EXPECT_EQ(narrow(last.title), "MIDI Ch 16 Pitch Bend");
    abi::ParameterInfo first{};
    ASSERT_EQ(c->getParameterInfo(0, first), abi::kResultOk);
    EXPECT_EQ(first.unitId, 0);

    abi::IComponent* comp = inst.component();
    EXPECT_EQ(comp->getBusCount(abi::kAudio, abi::kInput), 2);
    EXPECT_EQ(comp->getBusCount(abi::kAudio, abi::kOutput), 1);
    EXPECT_EQ(comp->getBusCount(abi::kEvent, abi::kInput), 1);
    abi::BusInfo side{};
    ASSERT_EQ(comp->getBusInfo(abi::kAudio, abi::kInput, 1, side), abi::kResultOk);
    EXPECT_EQ(narrow(side.name), "Sidechain");
    EXPECT_EQ(side.busType, abi::kAux);
    EXPECT_EQ(side.channelCount, 2);

    abi::IAudioProcessor* p = inst.processor();
    // An arrangement is a bit mask with one bit per speaker: 3 has two bits set, 0x80000 one, and
    // 0 stands for no channels. The `stereo` array serves for both directions; the output side
    // reads its first entry.
    abi::SpeakerArrangement stereo[2] = {3, 3};
    abi::SpeakerArrangement mono_in[2] = {0x80000, 3};
    abi::SpeakerArrangement mono_out[1] = {0x80000};
    abi::SpeakerArrangement no_side[2] = {3, 0};
    EXPECT_EQ(p->setBusArrangements(stereo, 2, stereo, 1), abi::kResultOk);
    // The side-chain may be left silent or deactivated, but not arranged away: an input bus of 0
    // channels is refused, although the main buses are fine.
    EXPECT_EQ(p->setBusArrangements(no_side, 2, stereo, 1), abi::kResultFalse);
    ASSERT_EQ(p->setBusArrangements(mono_in, 2, mono_out, 1), abi::kResultOk);
    abi::SpeakerArrangement arr = 0;
    // Reading back shows that the mono request took effect and touched the main path alone: the
    // output is now mono, while the side-chain at input 1 still has its two channels.
    ASSERT_EQ(p->getBusArrangement(abi::kOutput, 0, arr), abi::kResultOk);
    EXPECT_EQ(arr, 0x80000u);
    ASSERT_EQ(p->getBusArrangement(abi::kInput, 1, arr), abi::kResultOk);
    EXPECT_EQ(arr, 3u);
    EXPECT_EQ(p->canProcessSampleSize(abi::kSample64), abi::kResultOk);
    EXPECT_NE(inst.as<abi::INoteExpressionController>(), nullptr);
    // The editor's view: Win32 parents only, at 1521 x 975 and resizable.
    abi::IPlugView* view = inst.controller()->createView("editor");
    ASSERT_NE(view, nullptr);
    abi::ViewRect rect{};
    EXPECT_EQ(view->getSize(&rect), abi::kResultOk);
    EXPECT_EQ(rect.right - rect.left, 1521);
    EXPECT_EQ(rect.bottom - rect.top, 975);
    EXPECT_EQ(view->canResize(), abi::kResultOk);
    // The window handle type is accepted exactly on platforms where kComCompatible holds, so the
    // expected answer is computed rather than fixed.
    EXPECT_EQ(view->isPlatformTypeSupported(abi::kPlatformTypeHWND), abi::kComCompatible ? abi::kResultOk : abi::kResultFalse);
    // createView hands the caller a reference of its own, which has to be given back while the
    // instance that made the view still exists.
    view->release();
}

TEST_F(Plugin, SteadySineThroughTheDefaults32And64) {
    // 24 blocks are 12288 samples. The level checks look at the last 8 blocks, from sample 8192
    // on, which leaves 7192 samples or about 150 ms after the onset for the detector to settle.
    constexpr int kBlocks = 24;
    // Not a multiple of the block length: 1000 = 512 + 488, so the signal sets in in the middle of
    // the second block. An output that only started at a block border would be noticed.
    constexpr long long kStart = 1000;
    const Signal signal = sine_from(kStart, 0.25, 1000.0);
    for (const bool wide : {false, true}) {
        Instance inst(cid());
        ASSERT_TRUE(inst);
        const SineRun run = wide ? process_signal<double>(inst, kBlocks, signal) : process_signal<float>(inst, kBlocks, signal);
        const auto reference = wide ? reference_run<double>(signal, kBlocks) : reference_run<float>(signal, kBlocks);
        EXPECT_EQ(inst.processor()->getLatencySamples(), 0u);
        for (std::size_t c = 0; c < 2; ++c) {
            const std::vector<double>& out = run.out[c];
            ASSERT_EQ(out.size(), reference[c].size());
            // The COM layer hands the block on unchanged: the same samples as
            // the callbacks give directly.
            EXPECT_EQ(out, reference[c]) << "wide " << wide;
            // No latency: the output starts with the input.
            EXPECT_EQ(onset(out, 1e-6), static_cast<std::size_t>(kStart)) << "wide " << wide;
            // A steady level once the detector has settled, and a real one.
            const std::size_t n = out.size();
            // Compares the last 2048 samples with the 2048 before them. That is 42.67 periods of 1
            // kHz, not a whole number, so even a perfectly steady sine gives slightly different
            // values; the tolerance of 1 percent covers this.
            const double late = rms(out, n - 4 * kBlock, n);
            const double earlier = rms(out, n - 8 * kBlock, n - 4 * kBlock);
            EXPECT_GT(late, 0.05) << "wide " << wide;
            EXPECT_LT(late, 1.0) << "wide " << wide;
            EXPECT_NEAR(late, earlier, 0.01 * late) << "wide " << wide;
        }
    }
}

TEST_F(Plugin, LookaheadDelaysTheSignalAndPostsALatencyRestart) {
    constexpr int kBlocks = 30;
    constexpr long long kStart = 2000;
    const Signal signal = sine_from(kStart, 0.25, 440.0);
    // The undelayed counterpart runs in an instance of its own, with the default lookahead and the
    // same signal, so that its samples can be set against the delayed ones by index.
    Instance plain(cid());
    const SineRun reference = process_signal<double>(plain, kBlocks, signal);

    RecordingHandler handler;  // outlives the instance
    Instance inst(cid());
    inst.controller()->setComponentHandler(&handler);
    // The plain value 6.0 is not a time in milliseconds: 6 ms would be 288 samples at this rate,
    // while the latency expected below is 960. Automation points carry normalized values, hence
    // the conversion.
    const double lookahead = inst.controller()->plainParamToNormalized(param_ids::lookahead, 6.0);
    ParamChanges changes;
    changes.add(param_ids::lookahead, {{0, lookahead}});
    // The point lies at offset 0 of the first block, before any sound. The signal starts at 2000,
    // so the whole of it passes with the new lookahead and should appear at 2960.
    const SineRun run = process_signal<double>(inst, kBlocks, signal, &changes, true);
    EXPECT_EQ(inst.processor()->getLatencySamples(), 960u);
    EXPECT_NEAR(inst.controller()->getParamNormalized(param_ids::lookahead), lookahead, 1e-12);
    // That read flushed the restart request posted by the audio side.
    ASSERT_EQ(handler.restarts.size(), 1u);
    EXPECT_EQ(handler.restarts[0], abi::kLatencyChanged);

    EXPECT_EQ(onset(run.out[0], 1e-6), static_cast<std::size_t>(kStart + 960));
    // Once settled, the delayed output is the undelayed one 960 samples late.
    const std::size_t n = run.out[0].size();
    // The run has 15360 samples, so the window is 13312 to 15359 and reads the reference from
    // 12352 on; the index i - 960 cannot go below zero. The tolerance is tied to the reference's
    // RMS, so that it means the same at any level.
    const double level = rms(reference.out[0], n - 4 * kBlock, n);
    for (std::size_t i = n - 4 * kBlock; i < n; ++i) {
        ASSERT_NEAR(run.out[0][i], reference.out[0][i - 960], 0.02 * level) << i;
    }
    inst.controller()->setComponentHandler(nullptr);
}

// A lookahead switched on in a running session reaches the host as one
// latency restart on its own thread at its next ordinary call (or earlier,
// by the run loop's timer when there is one), and getLatencySamples then
// answers the new latency; the host's deactivate / activate that follows
// asks for nothing more.
TEST_F(Plugin, ALatencyChangeReachesTheHostAtItsOrdinaryCalls) {
    // The three routes by which the new value can arrive: from the controller while active, as a
    // point in a process call, or from the controller before activation. The last differs in when
    // the restart is due.
    enum class Way { set_param_processing, automation, set_param_inactive };
    struct Case {
        const char* name;
        Way way;
    };
    const Case cases[] = {{"setParamNormalized while processing", Way::set_param_processing},
                          {"automation in process", Way::automation},
                          {"setParamNormalized while inactive", Way::set_param_inactive}};
    for (const bool timer : {false, true}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (timer ? ", with a timer" : ", without a timer");
#if !defined(_WIN32)
            // Loop and context are declared outside the instance's scope because they must outlive
            // it. The context is set on the factory before the instance is created, so that the
            // run loop is there from the start.
            orvel_shim_test::FakeRunLoop loop;
            orvel_shim_test::HostContext context;
            context.loop = &loop;
            if (timer) {
                ASSERT_EQ(factory()->setHostContext(&context), abi::kResultOk);
            }
#endif
            // Declared outside the inner block so that it is still alive while the instance is
            // destroyed.
            RecordingHandler handler;
            {
                Instance inst(cid());
                abi::IEditController* ctl = inst.controller();
                abi::IAudioProcessor* p = inst.processor();
                ctl->setComponentHandler(&handler);
                const double lookahead = ctl->plainParamToNormalized(param_ids::lookahead, 6.0);

                // The constant level of 0.1 has no meaning: this test looks at latency and restart
                // calls, not at samples.
                std::vector<std::vector<float>> buffers(6, std::vector<float>(kBlock, 0.1f));
                HostBuses<float> buses;
                for (std::size_t k = 0; k < 6; ++k) buses.channels[k] = buffers[k].data();
                // Blocks on an audio thread of their own; setProcessing there too
                // (the interface allows it).
                const auto play = [&](int blocks, ParamChanges* first, bool stop) {
                    // The separate thread gives process a thread id different from the test's,
                    // which the check of restart_threads depends on. Since it is joined before
                    // play returns, the handler's vectors can be read afterwards without a lock.
                    std::thread audio([&] {
                        EXPECT_EQ(p->setProcessing(1), abi::kResultOk);
                        for (int b = 0; b < blocks; ++b) {
                            ParamChanges none;
                            abi::ProcessData data = buses.data(kBlock);
                            data.inputParameterChanges = b == 0 && first != nullptr ? first : &none;
                            EXPECT_EQ(p->process(data), abi::kResultOk);
                        }
                        // With `stop` false processing stays on after the thread has ended, so
                        // that idle() below runs in the middle of a session. With 0 blocks and
                        // `stop` true, play is just the two setProcessing calls.
                        if (stop) {
                            EXPECT_EQ(p->setProcessing(0), abi::kResultOk);
                        }
                    });
                    audio.join();
                };
                // What a host's UI thread does between its calls.
                const auto idle = [&] {
                    if (!timer) {
                        return;
                    }
#if defined(_WIN32)
                    // The timer is real here, so messages are pumped for up to 300 rounds of at
                    // least about 1 ms, and the wait ends as soon as a restart has arrived.
                    for (int i = 0; i < 300 && handler.restarts.empty(); ++i) {
                        MSG msg;
                        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                        Sleep(1);
                    }
#else
                    // The fake loop has no clock: its timers run when they are fired, here on the
                    // test's own thread and without any waiting.
                    loop.fire();
#endif
                };

                abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, kBlock, kRate};
                ASSERT_EQ(p->setupProcessing(setup), abi::kResultOk) << name;
                if (c.way == Way::set_param_inactive) {
                    // While inactive the change is merely stored and the host hears nothing yet.
                    // The setActive(1) that follows is the one call on this thread before the
                    // count is checked, so without a timer it is what delivers the restart.
                    ASSERT_EQ(ctl->setParamNormalized(param_ids::lookahead, lookahead), abi::kResultOk);
                    EXPECT_TRUE(handler.restarts.empty()) << name;
                }
                ASSERT_EQ(inst.component()->setActive(1), abi::kResultOk) << name;
                if (c.way == Way::set_param_processing) {
                    // Shows the starting point: active with the default, latency 0. The value set
                    // next is picked up by the blocks played afterwards.
                    EXPECT_EQ(p->getLatencySamples(), 0u) << name;
                    ASSERT_EQ(ctl->setParamNormalized(param_ids::lookahead, lookahead), abi::kResultOk);
                }
                ParamChanges automation;
                automation.add(param_ids::lookahead, {{0, lookahead}});
                play(4, c.way == Way::automation ? &automation : nullptr, false);
                // In the two cases that change the value while active, the blocks have been
                // processed by now, yet the restart must still be pending: the handler belongs to
                // the host's own thread.
                if (c.way != Way::set_param_inactive) {
                    EXPECT_TRUE(handler.restarts.empty()) << name << ": nothing on the audio thread";
                }
                idle();
                if (timer || c.way == Way::set_param_inactive) {
                    EXPECT_EQ(handler.restarts.size(), 1u) << name << ": before the host's next call";
                }
                // The ordinary calls of a host stopping its engine.
                play(0, nullptr, true);
                // Without a timer this is where the two active cases deliver: play(0, ...) ran on
                // the other thread, so setActive(0) is the first ordinary call here since the
                // change.
                ASSERT_EQ(inst.component()->setActive(0), abi::kResultOk);
                // Compares whole lists, so a second restart fails as much as a missing one.
                // Together with the next line it fixes number, kind and thread.
                EXPECT_EQ(handler.restarts, std::vector<abi::int32>{abi::kLatencyChanged}) << name;
                EXPECT_EQ(handler.restart_threads, std::vector<std::thread::id>{std::this_thread::get_id()}) << name;
                EXPECT_EQ(p->getLatencySamples(), 960u) << name;
                // The host's answer to the restart asks for no other.
                ASSERT_EQ(inst.component()->setActive(1), abi::kResultOk);
                EXPECT_EQ(p->getLatencySamples(), 960u) << name;
                play(2, nullptr, true);
                idle();
                ASSERT_EQ(inst.component()->setActive(0), abi::kResultOk);
                EXPECT_EQ(handler.restarts.size(), 1u) << name;
                ctl->setComponentHandler(nullptr);
            }
#if !defined(_WIN32)
            // The context is about to go out of scope; the factory must not keep a pointer to it
            // for the next round.
            if (timer) {
                factory()->setHostContext(nullptr);
            }
#endif
        }
    }
}

// The host boundary of the real plug-in: ids and buses that do not exist,
// set-ups it cannot take, calls made while it is active, failed states.
TEST_F(Plugin, RefusalsAtTheHostBoundary) {
    Instance inst(cid());
    abi::IEditController* ctl = inst.controller();
    abi::IAudioProcessor* p = inst.processor();
    abi::IComponent* comp = inst.component();
    for (const abi::ParamID id : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(ctl->setParamNormalized(id, 0.5), abi::kInvalidArgument) << id;
    }
    EXPECT_EQ(ctl->setParamNormalized(param_ids::lookahead, 0.5), abi::kResultOk);
    // The last MIDI-controller parameter, 16 * 130 - 1 = 2079, is still valid, which sets the
    // upper edge against the unknown ids above.
    EXPECT_EQ(ctl->setParamNormalized(orvel::vst3::kMidiParamBase + 2079, 0.5), abi::kResultOk);
    // Each index is one past the end: there are two audio inputs, one audio output and one event
    // input. Input 1, the side-chain, exists and may be switched off.
    EXPECT_EQ(comp->activateBus(abi::kAudio, abi::kInput, 2, 1), abi::kInvalidArgument);
    EXPECT_EQ(comp->activateBus(abi::kAudio, abi::kOutput, 1, 1), abi::kInvalidArgument);
    EXPECT_EQ(comp->activateBus(abi::kEvent, abi::kInput, 1, 1), abi::kInvalidArgument);
    EXPECT_EQ(comp->activateBus(abi::kAudio, abi::kInput, 1, 0), abi::kResultOk);

    const double inf = std::numeric_limits<double>::infinity();
    // Besides plain nonsense the list holds NaN, which compares false with any limit: a check that
    // only asks whether the rate is too low or too high would let it through.
    for (const double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), inf, 999.0, 768001.0, 4e6, 1e9}) {
        abi::ProcessSetup bad{abi::kRealtime, abi::kSample32, kBlock, rate};
        EXPECT_EQ(p->setupProcessing(bad), abi::kInvalidArgument) << rate;
    }
    abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, kBlock, kRate};
    ASSERT_EQ(p->setupProcessing(setup), abi::kResultOk);
    ASSERT_EQ(comp->setActive(1), abi::kResultOk);
    // Differs from the active set-up in sample size, block length and rate. The answer is
    // kResultFalse and not kInvalidArgument, because what stands in the way is the activation.
    abi::ProcessSetup other{abi::kRealtime, abi::kSample64, 4096, 96000.0};
    EXPECT_EQ(p->setupProcessing(other), abi::kResultFalse);
    abi::SpeakerArrangement mono_in[2] = {0x80000, 3};
    abi::SpeakerArrangement mono_out[1] = {0x80000};
    EXPECT_EQ(p->setBusArrangements(mono_in, 2, mono_out, 1), abi::kResultFalse);
    // The refused change must leave no trace: the output still reports the two channels it had.
    abi::SpeakerArrangement arr = 0;
    ASSERT_EQ(p->getBusArrangement(abi::kOutput, 0, arr), abi::kResultOk);
    EXPECT_EQ(arr, 3u);
    ASSERT_EQ(comp->setActive(0), abi::kResultOk);

    EXPECT_EQ(comp->setState(nullptr), abi::kResultFalse);
    MemoryStream garbage(std::vector<std::uint8_t>(64, 0xEE));
    EXPECT_EQ(comp->setState(&garbage), abi::kResultFalse);
    // Goes from the interface to the facet and then to the whole object; static_cast adjusts the
    // address at each step, which a reinterpret_cast would not. There is no run-time check, so
    // this holds only because `comp` came from a ShimInstance.
    const auto* instance = static_cast<shim::ShimInstance*>(static_cast<shim::ComponentFacet*>(comp));
    EXPECT_TRUE(instance->core.ready);  // from the activation above, not from the failed load
}

// A fresh instance that was only given a state it refused is not ready.
TEST_F(Plugin, AFailedStateLeavesAFreshInstanceUnready) {
    Instance inst(cid());
    MemoryStream garbage(std::vector<std::uint8_t>(64, 0xEE));
    EXPECT_EQ(inst.component()->setState(&garbage), abi::kResultFalse);
    const auto* instance = static_cast<shim::ShimInstance*>(static_cast<shim::ComponentFacet*>(inst.component()));
    EXPECT_FALSE(instance->core.ready);
    MemoryStream good;
    Instance source(cid());
    ASSERT_EQ(source.component()->getState(&good), abi::kResultOk);
    // Writing left the stream at its end. Without the rewind setState would find nothing to read.
    good.position = 0;
    EXPECT_EQ(inst.component()->setState(&good), abi::kResultOk);
    // A good state alone makes the instance ready, with neither a set-up nor an activation, and
    // the refused load before it does not stand in the way.
    EXPECT_TRUE(instance->core.ready);
}

// A block longer than the set-up maximum is processed like the same audio
// in blocks the host had announced.
TEST_F(Plugin, ABlockLongerThanTheSetupIsProcessedInFull) {
    // Against the announced 512 this makes five full pieces and a rest of 440 (5 * 512 + 440), so
    // the shorter last piece is covered as well.
    constexpr int kLong = 3000;
    const Signal signal = sine_from(100, 0.25, 700.0);
    std::vector<double> in(kLong);
    for (int i = 0; i < kLong; ++i) in[static_cast<std::size_t>(i)] = signal(i);
    std::vector<std::vector<double>> outs;
    // The order counts: outs[0] becomes the run that announced 3000 and needs no splitting,
    // outs[1] the one that announced 512.
    for (const int announced : {kLong, kBlock}) {
        Instance inst(cid());
        abi::IAudioProcessor* p = inst.processor();
        abi::ProcessSetup setup{abi::kRealtime, abi::kSample64, announced, kRate};
        ASSERT_EQ(p->setupProcessing(setup), abi::kResultOk);
        ASSERT_EQ(inst.component()->setActive(1), abi::kResultOk);
        // The outputs start at 9.0, far above the signal, so a tail left unwritten in the split
        // run shows up against the reference. `or_` has its underscore because `or` is an operator
        // in C++.
        std::vector<double> l = in, r = in, sl(kLong, 0.0), sr(kLong, 0.0), ol(kLong, 9.0), or_(kLong, 9.0);
        HostBuses<double> buses({l.data(), r.data(), sl.data(), sr.data(), ol.data(), or_.data()});
        abi::ProcessData data = buses.data(kLong);
        // The capture spans both process and setActive(0), so the message counts whichever of the
        // two writes it.
        testing::internal::CaptureStderr();
        EXPECT_EQ(p->process(data), abi::kResultOk);
        ASSERT_EQ(inst.component()->setActive(0), abi::kResultOk);
        const std::string log = testing::internal::GetCapturedStderr();
        if (announced == kBlock) {
            EXPECT_EQ(log, "[orvel] process: the host sent a block of 3000 samples, more than the 512 it set up - "
                           "such blocks are processed in pieces\n");
        } else {
            EXPECT_EQ(log, "");
        }
        outs.push_back(ol);
    }
    // Without this the equality below would also hold for two silent outputs.
    EXPECT_GT(rms(outs[1], kLong - 1000, kLong), 0.05);
    EXPECT_EQ(outs[1], outs[0]);
}

TEST_F(Plugin, StateRoundTripThroughAStream) {
    Instance a(cid());
    abi::IEditController* ca = a.controller();
    const double lookahead = ca->plainParamToNormalized(param_ids::lookahead, 3.0);
    ASSERT_EQ(ca->setParamNormalized(param_ids::lookahead, lookahead), abi::kResultOk);
    MemoryStream stream;
    ASSERT_EQ(a.component()->getState(&stream), abi::kResultOk);
    // The state goes out in a single write call, so a stream is not left to join pieces.
    EXPECT_EQ(stream.writes, 1);
    ASSERT_FALSE(stream.data.empty());

    Instance b(cid());
    stream.position = 0;
    // The stream gives at most 100 bytes a read, so setState has to go on reading until the data
    // ends instead of taking the first read for the whole state.
    stream.read_chunk = 100;  // short reads
    ASSERT_EQ(b.component()->setState(&stream), abi::kResultOk);
    EXPECT_NEAR(b.controller()->getParamNormalized(param_ids::lookahead), lookahead, 1e-12);

    MemoryStream again;
    ASSERT_EQ(b.component()->getState(&again), abi::kResultOk);
    // Saving what was loaded gives the same bytes, so a host that compares states sees no change
    // after a reload.
    EXPECT_EQ(again.data, stream.data);

    MemoryStream garbage(std::vector<std::uint8_t>(64, 0xEE));
    EXPECT_EQ(b.component()->setState(&garbage), abi::kResultFalse);

    MemoryStream short_write;
    // The stream takes 10 bytes and no more. getState has to report this as a failure, since a
    // host would otherwise keep a truncated state.
    short_write.write_limit = 10;
    EXPECT_EQ(b.component()->getState(&short_write), abi::kResultFalse);
}

TEST_F(Plugin, TheHostsEchoOfAnEditIsIgnored) {
    RecordingHandler handler;
    Instance inst(cid());
    abi::IEditController* c = inst.controller();
    // Two distinct values, so that the result tells whose write won: `three` is the edit and
    // `five` the host's echo.
    const double three = c->plainParamToNormalized(param_ids::lookahead, 3.0);
    const double five = c->plainParamToNormalized(param_ids::lookahead, 5.0);
    handler.on_perform = [&](abi::ParamID id, double) {
        // A host that writes a quantised value back from within performEdit.
        EXPECT_EQ(c->setParamNormalized(id, five), abi::kResultOk);
    };
    c->setComponentHandler(&handler);
    // The value is `three` before the edit begins, so the edit itself changes nothing; if `five`
    // is read afterwards, the echo got through.
    ASSERT_EQ(c->setParamNormalized(param_ids::lookahead, three), abi::kResultOk);
    const auto* instance = static_cast<shim::ShimInstance*>(static_cast<shim::ComponentFacet*>(inst.component()));
    const orvel::vst3::ShimHandle h = instance->core.handle;
    // The echo is recognised between begin and end, so the order of these calls matters. The
    // handler logs begin, perform and end, hence the three entries.
    shim::begin_edit(h, param_ids::lookahead);
    shim::perform_edit(h, param_ids::lookahead, three);
    shim::end_edit(h, param_ids::lookahead);
    ASSERT_EQ(handler.edits.size(), 3u);
    EXPECT_NEAR(c->getParamNormalized(param_ids::lookahead), three, 1e-12);
    // Outside an edit the same call sets the value.
    ASSERT_EQ(c->setParamNormalized(param_ids::lookahead, five), abi::kResultOk);
    EXPECT_NEAR(c->getParamNormalized(param_ids::lookahead), five, 1e-12);
    c->setComponentHandler(nullptr);
}

TEST_F(Plugin, MidiControllersMapToTheirParameters) {
    Instance inst(cid());
    abi::IMidiMapping* m = inst.as<abi::IMidiMapping>();
    ASSERT_NE(m, nullptr);
    struct Case {
        abi::int32 bus;
        abi::int16 channel;
        abi::CtrlNumber controller;
        bool mapped;
        abi::ParamID id;
    };
    // An id is the base plus channel * 130 plus controller, with channels from 0: channel 3, CC 74
    // gives 3 * 130 + 74 = 464. Aftertouch takes slot 128 and pitch bend 129. The last three rows
    // have no parameter: poly pressure, a second event bus and a seventeenth channel.
    const Case cases[] = {
        {0, 0, 1, true, orvel::vst3::kMidiParamBase + 1},
        {0, 3, 74, true, orvel::vst3::kMidiParamBase + 3 * 130 + 74},
        {0, 15, abi::kPitchBend, true, orvel::vst3::kMidiParamBase + 15 * 130 + 129},
        {0, 2, abi::kAfterTouch, true, orvel::vst3::kMidiParamBase + 2 * 130 + 128},
        {0, 0, abi::kCtrlPolyPressure, false, 0},
        {1, 0, 1, false, 0},
        {0, 16, 1, false, 0},
    };
    for (const Case& k : cases) {
        // Starts at a value that matches none of the expected ids, so a success that forgot to
        // write the id fails.
        abi::ParamID id = 0xFFFFFFFF;
        const abi::tresult r = m->getMidiControllerAssignment(k.bus, k.channel, k.controller, id);
        EXPECT_EQ(r, k.mapped ? abi::kResultOk : abi::kResultFalse) << k.bus << "/" << k.channel << "/" << k.controller;
        if (k.mapped) {
            EXPECT_EQ(id, k.id);
        }
    }
    // The mapped parameter exists and is hidden.
    abi::ParameterInfo info{};
    // An index, not an id: indices run from 0 with the plug-in's own parameters first, while ids
    // start at kMidiParamBase. Both reach the same parameter through the same offset of 464.
    const abi::int32 index = static_cast<abi::int32>(kParamCount) + 3 * 130 + 74;
    ASSERT_EQ(inst.controller()->getParameterInfo(index, info), abi::kResultOk);
    EXPECT_EQ(info.id, orvel::vst3::kMidiParamBase + 3 * 130 + 74);
    EXPECT_NE(info.flags & abi::ParameterInfo::kIsHidden, 0);
}

// What a host is told for values that are no number of a parameter's range
// and for ids that are no parameter's: the hidden controller parameters
// (channel 1 CC 0, default 0; its pitch bend, default 0.5) and Master Tuning
// (400 to 480 Hz, default 440) answer values of their ranges, NaN giving the
// default; an id past the last controller answers 0 and has no text.
TEST_F(Plugin, AnswersForValuesAndIdsThatDoNotExist) {
    Instance inst(cid());
    abi::IEditController* c = inst.controller();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const abi::ParamID cc0 = orvel::vst3::kMidiParamBase;
    const abi::ParamID bend = orvel::vst3::kMidiParamBase + 129;
    const abi::ParamID tuning = param_ids::master_tuning_hz;
    // The first id past the controller range, one above channel 16's pitch bend.
    const abi::ParamID missing = orvel::vst3::kMidiParamBase + orvel::vst3::kMidiParamCount;
    enum Direction { kToPlain, kToNormalized };
    struct Case {
        Direction direction;
        abi::ParamID id;
        double value;
        double answer;
    };
    // Out-of-range values and infinities go to the nearer end of the range. NaN has no nearer end
    // and takes the default: for the tuning 440 Hz, which normalized is (440 - 400) / (480 - 400)
    // = 0.5.
    const Case cases[] = {
        {kToPlain, cc0, nan, 0.0},           {kToPlain, bend, nan, 0.5},
        {kToPlain, cc0, 1e30, 1.0},          {kToPlain, cc0, -inf, 0.0},
        {kToPlain, tuning, nan, 440.0},      {kToPlain, tuning, inf, 480.0},
        {kToPlain, tuning, -1e30, 400.0},    {kToPlain, missing, 0.5, 0.0},
        {kToPlain, missing, nan, 0.0},       {kToPlain, 0xFFFFFFFF, inf, 0.0},
        {kToNormalized, cc0, nan, 0.0},      {kToNormalized, bend, nan, 0.5},
        {kToNormalized, cc0, -1e30, 0.0},    {kToNormalized, cc0, inf, 1.0},
        {kToNormalized, tuning, nan, 0.5},   {kToNormalized, tuning, 1e30, 1.0},
        {kToNormalized, tuning, -inf, 0.0},  {kToNormalized, missing, 1e30, 0.0},
    };
    for (const Case& k : cases) {
        const double answer = k.direction == kToPlain ? c->normalizedParamToPlain(k.id, k.value)
                                                      : c->plainParamToNormalized(k.id, k.value);
        EXPECT_DOUBLE_EQ(answer, k.answer)
            << (k.direction == kToPlain ? "to plain " : "to normalized ") << k.id << " " << k.value;
    }
    abi::String128 text{};
    // The conversions above have no way to report an error and so answer 0; here the result code
    // can say that the id does not exist.
    EXPECT_EQ(c->getParamStringByValue(missing, 0.5, text), abi::kInvalidArgument);
    EXPECT_EQ(c->getParamStringByValue(bend, 0.5, text), abi::kResultOk);
    // The controller answers a null stream with kInvalidArgument, whereas the component's setState
    // answers kResultFalse.
    EXPECT_EQ(c->setComponentState(nullptr), abi::kInvalidArgument);
    MemoryStream state;
    ASSERT_EQ(inst.component()->getState(&state), abi::kResultOk);
    state.position = 0;
    EXPECT_EQ(c->setComponentState(&state), abi::kResultOk);
}

TEST_F(Plugin, ParameterTexts) {
    Instance inst(cid());
    abi::IEditController* c = inst.controller();
    const double n = c->plainParamToNormalized(param_ids::threshold_db_l, -12.5);
    abi::String128 text{};
    ASSERT_EQ(c->getParamStringByValue(param_ids::threshold_db_l, n, text), abi::kResultOk);
    // Looks for the digits alone, which leaves the sign, the unit and the spacing of the text
    // open.
    EXPECT_NE(narrow(text).find("12.5"), std::string::npos) << narrow(text);
    // The plug-in reads no texts: the host's text is refused and the value
    // left alone.
    double back = -1.0;
    // The text is the plug-in's own output from above, so the refusal is not due to a malformed
    // string. -1.0 lies outside the normalized range and would not survive a write.
    EXPECT_EQ(c->getParamValueByString(param_ids::threshold_db_l, text, back), abi::kResultFalse);
    EXPECT_EQ(back, -1.0);
}

}  // namespace
}  // namespace brindamor
