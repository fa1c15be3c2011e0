/*
 * Tests the typed parameter records on their own, with no set around them. A record is built from
 * a ParamInfo, whose default is examined in the constructor, and is then driven through its
 * plain-value setter and read back. The kinds treat a bad default differently: a float record
 * clamps it or falls back to a bound, while enum and bool records throw a FatalError whose text is
 * compared in full.
 */
#include "orvel/params/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/params/fatal.hpp"

namespace {

using orvel::BoolParam;
using orvel::EnumParam;
using orvel::FloatParam;
using orvel::ParamInfo;
using orvel::ParamRange;
using orvel::SmoothingStyle;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr ParamRange kInner = ParamRange::linear(0.0, 10.0);
constexpr std::string_view kModeLabels[] = {"Low", "Mid", "High"};

ParamInfo float_info(ParamRange range, double default_value) {
    ParamInfo info;
    info.range = range;
    info.name = "Gain";
    info.short_name = "Gn";
    info.default_value = default_value;
    info.id = 7;
    info.flags = 0x11;
    info.unit = orvel::ParamUnit::Decibels;
    return info;
}

ParamInfo enum_info(double default_value) {
    ParamInfo info;
    info.range = ParamRange::stepped(3);
    info.name = "Mode";
    info.default_value = default_value;
    info.id = 8;
    info.value_kind = orvel::ParamValueKind::Enum;
    return info;
}

ParamInfo bool_info(double default_value) {
    ParamInfo info;
    info.range = ParamRange::integer(0, 1);
    info.name = "Bypass";
    info.default_value = default_value;
    info.id = 9;
    info.value_kind = orvel::ParamValueKind::Bool;
    return info;
}

// The message of the FatalError that `f` throws, or a marker when it throws none.
std::string fatal_message(const std::function<void()>& f) {
    try {
        f();
    } catch (const orvel::FatalError& e) {
        return e.what();
    }
    return "<no FatalError>";
}

// lower and upper are the sorted limits used for clamping, which can differ from the range's own
// min and max.
struct FloatInitCase {
    const char* name;
    ParamRange range;
    double default_value;
    double initial;
    double lower;
    double upper;
};

TEST(FloatParam, InitialValueIsTheDefaultClampedOrTheLowerBound) {
    const std::vector<FloatInitCase> cases = {
        {"inside", ParamRange::linear(0.0, 10.0), 5.0, 5.0, 0.0, 10.0},
        {"above", ParamRange::linear(0.0, 10.0), 20.0, 10.0, 0.0, 10.0},
        {"below", ParamRange::linear(0.0, 10.0), -3.0, 0.0, 0.0, 10.0},
        {"NaN", ParamRange::linear(-24.0, 24.0), kNaN, -24.0, -24.0, 24.0},
        {"+inf", ParamRange::linear(-24.0, 24.0), kInf, -24.0, -24.0, 24.0},
        {"-inf", ParamRange::linear(-24.0, 24.0), -kInf, -24.0, -24.0, 24.0},
        {"log NaN", ParamRange::log(20.0, 20000.0), kNaN, 20.0, 20.0, 20000.0},
        {"descending NaN", ParamRange::linear(10.0, 0.0), kNaN, 0.0, 0.0, 10.0},
        {"descending above", ParamRange::linear(10.0, 0.0), 20.0, 10.0, 0.0, 10.0},
        {"reversed NaN", ParamRange::reversed(&kInner), kNaN, 0.0, 0.0, 10.0},
        {"reversed inside", ParamRange::reversed(&kInner), 2.5, 2.5, 0.0, 10.0},
        {"NaN min", ParamRange::linear(kNaN, 5.0), 1.0, 5.0, 5.0, 5.0},
        {"NaN max", ParamRange::linear(-5.0, kNaN), kNaN, -5.0, -5.0, -5.0},
    };
    for (const FloatInitCase& c : cases) {
        const FloatParam p(float_info(c.range, c.default_value), SmoothingStyle::Linear, 10.0);
        EXPECT_EQ(p.value(), c.initial) << c.name;
        EXPECT_EQ(p.lower(), c.lower) << c.name;
        EXPECT_EQ(p.upper(), c.upper) << c.name;
        EXPECT_EQ(p.smoother.current, c.initial) << c.name;
    }
}

TEST(FloatParam, KeepsTheDeclarationAndPreparesTheSmoother) {
    const ParamInfo info = float_info(ParamRange::linear(-24.0, 24.0), kNaN);
    const FloatParam p(info, SmoothingStyle::Linear, 10.0);
    EXPECT_TRUE(std::isnan(p.info.default_value));  // stored as declared
    EXPECT_EQ(p.info.range, info.range);
    EXPECT_EQ(p.info.name, "Gain");
    EXPECT_EQ(p.info.short_name, "Gn");
    EXPECT_EQ(p.info.id, 7u);
    EXPECT_EQ(p.info.flags, 0x11u);
    EXPECT_EQ(p.info.unit, orvel::ParamUnit::Decibels);

    EXPECT_EQ(p.smoother.style, SmoothingStyle::Linear);
    EXPECT_EQ(p.smoother.time_ms, 10.0);
    EXPECT_EQ(p.smoother.sample_rate, 44100.0);
    EXPECT_EQ(p.smoother.step, 0.0);
    EXPECT_TRUE(std::isnan(p.smoother.target));
    // 10 ms at the initial 44100 Hz is 441 samples.
    EXPECT_DOUBLE_EQ(p.smoother.coefficient, 1.0 / 441.0);
}

// A single NaN bound can be replaced by the other, but with both NaN there is nothing left to
// clamp against, so construction stops.
TEST(FloatParam, BothBoundsNaNIsADeclarationError) {
    EXPECT_EQ(fatal_message([] { FloatParam p(float_info(ParamRange::linear(kNaN, kNaN), 0.0),
                                               SmoothingStyle::None, 0.0); }),
              "min > max, or either was NaN. min = nan, max = nan");
}

TEST(FloatParam, SetPlainClampedIgnoresNonFiniteAndClamps) {
    FloatParam p(float_info(ParamRange::linear(0.0, 10.0), 5.0), SmoothingStyle::Linear, 10.0);
    // A sequence, not independent cases: a non-finite input must leave the value from the row
    // before. NaN keeps the 10.0 that 11.0 was clamped to, and both infinities keep 0.0.
    const std::vector<std::pair<double, double>> steps = {
        {7.0, 7.0}, {11.0, 10.0}, {kNaN, 10.0}, {-1.0, 0.0}, {kInf, 0.0}, {-kInf, 0.0}, {2.5, 2.5},
    };
    for (const auto& [in, stored] : steps) {
        p.set_plain_clamped(in);
        EXPECT_EQ(p.value(), stored) << "input " << in;
    }
    EXPECT_EQ(p.smoother.current, 5.0);  // the audio thread moves the smoother

    FloatParam down(float_info(ParamRange::linear(10.0, 0.0), 5.0), SmoothingStyle::None, 0.0);
    down.set_plain_clamped(-4.0);
    EXPECT_EQ(down.value(), 0.0);
    down.set_plain_clamped(40.0);
    EXPECT_EQ(down.value(), 10.0);
}

// The order of the checks decides the message: finite, then sign, then whole number, then range.
// Minus infinity is therefore reported as not finite rather than negative, and -0.5 as negative
// rather than non-integer. Three labels allow indices 0 to 2, so 3.0 is the first whole number out
// of range.
TEST(EnumParam, BadDefaultsStopWithTheirMessage) {
    const std::vector<std::pair<double, std::string>> cases = {
        {2.5, "EnumParam 'Mode' default 2.5 is non-integer; supply a 0-indexed variant index"},
        {-1.0, "EnumParam 'Mode' default -1 is negative; enum variants are 0-indexed"},
        {-0.5, "EnumParam 'Mode' default -0.5 is negative; enum variants are 0-indexed"},
        {kNaN, "EnumParam 'Mode' default nan is not finite"},
        {kInf, "EnumParam 'Mode' default inf is not finite"},
        {-kInf, "EnumParam 'Mode' default -inf is not finite"},
        {3.0, "EnumParam 'Mode' default 3 is out of range; only 3 variant(s) defined"},
        {17.0, "EnumParam 'Mode' default 17 is out of range; only 3 variant(s) defined"},
        // Whole, but beyond u32: it does not survive the round trip through u32.
        {1e10, "EnumParam 'Mode' default 10000000000 is non-integer; supply a 0-indexed variant index"},
    };
    for (const auto& [d, message] : cases) {
        EXPECT_EQ(fatal_message([d = d] { EnumParam p(enum_info(d), kModeLabels); }), message) << "default " << d;
    }
}

TEST(EnumParam, AcceptsEveryVariantIndex) {
    // -0.0 is not less than zero, so it passes the sign check and becomes index 0.
    const std::vector<std::pair<double, std::uint32_t>> cases = {{0.0, 0}, {-0.0, 0}, {1.0, 1}, {2.0, 2}};
    for (const auto& [d, index] : cases) {
        const EnumParam p(enum_info(d), kModeLabels);
        EXPECT_EQ(p.index(), index);
        EXPECT_EQ(p.variant_count(), 3u);
        EXPECT_EQ(p.labels().size(), 3u);
        EXPECT_EQ(p.info.name, "Mode");
    }
}

// Input is rounded and limited to 0..2, so infinities go to the ends and NaN to 0.
// 0.49999999999999994 must stay 0: adding 0.5 and flooring would give 1, because that sum rounds
// up to 1.0 in double arithmetic.
TEST(EnumParam, SetPlainRoundsClampsAndLimits) {
    EnumParam p(enum_info(1.0), kModeLabels);
    const std::vector<std::pair<double, std::uint32_t>> cases = {
        {0.49, 0}, {0.5, 1}, {1.4999999999999998, 1}, {1.5, 2}, {2.0, 2}, {7.0, 2}, {1e300, 2},
        {kInf, 2}, {-0.5, 0}, {-7.0, 0}, {-kInf, 0}, {kNaN, 0}, {0.49999999999999994, 0},
    };
    for (const auto& [in, index] : cases) {
        // Starting from 1 makes a store of 0 or 2 visible.
        p.set_index(1);
        p.set_plain(in);
        EXPECT_EQ(p.index(), index) << "input " << in;
    }
    p.set_index(99);
    EXPECT_EQ(p.index(), 2u);
}

// The default is compared for equality, not rounded: the next double above 1.0 is already refused,
// while -0.0 equals 0.0 and passes as false.
TEST(BoolParam, DefaultMustBeExactlyZeroOrOne) {
    const std::string tail = " must be exactly 0.0 (false) or 1.0 (true) - bool params have no halfway value";
    const std::vector<std::pair<double, std::string>> cases = {
        {0.5, "BoolParam 'Bypass' default 0.5" + tail},
        {2.0, "BoolParam 'Bypass' default 2" + tail},
        {-1.0, "BoolParam 'Bypass' default -1" + tail},
        {kNaN, "BoolParam 'Bypass' default nan" + tail},
        {1.0000000000000002, "BoolParam 'Bypass' default 1.0000000000000002" + tail},
    };
    for (const auto& [d, message] : cases) {
        EXPECT_EQ(fatal_message([d = d] { BoolParam p(bool_info(d)); }), message) << "default " << d;
    }
    EXPECT_TRUE(BoolParam(bool_info(1.0)).value());
    EXPECT_FALSE(BoolParam(bool_info(0.0)).value());
    EXPECT_FALSE(BoolParam(bool_info(-0.0)).value());
}

// Rounding comes first, so 0.5 is on and 0.49 is off. Any larger positive input is on as well,
// while negative input ends up off even when it rounds to a non-zero number, as -3.0 does.
TEST(BoolParam, SetPlainRoundsAndTreatsNonZeroAsTrue) {
    BoolParam p(bool_info(0.0));
    const std::vector<std::pair<double, bool>> cases = {
        {0.5, true},   {0.49, false}, {0.49999999999999994, false}, {1.0, true}, {0.0, false}, {2.0, true},
        {1e300, true}, {-0.5, false}, {-3.0, false},                {kInf, true}, {-kInf, false},
    };
    for (const auto& [in, on] : cases) {
        // The opposite state is set first, so that the store shows in every row.
        p.set(!on);
        p.set_plain(in);
        EXPECT_EQ(p.value(), on) << "input " << in;
    }
    p.set(true);
    EXPECT_TRUE(p.value());
    p.set(false);
    EXPECT_FALSE(p.value());
}

// Rounds as EnumParam::set_plain does but does not limit the result: 2.5 rounds to 3, past the
// last index, and gives the first label, where set_plain would store the last variant. With no
// labels to fall back on, the result is an empty string.
TEST(EnumLabel, PicksTheRoundedVariantAndFallsBackToTheFirst) {
    const std::vector<std::pair<double, std::string_view>> cases = {
        {0.0, "Low"},  {1.0, "Mid"}, {1.49, "Mid"}, {1.5, "High"}, {2.0, "High"}, {2.5, "Low"}, {3.0, "Low"},
        {-1.0, "Low"}, {kNaN, "Low"}, {1e30, "Low"}, {kInf, "Low"}, {-0.5, "Low"},
    };
    for (const auto& [plain, label] : cases) {
        EXPECT_EQ(orvel::enum_label(kModeLabels, plain), label) << "plain " << plain;
    }
    EXPECT_EQ(orvel::enum_label({}, 0.0), "");
}

}  // namespace
