// The host's calls at the boundary: which of them carry pending restart
// requests back to the host, and what they answer for set-ups, buses,
// parameters and states the instance cannot take.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "orvel/testing/address_limit.hpp"
#include "orvel/vst3/shim/instance.hpp"
#include "orvel/vst3/shim/shim.hpp"
#include "orvel/vst3/shim/tests/fake_host.hpp"
#include "orvel/vst3/shim/tests/fake_table.hpp"
#include "orvel/vst3/shim/tests/host_buses.hpp"

namespace orvel_shim_test {
namespace {

namespace shim = orvel::vst3::shim;

class HostCallsTest : public testing::Test {
public:
    void SetUp() override {
        fake.install();
        inst = std::make_unique<Instance>(fake.descriptor.class_id);
        inst->controller()->setComponentHandler(&handler);
    }
    void TearDown() override {
        if (inst) {
            inst->controller()->setComponentHandler(nullptr);
        }
    }

    ShimHandle handle() const { return fake.live.at(0); }
    shim::InstanceCore& core() const {
        return static_cast<shim::ShimInstance*>(static_cast<shim::ComponentFacet*>(inst->component()))->core;
    }
    abi::tresult setup(abi::int32 max_block, double rate, abi::int32 size = abi::kSample32) {
        abi::ProcessSetup s{abi::kRealtime, size, max_block, rate};
        return inst->processor()->setupProcessing(s);
    }

    // One block of `frames` 32-bit samples on every bus (of this fixture's
    // instance unless another processor is given).
    abi::tresult process(abi::int32 frames, abi::IAudioProcessor* processor = nullptr) {
        for (auto& c : channels) {
            c.assign(static_cast<std::size_t>(std::max(frames, 1)), 0.25f);
        }
        HostBuses<float> buses;
        for (std::size_t c = 0; c < 6; ++c) {
            buses.channels[c] = channels[c].data();
        }
        abi::ProcessData data = buses.data(frames);
        return (processor != nullptr ? processor : inst->processor())->process(data);
    }

