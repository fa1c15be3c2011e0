// The Params operations of the parameter set: lookups, storing rules,
// normalised values, bulk access, smoothers and the fields beside the records.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/brindamor/params.hpp"

namespace {

namespace ids = brindamor::param_ids;

// A finite value such as 1e30 is clamped or limited when stored, whereas these non-finite ones
// must be ignored, so they have a test of their own.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// googletest constructs a new fixture for each test, so each one starts from a freshly built set
// at its defaults. Tests usually write by id through params and then read the named fields of p,
// which shows that both routes reach the same record.
class ParamAccess : public testing::Test {
protected:
    // Members are initialised in declaration order, and both references below bind to *owned, so
    // this pointer must stay declared first.
    std::unique_ptr<brindamor::BrindamorParams> owned = brindamor::build_params();
    brindamor::BrindamorParams& p = *owned;
    orvel::Params& params = *owned;

    // A snapshot in param_ids() order. Comparing two of them is exact, and a NaN that got stored
    // would make the comparison fail, because NaN is unequal even to itself.
    std::vector<double> values() const { return params.param_ids().values; }
};

// Ids that are not parameters: zero, the meter and MIDI-controller ranges, and
// parameter ids with high bits set (lookups must not mask).
const std::uint32_t kUnknownIds[] = {0u, 0xFFFFFFu, 0x1000000u, 0x1000059u, 0x2000000u,
                                     ids::input_gain_db_l | 0x1000000u, ids::dc_coupling | 0xFF000000u};

TEST_F(ParamAccess, UnknownIdsAnswerNothingAndChangeNothing) {
    const auto infos = params.param_infos();
    // This guards the test's own premise. Parameter ids are hashes, so one could coincide with 0
    // or 0xFFFFFF, and the writes below would then change a real parameter.
    for (const std::uint32_t id : kUnknownIds) {
        for (const auto& info : infos) {
            ASSERT_NE(info.id, id) << info.name;
        }
    }
    const std::vector<double> before = values();
    for (const std::uint32_t id : kUnknownIds) {
        SCOPED_TRACE(id);
        EXPECT_EQ(params.get_plain(id), std::nullopt);
        EXPECT_EQ(params.get_normalized(id), std::nullopt);
        // No write may land on a real record. If the high bits were masked off, the last write of
        // 0.7 would leave input gain L at 4.0 instead of 0.0 and would switch dc_coupling on, so
        // the final snapshot would differ.
        params.set_plain(id, 0.0);
        params.set_plain(id, 1.0);
        params.set_normalized(id, 0.0);
        params.set_normalized(id, 1.0);
        EXPECT_EQ(params.set_normalized_get_plain(id, 0.3), std::nullopt);
        EXPECT_EQ(params.set_normalized_get_normalized(id, 0.7), std::nullopt);
        EXPECT_EQ(params.parse_value(id, "1"), std::nullopt);
    }
    // The bulk path has to skip unknown ids as well. It runs last, and neither pair would restore
    // a value that an earlier masked write had changed.
    const std::pair<std::uint32_t, double> pairs[] = {{0u, 1.0}, {0x1000000u, 0.0}};
    params.apply_values(pairs);
    EXPECT_EQ(values(), before);
}

TEST_F(ParamAccess, FloatSetPlainClampsIntoItsRange) {
    struct Row {
        std::uint32_t id;
        double plain;
        double stored;
    };
    // The rows run in order on one set, so the last row for an id decides what the field checks
    // after the loop see: 1234.5 for the filter frequency and -10.0, clamped from -10.5, for the
    // input gain. The 3.3 row also shows that values are kept in double precision, since a float
    // would not give back the same 3.3.
    const Row rows[] = {
        {ids::filter_freq_hz_l, 5.0, 20.0},          {ids::filter_freq_hz_l, 1e9, 20000.0},
        {ids::filter_freq_hz_l, -1e300, 20.0},       {ids::filter_freq_hz_l, 1234.5, 1234.5},
        {ids::input_gain_db_l, 3.3, 3.3},            {ids::input_gain_db_l, -10.5, -10.0},
        {ids::diff_mix_pct_r, -2.0, -1.0},           {ids::feedback_auto_mod_pct_l, 250.0, 100.0},
        {ids::master_tuning_hz, 399.0, 400.0},       {ids::master_tuning_hz, 432.0, 432.0},
    };
    for (const Row& r : rows) {
        params.set_plain(r.id, r.plain);
        // Comparing the optional directly with a double covers two failures at once: an empty
        // result and a wrong value.
        EXPECT_EQ(params.get_plain(r.id), r.stored) << "id " << r.id << " plain " << r.plain;
    }
    // The matching field holds the same value; the other channel is untouched.
    EXPECT_EQ(p.filter_freq_hz_l.value(), 1234.5);
    // The right channel still shows its defaults, 20.0 here and 0.0 for the gain, so a write to
    // the left id did not reach its partner.
    EXPECT_EQ(p.filter_freq_hz_r.value(), 20.0);
    EXPECT_EQ(p.input_gain_db_l.value(), -10.0);
    EXPECT_EQ(p.input_gain_db_r.value(), 0.0);
}

TEST_F(ParamAccess, EnumSetPlainRoundsAndLimits) {
    struct Row {
        std::uint32_t id;
        double plain;
        std::uint32_t index;
    };
    // The first row is the largest double below 0.5. Adding 0.5 and flooring would give 1 for it,
    // because the sum rounds up to 1.0, yet index 0 is required. The huge values need limiting
    // before any conversion to an integer, as converting an out-of-range double is undefined. The
    // division has 149 variants, so 148.6 rounds to 149 and is then limited to 148.
    const Row rows[] = {
        {ids::filter_function_l, 0.49999999999999994, 0}, {ids::filter_function_l, 0.5, 1},
        {ids::filter_function_l, 1.49, 1},                {ids::filter_function_l, 1.5, 2},
        {ids::filter_function_l, 99.0, 2},                {ids::filter_function_l, 1e30, 2},
        {ids::filter_function_l, -0.4, 0},                {ids::filter_function_l, 2.4, 2},
        {ids::filter_function_l, -3.0, 0},                {ids::filter_function_l, -1e30, 0},
        {ids::feedback_delay_division_r, 148.6, 148},     {ids::feedback_delay_division_r, 1e12, 148},
        {ids::upward_downward_l, 0.7, 1},                 {ids::upward_downward_l, 5.0, 1},
    };
    for (const Row& r : rows) {
        params.set_plain(r.id, r.plain);
        EXPECT_EQ(params.get_plain(r.id), static_cast<double>(r.index)) << "id " << r.id << " plain " << r.plain;
    }
    // The last row for this id was -1e30, hence index 0. The two fields of the opposite channel
    // keep their default indexes, 2 and 15.
    EXPECT_EQ(p.filter_function_l.index(), 0u);
    EXPECT_EQ(p.filter_function_r.index(), 2u);
    EXPECT_EQ(p.feedback_delay_division_r.index(), 148u);
    EXPECT_EQ(p.feedback_delay_division_l.index(), 15u);
}

TEST_F(ParamAccess, BoolSetPlainRoundsHalfUp) {
    struct Row {
        double plain;
        bool on;
    };
    // Every row agrees with the single test plain >= 0.5. Rounding first and then checking for
    // non-zero would not do: -7.0 would count as on, and so would -0.5 with a rounding that goes
    // away from zero.
    const Row rows[] = {{0.5, true},   {0.49, false}, {0.49999999999999994, false}, {7.0, true}, {0.0, false},
                        {-0.5, false}, {1e30, true},  {-7.0, false},                {1.0, true}};
    for (const Row& r : rows) {
        params.set_plain(ids::dc_coupling, r.plain);
        EXPECT_EQ(p.dc_coupling.value(), r.on) << r.plain;
        EXPECT_EQ(params.get_plain(ids::dc_coupling), r.on ? 1.0 : 0.0);
    }
}

// Non-finite host or editor values leave every kind of record unchanged.
TEST_F(ParamAccess, NonFiniteValuesAreIgnored) {
    // The frequency and the filter function move off their defaults of 20 and 2, so a fallback to
    // the default would show up. The two toggles are left one on and one off, so a non-finite
    // value read as either state would flip one of them.
    params.set_plain(ids::filter_freq_hz_l, 1000.0);
    params.set_plain(ids::filter_function_l, 1.0);
    params.set_plain(ids::link_input_gain_db, 1.0);
    params.set_plain(ids::dc_coupling, 0.0);
    const std::vector<double> before = values();
    for (const std::uint32_t id : {ids::filter_freq_hz_l, ids::filter_function_l, ids::link_input_gain_db,
                                   ids::dc_coupling}) {
        // Each value goes through all five ways of writing. Without the rule, plus infinity would
        // be clamped to the top of the range, 20000 for the frequency, instead of leaving 1000.
        for (const double v : {kNan, kInf, -kInf}) {
            params.set_plain(id, v);
            params.set_normalized(id, v);
            params.set_normalized_get_plain(id, v);
            params.set_normalized_get_normalized(id, v);
            const std::pair<std::uint32_t, double> pair[] = {{id, v}};
            params.apply_values(pair);
        }
    }
    EXPECT_EQ(values(), before);
    EXPECT_EQ(p.filter_freq_hz_l.value(), 1000.0);
    EXPECT_EQ(p.filter_function_l.index(), 1u);
    EXPECT_TRUE(p.link_input_gain_db.value());
    EXPECT_FALSE(p.dc_coupling.value());
}

TEST_F(ParamAccess, ThreeVariantEnumSnapsToTheNearestStep) {
    struct Row {
        double normalized;
        std::uint32_t index;
        double snapped;
    };
    // Three variants sit at 0, 0.5 and 1, and the index is the normalised value times 2, rounded
    // with halves going up. So 0.74 gives 1.48 and index 1, while 0.75 gives 1.5 and index 2.
    // Values outside 0 to 1 end at the nearest end step.
    const Row rows[] = {{0.74, 1, 0.5}, {0.75, 2, 1.0}, {0.25, 1, 0.5}, {0.24, 0, 0.0},
                        {-1.0, 0, 0.0}, {2.0, 2, 1.0},  {0.5, 1, 0.5},  {1.0, 2, 1.0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.normalized);
        params.set_normalized(ids::knee_mode_l, r.normalized);
        EXPECT_EQ(p.knee_mode_l.index(), r.index);
        // Resetting to 0 before each call makes the returned number depend on that call alone, not
        // on what the previous row or the previous call left behind.
        params.set_plain(ids::knee_mode_r, 0.0);
        EXPECT_EQ(params.set_normalized_get_normalized(ids::knee_mode_r, r.normalized), r.snapped);
        params.set_plain(ids::knee_mode_r, 0.0);
        EXPECT_EQ(params.set_normalized_get_plain(ids::knee_mode_r, r.normalized), static_cast<double>(r.index));
    }
}

TEST_F(ParamAccess, EveryEnumVariantRoundTripsThroughItsNormalisedValue) {
    for (const auto& info : params.param_infos()) {
        if (info.value_kind != orvel::ParamValueKind::Enum) {
            continue;
        }
        SCOPED_TRACE(info.name);
        const auto n = info.range.count;
        // The loop divides by n - 1, so a single variant would mean 0/0. The assertion stops the
        // test before that.
        ASSERT_GE(n, 2u);
        for (std::uint64_t i = 0; i < n; ++i) {
            // With 149 variants, index 15 is sent as 15/148. Multiplying back may miss 15 by a
            // tiny amount, which rounding to the nearest index absorbs. Reading the value again
            // must give exactly this quotient, with no tolerance.
            const double normalized = static_cast<double>(i) / static_cast<double>(n - 1);
            EXPECT_EQ(params.set_normalized_get_plain(info.id, normalized), static_cast<double>(i));
            EXPECT_EQ(params.get_normalized(info.id), normalized);
        }
    }
}

TEST_F(ParamAccess, FloatAndBoolNormalisedValues) {
    // On the linear range -10 to 10, 0.25 maps to -10 + 0.25 * 20 = -5. Inputs of 1.5 and -0.5 are
    // treated as 1 and 0. The difference mix spans -1 to 1, so 0.75 gives 0.5.
    EXPECT_EQ(params.set_normalized_get_plain(ids::input_gain_db_l, 0.25), -5.0);
    EXPECT_EQ(params.get_normalized(ids::input_gain_db_l), 0.25);
    EXPECT_EQ(params.set_normalized_get_plain(ids::input_gain_db_l, 1.5), 10.0);
    EXPECT_EQ(params.set_normalized_get_plain(ids::input_gain_db_l, -0.5), -10.0);
    EXPECT_EQ(params.set_normalized_get_plain(ids::diff_mix_pct_l, 0.75), 0.5);

    // On a logarithmic range the midpoint is the geometric mean of the ends, about 632.46 Hz here,
    // not the arithmetic mean of 10010. Logarithms and powers round, hence the tolerances; only
    // the lower end is required to be exact.
    const std::optional<double> mid = params.set_normalized_get_plain(ids::filter_freq_hz_l, 0.5);
    ASSERT_TRUE(mid.has_value());
    EXPECT_NEAR(*mid, std::sqrt(20.0 * 20000.0), 1e-9);
    const std::optional<double> back = params.get_normalized(ids::filter_freq_hz_l);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back, 0.5, 1e-12);
    EXPECT_EQ(params.set_normalized_get_plain(ids::filter_freq_hz_l, 0.0), 20.0);
    EXPECT_NEAR(*params.set_normalized_get_plain(ids::filter_freq_hz_l, 1.0), 20000.0, 1e-9);
    EXPECT_NEAR(*params.get_normalized(ids::filter_freq_hz_l), 1.0, 1e-12);

