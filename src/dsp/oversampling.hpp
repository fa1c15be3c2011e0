#pragma once
// Polyphase IIR halfband filters for raising and lowering the sample rate in
// 2x stages. Each stage is a pair of first-order allpass chains whose outputs
// are interleaved (upsampling) or averaged (downsampling).
//
// The per-sample work (AllpassPath::process, upsample, downsample and their
// pair forms) works on the caller's fixed-size lists and never allocates.

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrel::dsp {

inline constexpr std::size_t kMaxAllpassSections = 5;
inline constexpr unsigned kMaxHalfbandStages = 6;  // up to 64x
// Longest list a run of frames fills: count * 2^n at most this.
inline constexpr std::size_t kMaxRunEntries = 64;

// One quality's coefficients: the first `count` entries of each path are used.
struct HalfbandCoeffs {
    std::uint64_t count = 0;
    std::array<double, kMaxAllpassSections> path_a{};
    std::array<double, kMaxAllpassSections> path_b{};
};

// 6-pole design ("Economy").
inline constexpr HalfbandCoeffs kHalfbandCoeffsEconomy{
    3,
    {0.06674646773288734, 0.4422096572523336, 0.7952690238622315, 0.0, 0.0},
    {0.23584401822541762, 0.6346481886362041, 0.9326692627099901, 0.0, 0.0},
};

// 8-pole design ("Standard").
inline constexpr HalfbandCoeffs kHalfbandCoeffsStandard{
    4,
    {0.0397468526291536, 0.2955495010945971, 0.6029062662702714, 0.8454124575611274, 0.0},
    {0.14749577785172366, 0.4542493816103822, 0.7328858658889761, 0.9483348070761879, 0.0},
};

// 10-pole design ("Ultra").
inline constexpr HalfbandCoeffs kHalfbandCoeffsUltra{
    5,
    {0.026280277370383145, 0.2078542573782802, 0.4616700406069121, 0.6917230295682439, 0.875328621231853},
    {0.09999456220011818, 0.33334081139102545, 0.5827346230951096, 0.7882893387925095, 0.9580617608216608},
};

// Quality 0 Economy, 1 Standard, any other value Ultra.
constexpr const HalfbandCoeffs& halfband_coeffs(std::uint8_t quality) {
    if (quality == 0) {
        return kHalfbandCoeffsEconomy;
    }
    return quality == 1 ? kHalfbandCoeffsStandard : kHalfbandCoeffsUltra;
}

// Group delay, in samples of the base rate, of `n` upsampling stages followed
// by `n` downsampling stages with coefficient set `c`, at `frequency` (Hz) over
// the base rate `rate` (Hz). This is the delay the oversampled path adds to a
// signal at that frequency; 0 for n = 0 or a rate that is not positive and finite.
double halfband_round_trip_delay(const HalfbandCoeffs& c, unsigned n, double frequency, double rate);

// A chain of first-order allpass sections; the first `count` are in use.
struct AllpassPath {
    std::array<double, kMaxAllpassSections> coefficients{};
    std::array<double, kMaxAllpassSections> memories{};
    std::uint64_t count = 0;

    // Section with coefficient a and memory s: v = x - a*s, y = s + a*v, s = v.
    double process(double x) {
        const std::uint64_t n = count < kMaxAllpassSections ? count : kMaxAllpassSections;
        for (std::size_t i = 0; i < n; ++i) {
            const double a = coefficients[i];
            const double s = memories[i];
            const double v = x - a * s;
            x = s + a * v;
            memories[i] = v;
        }
        return x;
    }

    // Replaces the first count coefficients and the count; memories and the
    // slots beyond the count stay as they are.
    void load(const std::array<double, kMaxAllpassSections>& values, std::uint64_t n);
    void clear() { memories.fill(0.0); }
};

struct HalfbandStage {
    AllpassPath path_a;
    AllpassPath path_b;
};

struct HalfbandDelayedStage {
    AllpassPath path_a;
    AllpassPath path_b;
    double delayed = 0.0;  // second sample of the previous pair, fed to path B
};

// Upsampler: stage k runs between 2^k and 2^(k+1) times the input rate.
struct HalfbandCascade {
    std::array<HalfbandStage, kMaxHalfbandStages> stages;

    // Standard coefficients, memories zero.
    HalfbandCascade();

    // Coefficients and counts of every stage; memories stay.
    void set_quality(std::uint8_t quality);
    // Memories to zero; coefficients stay.
    void clear();

    // Whether the memories the first `n` stages use are all zero: a zero
    // input then gives zeros and leaves them so.
    bool at_rest(unsigned n) const {
        n = n < kMaxHalfbandStages ? n : kMaxHalfbandStages;
        for (unsigned k = 0; k < n; ++k) {
            for (const AllpassPath* p : {&stages[k].path_a, &stages[k].path_b}) {
                const std::uint64_t used = p->count < kMaxAllpassSections ? p->count : kMaxAllpassSections;
                for (std::size_t i = 0; i < used; ++i) {
                    if (p->memories[i] != 0.0) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    // One input sample through `n` stages (at most 6) into 2^n output samples
    // in time order. n = 0 copies x to out[0].
    void upsample(unsigned n, double x, double* out) {
        n = n < kMaxHalfbandStages ? n : kMaxHalfbandStages;
        out[0] = x;
        std::size_t len = 1;
        for (unsigned k = 0; k < n; ++k) {
            HalfbandStage& st = stages[k];
            // Expanded in place: the list moves to the upper half and sample i
            // is read from there before slots 2i and 2i + 1 are written.
            double* src = out + len;
            for (std::size_t i = 0; i < len; ++i) {
                src[i] = out[i];
            }
            for (std::size_t i = 0; i < len; ++i) {
                const double xi = src[i];
                out[2 * i] = st.path_a.process(xi);
                out[2 * i + 1] = st.path_b.process(xi);
            }
            len *= 2;
        }
    }
};

// Downsampler: the highest-rate stage runs first.
struct HalfbandCascadeDelayed {
    std::array<HalfbandDelayedStage, kMaxHalfbandStages> stages;

    // Standard coefficients, memories and delayed samples zero.
    HalfbandCascadeDelayed();

    // Coefficients and counts of every stage; memories and delayed samples stay.
    void set_quality(std::uint8_t quality);
    // Memories and delayed samples to zero; coefficients stay.
    void clear();

    // 2^n samples in time order through `n` stages (at most 6) into one. Each
    // pair (x0, x1) gives 0.5 * (A(x0) + B(d)), then d = x1. `in` is used as
    // scratch. n = 0 returns in[0].
    double downsample(unsigned n, double* in) {
        n = n < kMaxHalfbandStages ? n : kMaxHalfbandStages;
        std::size_t len = std::size_t{1} << n;
        for (unsigned k = n; k-- > 0;) {
            HalfbandDelayedStage& st = stages[k];
            len /= 2;
            for (std::size_t i = 0; i < len; ++i) {
                const double x0 = in[2 * i];
                const double x1 = in[2 * i + 1];
                in[i] = 0.5 * (st.path_a.process(x0) + st.path_b.process(st.delayed));
                st.delayed = x1;
            }
        }
        return in[0];
    }
};

// Two cascades of the same coefficient set run together, one in each lane of
// an SSE2 register: sample by sample the same operations as each one's own
// upsample or downsample, so the same results. Lists are interleaved: entry i
// holds sample i of the first cascade, then of the second.
namespace halfband_pair_detail {

template <std::size_t N>
struct PathPair {
    __m128d a[N > 0 ? N : 1];
    __m128d s[N > 0 ? N : 1];

    PathPair(const AllpassPath& first, const AllpassPath& second) {
        for (std::size_t i = 0; i < N; ++i) {
            a[i] = _mm_set1_pd(first.coefficients[i]);
            s[i] = _mm_set_pd(second.memories[i], first.memories[i]);
        }
    }
    void store(AllpassPath& first, AllpassPath& second) const {
        for (std::size_t i = 0; i < N; ++i) {
            _mm_storel_pd(&first.memories[i], s[i]);
            _mm_storeh_pd(&second.memories[i], s[i]);
        }
    }
    __m128d process(__m128d x) {
        for (std::size_t i = 0; i < N; ++i) {
            const __m128d v = _mm_sub_pd(x, _mm_mul_pd(a[i], s[i]));
            x = _mm_add_pd(s[i], _mm_mul_pd(a[i], v));
            s[i] = v;
        }
        return x;
    }
};

// A run of `count` frames, stage by stage over the whole run: each stage's
// list is the frames' lists one after the other, the order in which frame by
// frame calls feed it. The stages alternate between `out` and a scratch list,
// so that none works in place and the last one writes `out`. n is 1 to 6.
template <std::size_t N>
void upsample_run(HalfbandCascade& first, HalfbandCascade& second, unsigned n, const double (*x)[2],
                  std::size_t count, double (*out)[2]) {
    alignas(16) double scratch[kMaxRunEntries / 2][2];
    const double(*src)[2] = x;
    std::size_t len = count;
    for (unsigned k = 0; k < n; ++k) {
        HalfbandStage& s1 = first.stages[k];
        HalfbandStage& s2 = second.stages[k];
        double(*dst)[2] = (n - 1 - k) % 2 == 0 ? out : scratch;
        PathPair<N> pa(s1.path_a, s2.path_a);
        PathPair<N> pb(s1.path_b, s2.path_b);
        for (std::size_t i = 0; i < len; ++i) {
            const __m128d xi = _mm_load_pd(src[i]);
            _mm_store_pd(dst[2 * i], pa.process(xi));
            _mm_store_pd(dst[2 * i + 1], pb.process(xi));
        }
        pa.store(s1.path_a, s2.path_a);
        pb.store(s1.path_b, s2.path_b);
        src = dst;
        len *= 2;
    }
}

// In place: pair i is written after pairs 2i and 2i + 1 are read.
template <std::size_t N>
void downsample_run(HalfbandCascadeDelayed& first, HalfbandCascadeDelayed& second, unsigned n, double (*in)[2],
                    std::size_t count) {
    std::size_t len = count << n;
    for (unsigned k = n; k-- > 0;) {
        HalfbandDelayedStage& s1 = first.stages[k];
        HalfbandDelayedStage& s2 = second.stages[k];
        PathPair<N> pa(s1.path_a, s2.path_a);
        PathPair<N> pb(s1.path_b, s2.path_b);
        __m128d d = _mm_set_pd(s2.delayed, s1.delayed);
        const __m128d half = _mm_set1_pd(0.5);
        len /= 2;
        for (std::size_t i = 0; i < len; ++i) {
            const __m128d x0 = _mm_load_pd(in[2 * i]);
            const __m128d x1 = _mm_load_pd(in[2 * i + 1]);
            const __m128d y_a = pa.process(x0);
            const __m128d y_b = pb.process(d);
            _mm_store_pd(in[i], _mm_mul_pd(half, _mm_add_pd(y_a, y_b)));
            d = x1;
        }
        pa.store(s1.path_a, s2.path_a);
        pb.store(s1.path_b, s2.path_b);
        _mm_storel_pd(&s1.delayed, d);
        _mm_storeh_pd(&s2.delayed, d);
    }
}

}  // namespace halfband_pair_detail

// Runs of frames: `count` frames at once, the same operations in the same
// order as `count` calls of the one-frame forms below, so the same bits.
// `first` and `second` hold the same coefficients and counts (set_quality of
// one quality). Upsamples x[c] (first's and second's sample of frame c)
// through `n` stages (at most 6) into the count * 2^n interleaved entries of
// `out` (16-byte aligned, not overlapping x), frame after frame; count * 2^n
// is at most kMaxRunEntries.
inline void upsample_pair_run_sse2(HalfbandCascade& first, HalfbandCascade& second, unsigned n,
                                   const double (*x)[2], std::size_t count, double (*out)[2]) {
    using namespace halfband_pair_detail;
    n = n < kMaxHalfbandStages ? n : kMaxHalfbandStages;
    if (n == 0) {
        for (std::size_t c = 0; c < count; ++c) {
            _mm_store_pd(out[c], _mm_load_pd(x[c]));
        }
        return;
    }
    switch (first.stages[0].path_a.count) {
        case 0: upsample_run<0>(first, second, n, x, count, out); break;
        case 1: upsample_run<1>(first, second, n, x, count, out); break;
        case 2: upsample_run<2>(first, second, n, x, count, out); break;
        case 3: upsample_run<3>(first, second, n, x, count, out); break;
        case 4: upsample_run<4>(first, second, n, x, count, out); break;
        default: upsample_run<5>(first, second, n, x, count, out); break;
    }
}

// Downsamples the count * 2^n interleaved entries of `in` (16-byte aligned,
// used as scratch) through `n` stages into its first `count` entries: frame
// c's results in in[c].
inline void downsample_pair_run_sse2(HalfbandCascadeDelayed& first, HalfbandCascadeDelayed& second, unsigned n,
                                     double (*in)[2], std::size_t count) {
    using namespace halfband_pair_detail;
    n = n < kMaxHalfbandStages ? n : kMaxHalfbandStages;
    switch (first.stages[0].path_a.count) {
        case 0: downsample_run<0>(first, second, n, in, count); break;
        case 1: downsample_run<1>(first, second, n, in, count); break;
        case 2: downsample_run<2>(first, second, n, in, count); break;
        case 3: downsample_run<3>(first, second, n, in, count); break;
        case 4: downsample_run<4>(first, second, n, in, count); break;
        default: downsample_run<5>(first, second, n, in, count); break;
    }
}

// `first` and `second` hold the same coefficients and counts (set_quality of
// one quality). Upsamples xa and xb through `n` stages (at most 6) into the
// 2^n interleaved entries of `out` (16-byte aligned).
inline void upsample_pair_sse2(HalfbandCascade& first, HalfbandCascade& second, unsigned n, double xa,
                               double xb, double (*out)[2]) {
    alignas(16) const double x[1][2] = {{xa, xb}};
    upsample_pair_run_sse2(first, second, n, x, 1, out);
}

// Downsamples the 2^n interleaved entries of `in` (16-byte aligned, used as
// scratch) through `n` stages into ya and yb. With both paths of count 0 a
// pair gives 0.5 (x0 + d), as downsample does.
inline void downsample_pair_sse2(HalfbandCascadeDelayed& first, HalfbandCascadeDelayed& second, unsigned n,
                                 double (*in)[2], double& ya, double& yb) {
    downsample_pair_run_sse2(first, second, n, in, 1);
    ya = in[0][0];
    yb = in[0][1];
}

// The same functions with path A and path B of both cascades in the four
// lanes of one AVX register: the same operations lane by lane, so the same
// bits as the SSE2 forms. Only on a CPU with AVX2 (halfband_pair_avx2).
void upsample_pair_run_avx2(HalfbandCascade& first, HalfbandCascade& second, unsigned n, const double (*x)[2],
                            std::size_t count, double (*out)[2]);
void downsample_pair_run_avx2(HalfbandCascadeDelayed& first, HalfbandCascadeDelayed& second, unsigned n,
                              double (*in)[2], std::size_t count);
void upsample_pair_avx2(HalfbandCascade& first, HalfbandCascade& second, unsigned n, double xa, double xb,
                        double (*out)[2]);
void downsample_pair_avx2(HalfbandCascadeDelayed& first, HalfbandCascadeDelayed& second, unsigned n,
                          double (*in)[2], double& ya, double& yb);

// Whether this CPU and its OS run AVX2 code; set once while the program or
// module is loaded, false until then.
extern const bool halfband_pair_avx2;

// The AVX2 forms where the CPU has them, else the SSE2 forms.
inline void upsample_pair_run(HalfbandCascade& first, HalfbandCascade& second, unsigned n, const double (*x)[2],
                              std::size_t count, double (*out)[2]) {
    if (halfband_pair_avx2) {
        upsample_pair_run_avx2(first, second, n, x, count, out);
    } else {
        upsample_pair_run_sse2(first, second, n, x, count, out);
    }
}

inline void downsample_pair_run(HalfbandCascadeDelayed& first, HalfbandCascadeDelayed& second, unsigned n,
                                double (*in)[2], std::size_t count) {
    if (halfband_pair_avx2) {
        downsample_pair_run_avx2(first, second, n, in, count);
    } else {
        downsample_pair_run_sse2(first, second, n, in, count);
    }
}

inline void upsample_pair(HalfbandCascade& first, HalfbandCascade& second, unsigned n, double xa, double xb,
                          double (*out)[2]) {
    if (halfband_pair_avx2) {
        upsample_pair_avx2(first, second, n, xa, xb, out);
    } else {
        upsample_pair_sse2(first, second, n, xa, xb, out);
    }
}

inline void downsample_pair(HalfbandCascadeDelayed& first, HalfbandCascadeDelayed& second, unsigned n,
                            double (*in)[2], double& ya, double& yb) {
    if (halfband_pair_avx2) {
        downsample_pair_avx2(first, second, n, in, ya, yb);
    } else {
        downsample_pair_sse2(first, second, n, in, ya, yb);
    }
}

}  // namespace vantrel::dsp
