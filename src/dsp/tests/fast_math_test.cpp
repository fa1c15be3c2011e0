// fast_exp and fast_log against the C runtime's exp and log over their whole
// input ranges: every binade of the doubles they take, densely near the
// points where the reductions switch, and the special values.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "src/dsp/fast_math.hpp"

namespace vantrel::dsp {
namespace {

constexpr double kBound = 1e-9;
constexpr double kInf = std::numeric_limits<double>::infinity();

double relative_error(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

double from_bits(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

TEST(FastExp, RelativeErrorBelowTheBoundOverTheWholeNormalRange) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> all(-708.39, 709.78);
    std::uniform_real_distribution<double> small(-1.0, 1.0);
    double worst = 0.0;
    double worst_x = 0.0;
    const auto check = [&](double x) {
        const double e = relative_error(fast_exp(x), std::exp(x));
        if (!(e <= worst)) {
            worst = e;
            worst_x = x;
        }
    };
    for (int i = 0; i < 2'000'000; ++i) {
        check(all(rng));
        check(small(rng) * std::pow(10.0, -static_cast<double>(i % 17)));  // arguments near 0
    }
    // Both sides of every switch of the reduction (its table index changes
    // at odd multiples of ln2 / 128).
    for (int k = -130816; k <= 131072; k += 2) {
        const double x = (k + 1) * 0.0054152123481245725;
        if (x > -708.39 && x < 709.78) {
            check(std::nextafter(x, -kInf));
            check(x);
            check(std::nextafter(x, kInf));
        }
    }
    check(-708.39);
    check(709.78);
    EXPECT_LE(worst, kBound) << "at x = " << worst_x;
}

TEST(FastExp, EdgesAndSpecialValues) {
    EXPECT_EQ(fast_exp(0.0), 1.0);
    EXPECT_EQ(fast_exp(-kInf), 0.0);
    EXPECT_EQ(fast_exp(-745.2), 0.0);
    EXPECT_EQ(fast_exp(-1e300), 0.0);
    EXPECT_LT(fast_exp(-708.4), 2.2250738585072014e-308);  // below the normal range: under its smallest value
    EXPECT_EQ(fast_exp(710.0), kInf);
    EXPECT_EQ(fast_exp(kInf), kInf);
    EXPECT_TRUE(std::isnan(fast_exp(std::nan(""))));
    // The two lanes are independent.
    alignas(16) double out[2];
    _mm_store_pd(out, fast_exp(_mm_set_pd(std::nan(""), -1.0)));
    EXPECT_LE(relative_error(out[0], std::exp(-1.0)), kBound);
    EXPECT_TRUE(std::isnan(out[1]));
}

TEST(FastLog, RelativeErrorBelowTheBoundOverEveryPositiveDouble) {
    std::mt19937_64 rng(11);
    // Uniform over the bit patterns from the smallest subnormal to the largest finite double.
    std::uniform_int_distribution<std::uint64_t> bits(1, 0x7fefffffffffffffULL);
    std::uniform_real_distribution<double> near_one(-1e-3, 1e-3);
    double worst = 0.0;
    double worst_x = 0.0;
    const auto check = [&](double x) {
        const double want = std::log(x);
        const double e = want == 0.0 ? std::fabs(fast_log(x)) : relative_error(fast_log(x), want);
        if (!(e <= worst)) {
            worst = e;
            worst_x = x;
        }
    };
    for (int i = 0; i < 2'000'000; ++i) {
        check(from_bits(bits(rng)));
        check(1.0 + near_one(rng) * std::pow(10.0, -static_cast<double>(i % 13)));
    }
    // Both sides of the mantissa switch at sqrt(2), and powers of two, in every binade.
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        check(p);
        check(std::nextafter(p, kInf));
        if (e > -1074) check(std::nextafter(p, 0.0));
        const double s = p * 1.4142135623730951;
        if (std::isfinite(s) && s > 0.0) {
            check(s);
            check(std::nextafter(s, 0.0));
            check(std::nextafter(s, kInf));
        }
    }
    // Both sides of every interval boundary of the table, in the binades
    // around 1 and at both ends of the range.
    for (int e : {-1074, -1060, -1022, -1021, -3, -2, -1, 0, 1, 2, 1022, 1023}) {
        for (int i = 0; i <= 64; ++i) {
            const double z = 0.6875 + (i < 40 ? i / 128.0 : 0.3125 + (i - 40) / 64.0);
            const double x = std::ldexp(z, e);
            if (std::isfinite(x) && x > 0.0) {
                check(x);
                check(std::nextafter(x, 0.0));
                check(std::nextafter(x, kInf));
            }
        }
    }
    check(std::numeric_limits<double>::max());
    check(std::numeric_limits<double>::denorm_min());
    EXPECT_LE(worst, kBound) << "at x = " << worst_x;
}

TEST(FastLog, SpecialValues) {
    EXPECT_EQ(fast_log(1.0), 0.0);
    EXPECT_EQ(fast_log(0.0), -kInf);
    EXPECT_EQ(fast_log(-0.0), -kInf);
    EXPECT_EQ(fast_log(kInf), kInf);
    EXPECT_TRUE(std::isnan(fast_log(-1.0)));
    EXPECT_TRUE(std::isnan(fast_log(-kInf)));
    EXPECT_TRUE(std::isnan(fast_log(std::nan(""))));
    EXPECT_EQ(fast_exp(fast_log(0.0) - 3.0), 0.0);  // a time of 0 stays 0 through log and exp
}

// Each lane is computed on its own: a pair gives the scalar results of both
// of its values, whatever the other lane holds.
TEST(FastMath, LanesAreIndependent) {
    const double values[][2] = {{0.5, -700.0}, {1e-300, 3.0}, {1.0, std::nan("")}, {-2.0, 709.0}, {0.0, kInf}};
    for (const auto& v : values) {
        const __m128d x = _mm_set_pd(v[1], v[0]);
        double e[2];
        double l[2];
        _mm_storeu_pd(e, fast_exp(x));
        _mm_storeu_pd(l, fast_log(x));
        for (int i = 0; i < 2; ++i) {
            const double se = fast_exp(v[i]);
            const double sl = fast_log(v[i]);
            EXPECT_TRUE(e[i] == se || (e[i] != e[i] && se != se)) << "exp lane " << i << " of " << v[i];
            EXPECT_TRUE(l[i] == sl || (l[i] != l[i] && sl != sl)) << "log lane " << i << " of " << v[i];
        }
    }
}

}  // namespace
}  // namespace vantrel::dsp
