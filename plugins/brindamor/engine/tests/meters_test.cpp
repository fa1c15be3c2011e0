// Meter publication, folding, hold and decay.

#include <cmath>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/brindamor/engine/chain.hpp"
#include "plugins/brindamor/engine/tests/engine_test_support.hpp"

namespace brindamor::testing {
namespace {

namespace id = param_ids;

// Folding withholds the level meters, but never the linked gain that the
// module strips' LEDs show.
TEST(Meters, AllNinetyPublishedAndSixtyWithheldWhileFolded) {
    Harness h;
    h.run({sine(512, 100.0, h.rate, 0.5)}, 2);
    ASSERT_EQ(h.meters.size(), 90u);
    EXPECT_EQ(h.meters.begin()->first, 0x1000000u);
    EXPECT_EQ(h.meters.rbegin()->first, 0x1000059u);

    Harness folded;
    folded.params->meters_collapsed.store(true);
    folded.run({sine(512, 100.0, folded.rate, 0.5)}, 2);
    std::set<std::uint32_t> withheld;
    for (std::uint32_t n = 0; n < 90; ++n) {
        if (!folded.published(0x1000000 + n)) withheld.insert(0x1000000 + n);
    }
    std::set<std::uint32_t> expected;
    for (std::uint32_t n = 0; n <= 0x37; ++n) expected.insert(0x1000000 + n);
    for (std::uint32_t n : {0x3cu, 0x3du, 0x44u, 0x45u}) expected.insert(0x1000000 + n);
    EXPECT_EQ(withheld, expected);
    EXPECT_EQ(withheld.size(), 60u);
    // The same gain as when shown, live.
    EXPECT_EQ(folded.meter(0x1000050), h.meter(0x1000050));
    EXPECT_EQ(folded.meter(0x1000051), h.meter(0x1000051));
    EXPECT_NE(folded.meter(0x1000050), 0.0f);
}

// Accumulating a run of frames at once gives the very values of the frame
// by frame accumulation: through rises, holds that run out inside a run,
// decays and silence, for runs of every length.
TEST(Meters, RunsAccumulateAsFrameByFrame) {
    using namespace chain;
    const MeterConstants mc{splat(std::exp(-1.0 / 12000.0)), splat(std::exp(-1.0 / 14400.0)), splat(300.0)};
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::array<double, 2>> x;
    double level_l = 0.5;
    double level_r = 0.1;
    for (int i = 0; i < 20000; ++i) {
        if (i % 700 == 0) {  // steps up and down, and stretches of silence
            level_l = unit(rng) < 0.2 ? 0.0 : unit(rng);
            level_r = unit(rng) < 0.2 ? 0.0 : unit(rng) * unit(rng);
        }
        x.push_back({level_l * (unit(rng) - 0.5), level_r * (unit(rng) - 0.5)});
    }
    for (std::size_t run : {1u, 2u, 7u, 64u, 128u}) {
        SCOPED_TRACE("run of " + std::to_string(run));
        MeterPair frames{zero(), zero(), zero(), zero(), zero(), zero()};
        MeterPair runs = frames;
        for (std::size_t i = 0; i < x.size(); i += run) {
            const std::size_t n = std::min(run, x.size() - i);
            alignas(16) V values[128];
            for (std::size_t j = 0; j < n; ++j) {
                values[j] = load(x[i + j]);
                accumulate(frames, values[j], mc);
            }
            accumulate_run(runs, values, n, mc);
            MeterAccumulator a[2];
            MeterAccumulator b[2];
            store_meters(frames, a[0], a[1]);
            store_meters(runs, b[0], b[1]);
            for (int ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(a[ch].peak, b[ch].peak) << "frame " << i;
                ASSERT_EQ(a[ch].mean_square, b[ch].mean_square) << "frame " << i;
                ASSERT_EQ(a[ch].held_square, b[ch].held_square) << "frame " << i;
                ASSERT_EQ(a[ch].held_square_count, b[ch].held_square_count) << "frame " << i;
                ASSERT_EQ(a[ch].held_mean_square, b[ch].held_mean_square) << "frame " << i;
                ASSERT_EQ(a[ch].held_mean_square_count, b[ch].held_mean_square_count) << "frame " << i;
            }
        }
    }
}

TEST(Meters, RmsRiseHoldAndDecay) {
    Harness h;
    h.set(id::dc_coupling, 1);
    h.reset();
    const double rate = h.rate;
    const auto quarter = static_cast<std::size_t>(0.25 * rate);
    // Full-scale DC: after 0.25 s the RMS power is 1 - 1/e of the way up.
    h.run({constant(quarter, 1.0), constant(quarter, 1.0)}, 2, 480);
    EXPECT_NEAR(h.meter(0x1000004), std::sqrt(1.0 - std::exp(-1.0)), 1e-3);
    EXPECT_NEAR(h.meter(0x1000006), h.meter(0x1000004), 1e-6);  // held RMS follows while rising
    EXPECT_FLOAT_EQ(h.meter(0x1000002), 1.0f);                  // held peak

    // After the burst the held square stays for 0.5 s, then decays by 1/e of
    // its power every 0.3 s.
    const auto half = static_cast<std::size_t>(0.5 * rate);
    h.run({constant(half - 480, 0.0), constant(half - 480, 0.0)}, 2, 480);
    EXPECT_FLOAT_EQ(h.meter(0x1000002), 1.0f);
    const auto decay = static_cast<std::size_t>(0.3 * rate);
    h.run({constant(decay + 480, 0.0), constant(decay + 480, 0.0)}, 2, 480);
    EXPECT_NEAR(h.meter(0x1000002), std::sqrt(std::exp(-1.0)), 2e-3);
}

TEST(Meters, ClipHoldDecaysPerBlock) {
    Harness h;
    h.set(id::dc_coupling, 1);
    h.reset();
    h.run({constant(64, 1.65), constant(64, 1.65)}, 2);  // input excess 1.65 - 1.4166...
    const double excess = 1.65 - ((1.65 - 1.3) / 3.0 + 1.3);
    EXPECT_NEAR(h.meter(0x1000038), excess, 1e-6);
    h.run({constant(64, 0.1), constant(64, 0.1)}, 2);
    EXPECT_NEAR(h.meter(0x1000038), excess * 0.88, 1e-6);
}

TEST(Meters, OneOutputShowsTheLeftValuesTwice) {
    Harness h;
    h.run({sine(1024, 100.0, h.rate, 0.5), sine(1024, 100.0, h.rate, 0.1)}, 1);
    for (std::uint32_t g : {2u, 3u, 4u, 6u}) {
        for (std::uint32_t k = 0; k < 8; k += 2) {
            const std::uint32_t l = 0x1000000 + 8 * g + k;
            EXPECT_EQ(h.meter(l), h.meter(l + 1)) << std::hex << l;
        }
    }
}

TEST(Meters, EmptyBlockPublishesZerosAndBaseTimes) {
    Harness h;
    h.set(id::feedback_delay_time_ms_l, 33.0);
    h.reset();
    h.run({Signal{}, Signal{}}, 2);
    EXPECT_EQ(h.meter(0x100003c), 0.0f);
    EXPECT_EQ(h.meter(0x1000040), 0.0f);
    EXPECT_NEAR(h.meter(0x1000058), 33.0, 1e-5);
}

}  // namespace
}  // namespace brindamor::testing
