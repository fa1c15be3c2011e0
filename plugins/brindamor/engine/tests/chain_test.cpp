// The signal chain: input stage, routing, lookahead, gain stage and mixing.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "plugins/brindamor/engine/tests/engine_test_support.hpp"

namespace brindamor::testing {
namespace {

namespace id = param_ids;

// Ids passed to Harness::meter. The two clip meters are read as how far the input exceeds the
// input clipper's output, one for each polarity.
constexpr std::uint32_t kInputClipPosL = 0x1000038;
constexpr std::uint32_t kInputClipNegL = 0x100003a;
constexpr std::uint32_t kDryPeakR = 0x1000011;

// Unity gain: threshold 0 dB keeps the detector below it, the makeup is 0 dB,
// DC coupling avoids the blockers.
void unity(Harness& h) {
    h.set(id::threshold_db_l, 0.0);
    h.set(id::threshold_db_r, 0.0);
    h.set(id::dc_coupling, 1);
}

// Feeds a constant level and reads what the clipper took off. Each case has its own harness, so no
// meter reading or state carries over, and both meters are checked so that an excess of one
// polarity cannot show up in the other.
TEST(InputStage, ClipperCurve) {
    struct Case {
        double input;
        double positive_excess;
        double negative_excess;
    };
    // The expected values lie on one curve. Up to 1.15 nothing is removed; from there (10/9)(x -
    // 1.15)^2 is, so 1.3 loses 0.025 and 1.45 loses 0.1. A line of slope 1/3 from (1.45, 1.35)
    // then reaches 1.6 at 2.2. The case at -1.45 mirrors the one at 1.45.
    const Case cases[] = {
        {1.15, 0.0, 0.0}, {1.45, 1.45 - 1.35, 0.0}, {2.2, 2.2 - 1.6, 0.0},
        {-1.45, 0.0, 1.45 - 1.35}, {1.3, 1.3 - (1.3 - (10.0 / 9.0) * 0.15 * 0.15), 0.0},
    };
    for (const Case& c : cases) {
        Harness h;
        unity(h);
        h.reset();
        h.run({constant(256, c.input), constant(256, c.input)}, 2);
        EXPECT_NEAR(h.meter(kInputClipPosL), c.positive_excess, 1e-6) << c.input;
        EXPECT_NEAR(h.meter(kInputClipNegL), c.negative_excess, 1e-6) << c.input;
    }
}

// Puts NaN and both infinities into the main and side-chain inputs, with the feedback mix up on
// the left, where one bad value kept in a memory could come round again.
TEST(InputStage, NonFiniteInputIsSilence) {
    Harness h;
    Signal s = sine(4096, 300.0, h.rate, 0.5);
    Signal sc = sine(4096, 700.0, h.rate, 0.5);
    s[100] = std::numeric_limits<double>::quiet_NaN();
    s[200] = std::numeric_limits<double>::infinity();
    sc[300] = -std::numeric_limits<double>::infinity();
    h.set(id::sidechain_feed_source, 1);
    h.set(id::feed_mix_pct_l, 0.5);
    h.reset();
    const auto out = h.run({s, s, sc, sc}, 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[0][i]) && std::isfinite(out[1][i])) << i;
    }
    // The last bad sample is at 300, so by frame 3000 the sine must be back at the output. Without
    // this check an engine that fell silent for good would pass.
    EXPECT_GT(rms(out[0], 3000, 4096), 0.01);
}

