/*
 * Checks how a ParamRange maps plain values to positions in 0..1 and back, and what bounds and
 * step count it reports. Ranges of the different kinds, including flat, descending and otherwise
 * degenerate ones, are constants that table rows point to. Normalise and denormalise are first
 * tested apart against known numbers, then chained to show that the second undoes the first on
 * continuous ranges. Exact equality is the rule, and a tolerance appears where logarithms or
 * powers round.
 */
#include "orvel/params/range.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using orvel::ParamRange;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr ParamRange kLinear = ParamRange::linear(-10.0, 10.0);
constexpr ParamRange kLinearFlat = ParamRange::linear(5.0, 5.0);
constexpr ParamRange kLinearDown = ParamRange::linear(10.0, 0.0);
constexpr ParamRange kLog = ParamRange::log(20.0, 20000.0);
// A log range with a bound at or below zero has no usable logarithm. This one and the next must
// normalise to 0 and denormalise to their own min, here 0 and there 1.
constexpr ParamRange kLogZeroMin = ParamRange::log(0.0, 100.0);
constexpr ParamRange kLogNegMax = ParamRange::log(1.0, -5.0);
constexpr ParamRange kLogFlat = ParamRange::log(10.0, 10.0);
constexpr ParamRange kSkewHalf = ParamRange::skewed(0.0, 100.0, 0.5);
constexpr ParamRange kSkewTwo = ParamRange::skewed(0.0, 100.0, 2.0);
constexpr ParamRange kSkewFlat = ParamRange::skewed(3.0, 3.0, 2.0);
constexpr ParamRange kCentered = ParamRange::centered_skewed(-10.0, 30.0, 2.0, 0.0);  // centre at 1/4
constexpr ParamRange kCenteredFlat = ParamRange::centered_skewed(4.0, 4.0, 2.0, 4.0);
constexpr ParamRange kInt = ParamRange::integer(-3, 5);
constexpr ParamRange kIntFlat = ParamRange::integer(4, 4);
constexpr ParamRange kIntBool = ParamRange::integer(0, 1);
constexpr ParamRange kStepped3 = ParamRange::stepped(3);
constexpr ParamRange kStepped1 = ParamRange::stepped(1);
constexpr ParamRange kStepped0 = ParamRange::stepped(0);
constexpr ParamRange kInner = ParamRange::linear(0.0, 10.0);
// reversed takes its inner range by address. A constexpr object at namespace scope lives for the
// whole program, so the address stays valid.
constexpr ParamRange kReversed = ParamRange::reversed(&kInner);
constexpr ParamRange kReversedStepped = ParamRange::reversed(&kStepped3);

// Geometric mean of the bounds, about 632.46, which is the point halfway along a log range.
const double kLogMid = std::sqrt(20.0 * 20000.0);

struct ConvCase {
    const char* name;
    const ParamRange* range;
    double in;
    double out;
    double tolerance;  // 0: exact
};

void expect_case(const ConvCase& c, double got) {
    const std::string where = std::string(c.name) + " input " + std::to_string(c.in);
    if (c.tolerance == 0.0) {
        EXPECT_EQ(got, c.out) << where;
    } else {
        EXPECT_NEAR(got, c.out, c.tolerance) << where;
    }
}