    FakePlugin fake;
    RecordingHandler handler;  // outlives the instance
    std::unique_ptr<Instance> inst;
    std::vector<float> channels[6];
};

// -- Restart requests --

// A pending request goes out at the end of the host's UI-thread calls after
// which a host can take a call back, once; the calls that may come from the
// audio thread (setProcessing, process) and the ones in the middle of a
// host's own sequence keep it waiting.
TEST_F(HostCallsTest, PendingRestartsGoOutAtTheEndOfTheCallsThatTakeACallBack) {
    MemoryStream stream;
    abi::SpeakerArrangement stereo[2] = {3, 3};
    struct Case {
        const char* call;
        bool delivers;
        std::function<void(HostCallsTest&)> make;
    };
    const Case cases[] = {
        {"setParamNormalized", true, [](HostCallsTest& t) { t.inst->controller()->setParamNormalized(kGain, 0.3); }},
        {"setComponentState", true, [&](HostCallsTest& t) { t.inst->controller()->setComponentState(&stream); }},
        {"setActive(true)", true, [](HostCallsTest& t) { t.inst->component()->setActive(1); }},
        {"setActive(false)", true, [](HostCallsTest& t) { t.inst->component()->setActive(0); }},
        {"getParamNormalized", true, [](HostCallsTest& t) { t.inst->controller()->getParamNormalized(kGain); }},
        {"setProcessing(true)", false, [](HostCallsTest& t) { t.inst->processor()->setProcessing(1); }},
        {"setProcessing(false)", false, [](HostCallsTest& t) { t.inst->processor()->setProcessing(0); }},
        {"process", false, [](HostCallsTest& t) { t.process(64); }},
        {"getLatencySamples", false, [](HostCallsTest& t) { t.inst->processor()->getLatencySamples(); }},
        {"setupProcessing", false, [](HostCallsTest& t) { t.setup(512, 48000.0); }},
        {"setBusArrangements", false,
         [&](HostCallsTest& t) { t.inst->processor()->setBusArrangements(stereo, 2, stereo, 1); }},
        {"setState", false, [&](HostCallsTest& t) { t.inst->component()->setState(&stream); }},
        {"getState", false, [&](HostCallsTest& t) { t.inst->component()->getState(&stream); }},
    };
    for (const Case& c : cases) {
        TearDown();
        inst.reset();
        handler.restarts.clear();
        stream.data.clear();
        stream.position = 0;
        SetUp();
        shim::post_restart_flags(handle(), abi::kLatencyChanged);
        c.make(*this);
        c.make(*this);
        if (c.delivers) {
            EXPECT_EQ(handler.restarts, std::vector<abi::int32>{abi::kLatencyChanged}) << c.call;
        } else {
            EXPECT_TRUE(handler.restarts.empty()) << c.call;
        }
    }
}

// A request posted while the audio thread processes is delivered on the
// host's thread, never on the audio thread.
TEST_F(HostCallsTest, RestartsPostedDuringProcessingArriveOnTheHostsThread) {
    ASSERT_EQ(setup(64, 48000.0), abi::kResultOk);
    ASSERT_EQ(inst->component()->setActive(1), abi::kResultOk);
    std::thread audio([this] {
        for (int i = 0; i < 20; ++i) {
            shim::post_restart_flags(handle(), abi::kLatencyChanged);
            process(64);
        }
    });
    audio.join();
    EXPECT_TRUE(handler.restarts.empty());
    inst->component()->setActive(0);
    EXPECT_EQ(handler.restarts, std::vector<abi::int32>{abi::kLatencyChanged});
    EXPECT_EQ(handler.restart_threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

#if !defined(_WIN32)

// Without a run loop from the factory, the view's frame lends its own to the
// restart timer for as long as the view has that frame.
TEST_F(HostCallsTest, TheViewsFrameCarriesTheTimerWhenTheFactoryGaveNoRunLoop) {
    FakeRunLoop loop;
    FakeFrame frame;
    frame.loop = &loop;
    abi::IPlugView* view = inst->controller()->createView(abi::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setFrame(&frame), abi::kResultOk);
    ASSERT_EQ(loop.timers.size(), 1u);
    EXPECT_EQ(loop.timers[0].second, 30u);
    shim::post_restart_flags(handle(), abi::kLatencyChanged);
    loop.fire();
    EXPECT_EQ(handler.restarts, std::vector<abi::int32>{abi::kLatencyChanged});
    // The same frame again keeps the one timer.
    ASSERT_EQ(view->setFrame(&frame), abi::kResultOk);
    EXPECT_EQ(loop.timers.size(), 1u);
    ASSERT_EQ(view->setFrame(nullptr), abi::kResultOk);
    EXPECT_TRUE(loop.timers.empty());
    ASSERT_EQ(view->setFrame(&frame), abi::kResultOk);
    EXPECT_EQ(loop.timers.size(), 1u);
    view->release();
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_EQ(loop.refs, 1u);

    // The factory's run loop serves first: the frame adds nothing.
    FakeRunLoop factory_loop;
    HostContext context;
    context.loop = &factory_loop;
    abi::IPluginFactory3* f = query<abi::IPluginFactory3>(shim::get_plugin_factory_body());
    ASSERT_EQ(f->setHostContext(&context), abi::kResultOk);
    {
        Instance other(fake.descriptor.class_id);
        EXPECT_EQ(factory_loop.timers.size(), 1u);
        abi::IPlugView* v = other.controller()->createView(abi::ViewType::kEditor);
        ASSERT_NE(v, nullptr);
        v->setFrame(&frame);
        EXPECT_TRUE(loop.timers.empty());
        v->release();
        EXPECT_EQ(factory_loop.timers.size(), 1u);
    }
    f->setHostContext(nullptr);
}

#endif

// -- Answers at the boundary --

TEST_F(HostCallsTest, ARefusedResetFailsTheActivationAndLeavesTheInstanceInactive) {
    abi::IPlugView* view = inst->controller()->createView(abi::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    view->attached(reinterpret_cast<void*>(0x77), "HWND");
    ASSERT_EQ(setup(256, 48000.0), abi::kResultOk);
    fake.reset_result = false;
    EXPECT_EQ(inst->component()->setActive(1), abi::kResultFalse);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"reset 48000 256 0"}));  // no set_active 1
    EXPECT_TRUE(fake.opened.empty());  // not activated: the parked editor waits
    // Still inactive: a new set-up is taken, and the next activation works.
    ASSERT_EQ(setup(512, 44100.0), abi::kResultOk);
    fake.reset_result = true;
    EXPECT_EQ(inst->component()->setActive(1), abi::kResultOk);
    EXPECT_EQ(fake.calls.back(), "set_active 1");
    EXPECT_EQ(fake.calls.at(fake.calls.size() - 2), "reset 44100 512 0");
    EXPECT_EQ(fake.opened, std::vector<void*>{reinterpret_cast<void*>(0x77)});
    inst->component()->setActive(0);
    view->release();
}

// The rates an instance serves run from 1 kHz to 768 kHz, both included.
TEST_F(HostCallsTest, SetupProcessingServesRatesFrom1To768kHz) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double rate;
        abi::tresult answer;
    };
    const Case cases[] = {
        {orvel::vst3::kMinSampleRate, abi::kResultOk},
        {44100.0, abi::kResultOk},
        {384000.0, abi::kResultOk},
        {orvel::vst3::kMaxSampleRate, abi::kResultOk},
        {std::nextafter(orvel::vst3::kMinSampleRate, 0.0), abi::kInvalidArgument},
        {std::nextafter(orvel::vst3::kMaxSampleRate, inf), abi::kInvalidArgument},
        {1e-3, abi::kInvalidArgument},
        {4e6, abi::kInvalidArgument},
        {1e9, abi::kInvalidArgument},
        {0.0, abi::kInvalidArgument},
        {-0.0, abi::kInvalidArgument},
        {-48000.0, abi::kInvalidArgument},
        {nan, abi::kInvalidArgument},
        {inf, abi::kInvalidArgument},
        {-inf, abi::kInvalidArgument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setup(512, c.rate), c.answer) << c.rate;
    }
}

