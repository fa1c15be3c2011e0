#pragma once
// The stages of the channel chain that Engine::process runs once per
// oversampled sub-sample, both channels at once in SSE2 lanes (L in lane 0,
// R in lane 1), each with its own coefficients in its lane. Engine internals:
// included by engine.cpp only.
//
// Template switches take out what a block does not need: `Dc` (DC coupling
// on: no DC blockers), `Warm` (a channel has a warm stage), `La` (lookahead
// delays the band and the rest).

#include <cmath>
#include <limits>

#include "plugins/brindamor/engine/coefficients.hpp"
#include "plugins/brindamor/engine/engine.hpp"
#include "plugins/brindamor/engine/lanes.hpp"
#include "orvel/params/numeric.hpp"
#include "plugins/brindamor/enums.hpp"
#include "src/dsp/fast_math.hpp"

namespace brindamor::chain {

using namespace lanes;

BRINDAMOR_INLINE V zero() { return _mm_setzero_pd(); }

// exp, log and tanh of both lanes: the fast forms (exp and log within 1e-9
// relative of the exact ones), and the C library's, one lane at a time, for
// blocks that must give the very bits of the straightforward chain.
// tanh(x, m) is tanh in the lanes of mask m and x in the others.
struct FastMath {
    // x / ratio, as x times the ratio's reciprocal (within an ulp).
    template <typename K>
    BRINDAMOR_INLINE static V over_ratio(V x, const K& k) { return x * k.inv_ratio; }
    // x / (2 w) for the knee width w: with a fixed (soft) width, times its
    // reciprocal.
    template <typename K>
    BRINDAMOR_INLINE static V over_knee(V x, V w, const K& k) {
        return any(k.knee_auto) ? x / (splat(2.0) * w) : x * k.inv_two_soft;
    }
    BRINDAMOR_INLINE static V exp(V x) { return vantrel::dsp::fast_exp(x); }
    BRINDAMOR_INLINE static V log(V x) { return vantrel::dsp::fast_log(x); }
    // (1 - e) / (1 + e) with e = exp(-2|x|), and the sign of x: within 3e-9
    // absolute of tanh (e is within 1e-9 relative, the slope at most 2).
    BRINDAMOR_INLINE static V tanh(V x, V m) {
        const V e = exp(splat(-2.0) * abs(x));
        return select(m, copysign((splat(1.0) - e) / (splat(1.0) + e), x), x);
    }
};
struct LibraryMath {
    // Below the threshold x is +0, and so is x / ratio: no division then.
    template <typename K>
    BRINDAMOR_INLINE static V over_ratio(V x, const K& k) {
        return any(_mm_cmpneq_pd(x, zero())) ? x / k.ratio : x;
    }
    template <typename K>
    BRINDAMOR_INLINE static V over_knee(V x, V w, const K&) { return x / (splat(2.0) * w); }
    BRINDAMOR_INLINE static V exp(V x) { return pair(std::exp(lane0(x)), std::exp(lane1(x))); }
    BRINDAMOR_INLINE static V log(V x) { return pair(std::log(lane0(x)), std::log(lane1(x))); }
    BRINDAMOR_INLINE static V tanh(V x, V m) {
        const int b = bits(m);
        alignas(16) double v[2];
        store(v, x);
        for (int i = 0; i < 2; ++i) {
            if ((b >> i) & 1) {
                v[i] = std::tanh(v[i]);
            }
        }
        return load(v);
    }
};

// 10 log10(x), through the natural logarithm.
template <typename M>
BRINDAMOR_INLINE V ten_log10(V x) {
    return M::log(x) * splat(4.3429448190325175);
}

// A frame's ChannelCoefficients of both channels, with the times derived
// from them, and their modes as lane masks.
struct Coefficients {
    V input_gain, feed_mix, side_mix, filter_coeff, rms_coeff, threshold, knee_fraction, ratio, inv_ratio, inv_two_soft, auto_knee_coeff,
        makeup, warm_amount, warm_keep, warm_gain, wet_gain, wet_weight, rest_weight, auto_attack, auto_release;
    V ln_release, ln_attack, release_time0, attack_time0, release_k0, attack_k0;
    V bandpass, lowpass, multiband, sidechain_split, gc_peak, gc_rms, knee_soft, knee_auto, downward, level_over,
        release_active, attack_active, diff_dry, diff_mix, warm_on, fixed_release, fixed_attack;
    // The sign bit where the channel is downward, upward, its level over
    // the threshold counts as o = t - level: x ^ sign negates those lanes.
    V downward_sign, upward_sign, under_sign;
    bool auto_times = false;  // a channel shortens its times by the crest factor
    // Neither channel's detector hears its side-chain (Feed Mix 1): the
    // side-chain term is then a zero, which leaves the detector feed as it is,
    // and leaving it out takes the feedback value out of the next
    // sub-sample's path.
    bool side_unheard = false;
};

BRINDAMOR_INLINE Coefficients make_coefficients(const Engine::ChannelFrame& fl, const Engine::ChannelFrame& fr) {
    const ChannelCoefficients& l = fl.coeff;
    const ChannelCoefficients& r = fr.coeff;
    Coefficients k;
#define BRINDAMOR_PAIR(field) pair(l.field, r.field)
    k.input_gain = BRINDAMOR_PAIR(input_gain);
    k.feed_mix = BRINDAMOR_PAIR(feed_mix);
    k.side_mix = pair(1.0 - l.feed_mix, 1.0 - r.feed_mix);
    k.filter_coeff = BRINDAMOR_PAIR(filter_coeff);
    k.rms_coeff = BRINDAMOR_PAIR(rms_coeff);
    k.threshold = BRINDAMOR_PAIR(threshold_db);
    k.knee_fraction = BRINDAMOR_PAIR(knee_fraction);
    k.ratio = BRINDAMOR_PAIR(ratio);
    k.inv_ratio = splat(1.0) / k.ratio;
    k.inv_two_soft = splat(1.0) / (splat(2.0) * (splat(-2.0) * k.threshold * k.knee_fraction));
    k.auto_knee_coeff = BRINDAMOR_PAIR(auto_knee_coeff);
    k.makeup = BRINDAMOR_PAIR(makeup_db);
    k.warm_amount = BRINDAMOR_PAIR(warm_amount);
    k.warm_keep = pair(1.0 - l.warm_amount, 1.0 - r.warm_amount);
    k.warm_gain = BRINDAMOR_PAIR(warm_gain);
    k.wet_gain = BRINDAMOR_PAIR(wet_gain);
    k.wet_weight = BRINDAMOR_PAIR(wet_weight);
    k.rest_weight = BRINDAMOR_PAIR(rest_weight);
    k.auto_attack = BRINDAMOR_PAIR(auto_attack);
    k.auto_release = BRINDAMOR_PAIR(auto_release);
    k.ln_release = pair(fl.ln_release, fr.ln_release);
    k.ln_attack = pair(fl.ln_attack, fr.ln_attack);
    k.release_time0 = pair(fl.release_time0, fr.release_time0);
    k.attack_time0 = pair(fl.attack_time0, fr.attack_time0);
    k.release_k0 = pair(fl.release_k0, fr.release_k0);
    k.attack_k0 = pair(fl.attack_k0, fr.attack_k0);
    k.bandpass = mask(l.filter_response == FilterResponse::Bandpass, r.filter_response == FilterResponse::Bandpass);
    k.lowpass = mask(l.filter_response == FilterResponse::Lowpass, r.filter_response == FilterResponse::Lowpass);
    k.multiband =
        mask(l.filter_function == FilterFunction::Multiband, r.filter_function == FilterFunction::Multiband);
    k.sidechain_split = mask(l.filter_function != FilterFunction::Multiband && l.filter_function != FilterFunction::DynEq,
                             r.filter_function != FilterFunction::Multiband && r.filter_function != FilterFunction::DynEq);
    k.gc_peak = mask(l.gc_input == GainComputerInput::Peak, r.gc_input == GainComputerInput::Peak);
    k.gc_rms = mask(l.gc_input == GainComputerInput::Rms, r.gc_input == GainComputerInput::Rms);
    k.knee_soft = mask(l.knee_mode == KneeMode::Soft, r.knee_mode == KneeMode::Soft);
    k.knee_auto = mask(l.knee_mode == KneeMode::Auto, r.knee_mode == KneeMode::Auto);
    k.downward = mask(l.downward, r.downward);
    k.level_over = mask(l.downward == l.compress, r.downward == r.compress);
    k.downward_sign = _mm_and_pd(k.downward, splat(-0.0));
    k.upward_sign = _mm_andnot_pd(k.downward, splat(-0.0));
    k.under_sign = _mm_andnot_pd(k.level_over, splat(-0.0));
    k.release_active = mask(l.release_mode != TimeMode::Bypass, r.release_mode != TimeMode::Bypass);
    k.attack_active = mask(l.attack_mode != TimeMode::Bypass, r.attack_mode != TimeMode::Bypass);
    k.diff_dry = mask(l.diff_mix_mode == DiffMixMode::Dry, r.diff_mix_mode == DiffMixMode::Dry);
    k.diff_mix = mask(l.diff_mix_mode == DiffMixMode::Mix, r.diff_mix_mode == DiffMixMode::Mix);
    k.warm_on = mask(l.warm_amount > 0.0, r.warm_amount > 0.0);
    k.fixed_release = mask(l.auto_release == 0.0, r.auto_release == 0.0);
    k.fixed_attack = mask(l.auto_attack == 0.0, r.auto_attack == 0.0);
    k.side_unheard = 1.0 - l.feed_mix == 0.0 && 1.0 - r.feed_mix == 0.0;
    k.auto_times = l.auto_release != 0.0 || l.auto_attack != 0.0 || r.auto_release != 0.0 || r.auto_attack != 0.0;
#undef BRINDAMOR_PAIR
    return k;
}

// ChannelState of both channels.
struct State {
    V input_dc, sidechain_dc, sidechain_lp1, sidechain_lp2, peak_power, mean_square, auto_knee_db, attack_db,
        release_db, band_dc, last_feedback, feedback_dc, rest_dc, mix_dc, wet_dc;
};

#define BRINDAMOR_STATE_FIELDS(X)                                                                               \
    X(input_dc) X(sidechain_dc) X(sidechain_lp1) X(sidechain_lp2) X(peak_power) X(mean_square) X(auto_knee_db) \
        X(attack_db) X(release_db) X(band_dc) X(last_feedback) X(feedback_dc) X(rest_dc) X(mix_dc) X(wet_dc)

BRINDAMOR_INLINE State load_state(const std::array<ChannelState, 2>& cs) {
    State s;
#define BRINDAMOR_LOAD(f) s.f = pair(cs[0].f, cs[1].f);
    BRINDAMOR_STATE_FIELDS(BRINDAMOR_LOAD)
#undef BRINDAMOR_LOAD
    return s;
}

BRINDAMOR_INLINE void store_state(const State& s, std::array<ChannelState, 2>& cs) {
#define BRINDAMOR_STORE(f) \
    cs[0].f = lane0(s.f);  \
    cs[1].f = lane1(s.f);
    BRINDAMOR_STATE_FIELDS(BRINDAMOR_STORE)
#undef BRINDAMOR_STORE
}
#undef BRINDAMOR_STATE_FIELDS

// Largest clip excesses of the block, both signs, at the input and output.
struct Clips {
    V in_pos = zero(), in_neg = zero(), out_pos = zero(), out_neg = zero();
};

// One-pole DC blocker: m = x + c (m - x); x - m. DC coupled: x, memory 0.
template <bool Dc>
BRINDAMOR_INLINE V dc_block(V x, V& m, V c) {
    if constexpr (Dc) {
        m = zero();
        return x;
    } else {
        m = x + c * (m - x);
        return x - m;
    }
}

// ---- Input stage and side-chain filter ----

BRINDAMOR_INLINE V soft_clip_input(V v) {
    const V a = abs(v);
    if (all(le(a, splat(1.15)))) {
        return v;  // copysign(|v|, v)
    }
    const V d = a - splat(1.15);
    const V knee = a - splat(10.0 / 9.0) * d * d;
    const V over = (a - splat(1.3)) / splat(3.0) + splat(1.3);
    return copysign(select(le(a, splat(1.15)), a, select(lt(a, splat(1.45)), knee, over)), v);
}

struct InputOut {
    V band, rest, feed;
};

// AC coupling of the side-chain.
template <bool Dc>
BRINDAMOR_INLINE V sidechain_input(V s, State& st, V c_dc) {
    return dc_block<Dc>(s, st.sidechain_dc, c_dc);
}

// Main signal x and the coupled side-chain sp to band, rest and the
// detector feed. `Unheard`: the side-chain term is left out (Feed Mix 1 in
// both channels, where it is a zero).
template <bool Dc, bool Unheard>
BRINDAMOR_INLINE InputOut main_input(V x, V sp, State& st, const Coefficients& k, V c_dc, Clips& clips) {
    const V xp = dc_block<Dc>(x, st.input_dc, c_dc);
    const V v = xp * k.input_gain;
    const V xc = soft_clip_input(v);
    const V e = v - xc;
    clips.in_pos = max(e, clips.in_pos);
    clips.in_neg = max(-e, clips.in_neg);
    const V d = Unheard ? xc * k.feed_mix : sp * k.side_mix + xc * k.feed_mix;
    const V kf = k.filter_coeff;
    st.sidechain_lp1 = d + kf * (st.sidechain_lp1 - d);
    const V h = d - st.sidechain_lp1;
    st.sidechain_lp2 = h + kf * (st.sidechain_lp2 - h);
    const V y = select(k.bandpass, st.sidechain_lp2, select(k.lowpass, st.sidechain_lp1, h));
    InputOut out;
    out.band = select(k.sidechain_split, xc, y);
    out.rest = select(k.multiband, xc - y, xc);
    out.feed = y;
    return out;
}

// Main signal x and side-chain s to band, rest and the detector feed.
template <bool Dc>
BRINDAMOR_INLINE InputOut input_stage(V x, V s, State& st, const Coefficients& k, V c_dc, Clips& clips) {
    const V sp = sidechain_input<Dc>(s, st, c_dc);
    return k.side_unheard ? main_input<Dc, true>(x, sp, st, k, c_dc, clips)
                          : main_input<Dc, false>(x, sp, st, k, c_dc, clips);
}

// ---- Detector, gain computer and time constants ----

struct Detection {
    V gain_change;  // dB, signed
    V magnitude;    // dB, after the time constants
    V crest_ln;     // log of the crest factor, 0 where it was not needed
    V level, knee_width, static_gain, attack_time, release_time;  // for the meters
};

template <typename M>
BRINDAMOR_INLINE V time_coefficient(V t_ms, V rate) {
    return M::exp(-splat(1.0) / (max(t_ms / splat(1000.0), splat(kSmallestNormal)) * rate));
}

// `crest_wanted`: the log of the crest factor is read this sub-sample (a
// modulation source); it is computed anyway where the times need it.
// The detector: its memories, the crest factor and the level in dB.
struct Level {
    V level;
    V peak, mean;    // powers: the crest factor is peak over mean, at least 1
    V crest_finite;  // mask
};

BRINDAMOR_INLINE V crest_of(const Level& d) { return max(d.peak / d.mean, splat(1.0)); }

template <typename M>
BRINDAMOR_INLINE Level detector_level(V y, State& st, const Coefficients& k) {
    const V q = y * y;
    st.mean_square = q + k.rms_coeff * (st.mean_square - q);
    st.peak_power = select(lt(st.peak_power, q), q, q + k.rms_coeff * (st.peak_power - q));
    Level out;
    out.peak = st.peak_power;
    out.mean = max(st.mean_square, splat(kSmallestNormal));
    // Below 1e18 times the mean the quotient is finite; only then is the
    // division left to the crest factor's readers.
    const V bounded = lt(out.peak, out.mean * splat(1e18));
    out.crest_finite = all(bounded) ? bounded : lt(crest_of(out), splat(std::numeric_limits<double>::infinity()));
    const V z = select(k.gc_peak, st.peak_power, select(k.gc_rms, st.mean_square, q));
    out.level = select(le(z, splat(1e-12)), splat(-120.0), ten_log10<M>(z));
    return out;
}

// The log of the crest factor where the times or a reader need it, else 0.
template <typename M>
BRINDAMOR_INLINE V crest_log(const Level& d, const Coefficients& k, bool crest_wanted) {
    return k.auto_times || !all(d.crest_finite) || crest_wanted ? M::log(crest_of(d)) : zero();
}

// Gain computer and time constants from the level and the crest factor's log.
template <typename M>
BRINDAMOR_INLINE Detection gain_computer(const Level& d, V cl, State& st, const Coefficients& k, V rate) {
    Detection out;
    out.crest_ln = cl;
    const V level = d.level;
    const V t = k.threshold;
    const V soft = splat(-2.0) * t * k.knee_fraction;
    const V a = _mm_xor_pd(st.auto_knee_db, k.upward_sign);
    const V autow = min(splat(3.0) * a * k.knee_fraction, splat(-2.0) * t);
    // Without an auto knee the width is fixed: leaving the auto width out
    // takes this sub-sample's gain out of the next one's path.
    const V w = any(k.knee_auto) ? select(k.knee_soft, soft, select(k.knee_auto, autow, zero()))
                                 : _mm_and_pd(k.knee_soft, soft);
    const V o = _mm_xor_pd(level - t, k.under_sign);  // t - level, but for the sign of a zero
    const V u = o - w / splat(2.0);
    const V hard = max(u, zero());
    const V knee = gt(w, zero());
    V op = hard;
    if (any(knee)) {
        const V inner = max(w + min(u, zero()), zero());
        op = select(knee, hard + M::over_knee(inner * inner, w, k), hard);
    }
    V g_mag = op - M::over_ratio(op, k);
    const V g = _mm_xor_pd(g_mag, k.downward_sign);
    st.auto_knee_db = k.auto_knee_coeff * (st.auto_knee_db + g) - g;

    // Effective times, shortened by the crest factor; without shortening
    // they are the frame's constants.
    V t_r = k.release_time0;
    V k_r = k.release_k0;
    V t_a = k.attack_time0;
    V k_a = k.attack_k0;
    if (k.auto_times || !all(d.crest_finite)) {
        const V c3 = splat(3.0) * cl;
        const V tr = M::exp(k.ln_release - c3 * k.auto_release);
        const V ta = M::exp(k.ln_attack - c3 * k.auto_attack);
        const V fixed_r = _mm_and_pd(k.fixed_release, d.crest_finite);
        const V fixed_a = _mm_and_pd(k.fixed_attack, d.crest_finite);
        t_r = select(fixed_r, t_r, tr);
        k_r = select(fixed_r, k_r, time_coefficient<M>(tr, rate));
        t_a = select(fixed_a, t_a, ta);
        k_a = select(fixed_a, k_a, time_coefficient<M>(ta, rate));
    }
    V x = select(gt(g_mag, st.release_db), g_mag, g_mag + k_r * (st.release_db - g_mag));
    x = select(le(t_r, zero()), g_mag, x);
    st.release_db = x;
    g_mag = select(k.release_active, x, g_mag);
    x = select(gt(st.attack_db, g_mag), g_mag, g_mag + k_a * (st.attack_db - g_mag));
    x = select(le(t_a, zero()), g_mag, x);
    st.attack_db = x;
    g_mag = select(k.attack_active, x, g_mag);

    out.magnitude = g_mag;
    out.gain_change = _mm_xor_pd(g_mag, k.downward_sign);
    out.level = level;
    out.knee_width = w;
    out.static_gain = g;
    out.attack_time = t_a;
    out.release_time = t_r;
    return out;
}

// The whole detector for one sub-sample. `crest_wanted`: the log of the
// crest factor is read this sub-sample (a modulation source); it is computed
// anyway where the times need it.
template <typename M>
BRINDAMOR_INLINE Detection detector(V y, State& st, const Coefficients& k, V rate, bool crest_wanted) {
    const Level d = detector_level<M>(y, st, k);
    return gain_computer<M>(d, crest_log<M>(d, k, crest_wanted), st, k, rate);
}

// Modulation sources of both channels, L and R in lanes.
struct Sources {
    V crest, peak, rms, envelope;
};

BRINDAMOR_INLINE Sources load_sources(const ModSourceValues& m) {
    return {load(&m.values[0]), load(&m.values[2]), load(&m.values[4]), load(&m.values[6])};
}
BRINDAMOR_INLINE void store_sources(const Sources& s, ModSourceValues& m) {
    store(&m.values[0], s.crest);
    store(&m.values[2], s.peak);
    store(&m.values[4], s.rms);
    store(&m.values[6], s.envelope);
}

// The source of a level in dB, 0 at -60 dB and below, 1 at 0 dB and above.
template <typename M>
BRINDAMOR_INLINE V level_source(V power) {
    return clamp((ten_log10<M>(max(power, splat(1e-12))) + splat(60.0)) / splat(60.0), zero(), splat(1.0));
}

// ---- Stereo routing ----

// (L, R) to ((L + R) / 2, L - R).
BRINDAMOR_INLINE V to_sum_diff(V x) {
    const V sw = swap(x);
    return _mm_unpacklo_pd((x + sw) / splat(2.0), x - sw);
}
// (M, S) to (M + S / 2, M - S / 2).
BRINDAMOR_INLINE V from_sum_diff(V x) {
    const V half = swap(x) / splat(2.0);
    return _mm_unpacklo_pd(x + half, x - half);
}

// ---- Feedback delay ----

// The feedback delay of both channels for a block: the target times of the
// channels whose delay is fixed for the block, how the others follow their
// modulation source, the glide, and the current (gliding) delays.
struct FeedbackDelay {
    V modulated;                    // lanes whose delay follows a source
    V crest, peak, rms;             // which source (else the envelope)
    V gain, log_base;               // of the modulation
    V fixed_ms, fixed_n;            // target of the other lanes (0 when off)
    V glide, glide_k;
    double rate = 0.0;
    double max = 0.0;               // longest delay the line holds
    V current = zero();             // sub-samples
    V time = zero();                // target of the last sub-sample, ms
};

BRINDAMOR_INLINE double delay_samples(double t_ms, double rate, double max) {
    return std::fmin(static_cast<double>(orvel::round_to<std::uint64_t>(t_ms / 1000.0 * rate)), max);
}

BRINDAMOR_INLINE FeedbackDelay make_feedback_delay(const std::array<std::uint8_t, 2>& mode,
                                         const std::array<bool, 2>& unmodulated,
                                         const std::array<double, 2>& base_ms, const std::array<double, 2>& gain,
                                         const std::array<double, 2>& log_base, const std::array<bool, 2>& glide,
                                         const std::array<double, 2>& glide_k, double rate, double max,
                                         double current_a, double current_b) {
    FeedbackDelay f;
    double fixed[2];
    bool mod[2];
    for (int ch = 0; ch < 2; ++ch) {
        const bool off = mode[ch] == ModSource::Off || mode[ch] >= 6;
        mod[ch] = !off && mode[ch] != ModSource::Manual && !unmodulated[ch];
        fixed[ch] = off ? 0.0 : base_ms[ch];
    }
    f.modulated = mask(mod[0], mod[1]);
    f.crest = mask(mode[0] == ModSource::Crest, mode[1] == ModSource::Crest);
    f.peak = mask(mode[0] == ModSource::Peak, mode[1] == ModSource::Peak);
    f.rms = mask(mode[0] == ModSource::Rms, mode[1] == ModSource::Rms);
    f.gain = load(gain);
    f.log_base = load(log_base);
    f.fixed_ms = pair(fixed[0], fixed[1]);
    f.fixed_n = pair(delay_samples(fixed[0], rate, max), delay_samples(fixed[1], rate, max));
    f.glide = mask(glide[0], glide[1]);
    f.glide_k = load(glide_k);
    f.rate = rate;
    f.max = max;
    f.current = pair(current_a, current_b);
    f.time = f.fixed_ms;
    return f;
}

// One sub-sample of the feedback delay: moves the delays on, writes the
// channels' last feedback values and returns the side-chain they feed.
template <bool Modulated, typename M, typename Line>
BRINDAMOR_INLINE V feedback_delay(FeedbackDelay& f, Line& line, const Sources& src, V last_feedback) {
    V n = f.fixed_n;
    if constexpr (Modulated) {
        const V m = select(f.crest, src.crest, select(f.peak, src.peak, select(f.rms, src.rms, src.envelope)));
        const V t = clamp(M::exp(m * f.gain + f.log_base), splat(0.2), splat(32000.0));
        f.time = select(f.modulated, t, f.fixed_ms);
        alignas(16) double tm[2];
        store(tm, f.time);
        n = pair(delay_samples(tm[0], f.rate, f.max), delay_samples(tm[1], f.rate, f.max));
    }
    const V d = n - f.current;
    f.current = select(_mm_and_pd(f.glide, gt(abs(d), splat(1e-4))), f.current + d * f.glide_k, n);
    alignas(16) double values[2];
    store(values, last_feedback);
    line.write_frame(values);
    alignas(16) double c[2];
    store(c, f.current);
    for (int ch = 0; ch < 2; ++ch) {
        if (!(c[ch] <= 1e-4)) {
            values[ch] = line.read(static_cast<std::size_t>(ch), std::fmin(c[ch], f.max));
        }
    }
    line.advance();
    return load(values);
}

// ---- Gain stage, warm stage and output ----

template <typename M>
BRINDAMOR_INLINE V safety_clip(V v) {
    const V a = abs(v);
    const V over = gt(a, splat(1.0));
    if (!any(over)) {
        return v;
    }
    return select(over, copysign(splat(1.0) + M::tanh(a - splat(1.0), over), v), v);
}

// A tanh blended in by the warm amount, in the lanes whose amount is positive.
template <typename M, bool Warm>
BRINDAMOR_INLINE V warm_stage(V v, const Coefficients& k) {
    if constexpr (!Warm) {
        return v;
    } else {
        return select(k.warm_on, k.warm_keep * v + k.warm_amount * M::tanh(k.warm_gain * v, k.warm_on), v);
    }
}

// Gain, safety clip, warm stage, wet gain, feedback value and Diff Mix of
// the band and rest as the lookahead delayed them (band_d, rest_d); `band`
// is the undelayed band, which the feedback value is taken from.
template <typename M, bool Dc, bool Warm, bool La>
BRINDAMOR_INLINE V gain_stage(V band_d, V band, V rest_d, V gain, State& st, const Coefficients& k, V c_dc, Clips& clips,
                    V& wet_out) {
    const V bb = dc_block<Dc>(band_d, st.band_dc, c_dc);
    const V v = gain * bb;
    const V vc = safety_clip<M>(v);
    const V e = v - vc;
    clips.out_pos = max(e, clips.out_pos);
    clips.out_neg = max(-e, clips.out_neg);
    const V u = warm_stage<M, Warm>(vc, k);
    const V wet = u * k.wet_gain;
    if constexpr (!La) {
        st.last_feedback = wet;
        st.feedback_dc = st.band_dc;
    } else {
        const V same = lt(abs(band_d - band), splat(1e-12));
        if (all(same)) {
            st.last_feedback = wet;
            st.feedback_dc = st.band_dc;
        } else {
            V fdc = st.feedback_dc;
            const V fbb = dc_block<Dc>(band, fdc, c_dc);
            const V fu = warm_stage<M, Warm>(safety_clip<M>(gain * fbb), k);
            st.last_feedback = select(same, wet, fu * k.wet_gain);
            st.feedback_dc = select(same, st.band_dc, fdc);
        }
    }
    const V mix = rest_d * k.rest_weight + wet * k.wet_weight;
    const V rest_p = dc_block<Dc>(rest_d, st.rest_dc, c_dc);
    const V mix_p = dc_block<Dc>(mix, st.mix_dc, c_dc);
    const V wet_p = dc_block<Dc>(wet, st.wet_dc, c_dc);
    wet_out = wet_p;
    return select(k.diff_dry, rest_p, select(k.diff_mix, mix_p, wet_p));
}

// ---- Meters ----

// A pair of MeterAccumulator, L and R (or M and S) in lanes; hold counts as
// doubles (exact below 2^53).
struct MeterPair {
    V peak, mean_square, held_square, held_square_count, held_mean_square, held_mean_square_count;
};

struct MeterConstants {
    V ms_coeff, decay, hold;
};

BRINDAMOR_INLINE MeterPair load_meters(const MeterAccumulator& l, const MeterAccumulator& r) {
    return {pair(l.peak, r.peak),
            pair(l.mean_square, r.mean_square),
            pair(l.held_square, r.held_square),
            pair(static_cast<double>(l.held_square_count), static_cast<double>(r.held_square_count)),
            pair(l.held_mean_square, r.held_mean_square),
            pair(static_cast<double>(l.held_mean_square_count), static_cast<double>(r.held_mean_square_count))};
}

BRINDAMOR_INLINE void store_meters(const MeterPair& p, MeterAccumulator& l, MeterAccumulator& r) {
    l.peak = lane0(p.peak);
    r.peak = lane1(p.peak);
    l.mean_square = lane0(p.mean_square);
    r.mean_square = lane1(p.mean_square);
    l.held_square = lane0(p.held_square);
    r.held_square = lane1(p.held_square);
    l.held_square_count = static_cast<std::uint64_t>(lane0(p.held_square_count));
    r.held_square_count = static_cast<std::uint64_t>(lane1(p.held_square_count));
    l.held_mean_square = lane0(p.held_mean_square);
    r.held_mean_square = lane1(p.held_mean_square);
    l.held_mean_square_count = static_cast<std::uint64_t>(lane0(p.held_mean_square_count));
    r.held_mean_square_count = static_cast<std::uint64_t>(lane1(p.held_mean_square_count));
}

// A held value: raised to `s` when reached (the hold restarts), else the
// hold counts down, and once it is out the value decays.
BRINDAMOR_INLINE void hold_or_decay(V& held, V& count, V s, const MeterConstants& c) {
    const V raised = le(held, s);
    const V holding = gt(count, zero());
    held = select(raised, s, select(holding, held, held * c.decay));
    count = select(raised, c.hold, select(holding, count - splat(1.0), count));
}

BRINDAMOR_INLINE void accumulate(MeterPair& a, V x, const MeterConstants& c) {
    a.peak = max(abs(x), a.peak);
    const V s = x * x;
    hold_or_decay(a.held_square, a.held_square_count, s, c);
    a.mean_square = s + (a.mean_square - s) * c.ms_coeff;
    hold_or_decay(a.held_mean_square, a.held_mean_square_count, a.mean_square, c);
}

// A run of n values of one pair, in frame order. While no hold runs out
// within the run (both counts at least n), the held values are running
// maxima whose counts restart at their last raise, which needs neither the
// count nor the decay per frame; otherwise frame by frame.
BRINDAMOR_INLINE void accumulate_run(MeterPair& a, const V* x, std::size_t n, const MeterConstants& c) {
    const V nd = splat(static_cast<double>(n));
    if (!all(_mm_cmpge_pd(a.held_square_count, nd)) || !all(_mm_cmpge_pd(a.held_mean_square_count, nd))) {
        for (std::size_t i = 0; i < n; ++i) {
            accumulate(a, x[i], c);
        }
        return;
    }
    V peak = a.peak;
    V held = a.held_square;
    V ms = a.mean_square;
    V held_ms = a.held_mean_square;
    V raised = splat(-1.0);  // frame of the last raise, -1 for none
    V raised_ms = splat(-1.0);
    V at = zero();
    for (std::size_t i = 0; i < n; ++i) {
        const V v = x[i];
        peak = max(abs(v), peak);
        const V s = v * v;
        raised = select(le(held, s), at, raised);
        held = max(s, held);
        ms = s + (ms - s) * c.ms_coeff;
        raised_ms = select(le(held_ms, ms), at, raised_ms);
        held_ms = max(ms, held_ms);
        at = at + splat(1.0);
    }
    const V last = splat(static_cast<double>(n) - 1.0);
    a.peak = peak;
    a.held_square = held;
    a.mean_square = ms;
    a.held_mean_square = held_ms;
    a.held_square_count =
        select(_mm_cmpge_pd(raised, zero()), c.hold - (last - raised), a.held_square_count - nd);
    a.held_mean_square_count =
        select(_mm_cmpge_pd(raised_ms, zero()), c.hold - (last - raised_ms), a.held_mean_square_count - nd);
}

}  // namespace brindamor::chain
