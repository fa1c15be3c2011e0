#pragma once
// Both channels of the chain side by side in the two lanes of an SSE2
// register: lane 0 is L, lane 1 is R. SSE2 is the baseline of every x86-64
// machine, so the results are the same on each of them. Arithmetic is the
// compiler's on vector types (+ - * / and unary -, lane by lane).

#include <emmintrin.h>
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include <array>

// The chain's stages are small functions that belong inlined into the loop
// that runs them; the compiler's own estimate leaves the larger ones out.
#if defined(__GNUC__)
#define BRINDAMOR_INLINE inline __attribute__((always_inline))
#define BRINDAMOR_LAMBDA_INLINE __attribute__((always_inline))
#else
#define BRINDAMOR_INLINE inline
#define BRINDAMOR_LAMBDA_INLINE
#endif

namespace brindamor::lanes {

using V = __m128d;

BRINDAMOR_INLINE V pair(double l, double r) { return _mm_set_pd(r, l); }
BRINDAMOR_INLINE V splat(double x) { return _mm_set1_pd(x); }
BRINDAMOR_INLINE V load(const double* p) { return _mm_loadu_pd(p); }
BRINDAMOR_INLINE V load(const std::array<double, 2>& a) { return _mm_loadu_pd(a.data()); }
BRINDAMOR_INLINE void store(double* p, V v) { _mm_storeu_pd(p, v); }
BRINDAMOR_INLINE void store(std::array<double, 2>& a, V v) { _mm_storeu_pd(a.data(), v); }
BRINDAMOR_INLINE double lane0(V v) { return _mm_cvtsd_f64(v); }
BRINDAMOR_INLINE double lane1(V v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

// An all-ones lane where the flag is set.
BRINDAMOR_INLINE V mask(bool l, bool r) { return _mm_castsi128_pd(_mm_set_epi64x(r ? -1 : 0, l ? -1 : 0)); }
// Bit 0 for lane 0, bit 1 for lane 1.
BRINDAMOR_INLINE int bits(V m) { return _mm_movemask_pd(m); }
BRINDAMOR_INLINE bool any(V m) { return bits(m) != 0; }
BRINDAMOR_INLINE bool all(V m) { return bits(m) == 3; }

// m ? a : b, lane by lane.
BRINDAMOR_INLINE V select(V m, V a, V b) {
#if defined(__SSE4_1__)
    return _mm_blendv_pd(b, a, m);
#else
    return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
#endif
}

BRINDAMOR_INLINE V lt(V a, V b) { return _mm_cmplt_pd(a, b); }
BRINDAMOR_INLINE V le(V a, V b) { return _mm_cmple_pd(a, b); }
BRINDAMOR_INLINE V gt(V a, V b) { return _mm_cmpgt_pd(a, b); }

// a > b ? a : b and a < b ? a : b: with a NaN in a, b. These are the
// engine's fmax / fmin for a b that is never NaN.
BRINDAMOR_INLINE V max(V a, V b) { return _mm_max_pd(a, b); }
BRINDAMOR_INLINE V min(V a, V b) { return _mm_min_pd(a, b); }
// x < lo ? lo : (x > hi ? hi : x); NaN stays NaN.
BRINDAMOR_INLINE V clamp(V x, V lo, V hi) { return select(lt(x, lo), lo, select(gt(x, hi), hi, x)); }

BRINDAMOR_INLINE V abs(V x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
// |magnitude| with the sign of `sign`.
BRINDAMOR_INLINE V copysign(V magnitude, V sign) {
    const V s = _mm_set1_pd(-0.0);
    return _mm_or_pd(_mm_andnot_pd(s, magnitude), _mm_and_pd(s, sign));
}
// (b, a) from (a, b).
BRINDAMOR_INLINE V swap(V x) { return _mm_shuffle_pd(x, x, 1); }

}  // namespace brindamor::lanes