// A refused set-up leaves the one before it in force, buffers included.
TEST_F(HostCallsTest, ARefusedSetupChangesNothing) {
    abi::ProcessSetup accepted{abi::kOffline, abi::kSample64, 256, 48000.0};
    ASSERT_EQ(inst->processor()->setupProcessing(accepted), abi::kResultOk);
    const double* zero = core().zero_input;
    const unsigned char* scratch = core().scratch;
    struct Case {
        const char* what;
        abi::ProcessSetup setup;
        abi::tresult answer;
    };
    const Case cases[] = {
        {"rate below 1 kHz", {abi::kRealtime, abi::kSample32, 512, 999.0}, abi::kInvalidArgument},
        {"rate of 4 MHz", {abi::kRealtime, abi::kSample32, 512, 4e6}, abi::kInvalidArgument},
        {"NaN rate", {abi::kRealtime, abi::kSample32, 512, std::nan("")}, abi::kInvalidArgument},
        {"no block", {abi::kRealtime, abi::kSample32, 0, 44100.0}, abi::kInvalidArgument},
        {"block too long", {abi::kRealtime, abi::kSample32, (1 << 20) + 1, 44100.0}, abi::kInvalidArgument},
        {"unknown sample size", {abi::kRealtime, 2, 512, 44100.0}, abi::kResultFalse},
    };
    for (const Case& c : cases) {
        abi::ProcessSetup s = c.setup;
        EXPECT_EQ(inst->processor()->setupProcessing(s), c.answer) << c.what;
        EXPECT_EQ(core().sample_rate, 48000.0) << c.what;
        EXPECT_EQ(core().max_block, 256) << c.what;
        EXPECT_EQ(core().sample_size, abi::kSample64) << c.what;
        EXPECT_EQ(core().process_mode, abi::kOffline) << c.what;
        EXPECT_EQ(core().zero_input, zero) << c.what;
        EXPECT_EQ(core().scratch, scratch) << c.what;
    }
    testing::internal::CaptureStderr();
    ASSERT_EQ(inst->component()->setActive(1), abi::kResultOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fake.calls.at(0), "reset 48000 256 2");
    inst->component()->setActive(0);
}

// An activation without an accepted set-up runs on the creation values and
// says so, once per instance.
TEST_F(HostCallsTest, AnActivationWithoutAnAcceptedSetupIsLoggedOnce) {
    const std::string line =
        "[orvel] setActive: activated before any processing set-up was accepted - running at 44100 Hz with blocks "
        "of at most 1024 samples\n";
    struct Case {
        const char* what;
        std::vector<double> rates;  // set-ups before the activation, blocks of 512
        const char* reset;
        std::string log;
    };
    const Case cases[] = {
        {"no set-up", {}, "reset 44100 1024 0", line},
        {"only refused set-ups", {4e6, 500.0, std::nan("")}, "reset 44100 1024 0", line},
        {"an accepted set-up, then refused ones", {96000.0, 4e6, 0.0}, "reset 96000 512 0", ""},
    };
    for (const Case& c : cases) {
        TearDown();
        inst.reset();
        fake.calls.clear();
        SetUp();
        for (const double rate : c.rates) {
            setup(512, rate);
        }
        testing::internal::CaptureStderr();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(inst->component()->setActive(1), abi::kResultOk) << c.what;
            EXPECT_EQ(inst->component()->setActive(0), abi::kResultOk) << c.what;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log) << c.what;
        EXPECT_EQ(fake.calls.at(0), c.reset) << c.what;
    }
}

