// Value texts of the parameters as the host asks for them, through the
// Params interface.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "plugins/brindamor/params.hpp"

namespace {

namespace ids = brindamor::param_ids;

// One expectation: the value is handed straight to format_value, in the parameter's plain units,
// and is never stored in the parameter set first.
struct TextCase {
    std::uint32_t id;
    double plain;
    const char* expected;
};

// Unit and decimals depend on the parameter and, for Hz and seconds, on the size of the value as
// well.
TEST(ValueText, FloatsByUnit) {
    const auto owned = brindamor::build_params();
    const orvel::Params& params = *owned;
    // The unit is picked from the unrounded value: 999.6 is still below 1000, so it stays in Hz
    // and rounds to "1000 Hz", while 1000.0 reads "1.0 kHz". Seconds switch the same way at 1: 1.0
    // gives "1.00 s" but 0.5 gives "500 ms".
    const TextCase cases[] = {
        // dB
        {ids::input_gain_db_l, 0.0, "0.0 dB"},
        {ids::input_gain_db_r, -10.0, "-10.0 dB"},
        {ids::threshold_db_l, -30.0, "-30.0 dB"},
        {ids::warm_gain_db_r, 6.04, "6.0 dB"},
        {ids::knee_db_l, 48.0, "48.0 dB"},
        // Hz
        {ids::filter_freq_hz_l, 20.0, "20 Hz"},
        {ids::filter_freq_hz_r, 999.6, "1000 Hz"},
        {ids::filter_freq_hz_l, 1000.0, "1.0 kHz"},
        {ids::filter_freq_hz_l, 20000.0, "20.0 kHz"},
        {ids::master_tuning_hz, 440.0, "440 Hz"},
        // ms
        {ids::rms_time_ms_l, 300.0, "300.0 ms"},
        {ids::attack_time_ms_r, 0.2, "0.2 ms"},
        {ids::feedback_delay_time_ms_l, 2000.0, "2000.0 ms"},
        // s
        {ids::auto_knee_time_s_l, 2.0, "2.00 s"},
        {ids::auto_knee_time_s_r, 1.0, "1.00 s"},
        {ids::auto_knee_time_s_l, 0.5, "500 ms"},
        {ids::auto_knee_time_s_l, 0.2, "200 ms"},
        // % of a fraction: scaled by 100
        {ids::feed_mix_pct_l, 1.0, "100%"},
        {ids::auto_attack_pct_r, 0.756, "76%"},
        {ids::auto_release_pct_l, 0.0, "0%"},
        {ids::diff_mix_pct_l, -1.0, "-100%"},
        {ids::diff_mix_pct_r, 0.5, "50%"},
        // no unit
        {ids::ratio_pct_l, 0.75, "0.75"},
        {ids::ratio_pct_r, 1.0, "1.00"},
        // the given value is shown, not the stored one, and not clamped
        {ids::feed_mix_pct_r, 2.0, "200%"},
        {ids::input_gain_db_l, 12.5, "12.5 dB"},
    };
    for (const TextCase& c : cases) {
        // Comparing with a filled optional makes a missing text fail just as a wrong one does.
        EXPECT_EQ(params.format_value(c.id, c.plain), std::optional<std::string>(c.expected))
            << "id " << c.id << " value " << c.plain;
    }
}

// These parameters already hold percent, so 50.0 must read "50%"; the scaling that fraction
// parameters get would turn it into "5000%". The ending of a name does not settle which kind it
// is, since feed_mix_pct_l is scaled and ratio_pct_l shows no unit at all.
TEST(ValueText, PercentValuedPairsAreNotScaled) {
    const auto owned = brindamor::build_params();
    const orvel::Params& params = *owned;
    const std::uint32_t percent_valued[] = {
        ids::feedback_auto_mod_pct_l, ids::feedback_auto_mod_pct_r, ids::feedback_pitch_amount_l,
        ids::feedback_pitch_amount_r, ids::filter_freq_mod_pct_l,   ids::filter_freq_mod_pct_r,
    };
    struct Row {
        double plain;
        const char* expected;
    };
    // The fractional rows pin rounding to the nearest whole number: -37.6 gives "-38%", where
    // cutting off the decimals would give "-37%".
    const Row rows[] = {{50.0, "50%"}, {-100.0, "-100%"}, {100.0, "100%"}, {0.0, "0%"}, {12.4, "12%"}, {-37.6, "-38%"}};
    for (const std::uint32_t id : percent_valued) {
        for (const Row& r : rows) {
            EXPECT_EQ(params.format_value(id, r.plain), std::optional<std::string>(r.expected))
                << "id " << id << " value " << r.plain;
        }
    }
}

TEST(ValueText, EnumsShowTheGivenValuesLabel) {
    const auto owned = brindamor::build_params();
    const orvel::Params& params = *owned;
    // Note entries count semitones with twelve to an octave: 48 is 4 * 12, hence "C4", and 57 lies
    // nine semitones higher, hence "A4". A value between entries still has to yield a label, and
    // so does one far outside the list, such as 1e30.
    const TextCase cases[] = {
        {ids::filter_function_l, 0.0, "Multiband"},  // stored value is 2
        {ids::filter_function_r, 2.0, "Sidechain"},
        {ids::ratio_polarity_r, 0.6, "Negative"},
        {ids::attack_mode_l, 0.0, "x10"},
        {ids::release_mode_r, 2.0, "Bypass"},
        {ids::feedback_delay_mode_l, 4.0, "RMS"},
        {ids::filter_freq_mod_mode_r, 5.5, "Off"},
        {ids::feedback_delay_division_l, 15.0, "1/8"},
        {ids::feedback_delay_pitch_r, 48.0, "C4"},
        {ids::filter_note_l, 57.0, "A4"},
        {ids::routing_mode, 1.0, "Sum/Diff"},
        {ids::sidechain_feed_source, 1.0, "Ext (In 3/4)"},
        {ids::stereo_link_mode, 1.0, "Adjustable"},
        {ids::lookahead, 6.49, "20 ms"},
        {ids::oversampling, 6.0, "64x"},
        {ids::oversampling_quality, 1e30, "Economy"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(params.format_value(c.id, c.plain), std::optional<std::string>(c.expected))
            << "id " << c.id << " value " << c.plain;
    }
}

// The threshold is strict, so exactly 0.5 is still "Off" and 0.51 is "On". NaN compares false with
// everything and therefore lands on "Off"; a test written as "not at most 0.5" would switch it on.
TEST(ValueText, BoolsAreOnAboveAHalf) {
    const auto owned = brindamor::build_params();
    const orvel::Params& params = *owned;
    struct Row {
        double plain;
        const char* expected;
    };
    const Row rows[] = {{0.5, "Off"},  {0.51, "On"},   {1.0, "On"},  {0.0, "Off"},
                        {-1.0, "Off"}, {std::numeric_limits<double>::quiet_NaN(), "Off"}, {7.0, "On"}};
    for (const std::uint32_t id : {ids::link_input_gain_db, ids::dc_coupling, ids::feedback_delay_sync_l,
                                   ids::filter_pitch_track}) {
        for (const Row& r : rows) {
            EXPECT_EQ(params.format_value(id, r.plain), std::optional<std::string>(r.expected))
                << "id " << id << " value " << r.plain;
        }
    }
}

// An id that is not a parameter gives nullopt rather than an empty string, so a caller can tell
// the two apart.
TEST(ValueText, UnknownIdHasNoText) {
    const auto owned = brindamor::build_params();
    const orvel::Params& params = *owned;
    EXPECT_EQ(params.format_value(0, 1.0), std::nullopt);
    EXPECT_EQ(params.format_value(brindamor::kMeterIdBase, 1.0), std::nullopt);
    // A real parameter id with one extra high bit set must not be found, so the lookup has to
    // compare the whole id and not a masked part.
    EXPECT_EQ(params.format_value(ids::feedback_auto_mod_pct_l | 0x1000000u, 50.0), std::nullopt);
    EXPECT_FALSE(brindamor::is_percent_valued(0));
}

}  // namespace