    // This toggle starts on, so the first write has to switch it off. The returned value is the
    // stored state, 0 or 1, and not the 0.49 that was passed in.
    EXPECT_EQ(params.set_normalized_get_normalized(ids::link_knee_db, 0.49), 0.0);
    EXPECT_FALSE(p.link_knee_db.value());
    EXPECT_EQ(params.set_normalized_get_normalized(ids::link_knee_db, 0.5), 1.0);
    EXPECT_TRUE(p.link_knee_db.value());
    EXPECT_EQ(params.set_normalized_get_plain(ids::dc_coupling, 0.9), 1.0);
}

TEST_F(ParamAccess, NormalisedDefaults) {
    struct Row {
        std::uint32_t id;
        double normalized;
    };
    // These are the plain defaults put through each range: threshold -30 in -60 to 0 gives 0.5,
    // tuning 440 in 400 to 480 gives 0.5, and quality index 1 of three variants gives 1/2.
    const Row rows[] = {
        {ids::input_gain_db_l, 0.5},    {ids::feed_mix_pct_r, 1.0},           {ids::filter_freq_hz_l, 0.0},
        {ids::filter_function_l, 1.0},  {ids::threshold_db_r, 0.5},           {ids::master_tuning_hz, 0.5},
        {ids::link_input_gain_db, 1.0}, {ids::dc_coupling, 0.0},              {ids::oversampling_quality, 0.5},
        {ids::diff_mix_pct_l, 0.75},    {ids::feedback_auto_mod_pct_r, 0.5},  {ids::feedback_pitch_amount_l, 1.0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(params.get_normalized(r.id), r.normalized) << r.id;
    }
    EXPECT_DOUBLE_EQ(*params.get_normalized(ids::feedback_delay_division_l), 15.0 / 148.0);
    // The default of 300 ms in the logarithmic range 2 to 2000 is log(300/2) / log(2000/2), about
    // 0.725.
    EXPECT_NEAR(*params.get_normalized(ids::rms_time_ms_l), std::log(150.0) / std::log(1000.0), 1e-12);
}

TEST_F(ParamAccess, ParamIdsListEveryIdWithItsValue) {
    // Three values are moved off their defaults of -30, 0 and 1 first, so the list has to carry
    // current values.
    params.set_plain(ids::threshold_db_l, -12.0);
    params.set_plain(ids::oversampling, 3.0);
    params.set_plain(ids::link_ratio_pct, 0.0);
    const orvel::ParamIdsAndValues all = params.param_ids();
    const auto infos = params.param_infos();
    ASSERT_EQ(all.ids.size(), 132u);
    ASSERT_EQ(all.values.size(), 132u);
    for (std::size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(all.ids[i], infos[i].id) << i;
        EXPECT_EQ(params.get_plain(all.ids[i]), all.values[i]) << i;
    }
    // A channel pair k sits at 2k and 2k + 1, so Threshold, pair 7, starts at 14. The link toggles
    // begin at 85, so the toggle of pair 10, Ratio, is at 95.
    EXPECT_EQ(all.values[14], -12.0);  // Threshold L
    EXPECT_EQ(all.values[130], 3.0);   // Oversampling
    EXPECT_EQ(all.values[95], 0.0);    // Link Ratio
    EXPECT_EQ(all.values[2], 2.0);     // Filter Function L default
}

TEST_F(ParamAccess, ApplyValuesStoresPairsInOrder) {
    // Input gain L appears twice and the later pair wins. The unknown id between them must not
    // stop the rest. Each value follows the same rules as a single write: 5.0 Hz is raised to 20,
    // 0.6 rounds to index 1, and note 200 is limited to 123, the last of 124 variants.
    const std::pair<std::uint32_t, double> pairs[] = {
        {ids::input_gain_db_l, 3.0},  {0x1000000u, 5.0},       {ids::filter_freq_hz_l, 5.0},
        {ids::input_gain_db_l, -4.0}, {ids::filter_function_l, 0.6}, {ids::dc_coupling, 1.0},
        {ids::filter_note_r, 200.0},
    };
    params.apply_values(pairs);
    EXPECT_EQ(p.input_gain_db_l.value(), -4.0);
    EXPECT_EQ(p.filter_freq_hz_l.value(), 20.0);
    EXPECT_EQ(p.filter_function_l.index(), 1u);
    EXPECT_TRUE(p.dc_coupling.value());
    EXPECT_EQ(p.filter_note_r.index(), 123u);

    // Another set takes over every value from the first one's list.
    const orvel::ParamIdsAndValues saved = params.param_ids();
    std::vector<std::pair<std::uint32_t, double>> list;
    for (std::size_t i = 0; i < saved.ids.size(); ++i) {
        list.emplace_back(saved.ids[i], saved.values[i]);
    }
    // The saved values are already clamped and rounded, so applying them must change nothing
    // further, and the two lists have to match exactly.
    const auto other = brindamor::build_params();
    other->apply_values(list);
    EXPECT_EQ(other->param_ids().values, saved.values);
}

TEST_F(ParamAccess, MeterIds) {
    const std::vector<std::uint32_t> meters = params.meter_ids();
    ASSERT_EQ(meters.size(), 90u);
    // The ids run without a gap from 0x1000000, just above the 24-bit parameter ids, to 0x1000000
    // + 89 = 0x1000059.
    for (std::uint32_t n = 0; n < 90; ++n) {
        EXPECT_EQ(meters[n], 0x1000000u + n);
        EXPECT_EQ(p.meters[n], 0x1000000u + n);
    }
    EXPECT_EQ(meters.back(), 0x1000059u);
}

TEST_F(ParamAccess, FreshSetExtraFieldsAndDefaults) {
    EXPECT_EQ(p.ui_zoom_percent.load(), 0u);
    EXPECT_FALSE(p.input_is_mono.load());
    EXPECT_FALSE(p.meters_collapsed.load());
    EXPECT_EQ(params.param_count(), 132u);
    EXPECT_TRUE(params.save_extra_state().empty());
    // Even a known id with a plausible text gives no value, so the empty result for unknown ids is
    // not peculiar to them.
    EXPECT_EQ(params.parse_value(ids::input_gain_db_l, "0.0 dB"), std::nullopt);

    const std::vector<double> before = values();
    const std::uint8_t bytes[] = {1, 2, 3};
    params.load_extra_state(bytes);
    EXPECT_EQ(values(), before);

    // The vector starts with one element to show that the call appends and does not replace: 1 +
    // 132 = 133, and the comparison skips that first element.
    std::vector<orvel::ParamInfo> appended(1);
    params.append_param_infos(appended);
    ASSERT_EQ(appended.size(), 133u);
    EXPECT_EQ(std::vector<orvel::ParamInfo>(appended.begin() + 1, appended.end()), params.param_infos());

    params.check_unique_ids();  // a built set passes its own check
}

TEST_F(ParamAccess, SetsAreIndependent) {
    // The second set is built before the first is changed, so storage shared between them would
    // show the new values here.
    const auto other = brindamor::build_params();
    params.set_plain(ids::threshold_db_l, -50.0);
    params.set_plain(ids::knee_mode_l, 2.0);
    params.set_plain(ids::link_threshold_db, 0.0);
    p.ui_zoom_percent = 150;
    p.meters_collapsed = true;
    EXPECT_EQ(other->threshold_db_l.value(), -30.0);
    EXPECT_EQ(other->knee_mode_l.index(), 0u);
    EXPECT_TRUE(other->link_threshold_db.value());
    EXPECT_EQ(other->ui_zoom_percent.load(), 0u);
    EXPECT_FALSE(other->meters_collapsed.load());
}

TEST_F(ParamAccess, SmoothersMoveOnlyWhenReset) {
    params.set_plain(ids::input_gain_db_l, 3.0);
    params.set_plain(ids::filter_freq_hz_r, 440.0);
    // Normalised 1.0 is the top of the tuning range, so the stored value becomes 480 while the
    // smoother stays at the default of 440 until the reset.
    params.set_normalized(ids::master_tuning_hz, 1.0);
    // Storing a value leaves the smoother for the audio thread.
    EXPECT_EQ(p.input_gain_db_l.smoother.current, 0.0);
    EXPECT_EQ(p.filter_freq_hz_r.smoother.current, 20.0);
    EXPECT_EQ(p.master_tuning_hz.smoother.current, 440.0);

    params.reset_smoothers();
    EXPECT_EQ(p.input_gain_db_l.smoother.current, 3.0);
    EXPECT_EQ(p.filter_freq_hz_r.smoother.current, 440.0);
    EXPECT_EQ(p.master_tuning_hz.smoother.current, 480.0);
    // All float records are checked, not just the three written above. The target is NaN after a
    // reset, as in a fresh record, and needs isnan because NaN never compares equal.
    for (const auto& info : params.param_infos()) {
        const orvel::ParamRef* ref = p.find(info.id);
        ASSERT_NE(ref, nullptr);
        if (const orvel::FloatParam* f = ref->as_float()) {
            EXPECT_EQ(f->smoother.current, f->value()) << info.name;
            EXPECT_TRUE(std::isnan(f->smoother.target)) << info.name;
        }
    }
}

TEST_F(ParamAccess, SetSampleRateReachesEveryFloatSmoother) {
    // The stored value is made to differ from the smoother's current 0.75, so the last check can
    // tell whether a rate change pulled the smoother along.
    params.set_plain(ids::ratio_pct_l, 0.25);
    params.set_sample_rate(48000.0);
    int floats = 0;
    for (const auto& info : params.param_infos()) {
        const orvel::ParamRef* ref = p.find(info.id);
        ASSERT_NE(ref, nullptr);
        const orvel::FloatParam* f = ref->as_float();
        if (f == nullptr) {
            continue;
        }
        ++floats;
        SCOPED_TRACE(info.name);
        EXPECT_EQ(f->smoother.sample_rate, 48000.0);
        if (f->smoother.style == orvel::SmoothingStyle::Exponential) {
            // At 48000 Hz a time of 5 ms is 240 samples, which gives a coefficient of about
            // 0.00416. Smoothers of the other style keep 1.0 at any rate.
            EXPECT_DOUBLE_EQ(f->smoother.coefficient, 1.0 - std::exp(-1.0 / 240.0));
        } else {
            EXPECT_EQ(f->smoother.coefficient, 1.0);
        }
    }
    // The count shows that the loop really visited the float records; if as_float() returned null
    // throughout, the checks above would pass without testing anything.
    EXPECT_EQ(floats, 41);
    // The current value is not reset by a rate change.
    EXPECT_EQ(p.ratio_pct_l.smoother.current, 0.75);
}

}  // namespace