TEST_F(HostCallsTest, SetupAndArrangementsWhileActiveAnswerFalseAndChangeNothing) {
    ASSERT_EQ(setup(256, 48000.0), abi::kResultOk);
    abi::SpeakerArrangement mono[2] = {0x80000, 0x80000};
    abi::SpeakerArrangement stereo[2] = {3, 3};
    ASSERT_EQ(inst->processor()->setBusArrangements(stereo, 2, stereo, 1), abi::kResultOk);
    double* zero = core().zero_input;
    unsigned char* scratch = core().scratch;
    ASSERT_EQ(inst->component()->setActive(1), abi::kResultOk);
    EXPECT_EQ(setup(1024, 96000.0), abi::kResultFalse);
    EXPECT_EQ(inst->processor()->setBusArrangements(mono, 2, mono, 1), abi::kResultFalse);
    EXPECT_EQ(core().zero_input, zero);
    EXPECT_EQ(core().scratch, scratch);
    EXPECT_EQ(core().max_block, 256);
    EXPECT_EQ(core().sample_rate, 48000.0);
    abi::SpeakerArrangement arr = 0;
    ASSERT_EQ(inst->processor()->getBusArrangement(abi::kOutput, 0, arr), abi::kResultOk);
    EXPECT_EQ(arr, 3u);
    ASSERT_EQ(inst->component()->setActive(0), abi::kResultOk);
    // Inactive again: both are taken.
    EXPECT_EQ(setup(1024, 96000.0), abi::kResultOk);
    EXPECT_EQ(inst->processor()->setBusArrangements(mono, 2, mono, 1), abi::kResultOk);
}

TEST_F(HostCallsTest, ActivateBusRefusesBusesThatDoNotExist) {
    struct Case {
        abi::MediaType type;
        abi::BusDirection dir;
        abi::int32 index;
        abi::tresult answer;
    };
    const Case cases[] = {
        {abi::kAudio, abi::kInput, 0, abi::kResultOk},       {abi::kAudio, abi::kInput, 1, abi::kResultOk},
        {abi::kAudio, abi::kInput, 2, abi::kInvalidArgument}, {abi::kAudio, abi::kInput, -1, abi::kInvalidArgument},
        {abi::kAudio, abi::kOutput, 0, abi::kResultOk},      {abi::kAudio, abi::kOutput, 1, abi::kInvalidArgument},
        {abi::kEvent, abi::kInput, 0, abi::kResultOk},       {abi::kEvent, abi::kInput, 1, abi::kInvalidArgument},
        {abi::kEvent, abi::kOutput, 0, abi::kResultOk},      {abi::kEvent, abi::kOutput, 1, abi::kInvalidArgument},
        {2, abi::kInput, 0, abi::kInvalidArgument},          {abi::kAudio, 2, 0, abi::kInvalidArgument},
        {abi::kAudio, abi::kInput, 0x7FFFFFFF, abi::kInvalidArgument},
    };
    for (const Case& c : cases) {
        for (const abi::TBool state : {0, 1}) {
            EXPECT_EQ(inst->component()->activateBus(c.type, c.dir, c.index, state), c.answer)
                << c.type << " " << c.dir << " " << c.index << " " << int{state};
        }
    }
}

TEST_F(HostCallsTest, SetParamNormalizedRefusesIdsThatDoNotExist) {
    for (const abi::ParamID id : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 12u}) {
        EXPECT_EQ(inst->controller()->setParamNormalized(id, 0.5), abi::kInvalidArgument) << id;
    }
    EXPECT_TRUE(fake.set_plains.empty());
    EXPECT_EQ(inst->controller()->setParamNormalized(kGain, 0.5), abi::kResultOk);
    EXPECT_EQ(inst->controller()->setParamNormalized(kCc, 1.0), abi::kResultOk);
    EXPECT_EQ(fake.set_plains, (std::vector<std::pair<std::uint32_t, double>>{{kGain, 50.0}, {kCc, 1.0}}));
}