// Input beyond the bounds is clamped, so infinities land on 0 or 1, and NaN gives 0 even on a
// reversed range. A flat range gives 0, where a division by its span would not work. A skewed
// range raises the linear position to its exponent: 50 of 100 with 2.0 gives 0.5^2 = 0.25. The
// centred kind does this outwards from 0.5: 15 lies halfway from the centre 0 to 30, which gives
// 0.5 + 0.5 * 0.5^2 = 0.625.
TEST(ParamRange, Normalize) {
    const std::vector<ConvCase> cases = {
        {"linear", &kLinear, -10.0, 0.0, 0},
        {"linear", &kLinear, 10.0, 1.0, 0},
        {"linear", &kLinear, 0.0, 0.5, 0},
        {"linear", &kLinear, -20.0, 0.0, 0},
        {"linear", &kLinear, 20.0, 1.0, 0},
        {"linear", &kLinear, kInf, 1.0, 0},
        {"linear", &kLinear, -kInf, 0.0, 0},
        {"linear", &kLinear, kNaN, 0.0, 0},
        {"linear flat", &kLinearFlat, 5.0, 0.0, 0},
        {"linear flat", &kLinearFlat, 9.0, 0.0, 0},
        {"linear down", &kLinearDown, 10.0, 0.0, 0},
        {"linear down", &kLinearDown, 2.5, 0.75, 0},
        {"linear down", &kLinearDown, -1.0, 1.0, 0},
        {"log", &kLog, 20.0, 0.0, 0},
        {"log", &kLog, 20000.0, 1.0, 0},
        {"log", &kLog, kLogMid, 0.5, 1e-12},
        {"log", &kLog, 200.0, 1.0 / 3.0, 1e-12},
        {"log", &kLog, 10.0, 0.0, 0},
        {"log", &kLog, -5.0, 0.0, 0},
        {"log", &kLog, 1e9, 1.0, 0},
        {"log", &kLog, kInf, 1.0, 0},
        {"log", &kLog, kNaN, 0.0, 0},
        {"log min 0", &kLogZeroMin, 50.0, 0.0, 0},
        {"log max < 0", &kLogNegMax, 0.5, 0.0, 0},
        {"log flat", &kLogFlat, 10.0, 0.0, 0},
        {"log flat", &kLogFlat, 11.0, 0.0, 0},
        {"skewed 0.5", &kSkewHalf, 25.0, 0.5, 0},
        {"skewed 0.5", &kSkewHalf, 0.0, 0.0, 0},
        {"skewed 0.5", &kSkewHalf, 100.0, 1.0, 0},
        {"skewed 0.5", &kSkewHalf, -5.0, 0.0, 0},
        {"skewed 0.5", &kSkewHalf, 500.0, 1.0, 0},
        {"skewed 2", &kSkewTwo, 50.0, 0.25, 0},
        {"skewed 2", &kSkewTwo, kNaN, 0.0, 0},
        {"skewed flat", &kSkewFlat, 3.0, 0.0, 0},
        {"centered", &kCentered, -10.0, 0.0, 0},
        {"centered", &kCentered, 0.0, 0.5, 0},
        {"centered", &kCentered, 30.0, 1.0, 0},
        {"centered", &kCentered, 15.0, 0.625, 0},
        {"centered", &kCentered, -5.0, 0.375, 0},
        {"centered", &kCentered, -50.0, 0.0, 0},
        {"centered", &kCentered, 50.0, 1.0, 0},
        {"centered", &kCentered, kNaN, 0.0, 0},
        {"centered flat", &kCenteredFlat, 4.0, 0.0, 0},
        {"int", &kInt, -3.0, 0.0, 0},
        {"int", &kInt, 5.0, 1.0, 0},
        {"int", &kInt, 1.0, 0.5, 0},
        {"int", &kInt, 2.0, 0.625, 0},
        {"int", &kInt, -10.0, 0.0, 0},
        {"int", &kInt, 100.0, 1.0, 0},
        {"int", &kInt, kNaN, 0.0, 0},
        {"int flat", &kIntFlat, 4.0, 0.0, 0},
        {"int flat", &kIntFlat, 7.0, 0.0, 0},
        {"stepped 3", &kStepped3, 0.0, 0.0, 0},
        {"stepped 3", &kStepped3, 1.0, 0.5, 0},
        {"stepped 3", &kStepped3, 2.0, 1.0, 0},
        {"stepped 3", &kStepped3, 5.0, 1.0, 0},
        {"stepped 3", &kStepped3, -1.0, 0.0, 0},
        {"stepped 3", &kStepped3, kNaN, 0.0, 0},
        {"stepped 1", &kStepped1, 0.0, 0.0, 0},
        {"stepped 1", &kStepped1, 3.0, 0.0, 0},
        {"stepped 0", &kStepped0, 1.0, 0.0, 0},
        {"reversed", &kReversed, 10.0, 0.0, 0},
        {"reversed", &kReversed, 0.0, 1.0, 0},
        {"reversed", &kReversed, 2.5, 0.75, 0},
        {"reversed", &kReversed, 50.0, 0.0, 0},
        {"reversed", &kReversed, -50.0, 1.0, 0},
        {"reversed", &kReversed, kNaN, 0.0, 0},
        {"reversed stepped", &kReversedStepped, 2.0, 0.0, 0},
        {"reversed stepped", &kReversedStepped, 0.0, 1.0, 0},
    };
    for (const ConvCase& c : cases) {
        expect_case(c, c.range->normalize(c.in));
    }
}