// A host or an upstream plug-in gone wrong sends blocks of huge finite
// samples (1e30, FLT_MAX). Upward expansion raises the gain without bound, the
// rest path bypasses the safety clip, and the feedback line sends the wet
// signal round again: the input stage bounds every sample (main and
// side-chain) to +-1000, so the output stays in range, and once the burst is
// over the output returns to a clean run's within 40 times the longest time
// the settings set (release, RMS time, feedback delay, DC blocker). Unbounded,
// the output reached 6e37 and the detector's and the DC blockers' memories
// held the burst for seconds.
TEST(InputStage, HugeFiniteInputIsBoundedAndForgotten) {
    constexpr double kFltMax = static_cast<double>(FLT_MAX);
    // A marker, not a level: the burst loop compares against it to choose the alternating signal,
    // so no case can use 0.0 as a real burst value.
    constexpr double kAlternating = 0.0;  // +-1e30, sample by sample
    struct Case {
        const char* name;
        double huge;
        bool side_chain_burst;  // the burst on the side-chain inputs only
        bool ac_coupled;
        double oversampling;
        double rms_ms;
        double release_ms;
        double feedback_ms;
    };
    const Case cases[] = {
        {"feedback", 1e30, false, false, 0, 20.0, 20.0, 20.0},
        {"feedback", kAlternating, false, false, 0, 20.0, 20.0, 20.0},
        {"feedback, 4x", -kFltMax, false, false, 2, 20.0, 20.0, 20.0},
        {"feedback, slower", kFltMax, false, false, 0, 40.0, 50.0, 30.0},
        {"feedback, AC coupled", 1e30, false, true, 0, 20.0, 20.0, 20.0},
        {"external side-chain", kAlternating, true, false, 0, 20.0, 20.0, 20.0},
    };
    // At 48 kHz this gives 100 ms of ordinary signal first, then a burst of about 21 ms, slightly
    // longer than the 20 ms feedback delay in most cases.
    constexpr std::size_t kBurstStart = 4800;
    constexpr std::size_t kBurstFrames = 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << ", burst " << c.huge);
        Harness h;
        // Both channels get the same settings because both outputs are checked; pick chooses the
        // left or right parameter id.
        for (const int ch : {0, 1}) {
            const auto pick = [ch](std::uint32_t l, std::uint32_t r) { return ch == 0 ? l : r; };
            h.set(pick(id::upward_downward_l, id::upward_downward_r), 0);  // Upward
            h.set(pick(id::expand_compress_l, id::expand_compress_r), 0);  // Expand
            h.set(pick(id::diff_mix_mode_l, id::diff_mix_mode_r), 1);      // Mix: the rest is not clipped
            h.set(pick(id::gain_computer_input_l, id::gain_computer_input_r), 2);  // RMS
            h.set(pick(id::rms_time_ms_l, id::rms_time_ms_r), c.rms_ms);
            h.set(pick(id::release_time_ms_l, id::release_time_ms_r), c.release_ms);
            h.set(pick(id::attack_time_ms_l, id::attack_time_ms_r), 2.0);
            h.set(pick(id::feedback_delay_mode_l, id::feedback_delay_mode_r), 1);  // Manual
            h.set(pick(id::feedback_delay_time_ms_l, id::feedback_delay_time_ms_r), c.feedback_ms);
            h.set(pick(id::feed_mix_pct_l, id::feed_mix_pct_r), 0.5);
        }
        h.set(id::sidechain_feed_source, c.side_chain_burst ? 1 : 0);
        h.set(id::dc_coupling, c.ac_coupled ? 0 : 1);
        h.set(id::oversampling, c.oversampling);

        // The 100 ms counts for the DC blocker and only enters when AC coupling is on. With 20 ms
        // times the wait is 800 ms, or 38400 frames at 48 kHz; the AC coupled case waits 4 s.
        const double longest_ms = std::max({c.rms_ms, c.release_ms, c.feedback_ms, c.ac_coupled ? 100.0 : 0.0});
        const auto settle = static_cast<std::size_t>(40.0 * longest_ms / 1000.0 * h.rate);
        const std::size_t from = kBurstStart + kBurstFrames + settle;
        const std::size_t frames = from + 4800;
        const Signal x = sine(frames, 440.0, h.rate, 0.25);
        const Signal sc = sine(frames, 700.0, h.rate, 0.25);
        h.reset();
        // The clean run uses the same harness, settings and length as the burst run, with a reset
        // before each. Any difference late in the output therefore comes from the burst alone.
        const auto clean = h.run({x, x, sc, sc}, 2);

        Signal xb = x;
        Signal scb = sc;
        // Refers to one of the copies, so x and sc stay as the clean run used them.
        Signal& hit = c.side_chain_burst ? scb : xb;
        for (std::size_t i = kBurstStart; i < kBurstStart + kBurstFrames; ++i) {
            hit[i] = c.huge != kAlternating ? c.huge : (i % 2 == 0 ? 1e30 : -1e30);
        }
        h.reset();
        const auto out = h.run({xb, xb, scb, scb}, 2);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            // Covers the whole run, burst included: ten times the +-1000 input bound.
            EXPECT_LT(peak(out[ch], 0, frames), 1e4) << ch;
            double worst = 0.0;
            for (std::size_t i = from; i < frames; ++i) {
                worst = std::max(worst, std::fabs(out[ch][i] - clean[ch][i]));
            }
            EXPECT_LT(worst, 1e-6) << ch;
        }
    }
}

