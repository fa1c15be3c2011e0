#pragma once
// exp and log of doubles, two at a time in SSE2 lanes (the baseline of every
// x86-64 machine, so results are the same everywhere), with a bound on their
// error that the tests check over the whole input range:
//
// - fast_exp: relative error below 1e-9 wherever the result is a normal
//   double (x from -708.39 to 709.78); 0 below (absolute error under the
//   smallest normal), +inf above, NaN for NaN. Range reduction
//   x = k ln2 + r, |r| <= ln2 / 2, with ln2 split in two parts; exp(r) by its
//   Taylor polynomial of degree 10 (truncation error below
//   0.347^11 / 11! * e^0.347 < 3e-13, relative).
// - fast_log: relative error below 1e-9 for every positive finite double
//   (subnormals included); -inf for 0, NaN for negatives and NaN, +inf for
//   +inf. x = m 2^e with m in [sqrt(1/2), sqrt(2)); log m = 2 atanh(f),
//   f = (m - 1) / (m + 1), |f| < 0.1716, by its series to f^15 (truncation
//   error below 2 f^17 / 17 / (1 - f^2) relative to 2f: under 1e-13).
//
// The scalar forms are lane 0 of the vector forms, so both give the same bits.

#include <emmintrin.h>

#include <cstdint>
#include <limits>

#if defined(__GNUC__)
#define VANTREL_FAST_MATH_INLINE inline __attribute__((always_inline))
#else
#define VANTREL_FAST_MATH_INLINE inline
#endif

namespace vantrel::dsp {

namespace fast_math_detail {
inline constexpr double kLog2e = 1.4426950408889634;
inline constexpr double kLn2Hi = 0.693147180369123816490;   // upper bits of ln 2, exact times small k
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;  // ln 2 - kLn2Hi
inline constexpr double kRoundMagic = 6755399441055744.0;     // 1.5 * 2^52
inline constexpr double kTwo52 = 4503599627370496.0;          // 2^52
inline constexpr double kExpHigh = 709.782712893384;          // above: +inf
inline constexpr double kExpLow = -708.3964185322641;         // below: 0 (results under the smallest normal)
inline constexpr double kSqrt2 = 1.4142135623730951;
inline constexpr double kLn2 = 0.6931471805599453;
inline constexpr double kSmallestNormal = 2.2250738585072014e-308;
inline constexpr double kTwo54 = 18014398509481984.0;
}  // namespace fast_math_detail

VANTREL_FAST_MATH_INLINE __m128d fast_exp(__m128d x) {
    using namespace fast_math_detail;
    const __m128d high = _mm_cmpgt_pd(x, _mm_set1_pd(kExpHigh));
    const __m128d low = _mm_cmplt_pd(x, _mm_set1_pd(kExpLow));
    const __m128d nan = _mm_cmpunord_pd(x, x);
    // Work on a clamped argument; the special lanes are set at the end.
    const __m128d xc = _mm_min_pd(_mm_max_pd(x, _mm_set1_pd(kExpLow)), _mm_set1_pd(kExpHigh));
    const __m128d magic = _mm_set1_pd(kRoundMagic);
    const __m128d k = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(xc, _mm_set1_pd(kLog2e)), magic), magic);  // nearest integer
    const __m128d r = _mm_sub_pd(_mm_sub_pd(xc, _mm_mul_pd(k, _mm_set1_pd(kLn2Hi))), _mm_mul_pd(k, _mm_set1_pd(kLn2Lo)));
    // Taylor polynomial of degree 10 by Horner's rule.
    __m128d p = _mm_set1_pd(1.0 / 3628800.0);
    p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 362880.0));
    p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 40320.0));
    p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 5040.0));
    p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 720.0));
    p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 120.0));
    p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 24.0));
    p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0 / 6.0));
    p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(0.5));
    p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0));
    p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(1.0));
    // 2^k from the bits of k + 1023 (k from -1022 to 1024; 2^1024 only for
    // x at the clamp, where p < 1 keeps the product finite: split in two).
    const __m128d half_k = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(k, _mm_set1_pd(0.5)), magic), magic);
    const __m128d rest_k = _mm_sub_pd(k, half_k);
    const auto pow2 = [](__m128d e) {
        const __m128d biased = _mm_add_pd(e, _mm_set1_pd(kTwo52 + 1023.0));
        return _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(biased), 52));
    };
    __m128d y = _mm_mul_pd(_mm_mul_pd(p, pow2(half_k)), pow2(rest_k));
    y = _mm_or_pd(_mm_andnot_pd(high, y), _mm_and_pd(high, _mm_set1_pd(std::numeric_limits<double>::infinity())));
    y = _mm_andnot_pd(low, y);
    return _mm_or_pd(_mm_andnot_pd(nan, y), _mm_and_pd(nan, x));
}

