// The static gain curve and the time constants, measured through the engine
// on steady signals.

#include <cmath>

#include <gtest/gtest.h>

#include "plugins/brindamor/engine/tests/engine_test_support.hpp"

namespace brindamor::testing {
namespace {

namespace id = param_ids;

constexpr std::uint32_t kLevelMeter = 0x100003c;
constexpr std::uint32_t kKneeWidthMeter = 0x1000042;
constexpr std::uint32_t kStaticGainMeter = 0x1000044;
constexpr std::uint32_t kAttackTimeMeter = 0x1000046;
constexpr std::uint32_t kReleaseTimeMeter = 0x1000048;
constexpr std::uint32_t kMakeupMeter = 0x100004e;
constexpr std::uint32_t kLinkedGainMeter = 0x1000050;

double ratio_of(double param, bool negative) { return gain_computer_ratio(param, negative); }

struct CurveCase {
    const char* name;
    double upward_downward;  // 1 downward
    double expand_compress;  // 1 compress
    double knee_mode;
    double ratio_param;
    double polarity;         // 1 negative
    double level_db;         // RMS level of the steady sine
    double expected_g;       // signed static gain change
};

// A steady 1 kHz sine at the given RMS level through both channels, with the
// attack and release stages bypassed and an RMS detector.
struct SteadyRun {
    Harness h;
    std::vector<Signal> out;
    double in_rms = 0.0;