// Only a state that was taken makes the instance ready: a failed load opens
// no parked editor; a later good one does.
TEST_F(HostCallsTest, AFailedStateLoadOpensNoParkedEditor) {
    abi::IPlugView* view = inst->controller()->createView(abi::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    view->attached(reinterpret_cast<void*>(0x55), "HWND");
    EXPECT_EQ(inst->component()->setState(nullptr), abi::kResultFalse);
    MemoryStream unreadable(std::vector<std::uint8_t>(10, 1));
    unreadable.fail_read_at = 0;
    EXPECT_EQ(inst->component()->setState(&unreadable), abi::kResultFalse);
    fake.load_result = false;
    MemoryStream refused(std::vector<std::uint8_t>(10, 1));
    EXPECT_EQ(inst->component()->setState(&refused), abi::kResultFalse);
    EXPECT_FALSE(core().ready);
    EXPECT_TRUE(fake.opened.empty());
    fake.load_result = true;
    MemoryStream good(std::vector<std::uint8_t>(10, 1));
    EXPECT_EQ(inst->component()->setState(&good), abi::kResultOk);
    EXPECT_TRUE(core().ready);
    EXPECT_EQ(fake.opened, std::vector<void*>{reinterpret_cast<void*>(0x55)});
    view->release();
}

// A block longer than the set-up is handed on whole (the callbacks process
// it in pieces) and reported once per instance, on the host's thread.
TEST_F(HostCallsTest, ABlockLongerThanTheSetupIsReportedOnceOnTheHostsThread) {
    ASSERT_EQ(setup(256, 48000.0), abi::kResultOk);
    ASSERT_EQ(inst->component()->setActive(1), abi::kResultOk);
    testing::internal::CaptureStderr();
    EXPECT_EQ(process(1000), abi::kResultOk);
    EXPECT_EQ(process(2000), abi::kResultOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // nothing written on the audio thread
    ASSERT_EQ(fake.blocks.size(), 2u);
    EXPECT_EQ(fake.blocks[0].frames, 1000u);
    testing::internal::CaptureStderr();
    inst->controller()->getParamNormalized(kGain);
    inst->component()->setActive(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[orvel] process: the host sent a block of 1000 samples, more than the 256 it set up - such blocks are "
              "processed in pieces\n");
    // Once per instance: a later long block is not reported again.
    ASSERT_EQ(inst->component()->setActive(1), abi::kResultOk);
    testing::internal::CaptureStderr();
    EXPECT_EQ(process(3000), abi::kResultOk);
    inst->component()->setActive(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The teardown of an instance reports what no host call did.
    testing::internal::CaptureStderr();
    {
        Instance other(fake.descriptor.class_id);
        abi::ProcessSetup s{abi::kRealtime, abi::kSample32, 64, 48000.0};
        ASSERT_EQ(other.processor()->setupProcessing(s), abi::kResultOk);
        EXPECT_EQ(process(100, other.processor()), abi::kResultOk);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[orvel] process: the host sent a block of 100 samples, more than the 64 it set up - such blocks are "
              "processed in pieces\n");
}

// The report names the maximum that the block broke, also when the host
// set up another one before the report was written.
TEST_F(HostCallsTest, TheLongBlockReportNamesTheSetupTheBlockBroke) {
    ASSERT_EQ(setup(128, 48000.0), abi::kResultOk);
    EXPECT_EQ(process(134), abi::kResultOk);
    ASSERT_EQ(setup(1024, 48000.0), abi::kResultOk);
    testing::internal::CaptureStderr();
    inst->controller()->getParamNormalized(kGain);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[orvel] process: the host sent a block of 134 samples, more than the 128 it set up - such blocks are "
              "processed in pieces\n");
}

#if defined(ORVEL_TEST_ADDRESS_LIMIT)

TEST_F(HostCallsTest, SetupProcessingWithoutMemoryKeepsTheSetupItHad) {
    // A fresh process: the malloc arenas of threads that earlier tests ran
    // have reserved room that the limit would not cover.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(setup(256, 48000.0), abi::kResultOk);
    EXPECT_EXIT(
        {
            if (!orvel_testing::cap_address_space(std::size_t{16} << 20)) {
                std::_Exit(3);
            }
            // 3 scratch channels of 2^20 samples: 24 MiB.
            const abi::tresult r = setup(1 << 20, 96000.0);
            const bool kept = core().max_block == 256 && core().sample_rate == 48000.0 &&
                              core().zero_input != nullptr && core().scratch != nullptr;
            const bool runs = inst->component()->setActive(1) == abi::kResultOk && process(256) == abi::kResultOk;
            std::_Exit(r == abi::kOutOfMemory && kept && runs ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
}  // namespace orvel_shim_test
