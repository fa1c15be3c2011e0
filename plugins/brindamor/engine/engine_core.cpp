/*
 * Keeps the engine's state between blocks and turns parameters into the numbers the audio loop
 * runs on. plugin_reset sets the rate, clears the state and fits the delay lines; after that
 * begin_block checks the layout of a block, has the lines resized, clamps the delays and fills a
 * BlockSettings record. update_frame advances the smoothers and recomputes a channel's
 * coefficients when something moved, and publish_meters sends the results out. frame_ remembers
 * the inputs of the last coefficients, which is how a later block can tell whether they still
 * hold. Delays are counted in oversampled samples, latency in host samples.
 */
#include "plugins/brindamor/engine/engine_core.hpp"

#include <algorithm>
#include <cmath>

#include "orvel/params/numeric.hpp"
#include "plugins/brindamor/enums.hpp"
#include "src/dsp/division.hpp"

namespace brindamor {
namespace {

using orvel::FloatParam;

// A modulation source between 0 and 1 scales the filter frequency by up to
// 1000 (or 1/1000) and the feedback delay time by up to 10000 (or 1/10000):
// the logarithms of these spans.
constexpr double kFilterModLnSpan = 6.907755278982137;    // ln 1000
constexpr double kFeedbackModLnSpan = 9.210340371976184;  // ln 10000

// Held clip excesses, in the engine's order.
enum ClipHold { kInPosL, kInNegL, kOutPosL, kOutNegL, kInPosR, kInNegR, kOutPosR, kOutNegR };

constexpr std::uint64_t round_u64(double x) { return orvel::round_to<std::uint64_t>(x); }

// 1 and 2 as they are, anything else 0.
std::uint8_t norm3(std::uint32_t index) { return index == 1 || index == 2 ? static_cast<std::uint8_t>(index) : 0; }
std::uint8_t mod_mode(std::uint32_t index) { return index < 6 ? static_cast<std::uint8_t>(index) : 0; }

// An index past the table falls back to the first entry, here and in lookahead_seconds_of, so a
// bad parameter value cannot read out of bounds.
double factor_of(const BrindamorParams& p) {
    const std::uint32_t i = p.oversampling.index();
    return i < kOversamplingFactors.size() ? kOversamplingFactors[i] : kOversamplingFactors[0];
}
double lookahead_seconds_of(const BrindamorParams& p) {
    const std::uint32_t i = p.lookahead.index();
    return i < kLookaheadSeconds.size() ? kLookaheadSeconds[i] : kLookaheadSeconds[0];
}

// NaN fails both comparisons and comes out unchanged.
double clampd(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

// The order is a contract: channel_params lists its smoothed parameters in the same sequence, and
// update_frame reads the values back by these indices. A new entry has to go into both places, and
// the loop bound of 15 in update_frame has to follow.
enum Smoothed {
    kInputGain, kRmsTime, kFeedMix, kThreshold, kRatio, kSoftKnee, kAutoKnee, kAttack, kRelease,
    kAutoAttack, kAutoRelease, kOutputGain, kWarmGain, kDiffMix, kWetGain,
};

#define BRINDAMOR_CH(p, ch, stem) ((ch) == 0 ? &(p).stem##_l : &(p).stem##_r)

// The result holds pointers into p, so it is usable only while p stays alive, and smoothers
// advanced through it are the parameters' own.
ChannelParams channel_params(BrindamorParams& p, int ch) {
    ChannelParams c{};
    c.smoothed = {BRINDAMOR_CH(p, ch, input_gain_db),   BRINDAMOR_CH(p, ch, rms_time_ms),
                  BRINDAMOR_CH(p, ch, feed_mix_pct),    BRINDAMOR_CH(p, ch, threshold_db),
                  BRINDAMOR_CH(p, ch, ratio_pct),       BRINDAMOR_CH(p, ch, knee_db),
                  BRINDAMOR_CH(p, ch, auto_knee_time_s), BRINDAMOR_CH(p, ch, attack_time_ms),
                  BRINDAMOR_CH(p, ch, release_time_ms), BRINDAMOR_CH(p, ch, auto_attack_pct),
                  BRINDAMOR_CH(p, ch, auto_release_pct), BRINDAMOR_CH(p, ch, output_gain_db),
                  BRINDAMOR_CH(p, ch, warm_gain_db),    BRINDAMOR_CH(p, ch, diff_mix_pct),
                  BRINDAMOR_CH(p, ch, wet_gain_db)};
    c.filter_freq = BRINDAMOR_CH(p, ch, filter_freq_hz);
    c.feedback_auto_mod = BRINDAMOR_CH(p, ch, feedback_auto_mod_pct);
    c.feedback_delay_time = BRINDAMOR_CH(p, ch, feedback_delay_time_ms);
    c.feedback_pitch_amount = BRINDAMOR_CH(p, ch, feedback_pitch_amount);
    c.filter_freq_mod = BRINDAMOR_CH(p, ch, filter_freq_mod_pct);
    c.filter_function = BRINDAMOR_CH(p, ch, filter_function);
    c.filter_response = BRINDAMOR_CH(p, ch, filter_response);
    c.filter_note = BRINDAMOR_CH(p, ch, filter_note);
    c.gain_computer_input = BRINDAMOR_CH(p, ch, gain_computer_input);
    c.upward_downward = BRINDAMOR_CH(p, ch, upward_downward);
    c.ratio_polarity = BRINDAMOR_CH(p, ch, ratio_polarity);
    c.expand_compress = BRINDAMOR_CH(p, ch, expand_compress);
    c.knee_mode = BRINDAMOR_CH(p, ch, knee_mode);
    c.attack_mode = BRINDAMOR_CH(p, ch, attack_mode);
    c.release_mode = BRINDAMOR_CH(p, ch, release_mode);
    c.output_gain_mode = BRINDAMOR_CH(p, ch, output_gain_mode);
    c.stereo_mode = BRINDAMOR_CH(p, ch, stereo_mode);
    c.warm_mode = BRINDAMOR_CH(p, ch, warm_mode);
    c.warm_blend = BRINDAMOR_CH(p, ch, warm_blend);
    c.diff_mix_mode = BRINDAMOR_CH(p, ch, diff_mix_mode);
    c.feedback_delay_mode = BRINDAMOR_CH(p, ch, feedback_delay_mode);
    c.feedback_delay_sync_mode = BRINDAMOR_CH(p, ch, feedback_delay_sync_mode);
    c.feedback_delay_division = BRINDAMOR_CH(p, ch, feedback_delay_division);
    c.feedback_delay_pitch = BRINDAMOR_CH(p, ch, feedback_delay_pitch);
    c.filter_freq_mod_mode = BRINDAMOR_CH(p, ch, filter_freq_mod_mode);
    return c;
}

#undef BRINDAMOR_CH

// The cast lets read-only callers share the pointer table. They may read values and indices
// through it but must not advance a smoother.
const ChannelParams channel_params_const(const BrindamorParams& p, int ch) {
    return channel_params(const_cast<BrindamorParams&>(p), ch);
}

// Feedback delay base time in ms, before the clamp.
double feedback_time_ms(const ChannelParams& c, double master_tuning, double tempo) {
    // Host sync takes the division as a fraction of a whole note, which lasts 240000 / tempo ms: a
    // quarter at 120 gives 0.25 * 2000 = 500 ms. The tempo must not be zero here; begin_block
    // replaces unusable ones beforehand.
    switch (c.feedback_delay_sync_mode->index()) {
        case DelaySyncMode::Host: {
            const auto d = vantrel::dsp::division_from_index(c.feedback_delay_division->index());
            return vantrel::dsp::division_whole_notes(d) * 240000.0 / tempo;
        }
        case DelaySyncMode::Pitch: {
            const auto n = vantrel::dsp::delay_note_from_index(c.feedback_delay_pitch->index());
            // The delay is one period of the note. A value of 39 gives the tuning frequency
            // itself, so 440 Hz becomes about 2.27 ms; a value of 27 is an octave higher and
            // halves the delay. Larger values therefore mean longer delays.
            const double f = std::exp2((39.0 - static_cast<double>(n.value)) / 12.0) * master_tuning;
            return f > 0.0 ? 1000.0 / f : 20.0;
        }
        default:
            return c.feedback_delay_time->value();
    }
}

// The longest feedback delay, in samples at `rate`, that the settings of
// either channel can produce at `tempo`: the base time, or the reach of its
// modulation, clamped as the block clamps it; at least the current delays,
// which a glide still carries towards their targets.
std::uint64_t feedback_reach(const BrindamorParams& p, double tempo, double rate, double current_a,
                             double current_b) {
    // Starting from the current delays keeps a line from being sized below what it is still
    // reading. fmax also drops a NaN in favour of the other operand.
    double longest = std::fmax(std::fmax(current_a, current_b), 0.0);
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelParams cp = channel_params_const(p, ch);
        const std::uint8_t mode = mod_mode(cp.feedback_delay_mode->index());
        // A channel with the delay off adds nothing beyond its current delay.
        if (mode == ModSource::Off) {
            continue;
        }
        const double t = clampd(feedback_time_ms(cp, p.master_tuning_hz.value(), tempo), 0.2, 32000.0);
        double reach = t;
        const double amount = cp.feedback_auto_mod->value();
        // Uses the same 1e-6 threshold as feedback_unmodulated in begin_block, so an amount that
        // counts as zero there reserves no extra room here.
        if (mode != ModSource::Manual && !(std::fabs(amount) < 1e-6)) {
            const double g = (amount / 100.0) * kFeedbackModLnSpan;
            const double l = std::log(std::fmax(t, 0.2));
            // The delay is exponential in the source, so its extremes lie at source 0 and source 1
            // and checking these two covers everything between. With t = 100 ms and an amount of
            // 50, g is half of ln 10000, a factor of 100, and the reach is 10000 ms. A negative
            // amount only shortens the delay, so the base time wins.
            reach = std::fmax(clampd(std::exp(l), 0.2, 32000.0), clampd(std::exp(g + l), 0.2, 32000.0));
        }
        longest = std::fmax(longest, static_cast<double>(round_u64(reach / 1000.0 * rate)));
    }
    return orvel::saturate_cast<std::uint64_t>(std::ceil(longest)) + 1;
}

// Indexed by the left mode, then the right mode, then own or other channel. Each pair sums to 1,
// so linking does not change the level of two equal signals, and the table is symmetric in the two
// modes, which lets one pair serve both channels.
constexpr std::array<std::array<std::array<double, 2>, 3>, 3> kStereoCvWeights{{
    {{{0.5, 0.5}, {0.75, 0.25}, {1.0, 0.0}}},
    {{{0.75, 0.25}, {0.83, 0.17}, {1.0, 0.0}}},
    {{{1.0, 0.0}, {1.0, 0.0}, {1.0, 0.0}}},
}};
constexpr std::array<double, 3> kWarmBlendAmounts{0.5, 0.25, 0.1};

double warm_amount_of(std::uint8_t warm_mode, std::uint8_t warm_blend) {
    switch (warm_mode) {
        case WarmMode::Warm: return 1.0;
        case WarmMode::Blend: return kWarmBlendAmounts[warm_blend];
        default: return 0.0;
    }
}

// Per-sample factor of an exponential decay with time constant t_ms: 100 ms at 48000 Hz gives
// exp(-1 / 4800), about 0.99979. The floor avoids a division by zero, and a time of 0 ends up with
// a coefficient of 0, an immediate response.
double time_coefficient(double t_ms, double rate) {
    return std::exp(-1.0 / (std::fmax(t_ms / 1000.0, kSmallestNormal) * rate));
}

// Whether the inputs that a block fixes (everything but the smoothed values
// and the filter frequency) are the same.
bool same_block_settings(const ChannelCoefficientInputs& a, const ChannelCoefficientInputs& b) {
    // Exact comparison of the two doubles is fine, since unchanged settings produce the same bits.
    // A field that begin_block newly fixes for the block has to be added here, or a change to it
    // would leave old coefficients in use.
    return a.filter_function == b.filter_function && a.filter_response == b.filter_response &&
           a.gc_input == b.gc_input && a.knee_mode == b.knee_mode && a.attack_mode == b.attack_mode &&
           a.release_mode == b.release_mode && a.output_gain_mode == b.output_gain_mode &&
           a.diff_mix_mode == b.diff_mix_mode && a.downward == b.downward && a.compress == b.compress &&
           a.negative == b.negative && a.warm_amount == b.warm_amount && a.oversampled_rate == b.oversampled_rate;
}

// Needs f.coeff to be current, so update_frame calls it right after computing the coefficients.
void derive_frame_constants(EngineCore::ChannelFrame& f, double rate) {
    f.ln_release = std::log(f.coeff.release_ms);
    f.ln_attack = std::log(f.coeff.attack_ms);
    // The time for a modulation offset of zero. exp(log(x)) need not give back x to the last bit,
    // so putting the plain milliseconds here could change the results slightly.
    f.release_time0 = std::exp(f.ln_release - 0.0);
    f.attack_time0 = std::exp(f.ln_attack - 0.0);
    f.release_k0 = time_coefficient(f.release_time0, rate);
    f.attack_k0 = time_coefficient(f.attack_time0, rate);
}

}  // namespace

double mod_source_value(const ModSourceValues& m, int ch, std::uint8_t mode) {
    switch (mode) {
        case ModSource::Crest: return m.crest(ch);
        case ModSource::Peak: return m.peak(ch);
        case ModSource::Rms: return m.rms(ch);
        case ModSource::Envelope: return m.envelope(ch);
        default: return 0.0;  // Off, Manual
    }
}

// The channel counts are cut to the size of the local arrays, so surplus host channels are
// ignored. block points at this object's own arrays, and its pointers are good only while the
// object lives.
FrameworkBlock::FrameworkBlock(const orvel::AudioBuffers& buffers, const orvel::ProcessContext& context) {
    const std::size_t in_count = std::min(buffers.input_count(), inputs.size());
    const std::size_t out_count = std::min(buffers.output_count(), outputs.size());
    for (std::size_t c = 0; c < in_count; ++c) {
        inputs[c] = buffers.input_block(c).data();
    }
    for (std::size_t c = 0; c < out_count; ++c) {
        outputs[c] = buffers.output_block(c).data();
    }
    block.inputs = inputs.data();
    block.input_count = in_count;
    block.outputs = outputs.data();
    block.output_count = out_count;
    block.first = 0;
    block.frames = buffers.frames;
    block.tempo = context.transport != nullptr ? context.transport->tempo : 120.0;
    if (context.meters) {
        // The const is cast away only to fit the writer through a void pointer; the callback puts
        // it back before the call. The context, and with it the writer, must outlive the block.
        block.meters.context = const_cast<orvel::MeterWriter*>(&context.meters);
        block.meters.set = [](void* ctx, std::uint32_t id, float value) {
            (*static_cast<const orvel::MeterWriter*>(ctx))(id, value);
        };
    }
}

EngineCore::EngineCore() {
    for (auto& c : up_cascades_) {
        c.set_quality(1);
        c.clear();
    }
    for (auto& c : down_cascades_) {
        c.set_quality(1);
        c.clear();
    }
}

// Detaching happens in the body, before the members are destroyed, so the worker has been told to
// drop the lines while they still exist.
EngineCore::~EngineCore() {
    if (attached_) {
        line_worker::detach(&lookahead_);
        line_worker::detach(&feedback_);
    }
}

// Calling this again does nothing, so repeated resets register each line once.
void EngineCore::attach_background() {
    if (!attached_) {
        line_worker::attach(&lookahead_);
        line_worker::attach(&feedback_);
        attached_ = true;
    }
}

// A lookahead frame takes four doubles and a feedback frame two. Storage kept from an earlier size
// counts too: 48000 lookahead frames alone come to 48000 * 4 * 8 = 1536000 bytes.
std::size_t EngineCore::line_bytes() const {
    return static_cast<std::size_t>(
        (lookahead_.line.capacity() + lookahead_.previous_capacity()) * 4 * sizeof(double) +
        (feedback_.line.capacity() + feedback_.previous_capacity()) * 2 * sizeof(double));
}

void EngineCore::set_quality(std::uint8_t quality) {
    for (auto& c : up_cascades_) {
        c.set_quality(quality);
    }
    for (auto& c : down_cascades_) {
        c.set_quality(quality);
    }
    cached_quality_ = quality;
}

// Remembers the last result, because prepare asks for it in every block while factor, quality and
// rate seldom move. The stage count is the smallest power of two that reaches the factor: 4 gives
// two stages, 1 gives none.
double EngineCore::path_delay(std::uint64_t factor, std::uint8_t quality) {
    PathDelay& p = path_delay_;
    if (p.factor != factor || p.quality != quality || !(p.rate == sample_rate_)) {
        unsigned stages = 0;
        while ((std::uint64_t{1} << stages) < factor && stages < vantrel::dsp::kMaxHalfbandStages) {
            ++stages;
        }
        p.factor = factor;
        p.quality = quality;
        p.rate = sample_rate_;
        p.samples = vantrel::dsp::halfband_round_trip_delay(vantrel::dsp::halfband_coeffs(quality), stages,
                                                            kLatencyReferenceHz, sample_rate_);
    }
    return p.samples;
}

// Needs the sample rate set beforehand, as the line sizes and the shrink holds derive from it.
// Only the lookahead line's fit is reported; if the feedback line gets less than it asked for, its
// delays are clamped to what there is.
bool EngineCore::clear(const BrindamorParams& params) {
    channel_state_ = {};
    clip_holds_ = {};
    meters_ = {};
    mod_sources_ = {};
    pitch_note_offset_ = 0.0;
    for (auto& c : up_cascades_) {
        c.clear();
    }
    for (auto& c : down_cascades_) {
        c.clear();
    }
    // Lines are fitted here, off the audio thread, to what the settings can
    // reach at the factor in use (a host-synced feedback delay at 120 BPM);
    // blocks resize them in the background as the settings move. A failed
    // allocation keeps the capacity at hand.
    const double rate = factor_of(params) * sample_rate_;
    // The holds are in host samples, the same unit as the frame count that size_lines passes on.
    const auto quick = orvel::saturate_cast<std::uint64_t>(kLineShrinkQuickSeconds * sample_rate_);
    const auto slow = orvel::saturate_cast<std::uint64_t>(kLineShrinkSlowSeconds * sample_rate_);
    lookahead_.set_shrink_holds(quick, slow);
    feedback_.set_shrink_holds(quick, slow);
    const bool lookahead_fits = lookahead_.resize_now(round_u64(lookahead_seconds_of(params) * rate));
    feedback_.resize_now(feedback_reach(params, 120.0, rate, 0.0, 0.0));
    // Cleared after the resize, so that whichever storage is now in use starts silent.
    lookahead_.line.clear();
    feedback_.line.clear();
    return lookahead_fits;
}

// Computes the delays and the reported latency from the line capacities at hand. With apply false
// the lines themselves are left alone, which is what begin_block uses in every block; the latency
// is updated either way.
PrepareResult EngineCore::prepare(const BrindamorParams& params, bool apply) {
    const double f = factor_of(params);
    const double rate = f * sample_rate_;
    // Until a line has the room the settings need, the delays are clamped to
    // the capacity at hand, and the latency reports the clamped delay.
    const double s = lookahead_seconds_of(params);
    // The longest delay is kept two samples under the capacity, here as in the feedback and
    // lookahead limits of begin_block. The three have to agree.
    const double la_max = static_cast<double>(lookahead_.line.capacity() - 2);
    const double wanted = static_cast<double>(round_u64(s * rate));
    const double d = std::fmin(wanted, la_max);
    // The host compensates what the signal is delayed by: the lookahead line
    // (as applied, clamped while it grows) and the halfband filters of the
    // oversampled path.
    const std::uint8_t quality = norm3(params.oversampling_quality.index());
    const double path = path_delay(static_cast<std::uint64_t>(f), quality);
    // The lookahead is in oversampled samples and is divided back to host samples. 5 ms at 48000
    // Hz and a factor of 4 is 960 samples, thus 240, to which the filter path is added before
    // rounding once.
    latency_samples_ = orvel::round_to<std::uint32_t>(d / f + path);
    if (apply) {
        lookahead_.line.set_delay(d);
    }

    std::array<double, 2> delays{};
    const double fb_max = static_cast<double>(feedback_.line.capacity() - 2);
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelParams cp = channel_params_const(params, ch);
        const double t = clampd(feedback_time_ms(cp, params.master_tuning_hz.value(), 120.0), 0.2, 32000.0);
        const std::uint32_t mode = cp.feedback_delay_mode->index();
        // Modes outside the known range count as Off, matching mod_mode.
        if (mode == ModSource::Off || mode >= 6) {
            delays[ch] = 0.0;
        } else {
            delays[ch] = std::fmin(static_cast<double>(round_u64(t / 1000.0 * rate)), fb_max);
        }
    }
    if (apply) {
        feedback_.line.set_delays(delays[0], delays[1]);
    }
    return PrepareResult{d, std::fmax(delays[0], delays[1]), rate};
}