VANTREL_FAST_MATH_INLINE __m128d fast_log(__m128d x) {
    using namespace fast_math_detail;
    const __m128d zero = _mm_setzero_pd();
    const __m128d is_zero = _mm_cmpeq_pd(x, zero);
    const __m128d negative_or_nan = _mm_cmpnge_pd(x, zero);  // x < 0 or NaN
    const __m128d is_inf = _mm_cmpeq_pd(x, _mm_set1_pd(std::numeric_limits<double>::infinity()));
    // Subnormals are scaled by 2^54 first.
    const __m128d tiny = _mm_cmplt_pd(x, _mm_set1_pd(kSmallestNormal));
    const __m128d xs = _mm_or_pd(_mm_andnot_pd(tiny, x), _mm_and_pd(tiny, _mm_mul_pd(x, _mm_set1_pd(kTwo54))));
    const __m128i bits = _mm_castpd_si128(xs);
    // Exponent as a double: its 11 bits put into the mantissa of 2^52.
    const __m128i exp_bits = _mm_srli_epi64(bits, 52);
    __m128d e = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(exp_bits, _mm_castpd_si128(_mm_set1_pd(kTwo52)))),
                           _mm_set1_pd(kTwo52 + 1023.0));
    e = _mm_sub_pd(e, _mm_and_pd(tiny, _mm_set1_pd(54.0)));
    // Mantissa in [1, 2), then in [sqrt(1/2), sqrt(2)).
    const __m128i mantissa_mask = _mm_set1_epi64x(0x000fffffffffffffLL);
    __m128d m = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(bits, mantissa_mask), _mm_castpd_si128(_mm_set1_pd(1.0))));
    const __m128d big = _mm_cmpge_pd(m, _mm_set1_pd(kSqrt2));
    m = _mm_or_pd(_mm_andnot_pd(big, m), _mm_and_pd(big, _mm_mul_pd(m, _mm_set1_pd(0.5))));
    e = _mm_add_pd(e, _mm_and_pd(big, _mm_set1_pd(1.0)));
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d f = _mm_div_pd(_mm_sub_pd(m, one), _mm_add_pd(m, one));
    const __m128d f2 = _mm_mul_pd(f, f);
    __m128d s = _mm_set1_pd(1.0 / 15.0);
    s = _mm_add_pd(_mm_mul_pd(s, f2), _mm_set1_pd(1.0 / 13.0));
    s = _mm_add_pd(_mm_mul_pd(s, f2), _mm_set1_pd(1.0 / 11.0));
    s = _mm_add_pd(_mm_mul_pd(s, f2), _mm_set1_pd(1.0 / 9.0));
    s = _mm_add_pd(_mm_mul_pd(s, f2), _mm_set1_pd(1.0 / 7.0));
    s = _mm_add_pd(_mm_mul_pd(s, f2), _mm_set1_pd(1.0 / 5.0));
    s = _mm_add_pd(_mm_mul_pd(s, f2), _mm_set1_pd(1.0 / 3.0));
    s = _mm_add_pd(_mm_mul_pd(s, f2), one);
    const __m128d log_m = _mm_mul_pd(_mm_add_pd(f, f), s);
    // e ln2 in two parts, so that the sum keeps its precision near e ln2.
    __m128d y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(e, _mm_set1_pd(kLn2Lo)), log_m), _mm_mul_pd(e, _mm_set1_pd(kLn2Hi)));
    y = _mm_or_pd(_mm_andnot_pd(is_inf, y), _mm_and_pd(is_inf, x));
    y = _mm_or_pd(_mm_andnot_pd(is_zero, y),
                  _mm_and_pd(is_zero, _mm_set1_pd(-std::numeric_limits<double>::infinity())));
    return _mm_or_pd(_mm_andnot_pd(negative_or_nan, y),
                     _mm_and_pd(negative_or_nan, _mm_set1_pd(std::numeric_limits<double>::quiet_NaN())));
}

inline double fast_exp(double x) { return _mm_cvtsd_f64(fast_exp(_mm_set_sd(x))); }
inline double fast_log(double x) { return _mm_cvtsd_f64(fast_log(_mm_set_sd(x))); }

}  // namespace vantrel::dsp