// Positions are clamped to 0..1, and NaN gives 0.0 even on the log range that starts at 20.
// Integer and stepped kinds round after scaling: with three steps 0.25 becomes 0.5 and then 1,
// while 0.24 becomes 0.48 and then 0. A reversed range flips the position before its inner range
// maps it, so 0.25 on the reversed stepped range acts as 0.75, which is 1.5 and rounds to 2.
TEST(ParamRange, Denormalize) {
    const std::vector<ConvCase> cases = {
        {"linear", &kLinear, 0.0, -10.0, 0},
        {"linear", &kLinear, 1.0, 10.0, 0},
        {"linear", &kLinear, 0.25, -5.0, 0},
        {"linear", &kLinear, -1.0, -10.0, 0},
        {"linear", &kLinear, 2.0, 10.0, 0},
        {"linear", &kLinear, kInf, 10.0, 0},
        {"linear", &kLinear, -kInf, -10.0, 0},
        {"linear", &kLinear, kNaN, 0.0, 0},
        {"linear flat", &kLinearFlat, 0.7, 5.0, 0},
        {"linear down", &kLinearDown, 0.75, 2.5, 0},
        {"log", &kLog, 0.5, kLogMid, 1e-9},
        {"log", &kLog, 0.0, 20.0, 1e-12},
        {"log", &kLog, 1.0, 20000.0, 1e-9},
        {"log", &kLog, 1.0 / 3.0, 200.0, 1e-9},
        {"log", &kLog, -3.0, 20.0, 1e-12},
        {"log", &kLog, 3.0, 20000.0, 1e-9},
        {"log", &kLog, kNaN, 0.0, 0},
        {"log min 0", &kLogZeroMin, 0.5, 0.0, 0},
        {"log max < 0", &kLogNegMax, 0.5, 1.0, 0},
        {"log flat", &kLogFlat, 0.5, 10.0, 0},
        {"skewed 0.5", &kSkewHalf, 0.5, 25.0, 0},
        {"skewed 2", &kSkewTwo, 0.25, 50.0, 0},
        {"skewed 2", &kSkewTwo, 1.0, 100.0, 0},
        {"skewed 2", &kSkewTwo, -1.0, 0.0, 0},
        {"skewed flat", &kSkewFlat, 0.5, 3.0, 0},
        {"centered", &kCentered, 0.0, -10.0, 0},
        {"centered", &kCentered, 0.5, 0.0, 0},
        {"centered", &kCentered, 1.0, 30.0, 0},
        {"centered", &kCentered, 0.625, 15.0, 0},
        {"centered", &kCentered, 0.375, -5.0, 0},
        {"centered", &kCentered, 9.0, 30.0, 0},
        {"centered flat", &kCenteredFlat, 0.8, 4.0, 0},
        {"int", &kInt, 0.0, -3.0, 0},
        {"int", &kInt, 1.0, 5.0, 0},
        {"int", &kInt, 0.5, 1.0, 0},
        {"int", &kInt, 0.3, -1.0, 0},      // -0.6
        {"int", &kInt, 0.3125, -1.0, 0},   // -0.5 rounds away from zero
        {"int", &kInt, 0.6875, 3.0, 0},    // 2.5
        {"int", &kInt, 0.625, 2.0, 0},
        {"int", &kInt, 2.0, 5.0, 0},
        {"int", &kInt, kNaN, 0.0, 0},
        {"int flat", &kIntFlat, 0.9, 4.0, 0},
        {"int bool", &kIntBool, 0.5, 1.0, 0},
        {"int bool", &kIntBool, 0.49, 0.0, 0},
        {"stepped 3", &kStepped3, 0.25, 1.0, 0},  // 0.5 rounds away from zero
        {"stepped 3", &kStepped3, 0.24, 0.0, 0},
        {"stepped 3", &kStepped3, 0.74, 1.0, 0},
        {"stepped 3", &kStepped3, 0.75, 2.0, 0},
        {"stepped 3", &kStepped3, 1.0, 2.0, 0},
        {"stepped 3", &kStepped3, 7.0, 2.0, 0},
        {"stepped 3", &kStepped3, -7.0, 0.0, 0},
        {"stepped 1", &kStepped1, 0.0, 0.0, 0},
        {"stepped 1", &kStepped1, 0.6, 0.0, 0},
        {"stepped 1", &kStepped1, 1.0, 0.0, 0},
        {"stepped 0", &kStepped0, 1.0, 0.0, 0},
        {"reversed", &kReversed, 0.0, 10.0, 0},
        {"reversed", &kReversed, 1.0, 0.0, 0},
        {"reversed", &kReversed, 0.25, 7.5, 0},
        {"reversed", &kReversed, -1.0, 10.0, 0},
        {"reversed", &kReversed, 2.0, 0.0, 0},
        {"reversed", &kReversed, kNaN, 0.0, 0},
        {"reversed stepped", &kReversedStepped, 0.25, 2.0, 0},
        {"reversed stepped", &kReversedStepped, 0.76, 0.0, 0},
    };
    for (const ConvCase& c : cases) {
        expect_case(c, c.range->denormalize(c.in));
    }
}

