#pragma once
// exp and log of doubles, two at a time in SSE2 lanes (the baseline of every
// x86-64 machine, so results are the same everywhere), with a bound on their
// error that the tests check over the whole input range:
//
// - fast_exp: relative error below 1e-9 wherever the result is a normal
//   double (x from -708.39 to 709.78); 0 below (absolute error under the
//   smallest normal), +inf above, NaN for NaN. Range reduction
//   x = (64 e + j) ln2 / 64 + r, 0 <= j < 64, |r| <= ln2 / 128 (0.0055), with
//   ln2 / 64 split in two parts; exp(x) = 2^e 2^(j/64) exp(r), 2^(j/64) from a
//   table, exp(r) by its Taylor polynomial of degree 4 (truncation error
//   below 0.0055^5 / 5! * 1.006 < 5e-14, relative).
// - fast_log: relative error below 1e-9 for every positive finite double
//   (subnormals included); -inf for 0, NaN for negatives and NaN, +inf for
//   +inf. x = 2^k z with z in [0.6875, 1.375), cut into 64 intervals by the
//   upper bits of z; with c the interval's centre (1 for the two intervals
//   that meet at 1, so that r is exact there) and 1/c, log(1/c) from a table,
//   log x = k ln2 + log c + log1p(r), r = z / c - 1, |r| < 1/64; log1p(r) by
//   its series to r^6 (truncation error below r^6 / 7 < 3e-12, relative).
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
inline constexpr double kExpScale = 0x1.71547652b82fep+6;  // 64 / ln2
inline constexpr double kExpStepHi = 0x1.62e42fefa0000p-7;  // upper 36 bits of ln2 / 64: exact times k
inline constexpr double kExpStepLo = 0x1.cf79abc9e3b3ap-46; // ln2 / 64 - kExpStepHi
inline constexpr double kRoundMagic = 6755399441055744.0;   // 1.5 * 2^52
inline constexpr double kExpHigh = 709.782712893384;        // above: +inf
inline constexpr double kExpLow = -708.3964185322641;       // below: 0 (results under the smallest normal)
inline constexpr double kLn2Hi = 0x1.62e42fef00000p-1;      // upper 33 bits of ln2: exact times k
inline constexpr double kLn2Lo = 0x1.473de6af278edp-34;     // ln2 - kLn2Hi
inline constexpr double kSmallestNormal = 2.2250738585072014e-308;
inline constexpr double kTwo54 = 18014398509481984.0;
inline constexpr std::int32_t kLogOffsetHigh = 0x3fe60000;  // upper half of 0.6875

// 2^(j / 64), correctly rounded.
alignas(16) inline constexpr double kExpTable[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0,
};

