// The COM layer's lock-free pieces between the audio thread and the host's UI
// thread: restart requests posted while the UI thread flushes them, and
// registry lookups while other instances come and go (growing the registry
// past its fixed slots). Meant for ThreadSanitizer as much as for the checks.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/shim.hpp"
#include "orvel/vst3/shim/tests/fake_host.hpp"
#include "orvel/vst3/shim/tests/fake_table.hpp"

namespace orvel_shim_test {
namespace {

namespace shim = orvel::vst3::shim;

TEST(Concurrency, RestartRequestsFromTheAudioThreadArriveWhileInstancesComeAndGo) {
    FakePlugin fake;
    fake.install();
    RecordingHandler handler;
    Instance target(fake.descriptor.class_id);
    ASSERT_TRUE(target);
    ASSERT_EQ(target.controller()->setComponentHandler(&handler), abi::kResultOk);
    const ShimHandle h = fake.live.at(0);

    const std::uint32_t bits[] = {abi::kLatencyChanged, abi::kParamValuesChanged, abi::kIoChanged,
                                  abi::kParamTitlesChanged};
    // The audio thread posts for as long as the UI thread works, at least
    // once each flag.
    std::atomic<bool> started{false};
    std::atomic<bool> ui_done{false};
    std::thread audio([&] {
        for (unsigned i = 0; i < 4 || !ui_done.load(std::memory_order_acquire); ++i) {
            shim::post_restart_flags(h, bits[i % 4]);
            started.store(true, std::memory_order_release);
        }
    });
    while (!started.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }

    // The UI thread meanwhile flushes (every parameter read does) and creates
    // and releases other instances, 100 at a time, so that blocks are added
    // to the registry while the audio thread walks it.
    std::vector<std::unique_ptr<Instance>> others;
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < 100; ++i) {
            others.push_back(std::make_unique<Instance>(fake.descriptor.class_id));
            if (i % 10 == 0) {
                target.controller()->getParamNormalized(kGain);
            }
        }
        others.clear();
        target.controller()->getParamNormalized(kGain);
    }
    ui_done.store(true, std::memory_order_release);
    audio.join();
    target.controller()->getParamNormalized(kGain);

    ASSERT_FALSE(handler.restarts.empty());
    std::uint32_t seen = 0;
    for (const abi::int32 flags : handler.restarts) {
        EXPECT_NE(flags, 0);
        EXPECT_EQ(static_cast<std::uint32_t>(flags) & ~(bits[0] | bits[1] | bits[2] | bits[3]), 0u);
        seen |= static_cast<std::uint32_t>(flags);
    }
    EXPECT_EQ(seen, bits[0] | bits[1] | bits[2] | bits[3]);
    // Nothing is left behind: the last posts arrived in the final flush.
    target.controller()->getParamNormalized(kGain);
    const std::size_t delivered = handler.restarts.size();
    target.controller()->getParamNormalized(kGain);
    EXPECT_EQ(handler.restarts.size(), delivered);
    EXPECT_EQ(shim::registry_used(), 1u);
    ASSERT_EQ(target.controller()->setComponentHandler(nullptr), abi::kResultOk);
}

}  // namespace
}  // namespace orvel_shim_test
