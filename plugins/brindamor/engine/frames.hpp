#pragma once
// The frames of a block: the loop that Engine::process runs once its block
// settings are fixed, specialised on the block's switches. Engine internals,
// compiled twice: by engine.cpp for the x86-64 baseline and by
// engine_wide.cpp for CPUs with AVX2.

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "plugins/brindamor/engine/chain.hpp"
#include "plugins/brindamor/engine/engine.hpp"

namespace brindamor {
namespace frames_detail {

// Input samples as the chain takes them, two at a time: a non-finite one as
// silence (x - x is 0 only for a finite x), a finite one bounded to +-1000
// (+60 dBFS). The bound lies far above any real signal and keeps every memory
// of the chain in range after a burst of garbage.
constexpr double kInputBound = 1000.0;
BRINDAMOR_INLINE lanes::V sane_inputs(lanes::V x) {
    const lanes::V finite = _mm_cmpeq_pd(x - x, _mm_setzero_pd());
    return _mm_and_pd(finite, lanes::min(lanes::max(x, lanes::splat(-kInputBound)), lanes::splat(kInputBound)));
}

}  // namespace frames_detail

// The block's settings and what the chain derives from them: which
// modulation sources it computes when.
struct Engine::Block : BlockSettings {
    // Sources read at sub-sample rate (the feedback delay's modulation).
    std::array<bool, 2> need_crest{};
    std::array<bool, 2> need_peak{};
    std::array<bool, 2> need_rms{};
    std::array<bool, 2> need_envelope{};
    // Sources the filter modulation reads once per frame.
    std::array<bool, 2> frame_crest{};
    std::array<bool, 2> frame_peak{};
    std::array<bool, 2> frame_rms{};
    std::array<bool, 2> frame_envelope{};
};

template <bool Wide, bool Dc, int Feedback, bool La, bool Warm>
BRINDAMOR_INLINE void Engine::run_chain(BrindamorParams& params, Block& b) {
    using namespace chain;
    using frames_detail::sane_inputs;
    // A modulated feedback delay is rounded to whole sub-samples, so that a
    // last-bit change of its source can move it: such blocks use the C
    // library's exp and log, with the very bits of the straightforward chain.
    using M = std::conditional_t<Feedback == 2, LibraryMath, FastMath>;
    const std::size_t frames = b.frames;
    const std::size_t first = b.first;
    const std::size_t n_sub = b.sub_samples;
    const unsigned stages = b.stages;
    const V rate = splat(b.rate);
    const V c_dc = splat(b.c_dc);
    const bool mono = b.mono;
    const bool sum_diff = b.sum_diff;
    const bool collapsed = b.collapsed;
    const bool one_out = b.out_count == 1;
    auto& la = lookahead_;
    auto& fb = feedback_;
    const double la_read = b.lookahead_read;
    const bool sub_crest = b.need_crest[0] || b.need_crest[1];
    const bool sub_peak = b.need_peak[0] || b.need_peak[1];
    const bool sub_rms = b.need_rms[0] || b.need_rms[1];
    const bool sub_envelope = b.need_envelope[0] || b.need_envelope[1];
    const bool frame_crest = b.frame_crest[0] || b.frame_crest[1];
    const bool frame_peak = b.frame_peak[0] || b.frame_peak[1];
    const bool frame_rms = b.frame_rms[0] || b.frame_rms[1];
    const bool frame_envelope = b.frame_envelope[0] || b.frame_envelope[1];
    const bool filter_modulated = !(b.filter_unmodulated[0] && b.filter_unmodulated[1]);
    const V own = splat(b.own);
    const V other = splat(b.other);
    // Without side-chain inputs the side-chain upsamplers get zeros: once
    // their memories are all zero, they would give zeros and stay so.
    const bool side_silent = stages > 0 && b.side_a == nullptr && b.side_b == nullptr &&
                             up_cascades_[2].at_rest(stages) && up_cascades_[3].at_rest(stages);

    FeedbackDelay fd;
    if constexpr (Feedback != 0) {
        fd = make_feedback_delay(b.feedback_mode, b.feedback_unmodulated, b.feedback_base_ms, b.feedback_gain,
                                 b.feedback_log_base, b.glide, b.glide_k, b.rate, b.feedback_max, fb.delay_a(),
                                 fb.delay_b());
    }

    // Interleaved L/R lists of a chunk's steps: the sub-samples of a frame,
    // or frames at 1x.
    constexpr std::size_t kSteps = 64;
    alignas(16) double up_main[kSteps][2];
    alignas(16) double up_side[kSteps][2];
    alignas(16) double down[kSteps][2];

    // The chain's state in lanes for the block; stored back after it.
    State st = load_state(channel_state_);
    Sources src = load_sources(mod_sources_);
    ModSourceValues ms = mod_sources_;
    Clips clips;
    const MeterConstants mc{splat(b.ms_coeff), splat(b.decay), splat(static_cast<double>(b.hold))};
    std::array<MeterPair, 6> meters;
    for (std::size_t g = 0; g < meters.size(); ++g) {
        meters[g] = load_meters(meters_[2 * g], meters_[2 * g + 1]);
    }
    // Meter inputs of the frames since the last flush, accumulated in runs.
    constexpr std::size_t kMeterRun = 2 * kSteps;
    alignas(16) V meter_in[6][kMeterRun];
    std::size_t meter_n = 0;
    const auto flush_meters = [&]() BRINDAMOR_LAMBDA_INLINE {
        for (std::size_t g = 0; g < meters.size(); ++g) {
            accumulate_run(meters[g], meter_in[g], meter_n, mc);
        }
        meter_n = 0;
    };
    Detection last{zero(), zero(), zero(), zero(), zero(), zero(), zero(), zero()};
    V last_linked = zero();
    Coefficients k{};

    // Modulation sources. Each is computed whenever a reader may use it
    // before it is computed again: every sub-sample for the feedback delay,
    // the last sub-sample of a frame for the filter, the last of the block
    // for whatever the next block reads.
    const auto sources = [&](const Detection& det, bool crest_read, bool frame_last, bool block_last) BRINDAMOR_LAMBDA_INLINE {
        if (crest_read) {
            src.crest = clamp(det.crest_ln / splat(5.991464547107982), zero(), splat(1.0));
        }
        if (sub_peak || block_last || (frame_last && frame_peak)) {
            src.peak = level_source<M>(st.peak_power);
        }
        if (sub_rms || block_last || (frame_last && frame_rms)) {
            src.rms = level_source<M>(st.mean_square);
        }
        if (sub_envelope || block_last || (frame_last && frame_envelope)) {
            src.envelope = min(det.magnitude / splat(24.0), splat(1.0));
        }
    };
    const auto stereo_link = [&](V gain_change) { return own * gain_change + other * swap(gain_change); };
    // Lookahead of the band and the rest.
    const auto lookahead = [&](const InputOut& in, V& band_d, V& rest_d) BRINDAMOR_LAMBDA_INLINE {
        alignas(16) double la_frame[4];
        store(la_frame, in.band);
        store(la_frame + 2, in.rest);
        la.write_frame(la_frame);
        band_d = in.band;
        rest_d = in.rest;
        if constexpr (La) {
            band_d = pair(la.read(0, la_read), la.read(1, la_read));
            rest_d = pair(la.read(2, la_read), la.read(3, la_read));
        }
        la.advance();
    };
    const auto route = [sum_diff](V result) { return sum_diff ? from_sum_diff(result) : result; };
    const auto output_meters = [&](std::size_t slot, const InputOut& in, V wet_out, V result) BRINDAMOR_LAMBDA_INLINE {
        const auto both = [one_out](V v) { return one_out ? _mm_unpacklo_pd(v, v) : v; };
        meter_in[2][slot] = both(in.band);
        meter_in[3][slot] = both(in.feed);
        meter_in[4][slot] = both(wet_out);
        V mid_side = zero();
        if (sum_diff) {
            mid_side = result;
        } else if (!mono) {
            mid_side = to_sum_diff(result);
        }
        meter_in[5][slot] = mid_side;
    };
    // The halfbands, over runs of frames: the wide loop calls their AVX2
    // forms; the baseline's choose by the CPU.
    const auto upsample = [&](vantrel::dsp::HalfbandCascade& first, vantrel::dsp::HalfbandCascade& second,
                              const double (*x)[2], std::size_t count, double (*out)[2]) BRINDAMOR_LAMBDA_INLINE {
        if constexpr (Wide) {
            vantrel::dsp::upsample_pair_run_avx2(first, second, stages, x, count, out);
        } else {
            vantrel::dsp::upsample_pair_run(first, second, stages, x, count, out);
        }
    };
    // Input frames i to i + count - 1 into the lists (a step each, or their
    // sub-samples), their meter inputs into the slots from `slot` on.
    alignas(16) double in_main[kSteps][2];
    alignas(16) double in_side[kSteps][2];
    const auto input_frames = [&](std::size_t i, std::size_t count, std::size_t slot) BRINDAMOR_LAMBDA_INLINE {
        // Without oversampling the frames are the steps.
        double(*to_main)[2] = stages == 0 ? up_main : in_main;
        double(*to_side)[2] = stages == 0 ? up_side : in_side;
        for (std::size_t c = 0; c < count; ++c) {
            const std::size_t at = first + i + c;
            const V x = sane_inputs(pair(b.in0[at], b.main_r[at]));
            const V s = b.side_a != nullptr || b.side_b != nullptr
                            ? sane_inputs(pair(b.side_a != nullptr ? b.side_a[at] : 0.0,
                                               b.side_b != nullptr ? b.side_b[at] : 0.0))
                            : zero();
            if (!collapsed) {
                meter_in[0][slot + c] = x;
                meter_in[1][slot + c] = mono ? zero() : to_sum_diff(x);
            }
            store(to_main[c], x);
            store(to_side[c], s);
        }
        // The side-chain upsamplers run in every block, so that their
        // memories are current when the chain starts reading them.
        if (stages > 0) {
            upsample(up_cascades_[0], up_cascades_[1], in_main, count, up_main);
            if (side_silent) {
                for (std::size_t k = 0; k < count * n_sub; ++k) {
                    store(up_side[k], zero());
                }
            } else {
                upsample(up_cascades_[2], up_cascades_[3], in_side, count, up_side);
            }
        }
    };
    const auto output_frame = [&](std::size_t i, double y_l, double y_r) BRINDAMOR_LAMBDA_INLINE {
        if (one_out) {
            b.out0[first + i] = (y_l + y_r) / 2.0;
        } else {
            b.out0[first + i] = y_l;
            b.out1[first + i] = y_r;
        }
    };
    // The results of frames i to i + count - 1 (down, in place) to the
    // outputs.
    const auto output_frames = [&](std::size_t i, std::size_t count) BRINDAMOR_LAMBDA_INLINE {
        if (stages > 0) {
            if constexpr (Wide) {
                vantrel::dsp::downsample_pair_run_avx2(down_cascades_[0], down_cascades_[1], stages, down, count);
            } else {
                vantrel::dsp::downsample_pair_run(down_cascades_[0], down_cascades_[1], stages, down, count);
            }
        }
        for (std::size_t c = 0; c < count; ++c) {
            output_frame(i + c, down[c][0], down[c][1]);
        }
    };

    for (std::size_t i = 0; i < frames;) {
        if (filter_modulated) {
            store_sources(src, ms);
        }
        if (update_frame(params, b, ms) || i == 0) {
            k = make_coefficients(frame_[0], frame_[1]);
        }

        // Without a path from a sub-sample's output back to the next one's
        // detector (an external side-chain, or a feedback side-chain that
        // neither detector hears), the chain runs in passes over a chunk of
        // steps, whose exp and log overlap: the sub-samples of a frame, or of
        // the frames over which nothing changes the coefficients.
        if (Feedback == 0 || (Feedback == 1 && k.side_unheard)) {
            std::size_t count = 1;
            if (n_sub < kSteps && !filter_modulated && frame_[0].settled && frame_[1].settled &&
                params.float_change_count() == seen_float_changes_) {
                count = std::min(frames - i, kSteps / n_sub);
            }
            const std::size_t steps = count * n_sub;
            const bool chunk_last = i + count == frames;
            if (meter_n + count > kMeterRun) {
                flush_meters();
            }
            input_frames(i, count, meter_n);

            // Input stage, side-chain filter and the detector's level.
            alignas(16) InputOut in[kSteps];
            alignas(16) Level lv[kSteps];
            for (std::size_t j = 0; j < steps; ++j) {
                V x = load(up_main[j]);
                if (sum_diff) {
                    x = to_sum_diff(x);
                }
                V sp = zero();
                if constexpr (Feedback == 0) {
                    V s = load(up_side[j]);
                    if (sum_diff) {
                        s = to_sum_diff(s);
                    }
                    sp = sidechain_input<Dc>(s, st, c_dc);
                }
                in[j] = k.side_unheard ? main_input<Dc, true>(x, sp, st, k, c_dc, clips)
                                       : main_input<Dc, false>(x, sp, st, k, c_dc, clips);
                lv[j] = detector_level<M>(in[j].feed, st, k);
            }
            // Gain computer, time constants, stereo link.
            alignas(16) V gain[kSteps];
            for (std::size_t j = 0; j < steps; ++j) {
                const bool step_last = j + 1 == steps;
                const bool crest_read = step_last && (chunk_last || frame_crest);
                const Detection det = gain_computer<M>(lv[j], crest_log<M>(lv[j], k, crest_read), st, k, rate);
                const V linked = stereo_link(det.gain_change + k.makeup);
                gain[j] = linked * splat(kDbToLn);
                if (step_last) {
                    sources(det, crest_read, true, chunk_last);
                    if (chunk_last) {
                        last = det;
                        last_linked = linked;
                    }
                }
            }
            for (std::size_t j = 0; j < steps; ++j) {
                gain[j] = M::exp(gain[j]);
            }
            // Feedback delay, lookahead, gain stage, output routing.
            V wet_out = zero();
            V result = zero();
            for (std::size_t j = 0; j < steps; ++j) {
                if constexpr (Feedback == 1) {
                    sidechain_input<Dc>(chain::feedback_delay<false, M>(fd, fb, src, st.last_feedback), st, c_dc);
                }
                V band_d;
                V rest_d;
                lookahead(in[j], band_d, rest_d);
                result = gain_stage<M, Dc, Warm, La>(band_d, in[j].band, rest_d, gain[j], st, k, c_dc, clips, wet_out);
                store(down[j], route(result));
                const std::size_t c = j / n_sub;
                if (j + 1 == (c + 1) * n_sub && !collapsed) {  // the last sub-sample of frame i + c
                    output_meters(meter_n + c, in[j], wet_out, result);
                }
            }
            output_frames(i, count);
            if (!collapsed) {
                meter_n += count;
            }
            i += count;
            continue;
        }

        // The chain one sub-sample after the other.
        if (meter_n + 1 > kMeterRun) {
            flush_meters();
        }
        input_frames(i, 1, meter_n);
        InputOut in{};
        V wet_out = zero();
        V result = zero();
        for (std::size_t j = 0; j < n_sub; ++j) {
            const bool frame_last = j + 1 == n_sub;
            const bool block_last = frame_last && i + 1 == frames;
            V x = load(up_main[j]);
            V s = load(up_side[j]);
            if (sum_diff) {
                x = to_sum_diff(x);
                s = to_sum_diff(s);
            }
            if constexpr (Feedback != 0) {
                s = chain::feedback_delay<Feedback == 2, M>(fd, fb, src, st.last_feedback);
            }
            in = input_stage<Dc>(x, s, st, k, c_dc, clips);
            const bool crest_read = sub_crest || block_last || (frame_last && frame_crest);
            const Detection det = detector<M>(in.feed, st, k, rate, crest_read);
            sources(det, crest_read, frame_last, block_last);
            const V linked = stereo_link(det.gain_change + k.makeup);
            const V gain = M::exp(linked * splat(kDbToLn));
            V band_d;
            V rest_d;
            lookahead(in, band_d, rest_d);
            result = gain_stage<M, Dc, Warm, La>(band_d, in.band, rest_d, gain, st, k, c_dc, clips, wet_out);
            store(down[j], route(result));
            if (block_last) {
                last = det;
                last_linked = linked;
            }
        }
        if (!collapsed) {
            output_meters(meter_n, in, wet_out, result);
            ++meter_n;
        }
        output_frames(i, 1);
        ++i;
    }

    flush_meters();
    store_state(st, channel_state_);
    store_sources(src, mod_sources_);
    for (std::size_t g = 0; g < meters.size(); ++g) {
        store_meters(meters[g], meters_[2 * g], meters_[2 * g + 1]);
    }
    if constexpr (Feedback != 0) {
        if (frames > 0) {
            fb.set_delays(lane0(fd.current), lane1(fd.current));
            store(b.feedback_time, fd.time);
        }
    }
    b.clip = {{{lane0(clips.in_pos), lane0(clips.in_neg), lane0(clips.out_pos), lane0(clips.out_neg)},
               {lane1(clips.in_pos), lane1(clips.in_neg), lane1(clips.out_pos), lane1(clips.out_neg)}}};
    store(b.level, last.level);
    store(b.knee_width, last.knee_width);
    store(b.static_gain, last.static_gain);
    store(b.attack_time, last.attack_time);
    store(b.release_time, last.release_time);
    store(b.linked_gain, last_linked);
}

}  // namespace brindamor