// 1/c and log c of the intervals of [0.6875, 1.375) (log c = -log(1/c) of
// the rounded 1/c, correctly rounded).
struct LogEntry {
    double inv_c;
    double log_c;
};
alignas(16) inline constexpr LogEntry kLogTable[64] = {
    {0x1.724287f46debcp+0, -0x1.79e26687cfb3dp-2},
    {0x1.6e1f76b4337c7p+0, -0x1.6e60ee6af1973p-2},
    {0x1.6a13cd1537290p+0, -0x1.630030b3aac48p-2},
    {0x1.661ec6a5122f9p+0, -0x1.57bf753c8d1fbp-2},
    {0x1.623fa77016240p+0, -0x1.4c9e09e172c3dp-2},
    {0x1.5e75bb8d015e7p+0, -0x1.419b423d5e8c6p-2},
    {0x1.5ac056b015ac0p+0, -0x1.36b6776be1116p-2},
    {0x1.571ed3c506b3ap+0, -0x1.2bef07cdc9355p-2},
    {0x1.5390948f40febp+0, -0x1.214456d0eb8d5p-2},
    {0x1.5015015015015p+0, -0x1.16b5ccbacfb73p-2},
    {0x1.4cab88725af6ep+0, -0x1.0c42d676162e2p-2},
    {0x1.49539e3b2d067p+0, -0x1.01eae5626c691p-2},
    {0x1.460cbc7f5cf9ap+0, -0x1.ef5ade4dcffe5p-3},
    {0x1.42d6625d51f87p+0, -0x1.db13db0d48941p-3},
    {0x1.3fb013fb013fbp+0, -0x1.c6ffbc6f00f71p-3},
    {0x1.3c995a47babe7p+0, -0x1.b31d8575bce3bp-3},
    {0x1.3991c2c187f63p+0, -0x1.9f6c407089663p-3},
    {0x1.3698df3de0748p+0, -0x1.8beafeb38fe8fp-3},
    {0x1.33ae45b57bcb2p+0, -0x1.7898d85444c74p-3},
    {0x1.30d190130d190p+0, -0x1.6574ebe8c1339p-3},
    {0x1.2e025c04b8097p+0, -0x1.527e5e4a1b58dp-3},
    {0x1.2b404ad012b40p+0, -0x1.3fb45a59928cap-3},
    {0x1.288b01288b013p+0, -0x1.2d1610c86813dp-3},
    {0x1.25e22708092f1p+0, -0x1.1aa2b7e23f729p-3},
    {0x1.23456789abcdfp+0, -0x1.08598b59e3a07p-3},
    {0x1.20b470c67c0d9p+0, -0x1.ec739830a1126p-4},
    {0x1.1e2ef3b3fb874p+0, -0x1.c885801bc4b20p-4},
    {0x1.1bb4a4046ed29p+0, -0x1.a4e7640b1bc38p-4},
    {0x1.19453808ca29cp+0, -0x1.8197e2f40e3f0p-4},
    {0x1.16e0689427379p+0, -0x1.5e95a4d9791cdp-4},
    {0x1.1485f0e0acd3bp+0, -0x1.3bdf5a7d1ee5ep-4},
    {0x1.12358e75d3033p+0, -0x1.1973bd1465561p-4},
    {0x1.0fef010fef011p+0, -0x1.eea31c006b87cp-5},
    {0x1.0db20a88f4696p+0, -0x1.aaef2d0fb1108p-5},
    {0x1.0b7e6ec259dc8p+0, -0x1.67c94f2d4bb65p-5},
    {0x1.0953f39010954p+0, -0x1.252f32f8d1840p-5},
    {0x1.073260a47f7c6p+0, -0x1.c63d2ec14aad7p-6},
    {0x1.05197f7d73404p+0, -0x1.432a925980cbcp-6},
    {0x1.03091b51f5e1ap+0, -0x1.82448a388a283p-7},
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.f44659e4a4271p-1, 0x1.7b91b07d5b126p-6},
    {0x1.ecc07b301ecc0p-1, 0x1.39e87b9febd68p-5},
    {0x1.e573ac901e574p-1, 0x1.b42dd711971b9p-5},
    {0x1.de5d6e3f8868ap-1, 0x1.16536eea37ae3p-4},
    {0x1.d77b654b82c34p-1, 0x1.51b073f06183cp-4},
    {0x1.d0cb58f6ec074p-1, 0x1.8c345d6319b23p-4},
    {0x1.ca4b3055ee191p-1, 0x1.c5e548f5bc743p-4},
    {0x1.c3f8f01c3f8f0p-1, 0x1.fec9131dbeabcp-4},
    {0x1.bdd2b899406f7p-1, 0x1.1b72ad52f67a2p-3},
    {0x1.b7d6c3dda338bp-1, 0x1.371fc201e8f75p-3},
    {0x1.b2036406c80d9p-1, 0x1.526e5e3a1b438p-3},
    {0x1.ac5701ac5701bp-1, 0x1.6d60fe719d21bp-3},
    {0x1.a6d01a6d01a6dp-1, 0x1.87fa06520c911p-3},
    {0x1.a16d3f97a4b02p-1, 0x1.a23bc1fe2b561p-3},
    {0x1.9c2d14ee4a102p-1, 0x1.bc286742d8cd4p-3},
    {0x1.970e4f80cb872p-1, 0x1.d5c216b4fbb94p-3},
    {0x1.920fb49d0e229p-1, 0x1.ef0adcbdc5935p-3},
    {0x1.8d3018d3018d3p-1, 0x1.0402594b4d041p-2},
    {0x1.886e5f0abb04ap-1, 0x1.1058bf9ae4ad4p-2},
    {0x1.83c977ab2beddp-1, 0x1.1c898c16999fbp-2},
    {0x1.7f405fd017f40p-1, 0x1.2895a13de86a4p-2},
    {0x1.7ad2208e0ecc3p-1, 0x1.347dd9a987d56p-2},
    {0x1.767dce434a9b1p-1, 0x1.404308686a7e4p-2},
};
}  // namespace fast_math_detail

