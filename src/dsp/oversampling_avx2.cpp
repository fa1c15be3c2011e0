// The AVX2 forms of upsample_pair and downsample_pair.
//
// This file is compiled for the baseline CPU: only the functions marked
// VANTREL_AVX2 use AVX, and they call nothing but intrinsics and the helpers
// below, all of internal linkage. So no out-of-line copy of a shared inline
// function or template can come out of here as AVX code. The arithmetic is
// the SSE2 form's, lane by lane and in its order, with no fused multiply-add
// (the target does not include FMA and the build compiles with
// -ffp-contract=off).

#include <immintrin.h>

#include <cstddef>

#include "src/dsp/oversampling.hpp"

#define VANTREL_AVX2 __attribute__((target("avx2")))
#define VANTREL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace vantrel::dsp {
namespace {

bool cpu_runs_avx2() {
    __builtin_cpu_init();
    // Also false when the OS does not save the upper halves of the registers.
    return __builtin_cpu_supports("avx2") != 0;
}

// One path of both cascades in lanes 0 and 1 (`lo`), another path of both in
// lanes 2 and 3 (`hi`). Every lane takes the first cascade's coefficients, as
// the SSE2 form does.
template <std::size_t N>
struct Lanes {
    __m256d a[N > 0 ? N : 1];
    __m256d s[N > 0 ? N : 1];
};

template <std::size_t N>
VANTREL_AVX2_INLINE void load(Lanes<N>& p, const AllpassPath& lo1, const AllpassPath& lo2, const AllpassPath& hi1,
                              const AllpassPath& hi2) {
    for (std::size_t i = 0; i < N; ++i) {
        const double a_lo = lo1.coefficients[i];
        const double a_hi = hi1.coefficients[i];
        p.a[i] = _mm256_set_pd(a_hi, a_hi, a_lo, a_lo);
        p.s[i] = _mm256_set_pd(hi2.memories[i], hi1.memories[i], lo2.memories[i], lo1.memories[i]);
    }
}

template <std::size_t N>
VANTREL_AVX2_INLINE void store(const Lanes<N>& p, AllpassPath& lo1, AllpassPath& lo2, AllpassPath& hi1,
                               AllpassPath& hi2) {
    for (std::size_t i = 0; i < N; ++i) {
        const __m128d lo = _mm256_castpd256_pd128(p.s[i]);
        const __m128d hi = _mm256_extractf128_pd(p.s[i], 1);
        _mm_storel_pd(&lo1.memories[i], lo);
        _mm_storeh_pd(&lo2.memories[i], lo);
        _mm_storel_pd(&hi1.memories[i], hi);
        _mm_storeh_pd(&hi2.memories[i], hi);
    }
}

// Section with coefficient a and memory s: v = x - a*s, y = s + a*v, s = v.
template <std::size_t N>
VANTREL_AVX2_INLINE __m256d process(Lanes<N>& p, __m256d x) {
    for (std::size_t i = 0; i < N; ++i) {
        const __m256d v = _mm256_sub_pd(x, _mm256_mul_pd(p.a[i], p.s[i]));
        x = _mm256_add_pd(p.s[i], _mm256_mul_pd(p.a[i], v));
        p.s[i] = v;
    }
    return x;
}

// Path A in lanes 0 and 1, path B in 2 and 3: both take the same sample, and
// one 32-byte store writes output pair 2i (A) and 2i + 1 (B). A run of
// `count` frames goes stage by stage over the whole run, as the SSE2 form
// does. The stages alternate between `out` and a scratch list so that none
// works in place and the last one writes `out`. n is 1 to 6.
template <std::size_t N>
VANTREL_AVX2 void upsample_stages(HalfbandCascade& first, HalfbandCascade& second, unsigned n,
                                  const double (*x)[2], std::size_t count, double (*out)[2]) {
    alignas(16) double scratch[kMaxRunEntries / 2][2];
    const double(*src)[2] = x;
    std::size_t len = count;
    for (unsigned k = 0; k < n; ++k) {
        HalfbandStage& s1 = first.stages[k];
        HalfbandStage& s2 = second.stages[k];
        double(*dst)[2] = (n - 1 - k) % 2 == 0 ? out : scratch;
        Lanes<N> p;
        load(p, s1.path_a, s2.path_a, s1.path_b, s2.path_b);
        for (std::size_t i = 0; i < len; ++i) {
            const __m256d xi = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(src[i]));
            _mm256_storeu_pd(dst[2 * i], process(p, xi));
        }
        store(p, s1.path_a, s2.path_a, s1.path_b, s2.path_b);
        src = dst;
        len *= 2;
    }
}