// With identical channels the difference is exactly zero, sample by sample, so the right dry meter
// can be compared with 0 without a tolerance.
TEST(Routing, SumAndDifference) {
    Harness h;
    h.set(id::routing_mode, 1);
    h.reset();
    const Signal s = sine(2048, 440.0, h.rate, 0.4);
    h.run({s, s}, 2);
    EXPECT_EQ(h.meter(kDryPeakR), 0.0f);  // S of identical channels
    // A mono block ignores the routing.
    Harness m;
    m.set(id::routing_mode, 1);
    m.reset();
    m.run({s}, 2);
    // The sine peaks at 0.4, so a reading above 0.3 shows that the right meter got the signal
    // itself and not a cancelled difference.
    EXPECT_GT(m.meter(kDryPeakR), 0.3f);
}

// The channels differ in pitch and level, so swapped channels or an output left as sum and
// difference would fail. Input and output are compared at the same index, which holds only while
// the settings used here add no delay.
TEST(Routing, SumDiffIsUndoneAtTheOutput) {
    Harness h;
    unity(h);
    h.set(id::routing_mode, 1);
    h.reset();
    const Signal l = sine(2048, 440.0, h.rate, 0.4);
    const Signal r = sine(2048, 660.0, h.rate, 0.3);
    const auto out = h.run({l, r}, 2);
    for (std::size_t i = 0; i < l.size(); ++i) {
        ASSERT_NEAR(out[0][i], l[i], 1e-6) << i;
        ASSERT_NEAR(out[1][i], r[i], 1e-6) << i;
    }
}

// Runs the same burst with and without lookahead and compares the two. The oversampling delay is
// part of both runs and cancels, leaving 5 ms at 48 kHz, which is 240 samples.
TEST(Lookahead, AudioPathDelayEqualsTheLatencyAtEveryFactor) {
    for (double factor = 0; factor <= 6; ++factor) {
        for (double quality : {0.0, 2.0}) {
            std::vector<Signal> runs;
            std::vector<std::uint32_t> latencies;
            for (double lookahead : {0.0, 4.0}) {  // Off, 5 ms
                Harness h;
                unity(h);
                h.set(id::oversampling, factor);
                h.set(id::oversampling_quality, quality);
                h.set(id::lookahead, lookahead);
                h.reset();
                Signal burst(4096, 0.0);
                for (std::size_t i = 0; i < 200; ++i) {
                    // The squared sine window fades the burst in from zero and out again, so it
                    // has no hard edges.
                    const double w = std::sin(kPi * static_cast<double>(i) / 200.0);
                    burst[500 + i] = 0.3 * w * w * std::sin(0.3 * static_cast<double>(i));
                }
                runs.push_back(h.run({burst, burst}, 2)[0]);
                latencies.push_back(h.engine->latency_samples());
            }
            EXPECT_EQ(latencies[1] - latencies[0], 240u) << "factor " << factor;
            // Frame i without lookahead must reappear at i + 240. The loop stops 240 frames early
            // because later frames have no partner. Both runs pass the same filters, hence the
            // very tight tolerance.
            for (std::size_t i = 0; i + 240 < 4096; ++i) {
                ASSERT_NEAR(runs[1][i + 240], runs[0][i], 1e-12) << "factor " << factor << " frame " << i;
            }
        }
    }
}