// The order matters: clear sizes the lines from the new rate, and prepare then clamps the delays
// to the capacities that clear obtained.
void plugin_reset(EngineCore& engine, BrindamorParams& params, double sample_rate) {
    engine.set_sample_rate(sample_rate);
    engine.attach_background();
    const bool lookahead_fits = engine.clear(params);
    engine.prepare(params, true);
    // Thrown last, so that even a caller who catches it has an engine with cleared state, applied
    // delays and a latency that fits the smaller line.
    if (!lookahead_fits) {
        throw LookaheadLineError();
    }
}

// The feedback line's present delays go into the request, so it is not shrunk under a delay that
// is still gliding down.
void EngineCore::size_lines(const BrindamorParams& params, double tempo, double rate, std::size_t frames) {
    lookahead_.update(round_u64(lookahead_seconds_of(params) * rate), frames);
    feedback_.update(feedback_reach(params, tempo, rate, feedback_.line.delay_a(), feedback_.line.delay_b()),
                     frames);
}

// Returns false without touching the outputs or the meters when either side has no channels. A
// block with zero frames does go through and gets its settings.
bool EngineCore::begin_block(BrindamorParams& params, const EngineBlock& io, BlockSettings& b) {
    const std::size_t in_count = io.input_count;
    const std::size_t out_count = io.output_count;
    if (in_count == 0 || out_count == 0) {
        return false;
    }
    // Three inputs are one main channel plus a two-channel side-chain, hence mono even with two
    // outputs.
    const bool mono = out_count == 1 || in_count == 1 || in_count == 3;
    params.input_is_mono.store(mono, std::memory_order_relaxed);

    const double factor = factor_of(params);
    const auto factor_u = static_cast<std::uint64_t>(factor);
    // The lines' delays are counted at the oversampled rate, so a new factor makes the stored
    // numbers wrong and they are set afresh before any frame runs.
    if (factor_u != cached_oversampling_factor_) {
        cached_oversampling_factor_ = factor_u;
        prepare(params, true);
    }
    const std::uint8_t quality = norm3(params.oversampling_quality.index());
    if (quality != cached_quality_) {
        set_quality(quality);
    }
    const bool collapsed = params.meters_collapsed.load(std::memory_order_relaxed);

    b.cp = {channel_params(params, 0), channel_params(params, 1)};
    b.sub_samples = static_cast<std::size_t>(factor_u);
    b.stages = 0;
    // Doubles up to the factor: 8 sub-samples give 3 stages.
    while ((std::size_t{1} << b.stages) < b.sub_samples) {
        ++b.stages;
    }
    b.mono = mono;

    // Block settings.
    double tempo = io.tempo;
    // The tempo is a divisor later on. Zero, NaN, infinity and anything outside 10 to 1000 are
    // replaced by 120.
    if (!std::isfinite(tempo) || !(tempo > 10.0) || !(tempo < 1000.0)) {
        tempo = 120.0;
    }
    // Comes before prepare, whose clamps and latency should see the capacity this block will work
    // with.
    size_lines(params, tempo, factor * sample_rate_, io.frames);
    const PrepareResult pr = prepare(params, false);
    b.rate = pr.oversampled_rate;
    b.lookahead_delay = pr.lookahead_delay;

    const double fs = sample_rate_;
    // Meter ballistics per host frame: a 0.25 s averaging time, a 0.3 s fall and a half-second
    // hold, which is 24000 frames at 48000 Hz.
    b.ms_coeff = std::exp(-1.0 / (0.25 * fs));
    b.decay = std::exp(-1.0 / (0.3 * fs));
    b.hold = orvel::saturate_cast<std::uint64_t>(0.5 * fs);
    b.c_dc = std::exp(-10.002831009029903 / b.rate);

    b.dc_coupled = params.dc_coupling.value();
    const bool pitch_track = params.filter_pitch_track.value();
    b.external_sidechain = params.sidechain_feed_source.index() == SidechainFeed::External;
    // Sum and difference need two distinct main channels, so a mono layout switches them off.
    b.sum_diff = params.routing_mode.index() == StereoRouting::SumDiff && !mono;

    const std::uint8_t stereo_l = norm3(b.cp[0].stereo_mode->index());
    const std::uint8_t stereo_r = norm3(b.cp[1].stereo_mode->index());
    b.own = kStereoCvWeights[stereo_l][stereo_r][0];
    b.other = kStereoCvWeights[stereo_l][stereo_r][1];

    // One smoother step per block, used for the tracked filter note. The feedback delay below
    // reads the unsmoothed tuning.
    const double tuning = params.master_tuning_hz.smoother.next(params.master_tuning_hz.value());
    // The offset is in semitones: 12 doubles the filter frequency and 0 leaves it alone.
    const double note_k = std::exp2(pitch_note_offset_ / 12.0);
    const double fb_capacity_max = static_cast<double>(feedback_.line.capacity() - 2);
    b.feedback_max = fb_capacity_max;

    for (int ch = 0; ch < 2; ++ch) {
        const ChannelParams& cp = b.cp[ch];
        ChannelCoefficientInputs& in = b.inputs[ch];
        in.filter_function = norm3(cp.filter_function->index());
        in.filter_response = norm3(cp.filter_response->index());
        in.gc_input = norm3(cp.gain_computer_input->index());
        in.knee_mode = norm3(cp.knee_mode->index());
        in.attack_mode = norm3(cp.attack_mode->index());
        in.release_mode = norm3(cp.release_mode->index());
        in.output_gain_mode = norm3(cp.output_gain_mode->index());
        in.diff_mix_mode = norm3(cp.diff_mix_mode->index());
        in.downward = cp.upward_downward->index() == UpwardDownward::Downward;
        in.compress = cp.expand_compress->index() == ExpandCompress::Compress;
        in.negative = cp.ratio_polarity->index() == RatioPolarity::Negative;
        in.warm_amount = warm_amount_of(norm3(cp.warm_mode->index()), norm3(cp.warm_blend->index()));
        in.oversampled_rate = b.rate;
        // Compared before update_frame fills in the smoothed fields, which is why only the
        // block-fixed ones may take part.
        if (!same_block_settings(in, frame_[ch].inputs)) {
            frame_[ch].valid = false;  // a mode or the rate moved: the coefficients are computed anew
        }

        // Filter base frequency and its modulation.
        double f_base;
        if (pitch_track) {
            const double t32 = static_cast<double>(static_cast<float>(tuning));
            const auto n = vantrel::dsp::filter_note_from_index(cp.filter_note->index());
            // A value of 57 plays the tuning frequency itself, and 69 plays twice that.
            f_base = t32 * std::exp2((static_cast<double>(n.value) - 57.0) / 12.0) * note_k;
        } else {
            f_base = note_k * cp.filter_freq->value();
        }
        f_base = clampd(f_base, 20.0, 20000.0);
        b.filter_base[ch] = f_base;
        const double m = cp.filter_freq_mod->value() / 100.0;
        // Stored as logarithms so that update_frame needs one exp(source * gain + log base). At 50
        // percent and a source of 1 the factor is the square root of 1000, about 31.6, which takes
        // 100 Hz to roughly 3162 Hz.
        b.filter_gain[ch] = m * kFilterModLnSpan;
        b.filter_log_base[ch] = std::log(std::fmax(f_base, 20.0));
        b.filter_mod_mode[ch] = mod_mode(cp.filter_freq_mod_mode->index());
        // Lets update_frame use the base frequency directly and skip the log and exp.
        b.filter_unmodulated[ch] =
            b.filter_mod_mode[ch] == ModSource::Off || std::fabs(cp.filter_freq_mod->value()) < 1e-6;

        // Feedback delay base time, modulation and glide.
        const double t = clampd(feedback_time_ms(cp, params.master_tuning_hz.value(), tempo), 0.2, 32000.0);
        b.feedback_base_ms[ch] = t;
        const double amount = cp.feedback_auto_mod->value();
        b.feedback_gain[ch] = (amount / 100.0) * kFeedbackModLnSpan;
        b.feedback_log_base[ch] = std::log(std::fmax(t, 0.2));
        b.feedback_unmodulated[ch] = std::fabs(amount) < 1e-6;
        const double p = clampd(cp.feedback_pitch_amount->value() / 100.0, 0.0, 1.0);
        b.glide[ch] = p > 1e-4;
        // The amount sets the glide's time constant, up to 50 ms: 0.5 gives 25 ms, and at 48000 Hz
        // a step of about 0.00083 of the remaining way per sample. The 1e-4 floor keeps the
        // divisor above zero when the amount is 0.
        b.glide_k[ch] = 1.0 - std::exp(-1.0 / (b.rate * std::fmax(0.05 * p, 1e-4)));
        b.feedback_mode[ch] = mod_mode(cp.feedback_delay_mode->index());
        b.feedback_time[ch] = t;  // published as is when no sub-sample runs
    }

    // The channel layouts: main L and R, side-chain A and B.
    b.frames = io.frames;
    b.first = io.first;
    b.collapsed = collapsed;
    b.out_count = out_count;
    b.in0 = io.inputs[0];
    // The second input changes its meaning with the output count: with one output it is the
    // side-chain for both sides, with two it is the right main channel. With one output and three
    // or more inputs, inputs 1 and 2 are the side-chain.
    if (out_count == 1) {
        b.main_r = b.in0;
        if (in_count == 2) {
            b.side_a = b.side_b = io.inputs[1];
        } else if (in_count >= 3) {
            b.side_a = io.inputs[1];
            b.side_b = io.inputs[2];
        }
    } else if (in_count == 1) {
        b.main_r = b.in0;
    } else if (in_count == 2) {
        b.main_r = io.inputs[1];
    } else if (in_count == 3) {
        b.main_r = b.in0;
        b.side_a = io.inputs[1];
        b.side_b = io.inputs[2];
    } else {
        // Four or more inputs: two main, two side-chain, and the rest unused.
        b.main_r = io.inputs[1];
        b.side_a = io.inputs[2];
        b.side_b = io.inputs[3];
    }
    b.out0 = io.outputs[0];
    b.out1 = out_count >= 2 ? io.outputs[1] : nullptr;

    const double la_delay = b.lookahead_delay;
    b.lookahead_active = !(la_delay <= 1e-4);
    b.lookahead_read = std::fmin(la_delay, static_cast<double>(lookahead_.capacity() - 2));
    // A block without frames leaves the line's delay as it was.
    if (b.frames > 0) {
        lookahead_.set_delay(b.lookahead_active ? la_delay : 0.0);
    }
    return true;
}