    explicit SteadyRun(const CurveCase& c, std::size_t frames = 36000) {
        h.set(id::stereo_mode_l, 2);  // each channel its own gain
        h.set(id::stereo_mode_r, 2);
        h.set(id::dc_coupling, 1);
        for (auto pid : {id::attack_mode_l, id::attack_mode_r, id::release_mode_l, id::release_mode_r}) {
            h.set(pid, 2);  // Bypass
        }
        for (auto pid : {id::gain_computer_input_l, id::gain_computer_input_r}) h.set(pid, 2);  // Rms
        for (auto pid : {id::rms_time_ms_l, id::rms_time_ms_r}) h.set(pid, 50.0);
        for (auto pid : {id::upward_downward_l, id::upward_downward_r}) h.set(pid, c.upward_downward);
        for (auto pid : {id::expand_compress_l, id::expand_compress_r}) h.set(pid, c.expand_compress);
        for (auto pid : {id::knee_mode_l, id::knee_mode_r}) h.set(pid, c.knee_mode);
        for (auto pid : {id::ratio_pct_l, id::ratio_pct_r}) h.set(pid, c.ratio_param);
        for (auto pid : {id::ratio_polarity_l, id::ratio_polarity_r}) h.set(pid, c.polarity);
        for (auto pid : {id::auto_knee_time_s_l, id::auto_knee_time_s_r}) h.set(pid, 0.2);
        h.reset();
        const double amplitude = std::sqrt(2.0 * std::pow(10.0, c.level_db / 10.0));
        const Signal s = sine(frames, 1000.0, h.rate, amplitude);
        in_rms = rms(s, frames - 6000, frames);
        out = h.run({s, s}, 2);
    }
};

TEST(StaticGainCurve, MatchesTheGainComputerOnSteadySines) {
    const double r_default = ratio_of(0.75, false);
    const double g_default = 1.0 - 1.0 / r_default;
    const double r_negative = ratio_of(1.0, true);
    const CurveCase cases[] = {
        {"hard downward compression", 1, 1, 0, 0.75, 0, -10.0, -20.0 * g_default},
        {"hard, level at the threshold", 1, 1, 0, 0.75, 0, -30.0, 0.0},
        {"hard, below the threshold", 1, 1, 0, 0.75, 0, -40.0, 0.0},
        {"soft knee bottom", 1, 1, 1, 0.75, 0, -54.0, 0.0},
        {"soft knee middle", 1, 1, 1, 0.75, 0, -30.0, -6.0 * g_default},
        {"soft knee top", 1, 1, 1, 0.75, 0, -6.0, -24.0 * g_default},
        {"upward compression", 0, 1, 0, 0.75, 0, -50.0, 20.0 * g_default},
        {"downward expansion", 1, 0, 0, 0.75, 0, -50.0, -20.0 * g_default},
        {"upward expansion", 0, 0, 0, 0.75, 0, -10.0, 20.0 * g_default},
        {"negative ratio", 1, 1, 0, 1.0, 1, -10.0, -(20.0 - 20.0 / r_negative)},
    };
    for (const CurveCase& c : cases) {
        SteadyRun run(c);
        EXPECT_NEAR(run.h.meter(kLevelMeter), c.level_db, 0.02) << c.name;
        EXPECT_NEAR(run.h.meter(kStaticGainMeter), c.expected_g, 0.05) << c.name;
        // The output carries the static gain change plus the makeup.
        const double gain_db = c.expected_g + run.h.meter(kMakeupMeter);
        const double out_rms = rms(run.out[0], 30000, 36000);
        EXPECT_NEAR(db(out_rms / run.in_rms), gain_db, 0.1) << c.name;
        EXPECT_NEAR(rms(run.out[1], 30000, 36000), out_rms, 1e-9) << c.name;
    }
}

TEST(StaticGainCurve, AutoKneeSettlesOnItsOwnGain) {
    // Auto knee: the knee width follows 3 * A * fraction with A tracking -g.
    CurveCase c{"auto knee", 1, 1, 2, 0.75, 0, -20.0, 0.0};
    SteadyRun run(c, 96000);
    const double w = run.h.meter(kKneeWidthMeter);
    const double g = run.h.meter(kStaticGainMeter);
    const double a = -g;  // the settled auto-knee state
    EXPECT_NEAR(w, std::fmin(3.0 * a * 0.8, 60.0), 0.05);
    // The static curve with that knee width.
    const double o = -20.0 + 30.0;
    const double u = o - w / 2.0;
    const double inner = std::fmax(w + std::fmin(u, 0.0), 0.0);
    const double op = w > 0 ? std::fmax(u, 0.0) + inner * inner / (2.0 * w) : std::fmax(u, 0.0);
    EXPECT_NEAR(g, -(op - op / ratio_of(0.75, false)), 0.05);
}

// Gain reduction (dB) of the L channel after each block of one frame.
std::vector<double> reduction_trace(Harness& h, const Signal& input) {
    std::vector<double> trace;
    h.run({input, input}, 2, 1, [&](std::size_t) {
        trace.push_back(h.meter(kMakeupMeter) - h.meter(kLinkedGainMeter));
    });
    return trace;
}

TEST(TimeConstants, AttackAndReleaseOnALevelStep) {
    Harness h;
    h.set(id::stereo_mode_l, 2);
    h.set(id::stereo_mode_r, 2);
    h.set(id::dc_coupling, 1);
    for (auto pid : {id::filter_response_l, id::filter_response_r}) h.set(pid, 2);  // Lowpass
    for (auto pid : {id::filter_freq_hz_l, id::filter_freq_hz_r}) h.set(pid, 20000.0);
    for (auto pid : {id::attack_time_ms_l, id::attack_time_ms_r}) h.set(pid, 10.0);
    for (auto pid : {id::release_time_ms_l, id::release_time_ms_r}) h.set(pid, 100.0);
    h.reset();
    const double rate = h.rate;
    // DC at -40 dB, a step to -10 dB for 0.2 s, then back.
    Signal s(static_cast<std::size_t>(0.6 * rate), 0.01);
    const auto step_on = static_cast<std::size_t>(0.1 * rate);
    const auto step_off = static_cast<std::size_t>(0.3 * rate);
    for (std::size_t i = step_on; i < step_off; ++i) s[i] = std::pow(10.0, -10.0 / 20.0);
    const std::vector<double> trace = reduction_trace(h, s);
    const double full = trace[step_off - 1];
    EXPECT_NEAR(full, 20.0 * (1.0 - 1.0 / ratio_of(0.75, false)), 0.05);

    // Attack: 1 - 1/e of the full reduction after the attack time.
    std::size_t attack_frames = 0;
    while (trace[step_on + attack_frames] < full * (1.0 - std::exp(-1.0))) ++attack_frames;
    EXPECT_NEAR(static_cast<double>(attack_frames) / rate * 1000.0, 10.0, 0.1);

    // Release: down to 1/e of it after the release time.
    std::size_t release_frames = 0;
    while (trace[step_off + release_frames] > full * std::exp(-1.0)) ++release_frames;
    EXPECT_NEAR(static_cast<double>(release_frames) / rate * 1000.0, 100.0, 0.5);
}

TEST(TimeConstants, CrestFactorShortensTheRelease) {
    Harness h;
    for (auto pid : {id::auto_release_pct_l, id::auto_release_pct_r}) h.set(pid, 1.0);
    for (auto pid : {id::auto_attack_pct_l, id::auto_attack_pct_r}) h.set(pid, 0.5);
    h.reset();
    // Bursts give a crest factor above 1.
    Signal s = sine(24000, 200.0, h.rate, 0.5);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((i / 2400) % 2 == 1) s[i] *= 0.05;
    }
    h.run({s, s}, 2, 512);
    const double crest_ln = h.engine->mod_sources().crest(0) * std::log(400.0);
    ASSERT_GT(crest_ln, 0.1);
    ASSERT_LT(crest_ln, std::log(400.0));
    // curve(1) = 1: release / c^3; curve(0.5) = 1/3: attack / c^(3/3).
    EXPECT_NEAR(h.meter(kReleaseTimeMeter), 200.0 * std::exp(-3.0 * crest_ln), 1e-3 * 200.0);
    EXPECT_NEAR(h.meter(kAttackTimeMeter), 20.0 * std::exp(-3.0 * crest_ln / 3.0), 1e-3 * 20.0);
}

}  // namespace
}  // namespace brindamor::testing
