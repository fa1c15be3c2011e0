/*
 * Checks the rounding, saturating conversion and hashing helpers at the inputs where simple
 * versions go wrong: just below a half, near 2^52, at the limits of each integer type, and for NaN
 * and infinity. Some checks are static assertions, which also prove that the helpers work in
 * constant expressions. The others run with inputs passed through opaque where a conversion might
 * otherwise be folded at compile time.
 */
#include "orvel/params/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "orvel/params/fnv.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Usable in constant tables.
static_assert(orvel::round_half_away(2.5) == 3.0);
// Rounding comes before the conversion: truncating -1.5 directly would give -1.
static_assert(orvel::round_to<int>(-1.5) == -2);
static_assert(orvel::saturate_cast<std::uint8_t>(1e9) == 255);
// An identifier is the 32-bit hash with its top 8 bits dropped.
static_assert(orvel::param_id("gain") == (orvel::fnv1a32("gain") & 0xFFFFFFu));

// Hides a value from the optimiser, so that conversions run at run time
// (constant folding of an out-of-range conversion would mask a missing check).
double opaque(double x) {
    // A volatile read must really happen, so the compiler cannot assume the value is still x.
    volatile double v = x;
    return v;
}

struct RoundCase {
    double in;
    double out;
};

// 0.49999999999999994 is the largest double below 0.5. Adding 0.5 and taking the floor would give
// 1, because the sum itself rounds up to 1.0. Its negative counterpart may return either zero, as
// 0.0 and -0.0 compare equal.
TEST(RoundHalfAway, RoundsHalfAwayFromZeroWithoutPushingJustBelowHalfUp) {
    const std::vector<RoundCase> cases = {
        {0.0, 0.0},
        {0.5, 1.0},
        {1.5, 2.0},
        {2.5, 3.0},
        {-0.5, -1.0},
        {-1.5, -2.0},
        {-2.5, -3.0},
        {0.49999999999999994, 0.0},
        {-0.49999999999999994, 0.0},
        {0.49, 0.0},
        {0.51, 1.0},
        {1.4999999999999998, 1.0},
        {-1.4999999999999998, -1.0},
        {2.4999999999999996, 2.0},
        {7.0, 7.0},
        {-7.0, -7.0},
        // Around 2^52, where the spacing of doubles reaches 0.5 and then 1.
        {4503599627370495.5, 4503599627370496.0},
        {4503599627370495.0, 4503599627370495.0},
        {-4503599627370495.5, -4503599627370496.0},
        {2251799813685248.5, 2251799813685249.0},
        {4503599627370497.0, 4503599627370497.0},
        {1e300, 1e300},
        {-1e300, -1e300},
        {kInf, kInf},
        {-kInf, -kInf},
    };
    for (const RoundCase& c : cases) {
        EXPECT_EQ(orvel::round_half_away(c.in), c.out) << "input " << c.in;
    }
    // Kept out of the table because NaN is not equal to itself and EXPECT_EQ would fail.
    EXPECT_TRUE(std::isnan(orvel::round_half_away(kNaN)));
}

// Every integer type saturates at both bounds and maps NaN to 0.
template <class T>
class SaturateCast : public ::testing::Test {};

using IntegerTypes = ::testing::Types<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                                      std::uint32_t, std::int64_t, std::uint64_t>;
TYPED_TEST_SUITE(SaturateCast, IntegerTypes);

TYPED_TEST(SaturateCast, SaturatesAtTheBoundsAndMapsNaNToZero) {
    using T = TypeParam;
    constexpr T hi = std::numeric_limits<T>::max();
    constexpr T lo = std::numeric_limits<T>::min();
    // digits leaves out the sign bit, so this is 128 for int8 and 256 for uint8. As a power of two
    // it is exact in a double even for 64-bit types, whose maximum is not.
    const double past_hi = std::ldexp(1.0, std::numeric_limits<T>::digits);  // max + 1

    EXPECT_EQ(orvel::saturate_cast<T>(opaque(kNaN)), T{0});
    EXPECT_EQ(orvel::saturate_cast<T>(opaque(-kNaN)), T{0});
    EXPECT_EQ(orvel::saturate_cast<T>(opaque(kInf)), hi);
    EXPECT_EQ(orvel::saturate_cast<T>(opaque(-kInf)), lo);
    EXPECT_EQ(orvel::saturate_cast<T>(opaque(past_hi)), hi);
    EXPECT_EQ(orvel::saturate_cast<T>(opaque(past_hi * 2.0)), hi);
    EXPECT_EQ(orvel::saturate_cast<T>(opaque(1e300)), hi);
    EXPECT_EQ(orvel::saturate_cast<T>(opaque(-1e300)), lo);
    // The distance must be large: near -2^63 neighbouring doubles are 1024 or more apart, so
    // subtracting only 1 from the int64 minimum gives the minimum back.
    EXPECT_EQ(orvel::saturate_cast<T>(opaque(static_cast<double>(lo) - 1e6)), lo);
    EXPECT_EQ(orvel::saturate_cast<T>(opaque(static_cast<double>(lo))), lo);
    if constexpr (std::numeric_limits<T>::is_signed) {
        EXPECT_EQ(orvel::saturate_cast<T>(opaque(static_cast<double>(lo) - 1.0)), lo);
    }
    // Truncation towards zero inside the range.
    EXPECT_EQ(orvel::saturate_cast<T>(1.9), T{1});
    EXPECT_EQ(orvel::saturate_cast<T>(-0.9), T{0});
    if constexpr (std::numeric_limits<T>::is_signed) {
        EXPECT_EQ(orvel::saturate_cast<T>(-1.9), T{-1});
    } else {
        // An unsigned type cannot hold the truncated -1, so the lower bound applies.
        EXPECT_EQ(orvel::saturate_cast<T>(-1.9), T{0});
    }
    // The largest double below max + 1 converts exactly.
    const double below_past_hi = std::nextafter(past_hi, 0.0);
    // For int8 the input is just under 128 and gives 127. For int64 it is 2^63 - 1024, already a
    // whole number, so floor leaves it alone.
    EXPECT_EQ(static_cast<double>(orvel::saturate_cast<T>(opaque(below_past_hi))), std::floor(below_past_hi));
}