// Path B in lanes 0 and 1, path A in 2 and 3: step i takes pair 2i - 1 (the
// delayed sample d; the stored one at i = 0) into B and pair 2i into A, and
// writes pair i, which no later step reads. n is 1 to 6.
template <std::size_t N>
VANTREL_AVX2 void downsample_stages(HalfbandCascadeDelayed& first, HalfbandCascadeDelayed& second, unsigned n,
                                    double (*in)[2], std::size_t count) {
    const __m128d half = _mm_set1_pd(0.5);
    std::size_t len = count << n;
    for (unsigned k = n; k-- > 0;) {
        HalfbandDelayedStage& s1 = first.stages[k];
        HalfbandDelayedStage& s2 = second.stages[k];
        Lanes<N> p;
        load(p, s1.path_b, s2.path_b, s1.path_a, s2.path_a);
        len /= 2;
        // Two 16-byte loads rather than one across two pairs: the pairs were
        // stored one by one just before.
        __m128d d = _mm_set_pd(s2.delayed, s1.delayed);
        for (std::size_t i = 0; i < len; ++i) {
            const __m256d y = process(p, _mm256_set_m128d(_mm_load_pd(in[2 * i]), d));
            const __m128d y_b = _mm256_castpd256_pd128(y);
            const __m128d y_a = _mm256_extractf128_pd(y, 1);
            d = _mm_load_pd(in[2 * i + 1]);
            _mm_store_pd(in[i], _mm_mul_pd(half, _mm_add_pd(y_a, y_b)));
        }
        store(p, s1.path_b, s2.path_b, s1.path_a, s2.path_a);
        _mm_storel_pd(&s1.delayed, d);
        _mm_storeh_pd(&s2.delayed, d);
    }
}

}  // namespace

const bool halfband_pair_avx2 = cpu_runs_avx2();

VANTREL_AVX2 void upsample_pair_run_avx2(HalfbandCascade& first, HalfbandCascade& second, unsigned n,
                                         const double (*x)[2], std::size_t count, double (*out)[2]) {
    n = n < kMaxHalfbandStages ? n : kMaxHalfbandStages;
    if (n == 0) {
        for (std::size_t c = 0; c < count; ++c) {
            _mm_store_pd(out[c], _mm_load_pd(x[c]));
        }
        return;
    }
    switch (first.stages[0].path_a.count) {
        case 0: upsample_stages<0>(first, second, n, x, count, out); break;
        case 1: upsample_stages<1>(first, second, n, x, count, out); break;
        case 2: upsample_stages<2>(first, second, n, x, count, out); break;
        case 3: upsample_stages<3>(first, second, n, x, count, out); break;
        case 4: upsample_stages<4>(first, second, n, x, count, out); break;
        default: upsample_stages<5>(first, second, n, x, count, out); break;
    }
}

VANTREL_AVX2 void downsample_pair_run_avx2(HalfbandCascadeDelayed& first, HalfbandCascadeDelayed& second, unsigned n,
                                           double (*in)[2], std::size_t count) {
    n = n < kMaxHalfbandStages ? n : kMaxHalfbandStages;
    if (n == 0) {
        return;
    }
    switch (first.stages[0].path_a.count) {
        case 0: downsample_stages<0>(first, second, n, in, count); break;
        case 1: downsample_stages<1>(first, second, n, in, count); break;
        case 2: downsample_stages<2>(first, second, n, in, count); break;
        case 3: downsample_stages<3>(first, second, n, in, count); break;
        case 4: downsample_stages<4>(first, second, n, in, count); break;
        default: downsample_stages<5>(first, second, n, in, count); break;
    }
}

VANTREL_AVX2 void upsample_pair_avx2(HalfbandCascade& first, HalfbandCascade& second, unsigned n, double xa,
                                     double xb, double (*out)[2]) {
    alignas(16) const double x[1][2] = {{xa, xb}};
    upsample_pair_run_avx2(first, second, n, x, 1, out);
}

VANTREL_AVX2 void downsample_pair_avx2(HalfbandCascadeDelayed& first, HalfbandCascadeDelayed& second, unsigned n,
                                       double (*in)[2], double& ya, double& yb) {
    downsample_pair_run_avx2(first, second, n, in, 1);
    ya = in[0][0];
    yb = in[0][1];
}

}  // namespace vantrel::dsp