VANTREL_FAST_MATH_INLINE __m128d fast_exp(__m128d x) {
    using namespace fast_math_detail;
    const __m128d high = _mm_cmpgt_pd(x, _mm_set1_pd(kExpHigh));
    const __m128d low = _mm_cmplt_pd(x, _mm_set1_pd(kExpLow));
    const __m128d nan = _mm_cmpunord_pd(x, x);
    // Work on a clamped argument; the special lanes are set at the end.
    const __m128d xc = _mm_min_pd(_mm_max_pd(x, _mm_set1_pd(kExpLow)), _mm_set1_pd(kExpHigh));
    const __m128d magic = _mm_set1_pd(kRoundMagic);
    // k = 64 e + j, the nearest integer to x 64 / ln2: its low 32 bits in
    // those of the shifted value.
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(xc, _mm_set1_pd(kExpScale)), magic);
    const __m128d k = _mm_sub_pd(shifted, magic);
    const __m128d r =
        _mm_sub_pd(_mm_sub_pd(xc, _mm_mul_pd(k, _mm_set1_pd(kExpStepHi))), _mm_mul_pd(k, _mm_set1_pd(kExpStepLo)));
    const __m128i ki = _mm_castpd_si128(shifted);
    const __m128i j = _mm_and_si128(ki, _mm_set1_epi32(63));
    const __m128d t = _mm_loadh_pd(_mm_load_sd(&kExpTable[_mm_extract_epi16(j, 0)]), &kExpTable[_mm_extract_epi16(j, 4)]);
    // exp(r) = 1 + r + r^2 (1/2 + r/6) + r^4 / 24.
    const __m128d r2 = _mm_mul_pd(r, r);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d p = _mm_add_pd(
        _mm_add_pd(one, r),
        _mm_mul_pd(r2, _mm_add_pd(_mm_add_pd(_mm_set1_pd(0.5), _mm_mul_pd(r, _mm_set1_pd(1.0 / 6.0))),
                                  _mm_mul_pd(r2, _mm_set1_pd(1.0 / 24.0)))));
    // 2^e into the exponent of p 2^(j/64) (in [0.99, 2)): e from -1022 to
    // 1024 keeps it finite, and below the normal range the low lanes are 0.
    const __m128i e = _mm_srai_epi32(ki, 6);
    const __m128i e_high = _mm_slli_epi32(_mm_shuffle_epi32(e, _MM_SHUFFLE(2, 2, 0, 0)), 20);
    const __m128i high_halves = _mm_set_epi32(-1, 0, -1, 0);
    __m128d y = _mm_castsi128_pd(
        _mm_add_epi32(_mm_castpd_si128(_mm_mul_pd(p, t)), _mm_and_si128(e_high, high_halves)));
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
    // On the upper halves of the bits: tmp = bits - bits(0.6875), k = tmp >> 52
    // (arithmetic), the interval from the next 6 bits, z = x / 2^k.
    const __m128i bits = _mm_castpd_si128(xs);
    const __m128i tmp = _mm_sub_epi32(bits, _mm_set_epi32(kLogOffsetHigh, 0, kLogOffsetHigh, 0));
    const __m128i k_high = _mm_srai_epi32(tmp, 20);
    const __m128i index = _mm_and_si128(_mm_srli_epi32(tmp, 14), _mm_set1_epi32(63));
    const __m128i high_halves = _mm_set_epi32(-1, 0, -1, 0);
    const __m128d z = _mm_castsi128_pd(_mm_sub_epi32(bits, _mm_and_si128(_mm_slli_epi32(k_high, 20), high_halves)));
    __m128d k = _mm_cvtepi32_pd(_mm_shuffle_epi32(k_high, _MM_SHUFFLE(3, 1, 3, 1)));
    k = _mm_sub_pd(k, _mm_and_pd(tiny, _mm_set1_pd(54.0)));
    const __m128d a = _mm_load_pd(&kLogTable[_mm_extract_epi16(index, 2)].inv_c);
    const __m128d b = _mm_load_pd(&kLogTable[_mm_extract_epi16(index, 6)].inv_c);
    const __m128d inv_c = _mm_unpacklo_pd(a, b);
    const __m128d log_c = _mm_unpackhi_pd(a, b);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d r = _mm_sub_pd(_mm_mul_pd(z, inv_c), one);
    // log1p(r) = r - r^2/2 + r^3/3 - r^4/4 + r^5/5 - r^6/6
    //          = r + r^2 (-1/2 + r/3) + r^4 (-1/4 + r/5 - r^2/6).
    const __m128d r2 = _mm_mul_pd(r, r);
    const __m128d q1 = _mm_add_pd(_mm_set1_pd(-0.5), _mm_mul_pd(r, _mm_set1_pd(1.0 / 3.0)));
    const __m128d q2 = _mm_add_pd(_mm_add_pd(_mm_set1_pd(-0.25), _mm_mul_pd(r, _mm_set1_pd(0.2))),
                                  _mm_mul_pd(r2, _mm_set1_pd(-1.0 / 6.0)));
    const __m128d p = _mm_add_pd(_mm_mul_pd(r2, q1), _mm_mul_pd(_mm_mul_pd(r2, r2), q2));
    // k ln2 in two parts, so that the sum keeps its precision near k ln2.
    const __m128d hi = _mm_add_pd(_mm_mul_pd(k, _mm_set1_pd(kLn2Hi)), log_c);
    __m128d y = _mm_add_pd(hi, _mm_add_pd(r, _mm_add_pd(p, _mm_mul_pd(k, _mm_set1_pd(kLn2Lo)))));
    y = _mm_or_pd(_mm_andnot_pd(is_inf, y), _mm_and_pd(is_inf, x));
    y = _mm_or_pd(_mm_andnot_pd(is_zero, y),
                  _mm_and_pd(is_zero, _mm_set1_pd(-std::numeric_limits<double>::infinity())));
    return _mm_or_pd(_mm_andnot_pd(negative_or_nan, y),
                     _mm_and_pd(negative_or_nan, _mm_set1_pd(std::numeric_limits<double>::quiet_NaN())));
}

VANTREL_FAST_MATH_INLINE double fast_exp(double x) { return _mm_cvtsd_f64(fast_exp(_mm_set_sd(x))); }
VANTREL_FAST_MATH_INLINE double fast_log(double x) { return _mm_cvtsd_f64(fast_log(_mm_set_sd(x))); }

}  // namespace vantrel::dsp
