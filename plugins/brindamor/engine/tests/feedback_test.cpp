// The feedback delay: base times, modulation clamp and glide.

#include <cmath>

#include <gtest/gtest.h>

#include "plugins/brindamor/engine/tests/engine_test_support.hpp"

namespace brindamor::testing {
namespace {

namespace id = param_ids;

// Meter id of the L channel's feedback time, in milliseconds.
constexpr std::uint32_t kFeedbackTimeL = 0x1000058;

TEST(FeedbackDelay, BaseTimesBySyncMode) {
    struct Case {
        const char* name;
        double sync_mode;
        double value_param;  // time, division or note, by mode
        double tempo;
        double expected_ms;
    };
    // A whole note lasts 240000 / tempo ms, so 1/8 at 90 BPM is 333.3 ms. A pitch stands for one
    // period of its note: A4 is 1000 / 440 = 2.27 ms, and C-4, 105 semitones lower, 978.5 ms.
    const Case cases[] = {
        {"free", 0, 37.5, 120.0, 37.5},
        {"host 1/4 at 120", 1, 24, 120.0, 500.0},
        {"host 1/8 at 90", 1, 15, 90.0, 0.125 * 240000.0 / 90.0},
        {"host with a NaN tempo reads 120", 1, 24, std::nan(""), 500.0},
        {"pitch A4", 2, 39, 120.0, 1000.0 / 440.0},
        {"pitch C-4", 2, 144, 120.0, 1000.0 / (440.0 * std::exp2(-105.0 / 12.0))},
    };
    for (const Case& c : cases) {
        Harness h;
        h.set(id::feedback_delay_mode_l, 1);  // Manual
        h.set(id::feedback_delay_sync_mode_l, c.sync_mode);
        h.set(id::feedback_pitch_amount_l, 0.0);  // no glide
        if (c.sync_mode == 0) h.set(id::feedback_delay_time_ms_l, c.value_param);
        if (c.sync_mode == 1) h.set(id::feedback_delay_division_l, c.value_param);
        if (c.sync_mode == 2) h.set(id::feedback_delay_pitch_l, c.value_param);
        h.reset();
        // The tempo reaches the engine with each block, so it can be set after the reset.
        h.tempo = c.tempo;
        h.run({constant(64, 0.0), constant(64, 0.0)}, 2);
        EXPECT_NEAR(h.meter(kFeedbackTimeL), c.expected_ms, 1e-3 * c.expected_ms) << c.name;
        // The line's delay is a whole number of samples: 2.27 ms at 48 kHz is 109.09, rounded to
        // 109.
        EXPECT_DOUBLE_EQ(h.engine->feedback_delay(0), std::round(c.expected_ms / 1000.0 * h.rate)) << c.name;
    }
}

TEST(FeedbackDelay, ModulationIsClampedTo32Seconds) {
    Harness h;
    h.set(id::feedback_delay_mode_l, 5);  // Envelope
    h.set(id::feedback_auto_mod_pct_l, 100.0);
    h.set(id::feedback_delay_time_ms_l, 10.0);
    h.set(id::feedback_pitch_amount_l, 0.0);
    h.set(id::threshold_db_l, -60.0);
    h.set(id::ratio_pct_l, 1.0);
    h.set(id::stereo_mode_l, 2);
    // Without DC coupling, the constant input would not reach the detector as a steady level. At
    // 0.9 it lies about 59 dB above the -60 dB threshold.
    h.set(id::dc_coupling, 1);
    h.reset();
    // A loud input drives the envelope source to 1 (24 dB of reduction).
    h.run({constant(9600, 0.9), constant(9600, 0.9)}, 2);
    EXPECT_DOUBLE_EQ(h.engine->mod_sources().envelope(0), 1.0);
    EXPECT_NEAR(h.meter(kFeedbackTimeL), 32000.0, 1e-6);
}

TEST(FeedbackDelay, GlideApproachesANewTimeWith50ms) {
    Harness h;
    h.set(id::feedback_delay_mode_l, 1);
    h.set(id::feedback_delay_time_ms_l, 20.0);
    h.set(id::feedback_pitch_amount_l, 100.0);
    h.reset();
    // A reset puts the delay straight on its target, 20 ms or 960 samples, so the glide below
    // starts from a known value.
    EXPECT_DOUBLE_EQ(h.engine->feedback_delay(0), 960.0);
    h.set(id::feedback_delay_time_ms_l, 40.0);
    // One time constant, 2400 frames. The target is 1920 samples, and after this time the delay
    // has covered 1 - 1/e of the 960 samples between, which puts it near 1567.
    const auto frames = static_cast<std::size_t>(0.05 * h.rate);
    h.run({constant(frames, 0.0), constant(frames, 0.0)}, 2);
    const double moved = (h.engine->feedback_delay(0) - 960.0) / 960.0;
    EXPECT_NEAR(moved, 1.0 - std::exp(-1.0), 1e-3);
}

// Two cases in which the delay line's length plays no part: "Off", where the delay reads 0
// although feedback flows, and an external side-chain, where a new time shows on the meter but
// does not move the delay.
TEST(FeedbackDelay, OffModeIsAOneSampleLoopAndExternalLeavesTheLine) {
    // "Off": the side-chain is the previous sub-sample's feedback value; with
    // Feed Mix 0 the detector hears the wet output of one sample before.
    Harness h;
    h.set(id::feed_mix_pct_l, 0.0);
    h.reset();
    h.run({constant(256, 0.5), constant(256, 0.5)}, 2);
    const double last_feedback = h.engine->channel_state(0).last_feedback;
    EXPECT_NE(last_feedback, 0.0);
    EXPECT_EQ(h.engine->feedback_delay(0), 0.0);

    Harness e;
    e.set(id::sidechain_feed_source, 1);
    e.set(id::feedback_delay_mode_l, 1);
    e.set(id::feedback_delay_time_ms_l, 20.0);
    e.reset();
    // Changed after the reset on purpose: the reset has already set the delay to 960 samples, so a
    // delay that followed the new time would show as a move towards 1920.
    e.set(id::feedback_delay_time_ms_l, 40.0);
    e.run({constant(256, 0.5), constant(256, 0.5)}, 2);
    EXPECT_DOUBLE_EQ(e.engine->feedback_delay(0), 960.0);  // untouched
    EXPECT_NEAR(e.meter(kFeedbackTimeL), 40.0, 1e-9);      // the base time
}

}  // namespace
}  // namespace brindamor::testing