// The first and third inputs are 2^63 - 1024 and 2^64 - 2048, the last doubles below the limits;
// saturating too early would change them. The fractional inputs lie just outside the integer
// bounds but truncate onto them.
TEST(SaturateCast, KeepsTheLargestExactDoublesOfWideTypes) {
    EXPECT_EQ(orvel::saturate_cast<std::int64_t>(opaque(9223372036854774784.0)), INT64_C(9223372036854774784));
    EXPECT_EQ(orvel::saturate_cast<std::int64_t>(opaque(-9223372036854775808.0)),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(orvel::saturate_cast<std::uint64_t>(opaque(18446744073709549568.0)), UINT64_C(18446744073709549568));
    EXPECT_EQ(orvel::saturate_cast<std::uint32_t>(opaque(4294967295.75)), UINT32_C(4294967295));
    EXPECT_EQ(orvel::saturate_cast<std::int32_t>(opaque(-2147483648.75)),
              std::numeric_limits<std::int32_t>::min());
}

// The order shows at the edges: 254.5 rounds to 255 and fits uint8, while 255.5 rounds to 256 and
// is cut back to 255. For uint32, -0.5 rounds to -1 and then saturates to 0.
TEST(RoundTo, RoundsThenSaturates) {
    EXPECT_EQ(orvel::round_to<std::int64_t>(0.5), 1);
    EXPECT_EQ(orvel::round_to<std::int64_t>(-0.5), -1);
    EXPECT_EQ(orvel::round_to<std::int64_t>(0.49999999999999994), 0);
    EXPECT_EQ(orvel::round_to<std::int64_t>(opaque(kNaN)), 0);
    EXPECT_EQ(orvel::round_to<std::int64_t>(opaque(kInf)), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(orvel::round_to<std::int64_t>(opaque(-kInf)), std::numeric_limits<std::int64_t>::min());
    // Above 2^63, which is about 9.22e18.
    EXPECT_EQ(orvel::round_to<std::int64_t>(opaque(9.3e18)), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(orvel::round_to<std::int32_t>(2147483646.5), 2147483647);
    EXPECT_EQ(orvel::round_to<std::int32_t>(opaque(2147483647.5)), 2147483647);
    EXPECT_EQ(orvel::round_to<std::int32_t>(opaque(-2147483648.5)), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(orvel::round_to<std::uint32_t>(opaque(-0.5)), 0u);
    EXPECT_EQ(orvel::round_to<std::uint32_t>(-0.49), 0u);
    EXPECT_EQ(orvel::round_to<std::uint32_t>(4294967294.5), 4294967295u);
    EXPECT_EQ(orvel::round_to<std::uint32_t>(opaque(1e12)), 4294967295u);
    EXPECT_EQ(orvel::round_to<std::uint8_t>(254.5), 255);
    EXPECT_EQ(orvel::round_to<std::uint8_t>(255.5), 255);
    EXPECT_EQ(orvel::round_to<std::int8_t>(-127.5), -128);
    EXPECT_EQ(orvel::round_to<std::int8_t>(-128.5), -128);
    EXPECT_EQ(orvel::round_to<std::uint64_t>(opaque(-1e300)), 0u);
}

// The byte 0xff is XORed in as 0xff; a sign-extended char would bring in 0xffffffff and change the
// hash. The multiplication wraps in 32-bit unsigned arithmetic.
TEST(Fnv, MatchesTheReferenceVectorsAndKeepsTheLow24Bits) {
    EXPECT_EQ(orvel::fnv1a32(""), 0x811c9dc5u);
    EXPECT_EQ(orvel::fnv1a32("a"), 0xe40c292cu);
    EXPECT_EQ(orvel::fnv1a32("foobar"), 0xbf9cf968u);
    // Bytes above 0x7F hash as unsigned.
    EXPECT_EQ(orvel::fnv1a32("\xff"), (0x811c9dc5u ^ 0xffu) * 0x01000193u);
    // The full hash 0xbf9cf968 loses its top byte, bf.
    EXPECT_EQ(orvel::param_id("foobar"), 0x9cf968u);
    EXPECT_EQ(orvel::param_id(""), 0x1c9dc5u);
}

}  // namespace
