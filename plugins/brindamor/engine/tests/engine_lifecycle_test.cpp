// Channel layouts, oversampling and quality switches, line sizing, latency.

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "plugins/brindamor/engine/tests/engine_test_support.hpp"
#include "src/dsp/tests/group_delay.hpp"

namespace brindamor::testing {
namespace {

namespace id = param_ids;
using vantrel_dsp_test::group_delay;

constexpr std::uint32_t kInputPeakL = 0x1000000;
constexpr std::uint32_t kInputPeakR = 0x1000001;
constexpr std::uint32_t kSidechainPeakL = 0x1000018;
constexpr std::uint32_t kSidechainPeakR = 0x1000019;

TEST(EngineLayout, ChannelLayoutTable) {
    // Input k carries a 1 kHz sine of amplitude 0.1 (k + 1). With the external
    // side-chain alone feeding the detectors, the meters show which input
    // became main R, side-chain A and side-chain B.
    struct Case {
        std::size_t inputs;
        std::size_t outputs;
        int main_r;  // input index
        int side_a;  // -1: silence
        int side_b;
    };
    const Case cases[] = {
        {1, 1, 0, -1, -1}, {2, 1, 0, 1, 1}, {3, 1, 0, 1, 2}, {4, 1, 0, 1, 2},
        {1, 2, 0, -1, -1}, {2, 2, 1, -1, -1}, {3, 2, 0, 1, 2}, {4, 2, 1, 2, 3},
    };
    for (const Case& c : cases) {
        Harness h;
        h.set(id::sidechain_feed_source, 1);
        h.set(id::feed_mix_pct_l, 0.0);
        h.set(id::feed_mix_pct_r, 0.0);
        h.set(id::dc_coupling, 1);
        h.reset();
        std::vector<Signal> in;
        for (std::size_t k = 0; k < c.inputs; ++k) {
            in.push_back(sine(4096, 1000.0, h.rate, 0.1 * static_cast<double>(k + 1)));
        }
        h.run(in, c.outputs);
        const auto amp = [](int k) { return k < 0 ? 0.0 : 0.1 * (k + 1); };
        const std::string name = std::to_string(c.inputs) + " in, " + std::to_string(c.outputs) + " out";
        EXPECT_NEAR(h.meter(kInputPeakL), 0.1, 1e-3) << name;
        EXPECT_NEAR(h.meter(kInputPeakR), amp(c.main_r), 1e-3) << name;
        EXPECT_NEAR(h.meter(kSidechainPeakL), amp(c.side_a), 2e-3) << name;
        const double r_expected = c.outputs == 1 ? amp(c.side_a) : amp(c.side_b);
        EXPECT_NEAR(h.meter(kSidechainPeakR), r_expected, 2e-3) << name;
        const bool mono = c.outputs == 1 || c.inputs == 1 || c.inputs == 3;
        EXPECT_EQ(h.params->input_is_mono.load(), mono) << name;
    }
}

TEST(EngineLayout, NoChannelsChangesNothing) {
    Harness h;
    h.params->input_is_mono.store(true);
    const std::vector<Signal> none;
    h.run(none, 2);
    h.run({sine(64, 100.0, h.rate, 0.5)}, 0);
    EXPECT_TRUE(h.params->input_is_mono.load());
    EXPECT_TRUE(h.meters.empty());
}

TEST(EngineLayout, OneOutputIsTheAverageOfBothChannels) {
    // Stereo Mode Mono keeps the channels apart; the R channel gets a
    // different input gain, so L and R results differ. One input is a mono
    // block either way: with one output, that output is their average.
    const auto make = [] {
        auto h = std::make_unique<Harness>();
        h->set(id::stereo_mode_l, 2);
        h->set(id::stereo_mode_r, 2);
        h->set(id::input_gain_db_r, -6.0);
        h->set(id::threshold_db_l, 0.0);
        h->set(id::threshold_db_r, 0.0);
        h->reset();
        return h;
    };
    const Signal s = sine(2048, 500.0, 48000.0, 0.3);
    const auto mono = make()->run({s}, 1);
    const auto both = make()->run({s}, 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        ASSERT_NEAR(mono[0][i], (both[0][i] + both[1][i]) / 2.0, 1e-12) << i;
    }
}

// The latency is the lookahead plus the oversampled path's delay at 1 kHz,
// from the next block on. Expected values at 48 kHz: 960 + 6.30 (8x Standard),
// + 7.09 (64x Standard), + 8.76 (64x Ultra), + 2.76 (2x Economy).
TEST(EngineLifecycle, LatencyFollowsTheLookaheadAndTheOversampling) {
    struct Case {
        double factor;
        double quality;
        double lookahead;
        std::uint32_t latency;
    };
    const Case cases[] = {
        {0, 1, 6, 960}, {3, 1, 6, 966}, {6, 1, 6, 967}, {6, 2, 6, 969}, {6, 2, 0, 9},
        {1, 0, 0, 3},   {1, 0, 1, 27},  {0, 0, 1, 24},  {0, 1, 0, 0},
    };
    Harness h;
    EXPECT_EQ(h.engine->latency_samples(), 0u);
    for (const Case& c : cases) {
        h.set(id::oversampling, c.factor);
        h.set(id::oversampling_quality, c.quality);
        h.set(id::lookahead, c.lookahead);
        h.run({constant(64, 0.0)}, 2);
        // While the lookahead line grows the delay is clamped, and so is the
        // latency.
        const double f = std::exp2(c.factor);
        EXPECT_EQ(h.engine->latency_samples(),
                  std::round(h.engine->lookahead_delay() / f + h.engine->oversampling_delay()));
        ASSERT_TRUE(h.settle());
        EXPECT_EQ(h.engine->latency_samples(), c.latency) << c.factor << " " << c.quality << " " << c.lookahead;
    }
    // A reset reports the settings' latency at once.
    Harness r;
    r.set(id::oversampling, 1);
    r.set(id::oversampling_quality, 0);
    r.reset();
    EXPECT_EQ(r.engine->latency_samples(), 3u);
}

// Delay of y behind the sine sin(2 pi f n / rate) over [from, to), by a least
// squares fit of y = p sin + q cos; of the values a period apart, the one
// nearest `near`.
double tone_delay(const Signal& y, double f, double rate, std::size_t from, std::size_t to, double near) {
    double ss = 0.0;
    double sc = 0.0;
    double cc = 0.0;
    double ys = 0.0;
    double yc = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        const double w = 2.0 * kPi * f * static_cast<double>(n) / rate;
        const double s = std::sin(w);
        const double c = std::cos(w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[n] * s;
        yc += y[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double p = (ys * cc - yc * sc) / det;
    const double q = (yc * ss - ys * sc) / det;
    const double period = rate / f;
    const double delay = std::atan2(-q, p) / (2.0 * kPi) * period;
    return delay + std::round((near - delay) / period) * period;
}

// The host aligns the track by the reported latency: at 1 kHz, the delay
// measured from an impulse (group delay) and from a tone (phase delay) lies
// within half a sample of it, at every factor and quality, with and without
// lookahead. At 44.1 kHz, 0.5 ms is 22.05 samples: the lookahead line's whole
// oversampled samples are a fraction of a host sample. The chain is linear
// here (below the threshold, no makeup, no DC blockers, the band passes), so
// L carries the impulse and R the tone through one run.
TEST(EngineLatency, MatchesTheMeasuredDelayAt1kHz) {
    constexpr double kRate = 44100.0;
    constexpr std::size_t kFrames = 1024;
    constexpr double kAmplitude = 0.25;
    Signal impulse(kFrames, 0.0);
    impulse[0] = kAmplitude;
    const Signal tone = sine(kFrames, 1000.0, kRate, kAmplitude);
    Harness h(kRate);
    h.set(id::threshold_db_l, 0.0);
    h.set(id::threshold_db_r, 0.0);
    h.set(id::dc_coupling, 1);
    for (double factor = 0; factor <= 6; ++factor) {
        for (double quality = 0; quality <= 2; ++quality) {
            for (const double lookahead : {0.0, 1.0}) {  // Off, 0.5 ms
                SCOPED_TRACE(::testing::Message() << "factor " << factor << ", quality " << quality << ", lookahead "
                                                  << lookahead);
                h.set(id::oversampling, factor);
                h.set(id::oversampling_quality, quality);
                h.set(id::lookahead, lookahead);
                h.reset();
                const double reported = h.engine->latency_samples();
                const auto out = h.run({impulse, tone}, 2);
                EXPECT_EQ(h.engine->latency_samples(), reported);

                Signal response = out[0];
                for (double& v : response) {
                    v /= kAmplitude;
                }
                const double by_impulse = group_delay(response, 1000.0, kRate);
                EXPECT_NEAR(by_impulse, reported, 0.5);
                // Unrounded, it is the delay the engine computed: the line's
                // whole oversampled samples plus the filters'.
                const double f = std::exp2(factor);
                const double line = lookahead == 0.0 ? 0.0 : std::round(0.0005 * kRate * f) / f;
                EXPECT_NEAR(by_impulse, line + h.engine->oversampling_delay(), 1e-6);

                EXPECT_NEAR(tone_delay(out[1], 1000.0, kRate, kFrames / 2, kFrames, reported), reported, 0.5);
            }
        }
    }
}

TEST(EngineLifecycle, LinesAreFittedToWhatTheSettingsReach) {
    // Lookahead: its delay at the factor in use. Feedback: the longest delay
    // either channel's settings can produce (nothing for "Off"), modulation
    // reach and the 32 s clamp included; a host-synced time at 120 BPM.
    // Capacities are the next power of two above the need plus 32, at least
    // 4096 frames. All at 48 kHz.
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, double>> settings;
        std::uint64_t lookahead_need;
        std::uint64_t lookahead_capacity;
        std::uint64_t feedback_need;
        std::uint64_t feedback_capacity;
    };
    constexpr std::uint64_t k = 1024;
    const Case cases[] = {
        {"defaults", {}, 0, 4 * k, 1, 4 * k},
        {"defaults at 64x", {{id::oversampling, 6}}, 0, 4 * k, 1, 4 * k},
        {"lookahead 20 ms", {{id::lookahead, 6}}, 960, 4 * k, 1, 4 * k},
        {"lookahead 20 ms at 64x", {{id::lookahead, 6}, {id::oversampling, 6}}, 61440, 64 * k, 1, 4 * k},
        {"off ignores its time", {{id::feedback_delay_time_ms_l, 2000.0}}, 0, 4 * k, 1, 4 * k},
        {"manual 2000 ms", {{id::feedback_delay_mode_l, 1}, {id::feedback_delay_time_ms_l, 2000.0}}, 0, 4 * k,
         96001, 128 * k},
        {"manual 2000 ms at 64x",
         {{id::feedback_delay_mode_r, 1}, {id::feedback_delay_time_ms_r, 2000.0}, {id::oversampling, 6}}, 0, 4 * k,
         6144001, 8192 * k},
        {"peak +100 % from 10 ms: 32 s",
         {{id::feedback_delay_mode_l, 3}, {id::feedback_auto_mod_pct_l, 100.0}, {id::feedback_delay_time_ms_l, 10.0}},
         0, 4 * k, 1536001, 2048 * k},
        {"peak +50 % from 100 ms: 10 s",
         {{id::feedback_delay_mode_l, 3}, {id::feedback_auto_mod_pct_l, 50.0}, {id::feedback_delay_time_ms_l, 100.0}},
         0, 4 * k, 480001, 512 * k},
        {"rms -100 % from 1000 ms: the base time",
         {{id::feedback_delay_mode_l, 4},
          {id::feedback_auto_mod_pct_l, -100.0},
          {id::feedback_delay_time_ms_l, 1000.0}},
         0, 4 * k, 48001, 64 * k},
        {"host 4/1 at 120 BPM",
         {{id::feedback_delay_mode_r, 1}, {id::feedback_delay_sync_mode_r, 1}, {id::feedback_delay_division_r, 148}},
         0, 4 * k, 384001, 512 * k},
        {"pitch C-4: 978.5 ms",
         {{id::feedback_delay_mode_l, 1}, {id::feedback_delay_sync_mode_l, 2}, {id::feedback_delay_pitch_l, 144}},
         0, 4 * k, 46969, 64 * k},
        {"the longer channel counts",
         {{id::feedback_delay_mode_l, 1}, {id::feedback_delay_time_ms_l, 100.0}, {id::feedback_delay_mode_r, 1},
          {id::feedback_delay_time_ms_r, 400.0}},
         0, 4 * k, 19201, 32 * k},
    };
    for (const Case& c : cases) {
        Harness h;
        for (const auto& [pid, value] : c.settings) h.set(pid, value);
        h.reset();
        EXPECT_EQ(h.engine->lookahead_need(), c.lookahead_need) << c.name;
        EXPECT_EQ(h.engine->lookahead_capacity(), c.lookahead_capacity) << c.name;
        EXPECT_EQ(h.engine->feedback_need(), c.feedback_need) << c.name;
        EXPECT_EQ(h.engine->feedback_capacity(), c.feedback_capacity) << c.name;
        // Running changes nothing while the settings stay.
        h.run({constant(512, 0.1), constant(512, 0.1)}, 2);
        EXPECT_EQ(h.engine->lookahead_capacity(), c.lookahead_capacity) << c.name;
        EXPECT_EQ(h.engine->feedback_capacity(), c.feedback_capacity) << c.name;
    }
}

TEST(EngineLifecycle, RaisingTheFactorWhileRunningGrowsInTheBackground) {
    Harness h;
    h.set(id::feedback_delay_mode_l, 1);  // Manual
    h.set(id::feedback_delay_time_ms_l, 2000.0);
    h.set(id::feedback_pitch_amount_l, 0.0);
    h.reset();
    ASSERT_EQ(h.engine->feedback_capacity(), std::uint64_t{1} << 17);
    h.set(id::oversampling, 6);  // 64x: 2 s need 2^23 samples per lane
    h.run({constant(64, 0.0)}, 2, 64);
    // Until the line is there, the delay is clamped to the capacity at hand.
    EXPECT_LE(h.engine->feedback_delay(0), static_cast<double>((std::uint64_t{1} << 17) - 2));
    ASSERT_TRUE(h.settle());
    ASSERT_EQ(h.engine->feedback_capacity(), std::uint64_t{1} << 23);
    h.run({constant(1, 0.0)}, 2, 1);
    EXPECT_DOUBLE_EQ(h.engine->feedback_delay(0), std::round(2.0 * 48000.0 * 64.0));
}

TEST(EngineLifecycle, SettingsTakeEffectOnceTheSmoothersHaveSettled) {
    // The block settings that feed the channel coefficients (modes, the
    // oversampled rate) take effect at the next block even when no smoothed
    // value moves: the same run from a reset with those settings gives the
    // same output, bit for bit.
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, double>> settings;
    };
    const Case cases[] = {
        {"diff mix dry", {{id::diff_mix_mode_l, 0}, {id::diff_mix_mode_r, 0}}},
        {"knee soft", {{id::knee_mode_l, 1}}},
        {"filter lowpass", {{id::filter_response_r, 2}}},
        {"warm off", {{id::warm_mode_l, 0}}},
        {"expand", {{id::expand_compress_l, 0}}},
    };
    const auto settled = [](Harness& h) {
        // Three seconds: every smoother sits on its target.
        h.run({sine(144000, 440.0, h.rate, 0.3), sine(144000, 330.0, h.rate, 0.3)}, 2);
    };
    const std::vector<Signal> in = {sine(4800, 440.0, 48000.0, 0.5), sine(4800, 330.0, 48000.0, 0.5)};
    for (const Case& c : cases) {
        Harness moved;
        settled(moved);
        for (const auto& [pid, value] : c.settings) moved.set(pid, value);
        moved.reset();  // state emptied; the smoothers are where they were
        const auto out = moved.run(in, 2);

        Harness fresh;
        for (const auto& [pid, value] : c.settings) fresh.set(pid, value);
        fresh.reset();
        EXPECT_TRUE(out == fresh.run(in, 2)) << c.name;
    }

    // A reset at another rate computes the coefficients at that rate.
    {
        Harness moved;
        settled(moved);
        moved.rate = 96000.0;
        moved.reset();
        Harness fresh(96000.0);
        EXPECT_TRUE(moved.run(in, 2) == fresh.run(in, 2));
    }

    // While running: Diff Mix "Dry" at the next block is the input itself
    // (DC coupled, no lookahead, no clipping).
    Harness h;
    h.set(id::dc_coupling, 1);
    h.reset();
    settled(h);
    h.set(id::diff_mix_mode_l, 0);
    h.set(id::diff_mix_mode_r, 0);
    EXPECT_TRUE(h.run(in, 2) == in);
}

TEST(EngineLifecycle, QualityReloadsOnlyOnChange) {
    Harness h;
    EXPECT_EQ(h.engine->cached_quality(), 1);
    h.set(id::oversampling, 1);
    h.run({constant(16, 0.0)}, 2);
    EXPECT_EQ(h.engine->cached_quality(), 1);
    h.set(id::oversampling_quality, 2);
    h.run({constant(16, 0.0)}, 2);
    EXPECT_EQ(h.engine->cached_quality(), 2);
    EXPECT_EQ(h.engine->cached_oversampling_factor(), 2u);
}

}  // namespace
}  // namespace brindamor::testing