TEST(GainStage, MixingWarmthAndSafetyClip) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, double>> settings;
        double input;
        double expected_output;
    };
    // Some cases in numbers: a side-chain mix of -1 leaves no wet signal and the rest at -1, so
    // 0.5 becomes -0.5; 6 dB of input gain turns 0.25 into about 0.499. The clip case drives 0.5
    // to 50, and 1 + tanh(50 - 1) is 2 within rounding, so it pins the clip's ceiling rather than
    // the exact gain.
    const Case cases[] = {
        {"multiband band plus rest", {{id::filter_function_l, 0}, {id::diff_mix_mode_l, 1}, {id::diff_mix_pct_l, 0.5}},
         0.5, 0.5},
        {"sidechain mix inverted", {{id::diff_mix_mode_l, 1}, {id::diff_mix_pct_l, -1.0}}, 0.5, -0.5},
        {"dry is the rest", {{id::diff_mix_mode_l, 0}, {id::input_gain_db_l, 6.0}}, 0.25, 0.25 * std::pow(10.0, 0.3)},
        {"warm", {{id::warm_mode_l, 0}, {id::warm_gain_db_l, 0.0}}, 0.5, std::tanh(0.5)},
        {"blend 25%", {{id::warm_mode_l, 1}, {id::warm_blend_l, 1}, {id::warm_gain_db_l, 0.0}}, 0.5,
         0.75 * 0.5 + 0.25 * std::tanh(0.5)},
        {"safety clip at +40 dB", {{id::output_gain_mode_l, 0}, {id::output_gain_db_l, 40.0}}, 0.5,
         1.0 + std::tanh(49.0)},
    };
    for (const Case& c : cases) {
        Harness h;
        unity(h);
        // Mode 2 keeps the channels' gain changes apart. Most cases change only left settings, and
        // a linked right channel would pull the left result away from the expected value.
        h.set(id::stereo_mode_l, 2);
        h.set(id::stereo_mode_r, 2);
        for (const auto& [pid, value] : c.settings) h.set(pid, value);
        h.reset();
        // The input is constant and DC coupled by unity(), so the last frame shows the level after
        // any start-up movement.
        const auto out = h.run({constant(1024, c.input), constant(1024, c.input)}, 2);
        EXPECT_NEAR(out[0][1023], c.expected_output, 1e-6) << c.name;
    }
}

// Leaves out unity(), since a 0 dB threshold would give neither channel a gain change to compare.
// The inputs are 20 dB apart: linked, both meters must agree; unlinked, the louder left must read
// more than 1 below the right.
TEST(GainStage, StereoLinkWeights) {
    // Stereo/Stereo averages the dB gain changes; Mono keeps them apart.
    for (double mode : {0.0, 2.0}) {
        Harness h;
        h.set(id::stereo_mode_l, mode);
        h.set(id::stereo_mode_r, mode);
        // The inputs are constant, so the DC blockers would otherwise remove the very level being
        // measured.
        h.set(id::dc_coupling, 1);
        h.reset();
        h.run({constant(4800, 0.5), constant(4800, 0.05)}, 2);
        const double t_l = h.meter(0x1000050);
        const double t_r = h.meter(0x1000051);
        if (mode == 0.0) {
            EXPECT_NEAR(t_l, t_r, 1e-6);
        } else {
            EXPECT_LT(t_l, t_r - 1.0);
        }
    }
}

}  // namespace
}  // namespace brindamor::testing