// A channel whose smoothers are all at their fixed points, with no float
// value changed since, would recompute the very same values: it keeps them.
bool EngineCore::update_frame(BrindamorParams& params, BlockSettings& b, const ModSourceValues& ms) {
    const std::uint64_t changes = params.float_change_count();
    // The counter is read once for both channels and stored at once, so a change is seen by
    // exactly one call. That call must step the smoothers of both channels, which clears settled
    // wherever a value starts to move.
    const bool unchanged = changes == seen_float_changes_;
    seen_float_changes_ = changes;
    bool any = false;
    for (int ch = 0; ch < 2; ++ch) {
        ChannelFrame& fr = frame_[ch];
        double f = b.filter_base[ch];
        if (!b.filter_unmodulated[ch]) {
            const double s = mod_source_value(ms, ch, b.filter_mod_mode[ch]);
            f = clampd(std::exp(s * b.filter_gain[ch] + b.filter_log_base[ch]), 20.0, 20000.0);
        }
        bool changed = !fr.valid;
        // A settled channel skips its smoothers even when valid is false; the coefficients are
        // then recomputed from the smoothed values it already holds.
        if (!(fr.settled && unchanged)) {
            bool settled = true;
            for (std::size_t k = 0; k < 15; ++k) {
                FloatParam* p = b.cp[ch].smoothed[k];
                const double before = p->smoother.current;
                const double now = p->smoother.next(p->value());
                // A smoother has settled when a step returns the value it started from. The second
                // test treats NaN staying NaN as settled, since NaN never equals itself.
                settled = settled && (now == before || (now != now && before != before));
                // Compared at float precision, so the last tiny steps of a smoother no longer
                // trigger a full recompute although it is still moving.
                const double v = static_cast<double>(static_cast<float>(now));
                if (!(v == fr.smoothed[k])) {
                    fr.smoothed[k] = v;
                    changed = true;
                }
            }
            fr.settled = settled;
        }
        if (changed) {
            // The block-fixed fields were set by begin_block; this adds the rest. The whole record
            // is then kept in fr.inputs for the next block's comparison.
            ChannelCoefficientInputs& in = b.inputs[ch];
            const auto& v = fr.smoothed;
            in.filter_freq_hz = f;
            in.input_gain_db = v[kInputGain];
            in.rms_time_ms = v[kRmsTime];
            in.feed_mix = v[kFeedMix];
            in.threshold_db = v[kThreshold];
            in.ratio = v[kRatio];
            in.soft_knee_db = v[kSoftKnee];
            in.auto_knee_time_s = v[kAutoKnee];
            in.attack_ms = v[kAttack];
            in.release_ms = v[kRelease];
            in.auto_attack = v[kAutoAttack];
            in.auto_release = v[kAutoRelease];
            in.output_gain_db = v[kOutputGain];
            in.warm_gain_db = v[kWarmGain];
            in.diff_mix = v[kDiffMix];
            in.wet_gain_db = v[kWetGain];
            fr.coeff = compute_channel_coefficients(in);
            fr.inputs = in;
            fr.filter_freq = f;
            derive_frame_constants(fr, b.rate);
            fr.valid = true;
            any = true;
        } else if (!(f == fr.filter_freq)) {
            // When only the filter frequency moved, its one coefficient is enough and the costly
            // full computation is spared. 1000 Hz at 48000 Hz gives exp(-0.1309), about 0.877.
            fr.coeff.filter_coeff = std::exp(-kTwoPi * f / b.rate);
            fr.filter_freq = f;
            any = true;
        }
    }
    return any;
}