// Integer and stepped ranges are left out, because rounding to a whole value loses the position.
TEST(ParamRange, DenormalizeInvertsNormalizeOnContinuousRanges) {
    const ParamRange* ranges[] = {&kLinear, &kLog, &kSkewHalf, &kSkewTwo, &kCentered, &kReversed};
    for (const ParamRange* range : ranges) {
        // 0.0625 is a power of two, so the sum stays exact and the loop does reach 1.0.
        for (double n = 0.0; n <= 1.0; n += 0.0625) {
            EXPECT_NEAR(range->normalize(range->denormalize(n)), n, 1e-12)
                << "kind " << static_cast<int>(range->kind) << " n " << n;
        }
    }
}

// With the centre on a bound or outside the range, as 40 is for -6..18, one side has no width to
// skew. The mapping must then be plain linear and the exponent has no effect. Results are compared
// exactly, so coming close to linear is not enough.
TEST(ParamRange, CenteredSkewedWithCentreOnABoundBehavesLikeLinear) {
    constexpr ParamRange linear = ParamRange::linear(-6.0, 18.0);
    constexpr ParamRange at_min = ParamRange::centered_skewed(-6.0, 18.0, 3.0, -6.0);
    constexpr ParamRange at_max = ParamRange::centered_skewed(-6.0, 18.0, 0.4, 18.0);
    constexpr ParamRange beyond = ParamRange::centered_skewed(-6.0, 18.0, 3.0, 40.0);
    for (const ParamRange& r : {at_min, at_max, beyond}) {
        for (const double x : {-9.0, -6.0, -1.3, 0.0, 4.7, 6.0, 17.9, 18.0, 25.0}) {
            EXPECT_EQ(r.normalize(x), linear.normalize(x)) << "centre " << r.center << " x " << x;
        }
        for (const double n : {-0.5, 0.0, 0.1, 0.37, 0.5, 0.81, 1.0, 1.5}) {
            EXPECT_EQ(r.denormalize(n), linear.denormalize(n)) << "centre " << r.center << " n " << n;
        }
    }
}

// min and max are expected as declared, not sorted: a descending range reports 10 as its min and 0
// as its max.
struct BoundsCase {
    const char* name;
    ParamRange range;
    double min;
    double max;
    std::uint32_t steps;
};

// Continuous kinds have no steps; discrete ones have one fewer than their number of values, so
// -3..5 has 8. An integer span too wide for 32 bits saturates at 4294967295, and an inverted one
// gives 0. A stepped count is instead cut to its low 32 bits before 1 is taken off: 2^32 + 3
// becomes 3 and gives 2, while 2^32 becomes 0 and stays 0. max still uses the full count.
TEST(ParamRange, MinMaxAndStepCount) {
    constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
    // This value has no exact double; it converts to 2^63, the max expected for the full integer
    // range.
    constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
    const std::vector<BoundsCase> cases = {
        {"linear", kLinear, -10.0, 10.0, 0},
        {"linear down", kLinearDown, 10.0, 0.0, 0},
        {"log", kLog, 20.0, 20000.0, 0},
        {"skewed", kSkewTwo, 0.0, 100.0, 0},
        {"centered", kCentered, -10.0, 30.0, 0},
        {"int", kInt, -3.0, 5.0, 8},
        {"int flat", kIntFlat, 4.0, 4.0, 0},
        {"int max < min", ParamRange::integer(5, -3), 5.0, -3.0, 0},
        {"int 2^32 - 1", ParamRange::integer(0, 4294967295), 0.0, 4294967295.0, 4294967295u},
        {"int 2^32", ParamRange::integer(-2147483648, 2147483648), -2147483648.0, 2147483648.0, 4294967295u},
        {"int full", ParamRange::integer(i64_min, i64_max), -9223372036854775808.0, 9223372036854775808.0,
         4294967295u},
        {"stepped 3", kStepped3, 0.0, 2.0, 2},
        {"stepped 1", kStepped1, 0.0, 0.0, 0},
        {"stepped 0", kStepped0, 0.0, 0.0, 0},
        {"stepped 2^32 + 3", ParamRange::stepped(4294967299u), 0.0, 4294967298.0, 2},
        {"stepped 2^32", ParamRange::stepped(4294967296u), 0.0, 4294967295.0, 0},
        {"reversed", kReversed, 0.0, 10.0, 0},
        {"reversed stepped", kReversedStepped, 0.0, 2.0, 2},
    };
    for (const BoundsCase& c : cases) {
        EXPECT_EQ(c.range.min(), c.min) << c.name;
        EXPECT_EQ(c.range.max(), c.max) << c.name;
        EXPECT_EQ(c.range.step_count(), c.steps) << c.name;
    }
}

}  // namespace
