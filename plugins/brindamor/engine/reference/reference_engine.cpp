/*
 * Runs a dynamics processor over an audio block, one sub-sample at a time, in double precision.
 * Each frame is bounded, upsampled when stages are active, then sent through input clipping, a
 * side-chain filter, a detector, a gain computer, stereo linking, lookahead and output stages
 * before it is downsampled. The wet result of one sub-sample can become the side-chain of a later
 * one through the feedback delay, so the order of steps inside the loop is part of the sound.
 * Channel state, modulation values, delays and meters are copied to locals at the start and stored
 * back at the end; meters are published last.
 */
#include "plugins/brindamor/engine/reference/reference_engine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "orvel/params/numeric.hpp"
#include "plugins/brindamor/enums.hpp"

namespace brindamor::reference {
namespace {

constexpr std::uint64_t round_u64(double x) { return orvel::round_to<std::uint64_t>(x); }

// A NaN fails both comparisons and comes back unchanged, so callers that may hold one must test
// for it first, as sane_input does.
double clampd(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

// fmax / fmin semantics (a NaN argument yields the other), inlined.
inline double max_of(double a, double b) {
    // A NaN is the one value unequal to itself. The test relies on IEEE comparisons and would
    // vanish under compiler options that assume finite math.
    if (a != a) return b;
    if (b != b) return a;
    return a > b ? a : b;
}
inline double min_of(double a, double b) {
    if (a != a) return b;
    if (b != b) return a;
    return a < b ? a : b;
}

// 10 * log10(x), through the natural logarithm (within 2 ulp of log10).
inline double ten_log10(double x) { return std::log(x) * 4.3429448190325175; }

// Updates one meter with one sample: a peak that only rises here, a smoothed square, and a held
// maximum of both the raw and the smoothed square. A held value stays put for hold samples after
// its last maximum and is then multiplied by decay on each further sample.
void accumulate(MeterAccumulator& a, double x, double ms_coeff, double decay, std::uint64_t hold) {
    const double ax = std::fabs(x);
    if (a.peak < ax) {
        a.peak = ax;
    }
    const double s = x * x;
    // An equal square also restarts the hold, so a steady full-level signal keeps its reading and
    // does not start to decay.
    if (a.held_square <= s) {
        a.held_square = s;
        a.held_square_count = hold;
    } else if (a.held_square_count > 0) {
        --a.held_square_count;
    } else {
        a.held_square *= decay;
    }
    // One-pole smoothing written around the new value: a coefficient of 0 follows the square at
    // once, and one close to 1 averages over many samples.
    a.mean_square = s + (a.mean_square - s) * ms_coeff;
    if (a.held_mean_square <= a.mean_square) {
        a.held_mean_square = a.mean_square;
        a.held_mean_square_count = hold;
    } else if (a.held_mean_square_count > 0) {
        --a.held_mean_square_count;
    } else {
        a.held_mean_square *= decay;
    }
}

// An input sample as the chain takes it: a non-finite one as silence, a finite
// one bounded to +-1000 (+60 dBFS). The bound lies far above any real signal
// and keeps every memory of the chain in range after a burst of garbage.
constexpr double kInputBound = 1000.0;
double sane_input(double x) { return std::isfinite(x) ? clampd(x, -kInputBound, kInputBound) : 0.0; }

// Odd-symmetric soft clipper in three pieces that meet in value and slope. Up to 1.15 the signal
// is untouched; at 1.45 the parabola gives 1.45 - 0.1 = 1.35 with slope 1/3, which is where the
// straight line starts. Changing one constant alone would put a step or a corner in the curve.
double soft_clip_input(double v) {
    const double a = std::fabs(v);
    double c;
    if (a <= 1.15) {
        c = a;
    } else if (a < 1.45) {
        const double d = a - 1.15;
        c = a - (10.0 / 9.0) * d * d;
    } else {
        c = (a - 1.3) / 3.0 + 1.3;
    }
    return std::copysign(c, v);
}

// Leaves magnitudes up to 1 alone and bends larger ones towards a limit of 2: an input of 2
// becomes 1 + tanh(1), about 1.76. The slope at the joint is 1 on both sides.
double safety_clip(double v) {
    const double a = std::fabs(v);
    if (a <= 1.0) {
        return v;
    }
    return std::copysign(1.0 + std::tanh(a - 1.0), v);
}

// The warm stage: a tanh blended in by the warm amount.
double warm_stage(double v, const ChannelCoefficients& k) {
    // With an amount of zero the tanh is skipped and the value passes through exactly.
    return k.warm_amount > 0.0 ? (1.0 - k.warm_amount) * v + k.warm_amount * std::tanh(k.warm_gain * v) : v;
}

// One-pole DC blocker as the chain uses it: m = x + c (m - x); x - m.
double dc_block(double x, double& m, double c_dc, bool dc_coupled) {
    // The memory is cleared while DC coupling is on, so that blocking later resumes from zero and
    // not from a stale offset.
    if (dc_coupled) {
        m = 0.0;
        return x;
    }
    m = x + c_dc * (m - x);
    return x - m;
}

// Gives the one-pole coefficient for a time constant in milliseconds at the rate of the calls. The
// floor avoids a division by zero: a time of 0 ends as exp of a huge negative number, that is a
// coefficient of 0 and no smoothing. For example, 10 ms at 48000 is 480 steps and gives
// exp(-1/480), about 0.9979.
double time_coefficient(double t_ms, double rate) {
    return std::exp(-1.0 / (std::fmax(t_ms / 1000.0, kSmallestNormal) * rate));
}

}  // namespace

void ReferenceEngine::process(BrindamorParams& params, const EngineBlock& io) {
    BlockSettings b;
    // When begin_block refuses the block, nothing below runs: no state is stored back and no
    // meters are published from here.
    if (!begin_block(params, io, b)) {
        return;
    }
    const bool mono = b.mono;
    const bool collapsed = b.collapsed;
    const std::size_t out_count = b.out_count;
    const std::size_t frames = b.frames;
    const std::size_t first = b.first;
    const double* in0 = b.in0;
    const double* main_r = b.main_r;
    const double* side_a = b.side_a;
    const double* side_b = b.side_b;
    double* out0 = b.out0;
    double* out1 = b.out1;

    const std::size_t n_sub = b.sub_samples;
    const unsigned stages = b.stages;
    const double rate = b.rate;
    const double c_dc = b.c_dc;
    const bool dc = b.dc_coupled;
    auto& la = lookahead_;
    auto& fb = feedback_;
    const bool la_active = b.lookahead_active;
    const double la_read = b.lookahead_read;

    // Sources read at sub-sample rate (the feedback delay's modulation).
    std::array<bool, 2> need_crest{};
    std::array<bool, 2> need_peak{};
    std::array<bool, 2> need_rms{};
    // Sources the filter modulation reads once per frame.
    std::array<bool, 2> frame_crest{};
    std::array<bool, 2> frame_peak{};
    std::array<bool, 2> frame_rms{};
    for (int ch = 0; ch < 2; ++ch) {
        // An external side-chain replaces the feedback path, and an unmodulated delay uses its
        // base time, so in both cases no source has to be refreshed for it at every sub-sample.
        const bool modulated = !b.external_sidechain && !b.feedback_unmodulated[ch];
        need_crest[ch] = modulated && b.feedback_mode[ch] == ModSource::Crest;
        need_peak[ch] = modulated && b.feedback_mode[ch] == ModSource::Peak;
        need_rms[ch] = modulated && b.feedback_mode[ch] == ModSource::Rms;
        const bool filtered = !b.filter_unmodulated[ch];
        frame_crest[ch] = filtered && b.filter_mod_mode[ch] == ModSource::Crest;
        frame_peak[ch] = filtered && b.filter_mod_mode[ch] == ModSource::Peak;
        frame_rms[ch] = filtered && b.filter_mod_mode[ch] == ModSource::Rms;
    }

    // The buffers hold one frame of sub-samples, so sub_samples must not exceed 64. With zero
    // stages only index 0 is filled and read back, which requires sub_samples to be 1.
    std::array<std::array<double, 64>, 4> up{};  // main L, main R, side A, side B
    std::array<std::array<double, 64>, 2> down{};

    std::array<double, 2> gc_out{};      // gain change of each channel (dB)
    std::array<double, 2> band{}, rest{}, feed{};
    std::array<double, 2> crest_ln{};
    std::array<double, 2> final_g{};

    // The chain's state and the block's constants as locals, so that the
    // sub-sample loop keeps them in registers; stored back after the block.
    std::array<ChannelState, 2> cs = channel_state_;
    // From here to the end of the loop the local copy is the current one; the member is stale.
    // That is why update_frame is handed ms.
    ModSourceValues ms = mod_sources_;
    double fb_delay[2] = {fb.delay_a(), fb.delay_b()};
    std::array<std::array<double, 4>, 2> clip_excess{};
    std::array<double, 2> last_level{}, last_knee_width{}, last_static_gain{}, last_attack_time{},
        last_release_time{}, last_linked_gain{};
    // Starts from the block's value so that a block with an external side-chain, which skips the
    // feedback code, reports it unchanged.
    std::array<double, 2> last_feedback_time = b.feedback_time;
    const bool k_sum_diff = b.sum_diff;
    const bool k_external_sidechain = b.external_sidechain;
    const std::array<std::uint8_t, 2> k_feedback_mode = b.feedback_mode;
    const std::array<double, 2> k_feedback_base_ms = b.feedback_base_ms;
    const std::array<bool, 2> k_feedback_unmodulated = b.feedback_unmodulated;
    const std::array<double, 2> k_feedback_gain = b.feedback_gain;
    const std::array<double, 2> k_feedback_log_base = b.feedback_log_base;
    const std::array<bool, 2> k_glide = b.glide;
    const std::array<double, 2> k_glide_k = b.glide_k;
    const double k_feedback_max = b.feedback_max;
    const double k_own = b.own;
    const double k_other = b.other;
    std::array<MeterAccumulator, 14> acc = meters_;
    const double ms_coeff = b.ms_coeff;
    const double decay = b.decay;
    const std::uint64_t hold = b.hold;

    for (std::size_t i = 0; i < frames; ++i) {
        // a. Filter frequencies, smoothing and coefficients.
        update_frame(params, b, ms);
        const ChannelCoefficients* coeff[2] = {&frame_[0].coeff, &frame_[1].coeff};

        // b. Input frame.
        const double x_l = sane_input(in0[first + i]);
        const double x_r = sane_input(main_r[first + i]);
        const double s_a = side_a != nullptr ? sane_input(side_a[first + i]) : 0.0;
        const double s_b = side_b != nullptr ? sane_input(side_b[first + i]) : 0.0;
        if (!collapsed) {
            accumulate(acc[0], x_l, ms_coeff, decay, hold);
            accumulate(acc[1], x_r, ms_coeff, decay, hold);
            accumulate(acc[2], mono ? 0.0 : (x_l + x_r) / 2.0, ms_coeff, decay, hold);
            accumulate(acc[3], mono ? 0.0 : x_l - x_r, ms_coeff, decay, hold);
        }

        // c. Upsampling.
        if (stages == 0) {
            up[0][0] = x_l;
            up[1][0] = x_r;
            up[2][0] = s_a;
            up[3][0] = s_b;
        } else {
            up_cascades_[0].upsample(stages, x_l, up[0].data());
            up_cascades_[1].upsample(stages, x_r, up[1].data());
            up_cascades_[2].upsample(stages, s_a, up[2].data());
            up_cascades_[3].upsample(stages, s_b, up[3].data());
        }

        // d. The chain, once per sub-sample.
        double ms_m = 0.0;
        double ms_s = 0.0;
        std::array<double, 2> wet_out{};
        for (std::size_t j = 0; j < n_sub; ++j) {
            const bool frame_last = j + 1 == n_sub;
            const bool block_last = frame_last && i + 1 == frames;
            double xs[2] = {up[0][j], up[1][j]};
            double ss[2] = {up[2][j], up[3][j]};
            if (k_sum_diff) {
                // Half the sum and the full difference: 0.6 and 0.2 become 0.4 and 0.4. The output
                // routing inverts this with half the difference, 0.4 + 0.2 and 0.4 - 0.2, so the
                // two scalings must change together.
                const double xm = (xs[0] + xs[1]) / 2.0;
                const double xd = xs[0] - xs[1];
                xs[0] = xm;
                xs[1] = xd;
                const double sm = (ss[0] + ss[1]) / 2.0;
                const double sd = ss[0] - ss[1];
                ss[0] = sm;
                ss[1] = sd;
            }

            // Feedback delay as the side-chain source.
            if (!k_external_sidechain) {
                double* current = fb_delay;
                for (int ch = 0; ch < 2; ++ch) {
                    double tp = 0.0;
                    const std::uint8_t mode = k_feedback_mode[ch];
                    if (mode == ModSource::Manual) {
                        tp = k_feedback_base_ms[ch];
                    } else if (mode != ModSource::Off) {
                        if (k_feedback_unmodulated[ch]) {
                            tp = k_feedback_base_ms[ch];
                        } else {
                            const double m = mod_source_value(ms, ch, mode);
                            // The source shifts the time on a logarithmic scale, so equal steps of
                            // m multiply the delay by equal factors. The result is kept between
                            // 0.2 and 32000 ms.
                            tp = clampd(std::exp(m * k_feedback_gain[ch] + k_feedback_log_base[ch]), 0.2, 32000.0);
                        }
                    }
                    last_feedback_time[ch] = tp;
                    // The time becomes a whole number of sub-samples, limited to the longest
                    // usable delay: 10 ms at a rate of 48000 gives 480.
                    const double n = std::fmin(static_cast<double>(round_u64(tp / 1000.0 * rate)), k_feedback_max);
                    double c = current[ch];
                    if (k_glide[ch] && std::fabs(n - c) > 1e-4) {
                        // Moves the delay a fixed fraction of the remaining distance: from 100
                        // towards 200 with a factor of 0.01 the next value is 101. Once within
                        // 1e-4 it lands exactly on the target, which ends the fractional reads.
                        c = c + (n - c) * k_glide_k[ch];
                    } else {
                        c = n;
                    }
                    current[ch] = c;
                }
                const double values[2] = {cs[0].last_feedback, cs[1].last_feedback};
                // Both channels are written before either is read, and the position advances only
                // after both reads. The values come from the previous sub-sample, since this one's
                // wet signal does not exist yet.
                fb.write_frame(values);
                for (int ch = 0; ch < 2; ++ch) {
                    const double c = current[ch];
                    // A delay of practically zero takes the last wet value directly and bypasses
                    // the delay line.
                    ss[ch] = c <= 1e-4 ? cs[ch].last_feedback
                                       : fb.read(static_cast<std::size_t>(ch), std::fmin(c, k_feedback_max));
                }
                fb.advance();
            }

            // Input stage, side-chain filter, detector and gain computer.
            for (int ch = 0; ch < 2; ++ch) {
                const ChannelCoefficients& k = *coeff[ch];
                ChannelState& st = cs[ch];
                const double xp = dc_block(xs[ch], st.input_dc, c_dc, dc);
                const double v = xp * k.input_gain;
                const double xc = soft_clip_input(v);
                const double e = v - xc;
                auto& clip = clip_excess[ch];
                // Keeps the largest amount removed in the block, positive side in slot 0 and
                // negative side in slot 1. An input of 1.6 clips to 1.4 and records 0.2. Slots 2
                // and 3 do the same for the safety clip.
                if (e > clip[0]) clip[0] = e;
                if (-e > clip[1]) clip[1] = -e;
                const double sp = dc_block(ss[ch], st.sidechain_dc, c_dc, dc);
                // Blends the side-chain with the clipped main input: a feed_mix of 0 listens to
                // the side-chain alone, 1 to the input alone.
                const double d = sp * (1.0 - k.feed_mix) + xc * k.feed_mix;
                const double kf = k.filter_coeff;
                // Two one-pole sections share a coefficient. The first gives the lowpass, its
                // remainder h is the highpass, and a second lowpass over h gives the bandpass.
                // Both memories advance for every response, so a change of response finds them
                // current.
                st.sidechain_lp1 = d + kf * (st.sidechain_lp1 - d);
                const double h = d - st.sidechain_lp1;
                st.sidechain_lp2 = h + kf * (st.sidechain_lp2 - h);
                double y;
                switch (k.filter_response) {
                    case FilterResponse::Bandpass: y = st.sidechain_lp2; break;
                    case FilterResponse::Lowpass: y = st.sidechain_lp1; break;
                    default: y = h; break;
                }
                switch (k.filter_function) {
                    // Multiband splits the input so that band and rest add up to it again. DynEq
                    // keeps the whole input as the rest. In the default case the filter only
                    // shapes what the detector hears.
                    case FilterFunction::Multiband: band[ch] = y; rest[ch] = xc - y; break;
                    case FilterFunction::DynEq: band[ch] = y; rest[ch] = xc; break;
                    default: band[ch] = xc; rest[ch] = xc; break;
                }
                feed[ch] = y;

                // Detector.
                const double q = y * y;
                st.mean_square = q + k.rms_coeff * (st.mean_square - q);
                // The peak follower jumps up to a larger square at once and falls back with the
                // same coefficient as the mean square.
                st.peak_power = st.peak_power < q ? q : q + k.rms_coeff * (st.peak_power - q);
                // The floor on the divisor covers silence. max_of also turns a NaN quotient into
                // 1, so the logarithm below is never negative.
                const double crest = max_of(st.peak_power / max_of(st.mean_square, kSmallestNormal), 1.0);
                const bool crest_finite = crest < std::numeric_limits<double>::infinity();
                const bool auto_times = k.auto_release != 0.0 || k.auto_attack != 0.0;
                double cl = 0.0;
                // The logarithm is taken only when something will read it. These conditions must
                // cover those that refresh the crest source further down, or that source would be
                // set from the placeholder 0.
                if (auto_times || !crest_finite || need_crest[ch] || block_last || (frame_last && frame_crest[ch])) {
                    cl = std::log(crest);
                }
                crest_ln[ch] = cl;
                double z;
                switch (k.gc_input) {
                    case GainComputerInput::Peak: z = st.peak_power; break;
                    case GainComputerInput::Rms: z = st.mean_square; break;
                    default: z = q; break;
                }
                // Powers at or below 1e-12 read as -120 dB, the value the formula gives at that
                // point, so there is no jump and no logarithm of zero. A power of 0.01 reads as
                // -20 dB.
                const double level = z <= 1e-12 ? -120.0 : ten_log10(z);
                const double t = k.threshold_db;
                double w;
                switch (k.knee_mode) {
                    // The knee widens as the threshold drops: -20 dB with a fraction of 0.5 gives
                    // 20 dB. A threshold above zero makes the width negative, which the test on w
                    // below treats as a hard knee.
                    case KneeMode::Soft: w = -2.0 * t * k.knee_fraction; break;
                    case KneeMode::Auto: {
                        // The knee follows the recent gain change. The stored value carries the
                        // opposite sign to g, so it is flipped for upward modes to make a the size
                        // of the change. It is last updated one sub-sample earlier.
                        const double a = k.downward ? st.auto_knee_db : -st.auto_knee_db;
                        w = min_of(3.0 * a * k.knee_fraction, -2.0 * t);
                        break;
                    }
                    default: w = 0.0; break;
                }
                // Distance into the active side of the threshold. Downward compression and upward
                // expansion act above it; downward expansion and upward compression act below it.
                const double o = k.downward == k.compress ? level - t : t - level;
                const double u = o - w / 2.0;
                double op;
                if (w > 0.0) {
                    // Quadratic knee centred on the threshold. With w = 6 and a level exactly at
                    // the threshold, u is -3, inner is 3 and op is 9 / 12 = 0.75 dB. From w / 2
                    // above the threshold the result equals o, so the curve joins the straight
                    // part smoothly.
                    const double inner = max_of(w + min_of(u, 0.0), 0.0);
                    op = max_of(u, 0.0) + inner * inner / (2.0 * w);
                } else {
                    op = max_of(u, 0.0);
                }
                // Size of the gain change in dB: an excess of 12 at a ratio of 4 gives 12 - 3 = 9.
                // The sign is applied separately, so the smoothing below works on the size for
                // both directions.
                double g_mag = op - op / k.ratio;
                const double g = k.downward ? -g_mag : g_mag;
                // One-pole smoothing towards -g, rearranged. It runs after the knee width was
                // computed, which keeps the knee from depending on its own result.
                st.auto_knee_db = k.auto_knee_coeff * (st.auto_knee_db + g) - g;

                const ChannelFrame& f = frame_[ch];
                // Effective times, shortened by the crest factor; without
                // shortening they are the frame's constants.
                const auto effective = [&](double auto_amount, double ln_time, double time0, double k0,
                                           double& t, double& coeff) {
                    if (auto_amount == 0.0 && crest_finite) {
                        t = time0;
                        coeff = k0;
                    } else {
                        // Equals the set time multiplied by crest to the power of -3 times the
                        // amount: a crest of 2 at full amount cuts the time to an eighth.
                        t = std::exp(ln_time - 3.0 * cl * auto_amount);
                        coeff = time_coefficient(t, rate);
                    }
                };
                double t_r;
                double k_r;
                effective(k.auto_release, f.ln_release, f.release_time0, f.release_k0, t_r, k_r);
                double t_a;
                double k_a;
                effective(k.auto_attack, f.ln_attack, f.attack_time0, f.attack_k0, t_a, k_a);
                double x;
                if (t_r <= 0.0) {
                    x = g_mag;
                } else {
                    // The release stage takes a larger change at once and lets it fall back
                    // slowly. It comes before the attack stage, which does the opposite.
                    x = g_mag > st.release_db ? g_mag : g_mag + k_r * (st.release_db - g_mag);
                }
                st.release_db = x;
                // A bypassed stage still updates its memory, so switching it on again starts from
                // the present gain and not from an old one.
                if (k.release_mode != TimeMode::Bypass) {
                    g_mag = x;
                }
                if (t_a <= 0.0) {
                    x = g_mag;
                } else {
                    // The attack stage smooths increases and passes decreases straight through.
                    // Its input already carries the release curve, so the two times do not act on
                    // the same movement.
                    x = st.attack_db > g_mag ? g_mag : g_mag + k_a * (st.attack_db - g_mag);
                }
                st.attack_db = x;
                if (k.attack_mode != TimeMode::Bypass) {
                    g_mag = x;
                }
                final_g[ch] = g_mag;
                gc_out[ch] = k.downward ? -g_mag : g_mag;

                last_level[ch] = level;
                last_knee_width[ch] = w;
                last_static_gain[ch] = g;
                last_attack_time[ch] = t_a;
                last_release_time[ch] = t_r;
            }

            // Modulation sources. Each is computed whenever a reader may use
            // it before it is computed again: every sub-sample for the
            // feedback delay, the last sub-sample of a frame for the filter,
            // the last of the block for whatever the next block reads.
            for (int ch = 0; ch < 2; ++ch) {
                const ChannelState& st = cs[ch];
                if (need_crest[ch] || block_last || (frame_last && frame_crest[ch])) {
                    // Scales the crest logarithm to 0 to 1; a crest of 1, such as a constant
                    // signal settles to, gives 0.
                    ms.values[0 + ch] = clampd(crest_ln[ch] / 5.991464547107982, 0.0, 1.0);
                }
                if (need_peak[ch] || block_last || (frame_last && frame_peak[ch])) {
                    // Maps -60 to 0 dB onto 0 to 1: a power of 0.001 is -30 dB and gives 0.5. The
                    // floor keeps the logarithm finite in silence.
                    ms.values[2 + ch] =
                        clampd((ten_log10(max_of(st.peak_power, 1e-12)) + 60.0) / 60.0, 0.0, 1.0);
                }
                if (need_rms[ch] || block_last || (frame_last && frame_rms[ch])) {
                    ms.values[4 + ch] =
                        clampd((ten_log10(max_of(st.mean_square, 1e-12)) + 60.0) / 60.0, 0.0, 1.0);
                }
                // The size of the gain change is cheap to derive, so it is refreshed at every
                // sub-sample without a flag. 12 dB gives 0.5, and 24 dB or more gives 1.
                ms.values[6 + ch] = min_of(final_g[ch] / 24.0, 1.0);
            }

            // Stereo link.
            const double h_l = gc_out[0] + coeff[0]->makeup_db;
            const double h_r = gc_out[1] + coeff[1]->makeup_db;
            const double t_l = k_own * h_l + k_other * h_r;
            const double t_r = k_own * h_r + k_other * h_l;
            last_linked_gain = {t_l, t_r};
            const double gains[2] = {std::exp(t_l * kDbToLn), std::exp(t_r * kDbToLn)};

            // Lookahead.
            const double lanes[4] = {band[0], band[1], rest[0], rest[1]};
            // Written and advanced even when lookahead is off, so that the line already holds
            // recent signal when it is switched on. The gain comes from the undelayed signal and
            // is applied to the delayed band, which lets it act ahead of a transient.
            la.write_frame(lanes);
            double band_d[2];
            double rest_d[2];
            if (!la_active) {
                band_d[0] = band[0];
                band_d[1] = band[1];
                rest_d[0] = rest[0];
                rest_d[1] = rest[1];
            } else {
                band_d[0] = la.read(0, la_read);
                band_d[1] = la.read(1, la_read);
                rest_d[0] = la.read(2, la_read);
                rest_d[1] = la.read(3, la_read);
            }
            la.advance();

            // Gain, safety clip, warm stage, wet gain, feedback value, Diff Mix.
            double results[2];
            for (int ch = 0; ch < 2; ++ch) {
                const ChannelCoefficients& k = *coeff[ch];
                ChannelState& st = cs[ch];
                const double gain = gains[ch];
                const double bb = dc_block(band_d[ch], st.band_dc, c_dc, dc);
                const double v = gain * bb;
                const double vc = safety_clip(v);
                const double e = v - vc;
                auto& clip = clip_excess[ch];
                if (e > clip[2]) clip[2] = e;
                if (-e > clip[3]) clip[3] = -e;
                const double u = warm_stage(vc, k);
                const double wet = u * k.wet_gain;
                // Without an effective delay the wet value serves as feedback as well. Copying the
                // blocker's memory lets the separate feedback path below take over without a jump.
                if (std::fabs(band_d[ch] - band[ch]) < 1e-12) {
                    st.last_feedback = wet;
                    st.feedback_dc = st.band_dc;
                } else {
                    // With lookahead active, the feedback is computed again from the undelayed
                    // band at the same gain, so the lookahead time does not add to the feedback
                    // loop.
                    const double fbb = dc_block(band[ch], st.feedback_dc, c_dc, dc);
                    const double fv = safety_clip(gain * fbb);
                    const double fu = warm_stage(fv, k);
                    st.last_feedback = fu * k.wet_gain;
                }
                const double mix = rest_d[ch] * k.rest_weight + wet * k.wet_weight;
                // The three blockers run whichever Diff Mix mode is chosen, so their memories are
                // settled when the mode changes. The wet one also feeds the wet meters.
                const double rest_p = dc_block(rest_d[ch], st.rest_dc, c_dc, dc);
                const double mix_p = dc_block(mix, st.mix_dc, c_dc, dc);
                const double wet_p = dc_block(wet, st.wet_dc, c_dc, dc);
                wet_out[ch] = wet_p;
                switch (k.diff_mix_mode) {
                    case DiffMixMode::Dry: results[ch] = rest_p; break;
                    case DiffMixMode::Mix: results[ch] = mix_p; break;
                    default: results[ch] = wet_p; break;
                }
            }

            // Output routing.
            if (mono) {
                down[0][j] = results[0];
                down[1][j] = results[1];
                ms_m = 0.0;
                ms_s = 0.0;
            } else if (k_sum_diff) {
                down[0][j] = results[0] + results[1] / 2.0;
                down[1][j] = results[0] - results[1] / 2.0;
                ms_m = results[0];
                ms_s = results[1];
            } else {
                down[0][j] = results[0];
                down[1][j] = results[1];
                ms_m = (results[0] + results[1]) / 2.0;
                ms_s = results[0] - results[1];
            }
        }

        // e. Downsampling and per-frame meters.
        double y_l;
        double y_r;
        if (stages == 0) {
            y_l = down[0][0];
            y_r = down[1][0];
        } else {
            // Takes a whole frame of sub-samples and returns one output sample, so the cascade
            // must be called once per frame to keep its history continuous.
            y_l = down_cascades_[0].downsample(stages, down[0].data());
            y_r = down_cascades_[1].downsample(stages, down[1].data());
        }
        if (!collapsed) {
            const bool one_out = out_count == 1;
            // band, feed and wet_out hold the last sub-sample of the frame here; peaks between
            // frames are not metered. With a single output the second meter repeats the first
            // channel.
            accumulate(acc[4], band[0], ms_coeff, decay, hold);
            accumulate(acc[5], one_out ? band[0] : band[1], ms_coeff, decay, hold);
            accumulate(acc[6], feed[0], ms_coeff, decay, hold);
            accumulate(acc[7], one_out ? feed[0] : feed[1], ms_coeff, decay, hold);
            accumulate(acc[8], wet_out[0], ms_coeff, decay, hold);
            accumulate(acc[9], one_out ? wet_out[0] : wet_out[1], ms_coeff, decay, hold);
            accumulate(acc[10], ms_m, ms_coeff, decay, hold);
            accumulate(acc[11], ms_s, ms_coeff, decay, hold);
        }

        // f. Output frame.
        if (out_count == 1) {
            out0[first + i] = (y_l + y_r) / 2.0;
        } else {
            out0[first + i] = y_l;
            out1[first + i] = y_r;
        }
    }
    channel_state_ = cs;
    mod_sources_ = ms;
    meters_ = acc;
    // The glide position is kept for the next block only when the feedback path ran; otherwise the
    // delay line keeps the delays it had.
    if (!k_external_sidechain && frames > 0) {
        fb.set_delays(fb_delay[0], fb_delay[1]);
    }
    // These fields carry the block's final readings to publish_meters, so they must be filled
    // before that call.
    b.clip = clip_excess;
    b.level = last_level;
    b.knee_width = last_knee_width;
    b.static_gain = last_static_gain;
    b.attack_time = last_attack_time;
    b.release_time = last_release_time;
    b.linked_gain = last_linked_gain;
    b.feedback_time = last_feedback_time;

    if (!collapsed) {
        const double* o0 = out0;
        const double* o1 = out_count >= 2 ? out1 : o0;
        for (std::size_t i = 0; i < frames; ++i) {
            // Works on meters_ directly and therefore has to follow the store from acc, which
            // would overwrite it. With one output, both output meters read the same channel.
            accumulate(meters_[12], o0[first + i], b.ms_coeff, b.decay, b.hold);
            accumulate(meters_[13], o1[first + i], b.ms_coeff, b.decay, b.hold);
        }
    }
    publish_meters(b, io.meters);
}

void ReferenceEngine::process(BrindamorParams& params, const orvel::AudioBuffers& buffers,
                              const orvel::ProcessContext& context) {
    // The named local keeps the adapted block alive for the whole call below, which takes it by
    // reference.
    const FrameworkBlock block(buffers, context);
    process(params, block.block);
}

}  // namespace brindamor::reference