// Call once per block, after the frames: besides sending values it restarts the peaks and lets the
// clip holds decay.
void EngineCore::publish_meters(const BlockSettings& b, const MeterSink& sink) {
    namespace m = meter_ids;
    // Without a sink the values are dropped, but the state changes below still happen.
    const auto publish = [&sink](std::uint32_t id, double value) {
        if (sink) {
            sink(id, static_cast<float>(value));
        }
    };
    const auto publish_pair = [&publish](std::uint32_t pair, double l, double r) {
        publish(m::of(pair, 0), l);
        publish(m::of(pair, 1), r);
    };
    if (!b.collapsed) {
        for (std::uint32_t g = 0; g < m::kLevelGroupCount; ++g) {
            // Left and right of group g sit side by side, so output group 6 is entries 12 and 13.
            // Levels are kept as squares and their roots are taken only here.
            const MeterAccumulator& l = meters_[2 * g];
            const MeterAccumulator& r = meters_[2 * g + 1];
            const std::uint32_t base = m::level_group(g);
            publish_pair(base + m::peak, l.peak, r.peak);
            publish_pair(base + m::held_peak, std::sqrt(l.held_square), std::sqrt(r.held_square));
            publish_pair(base + m::rms, std::sqrt(l.mean_square), std::sqrt(r.mean_square));
            publish_pair(base + m::held_rms, std::sqrt(l.held_mean_square), std::sqrt(r.held_mean_square));
        }
        // Peaks cover a single published block and start over, whereas the held and mean values
        // carry on into the next.
        for (auto& a : meters_) {
            a.peak = 0.0;
        }
        publish_pair(m::detector_level, b.level[0], b.level[1]);
        publish_pair(m::static_gain, b.static_gain[0], b.static_gain[1]);
    }
    // The module strips' gain LEDs stay visible while the meters area is
    // folded: the linked gain is published in every block.
    publish_pair(m::linked_gain, b.linked_gain[0], b.linked_gain[1]);
    // The last frame's coefficients; zeros after a block without frames.
    const ChannelCoefficients& l = frame_[0].coeff;
    const ChannelCoefficients& r = frame_[1].coeff;
    const auto last = [any_frame = b.frames > 0](double v) { return any_frame ? v : 0.0; };
    publish_pair(m::makeup, last(l.makeup_db), last(r.makeup_db));
    publish_pair(m::auto_knee, channel_state_[0].auto_knee_db, channel_state_[1].auto_knee_db);
    publish_pair(m::ratio, last(l.ratio), last(r.ratio));
    publish_pair(m::knee_width, b.knee_width[0], b.knee_width[1]);
    publish_pair(m::attack_time, b.attack_time[0], b.attack_time[1]);
    publish_pair(m::release_time, b.release_time[0], b.release_time[1]);
    publish_pair(m::auto_attack, last(l.auto_attack), last(r.auto_attack));
    publish_pair(m::auto_release, last(l.auto_release), last(r.auto_release));
    publish_pair(m::wet_gain, last(l.wet_gain_db), last(r.wet_gain_db));
    publish_pair(m::feedback_time, b.feedback_time[0], b.feedback_time[1]);

    // Has to keep the order of ClipHold, left channel first, because the entries are matched with
    // clip_holds_ by position.
    const std::array<double, 8> excess{b.clip[0][0], b.clip[0][1], b.clip[0][2], b.clip[0][3],
                                       b.clip[1][0], b.clip[1][1], b.clip[1][2], b.clip[1][3]};
    for (std::size_t k = 0; k < 8; ++k) {
        // A larger excess replaces the hold at once; a smaller one leaves the decaying value in
        // place.
        if (excess[k] > clip_holds_[k]) {
            clip_holds_[k] = excess[k];
        }
    }
    publish(m::of(m::input_clip_positive, 0), clip_holds_[kInPosL]);
    publish(m::of(m::input_clip_negative, 0), clip_holds_[kInNegL]);
    publish(m::of(m::output_clip_positive, 0), clip_holds_[kOutPosL]);
    publish(m::of(m::output_clip_negative, 0), clip_holds_[kOutNegL]);
    publish(m::of(m::input_clip_positive, 1), clip_holds_[kInPosR]);
    publish(m::of(m::input_clip_negative, 1), clip_holds_[kInNegR]);
    publish(m::of(m::output_clip_positive, 1), clip_holds_[kOutPosR]);
    publish(m::of(m::output_clip_negative, 1), clip_holds_[kOutNegR]);
    // Decays after publishing, so a new clip is shown at full size first: 1.0, then 0.88, then
    // about 0.774. The step is per block, so shorter blocks make it fall faster in time.
    for (double& h : clip_holds_) {
        h *= 0.88;
    }
}

}  // namespace brindamor
