/*
 * Runs a two-channel dynamics chain over audio blocks: every frame is smoothed, upsampled, taken
 * sub-sample by sub-sample through filter, detector, gain computer, stereo link, lookahead and
 * gain, then downsampled and metered. process() gathers what a block fixes into a Block, works on
 * local copies of the channel state, modulation sources and meters, and stores them back before
 * publish_meters() reads them. Both delay lines are fitted by clear() while processing is stopped
 * and follow the settings at block starts through size_lines(). A reset must run in the order
 * plugin_reset() uses: sample rate, worker, clear(), prepare().
 */
#include "plugins/brindamor/engine/reference/reference_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "orvel/params/numeric.hpp"
#include "plugins/brindamor/enums.hpp"
#include "src/dsp/division.hpp"

namespace brindamor::reference {
namespace {

using orvel::EnumParam;
using orvel::FloatParam;

// Group g starts at base + 8 g, so group 6 ends at offset 0x37 and the clip holds follow directly
// at 0x38.
constexpr std::uint32_t kMeterLevelBase = kMeterIdBase;        // 7 groups x 8
// From here on a constant names the id of channel 0, and the id after it belongs to channel 1.
constexpr std::uint32_t kMeterDetectorLevel = kMeterIdBase + 0x3c;
constexpr std::uint32_t kMeterAutoKnee = kMeterIdBase + 0x3e;
constexpr std::uint32_t kMeterRatio = kMeterIdBase + 0x40;
constexpr std::uint32_t kMeterKneeWidth = kMeterIdBase + 0x42;
constexpr std::uint32_t kMeterStaticGain = kMeterIdBase + 0x44;
constexpr std::uint32_t kMeterAttackTime = kMeterIdBase + 0x46;
constexpr std::uint32_t kMeterReleaseTime = kMeterIdBase + 0x48;
constexpr std::uint32_t kMeterAutoAttack = kMeterIdBase + 0x4a;
constexpr std::uint32_t kMeterAutoRelease = kMeterIdBase + 0x4c;
constexpr std::uint32_t kMeterMakeup = kMeterIdBase + 0x4e;
constexpr std::uint32_t kMeterLinkedGain = kMeterIdBase + 0x50;
constexpr std::uint32_t kMeterWetGain = kMeterIdBase + 0x56;
constexpr std::uint32_t kMeterFeedbackTime = kMeterIdBase + 0x58;

// Held clip excesses, in the engine's order.
enum ClipHold { kInPosL, kInNegL, kOutPosL, kOutNegL, kInPosR, kInNegR, kOutPosR, kOutNegR };

// Line sizing and the applied delays both round through this helper, so the sample count a line is
// fitted to is the count later read from it.
constexpr std::uint64_t round_u64(double x) { return orvel::round_to<std::uint64_t>(x); }

// 1 and 2 as they are, anything else 0.
std::uint8_t norm3(std::uint32_t index) { return index == 1 || index == 2 ? static_cast<std::uint8_t>(index) : 0; }
// 5 stays 5 and 6 becomes 0. prepare() tests the same limit of 6 on its own, so the two have to
// change together.
std::uint8_t mod_mode(std::uint32_t index) { return index < 6 ? static_cast<std::uint8_t>(index) : 0; }

// An index past the table falls back to the first entry, so the lookup cannot read out of range.
double factor_of(const BrindamorParams& p) {
    const std::uint32_t i = p.oversampling.index();
    return i < kOversamplingFactors.size() ? kOversamplingFactors[i] : kOversamplingFactors[0];
}
double lookahead_seconds_of(const BrindamorParams& p) {
    const std::uint32_t i = p.lookahead.index();
    return i < kLookaheadSeconds.size() ? kLookaheadSeconds[i] : kLookaheadSeconds[0];
}

// A NaN passes through, because both comparisons are false for it; sane_input() needs its own
// finiteness test for that reason.
double clampd(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

// fmax / fmin semantics (a NaN argument yields the other), inlined.
inline double max_of(double a, double b) {
    // Only a NaN differs from itself. With two NaNs the result is still NaN.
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

// The parameters of one channel, by role.
struct ChannelParams {
    // The fifteen smoothed parameters, in smoothing order.
    std::array<FloatParam*, 15> smoothed;
    // These floats bypass the per-frame smoothing: process() reads them once per block, so a
    // change takes effect at the next block start.
    FloatParam* filter_freq;
    FloatParam* feedback_auto_mod;
    FloatParam* feedback_delay_time;
    FloatParam* feedback_pitch_amount;
    FloatParam* filter_freq_mod;
    EnumParam* filter_function;
    EnumParam* filter_response;
    EnumParam* filter_note;
    EnumParam* gain_computer_input;
    EnumParam* upward_downward;
    EnumParam* ratio_polarity;
    EnumParam* expand_compress;
    EnumParam* knee_mode;
    EnumParam* attack_mode;
    EnumParam* release_mode;
    EnumParam* output_gain_mode;
    EnumParam* stereo_mode;
    EnumParam* warm_mode;
    EnumParam* warm_blend;
    EnumParam* diff_mix_mode;
    EnumParam* feedback_delay_mode;
    EnumParam* feedback_delay_sync_mode;
    EnumParam* feedback_delay_division;
    EnumParam* feedback_delay_pitch;
    EnumParam* filter_freq_mod_mode;
};

// The enumerators index both ChannelParams::smoothed and the smoothed values of a ChannelFrame, so
// their order must match the list in channel_params(). kWetGain is 14, the last of the fifteen
// slots.
enum Smoothed {
    kInputGain, kRmsTime, kFeedMix, kThreshold, kRatio, kSoftKnee, kAutoKnee, kAttack, kRelease,
    kAutoAttack, kAutoRelease, kOutputGain, kWarmGain, kDiffMix, kWetGain,
};

// Takes the address of the left or right member of a stem: BRINDAMOR_CH(p, 1, knee_db) becomes
// &(p).knee_db_r. Any ch other than 0 means right.
#define BRINDAMOR_CH(p, ch, stem) ((ch) == 0 ? &(p).stem##_l : &(p).stem##_r)

// The result holds pointers into p, not values: it must not outlive p, and later changes to p show
// through it.
ChannelParams channel_params(BrindamorParams& p, int ch) {
    ChannelParams c{};
    // Position in this list is meaning: swapping two entries would feed one parameter's value into
    // another's coefficient without any compile error.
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

// ChannelParams has non-const pointers, hence the cast. Callers holding const parameters may only
// read through the result; in particular they must not step a smoother.
const ChannelParams channel_params_const(const BrindamorParams& p, int ch) {
    return channel_params(const_cast<BrindamorParams&>(p), ch);
}

// Feedback delay base time in ms, before the clamp.
double feedback_time_ms(const ChannelParams& c, double master_tuning, double tempo) {
    // The switch picks between a musical division, the period of a note and, for any other index,
    // the time parameter itself.
    switch (c.feedback_delay_sync_mode->index()) {
        case DelaySyncMode::Host: {
            const auto d = vantrel::dsp::division_from_index(c.feedback_delay_division->index());
            // A whole note lasts four beats of 60000 / tempo ms. At 120 BPM a quarter note gives
            // 0.25 * 240000 / 120 = 500 ms. The tempo must not be zero; process() replaces values
            // outside its range and the other callers pass 120.
            return vantrel::dsp::division_whole_notes(d) * 240000.0 / tempo;
        }
        case DelaySyncMode::Pitch: {
            const auto n = vantrel::dsp::delay_note_from_index(c.feedback_delay_pitch->index());
            // A higher note value gives a lower frequency and thus a longer delay. With a tuning
            // of 440 Hz, value 39 gives 440 Hz or 2.27 ms, and value 51 gives 220 Hz or 4.55 ms.
            const double f = std::exp2((39.0 - static_cast<double>(n.value)) / 12.0) * master_tuning;
            // A frequency that is zero, negative or NaN has no usable period, so 20 ms stands in
            // for it.
            return f > 0.0 ? 1000.0 / f : 20.0;
        }
        default:
            return c.feedback_delay_time->value();
    }
}

// The longest feedback delay, in samples at `rate`, that the settings of
// either channel can produce at `tempo`: the base time, or the reach of its
// modulation (a source between 0 and 1 scales it by up to 10000 or 1/10000),
// clamped as the block clamps it; at least the current delays, which a glide
// still carries towards their targets.
std::uint64_t feedback_reach(const BrindamorParams& p, double tempo, double rate, double current_a,
                             double current_b) {
    // fmax drops a NaN argument, so the running maximum starts from a real number of at least 0.
    double longest = std::fmax(std::fmax(current_a, current_b), 0.0);
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelParams cp = channel_params_const(p, ch);
        const std::uint8_t mode = mod_mode(cp.feedback_delay_mode->index());
        if (mode == ModSource::Off) {
            continue;
        }
        const double t = clampd(feedback_time_ms(cp, p.master_tuning_hz.value(), tempo), 0.2, 32000.0);
        double reach = t;
        const double amount = cp.feedback_auto_mod->value();
        // The same limit decides feedback_unmodulated in process(). If the two differed, a line
        // could be sized for the plain base time while the chain sweeps far beyond it.
        if (mode != ModSource::Manual && !(std::fabs(amount) < 1e-6)) {
            // The constant is the natural logarithm of 10000. An amount of 50 gives g = 4.605, a
            // factor of 100, so a base of 20 ms can reach 2000 ms.
            const double g = (amount / 100.0) * 9.210340371976184;
            const double l = std::log(std::fmax(t, 0.2));
            // The delay moves in one direction with the source, so the two ends, source 0 and
            // source 1, bound everything between them. A negative amount makes the base time the
            // longer end.
            reach = std::fmax(clampd(std::exp(l), 0.2, 32000.0), clampd(std::exp(g + l), 0.2, 32000.0));
        }
        // Rounded as the sub-sample loop rounds it: 2000 ms at 96000 Hz needs 192000 samples.
        longest = std::fmax(longest, static_cast<double>(round_u64(reach / 1000.0 * rate)));
    }
    // Rounding up and adding one leaves room for a fractional delay in mid-glide: 100.3 asks for
    // 102.
    return orvel::saturate_cast<std::uint64_t>(std::ceil(longest)) + 1;
}

// Indexed by the left and right stereo modes, giving the weights {own, other}. The table is
// symmetric and each pair sums to 1, so equal gains on both channels pass the link unchanged.
// Indices must already be within 0 to 2.
constexpr std::array<std::array<std::array<double, 2>, 3>, 3> kStereoCvWeights{{
    {{{0.5, 0.5}, {0.75, 0.25}, {1.0, 0.0}}},
    {{{0.75, 0.25}, {0.83, 0.17}, {1.0, 0.0}}},
    {{{1.0, 0.0}, {1.0, 0.0}, {1.0, 0.0}}},
}};
constexpr std::array<double, 3> kWarmBlendAmounts{0.5, 0.25, 0.1};

// The share of tanh that warm_stage() blends in; 0 skips the stage. warm_blend indexes a table of
// three and has to come through norm3().
double warm_amount_of(std::uint8_t warm_mode, std::uint8_t warm_blend) {
    switch (warm_mode) {
        case WarmMode::Warm: return 1.0;
        case WarmMode::Blend: return kWarmBlendAmounts[warm_blend];
        default: return 0.0;
    }
}

// The values come from an earlier pass of the chain: the feedback delay sees those of the
// sub-sample before, the filter those of the frame before. A result of 0 leaves a modulated time
// or frequency at its base, since the source multiplies the exponent.
double mod_source_value(const ModSourceValues& m, int ch, std::uint8_t mode) {
    switch (mode) {
        case ModSource::Crest: return m.crest(ch);
        case ModSource::Peak: return m.peak(ch);
        case ModSource::Rms: return m.rms(ch);
        case ModSource::Envelope: return m.envelope(ch);
        default: return 0.0;  // Off, Manual
    }
}

// Feeds one sample into a meter: the largest magnitude since the last publication, a held square,
// and a running mean square with a hold of its own. Squares are stored, and publish_meters() takes
// the roots.
void accumulate(MeterAccumulator& a, double x, double ms_coeff, double decay, std::uint64_t hold) {
    const double ax = std::fabs(x);
    if (a.peak < ax) {
        a.peak = ax;
    }
    const double s = x * x;
    // The comparison includes equality, so a steady level keeps renewing the hold. A lower one
    // first counts down `hold` frames and only then decays.
    if (a.held_square <= s) {
        a.held_square = s;
        a.held_square_count = hold;
    } else if (a.held_square_count > 0) {
        --a.held_square_count;
    } else {
        a.held_square *= decay;
    }
    // One-pole average: the old mean keeps a share ms_coeff of its distance to the new square. The
    // hold below follows this average and not the raw square.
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
// 1500 becomes 1000, while an infinity becomes 0 and not 1000, because finiteness is tested before
// the bound.
double sane_input(double x) { return std::isfinite(x) ? clampd(x, -kInputBound, kInputBound) : 0.0; }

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
    // The curve is worked out on the magnitude and the sign put back, so both polarities bend
    // alike.
    return std::copysign(c, v);
}

// Leaves magnitudes up to 1 untouched and bends larger ones towards 2 without reaching beyond it.
// 1.5 becomes 1 + tanh(0.5) = 1.462. Value and slope are continuous at 1, so the onset makes no
// corner.
double safety_clip(double v) {
    const double a = std::fabs(v);
    if (a <= 1.0) {
        return v;
    }
    return std::copysign(1.0 + std::tanh(a - 1.0), v);
}

// The warm stage: a tanh blended in by the warm amount.
double warm_stage(double v, const ChannelCoefficients& k) {
    // With an amount of 0.25 and a gain of 2, an input of 0.5 gives 0.375 + 0.25 * tanh(1) =
    // 0.565. An amount of 0 also saves the tanh.
    return k.warm_amount > 0.0 ? (1.0 - k.warm_amount) * v + k.warm_amount * std::tanh(k.warm_gain * v) : v;
}

// One-pole DC blocker as the chain uses it: m = x + c (m - x); x - m.
double dc_block(double x, double& m, double c_dc, bool dc_coupled) {
    // Clearing the memory while coupled makes the blocker start from zero when it is switched back
    // in, not from an old offset.
    if (dc_coupled) {
        m = 0.0;
        return x;
    }
    // m follows the slow part of x, and the output is what remains. For a constant 1 with c =
    // 0.999, m starts at 0.001 and the output at 0.999, which then fades towards 0.
    m = x + c_dc * (m - x);
    return x - m;
}

// The share of the old distance a one-pole follower keeps per sample. 10 ms at 48000 Hz gives
// exp(-1 / 480) = 0.9979. The lower bound keeps a time of zero from dividing by zero.
double time_coefficient(double t_ms, double rate) {
    return std::exp(-1.0 / (std::fmax(t_ms / 1000.0, kSmallestNormal) * rate));
}

// Whether the inputs that a block fixes (everything but the smoothed values
// and the filter frequency) are the same.
bool same_block_settings(const ChannelCoefficientInputs& a, const ChannelCoefficientInputs& b) {
    // A block-fixed input added to ChannelCoefficientInputs has to be added here too; otherwise a
    // change to it would leave the cached coefficients in use until a smoothed value happens to
    // move.
    return a.filter_function == b.filter_function && a.filter_response == b.filter_response &&
           a.gc_input == b.gc_input && a.knee_mode == b.knee_mode && a.attack_mode == b.attack_mode &&
           a.release_mode == b.release_mode && a.output_gain_mode == b.output_gain_mode &&
           a.diff_mix_mode == b.diff_mix_mode && a.downward == b.downward && a.compress == b.compress &&
           a.negative == b.negative && a.warm_amount == b.warm_amount && a.oversampled_rate == b.oversampled_rate;
}

// Prepares the times and coefficients for sub-samples without crest shortening. They use the same
// expressions as the shortened case with a shortening of zero, so passing from one case to the
// other makes no step. Must run after f.coeff is replaced.
void derive_frame_constants(ReferenceEngine::ChannelFrame& f, double rate) {
    f.ln_release = std::log(f.coeff.release_ms);
    f.ln_attack = std::log(f.coeff.attack_ms);
    f.release_time0 = std::exp(f.ln_release - 0.0);
    f.attack_time0 = std::exp(f.ln_attack - 0.0);
    f.release_k0 = time_coefficient(f.release_time0, rate);
    f.attack_k0 = time_coefficient(f.attack_time0, rate);
}

}  // namespace

// Everything one block fixes before its frames run.
struct ReferenceEngine::Block {
    // Points into the parameters handed to process(); a Block lives no longer than that call.
    std::array<ChannelParams, 2> cp;
    unsigned stages = 0;
    std::size_t sub_samples = 1;
    double rate = 44100.0;  // oversampled
    bool mono = false;
    bool sum_diff = false;
    bool external_sidechain = false;
    bool dc_coupled = false;
    double c_dc = 0.0;
    double own = 0.5;
    double other = 0.5;
    double ms_coeff = 0.0;
    double decay = 0.0;
    std::uint64_t hold = 0;
    double lookahead_delay = 0.0;

    std::array<ChannelCoefficientInputs, 2> inputs{};  // snapshot part filled per block
    std::array<double, 2> filter_base{};
    std::array<bool, 2> filter_unmodulated{};
    // The logarithm of the factor applied at source 1. With the base kept as a logarithm too, the
    // modulated frequency takes a single exp per frame.
    std::array<double, 2> filter_gain{};
    std::array<double, 2> filter_log_base{};
    std::array<std::uint8_t, 2> filter_mod_mode{};

    std::array<double, 2> feedback_base_ms{};
    std::array<bool, 2> feedback_unmodulated{};
    std::array<double, 2> feedback_gain{};
    std::array<double, 2> feedback_log_base{};
    std::array<bool, 2> glide{};
    std::array<double, 2> glide_k{};
    std::array<std::uint8_t, 2> feedback_mode{};
    double feedback_max = 0.0;  // N_max

    // Per block clip excesses: input positive, input negative, output positive, output negative.
    std::array<std::array<double, 4>, 2> clip{};

    // Values of the block's last sub-sample / frame for the meters.
    std::array<ChannelCoefficients, 2> last_coeff{};
    // These stay 0 for a block without frames, and the meters then show 0.
    std::array<double, 2> level{};
    std::array<double, 2> knee_width{};
    std::array<double, 2> static_gain{};
    std::array<double, 2> attack_time{};
    std::array<double, 2> release_time{};
    std::array<double, 2> linked_gain{};
    std::array<double, 2> feedback_time{};
};

// The cascades get a filter set and empty histories before any block can run; process() switches
// the set once the parameter's quality differs from the cached one.
ReferenceEngine::ReferenceEngine() {
    for (auto& c : up_cascades_) {
        c.set_quality(1);
        c.clear();
    }
    for (auto& c : down_cascades_) {
        c.set_quality(1);
        c.clear();
    }
}

// Detaching comes before the members are destroyed: the worker holds plain pointers to both lines,
// and detach() waits for a service() in progress. Without it the worker could service a line that
// no longer exists.
ReferenceEngine::~ReferenceEngine() {
    if (attached_) {
        line_worker::detach(&lookahead_);
        line_worker::detach(&feedback_);
    }
}

// May be called on every reset: the flag lets it attach once, and tells the destructor whether
// there is something to detach.
void ReferenceEngine::attach_background() {
    if (!attached_) {
        line_worker::attach(&lookahead_);
        line_worker::attach(&feedback_);
        attached_ = true;
    }
}

std::size_t ReferenceEngine::line_bytes() const {
    // Four lanes for the lookahead (band and rest of both channels), two for the feedback. A
    // previous line still held by the audio side is counted as well. One lookahead line of 4096
    // frames takes 4096 * 4 * 8 = 131072 bytes.
    return static_cast<std::size_t>(
        (lookahead_.line.capacity() + lookahead_.previous_capacity()) * 4 * sizeof(double) +
        (feedback_.line.capacity() + feedback_.previous_capacity()) * 2 * sizeof(double));
}

void ReferenceEngine::set_quality(std::uint8_t quality) {
    for (auto& c : up_cascades_) {
        c.set_quality(quality);
    }
    for (auto& c : down_cascades_) {
        c.set_quality(quality);
    }
    cached_quality_ = quality;
}

// process() asks for this in every block through prepare(), so the result is kept until the
// factor, the quality or the sample rate changes.
double ReferenceEngine::path_delay(std::uint64_t factor, std::uint8_t quality) {
    PathDelay& p = path_delay_;
    if (p.factor != factor || p.quality != quality || !(p.rate == sample_rate_)) {
        unsigned stages = 0;
        // Finds the number of doublings: a factor of 8 gives 3 stages, a factor of 1 gives none.
        // The stage limit ends the loop for larger factors.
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

// For use with processing stopped, since it replaces line storage. The result speaks for the
// lookahead line alone; a feedback line that could not grow just has its delays clamped.
bool ReferenceEngine::clear(const BrindamorParams& params) {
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
    // The holds count host frames, hence the plain sample rate and not the oversampled one;
    // size_lines() passes host frames to match.
    const auto quick = orvel::saturate_cast<std::uint64_t>(kLineShrinkQuickSeconds * sample_rate_);
    const auto slow = orvel::saturate_cast<std::uint64_t>(kLineShrinkSlowSeconds * sample_rate_);
    lookahead_.set_shrink_holds(quick, slow);
    feedback_.set_shrink_holds(quick, slow);
    // The outcome is kept and returned at the end, so that a failure here still lets the feedback
    // line be fitted and both lines be cleared.
    const bool lookahead_fits = lookahead_.resize_now(round_u64(lookahead_seconds_of(params) * rate));
    // The current delays count as 0, because no glide survives a reset.
    feedback_.resize_now(feedback_reach(params, 120.0, rate, 0.0, 0.0));
    // resize_now() keeps the samples of a line whose size does not change, so clearing has to
    // follow it.
    lookahead_.line.clear();
    feedback_.line.clear();
    return lookahead_fits;
}

// Derives delays and latency from the settings and the capacity at hand. With apply false it
// leaves the delays of the lines alone; process() uses it that way every block, so that a running
// glide is not cut short. With apply true the delays jump to their targets.
PrepareResult ReferenceEngine::prepare(const BrindamorParams& params, bool apply) {
    const double f = factor_of(params);
    const double rate = f * sample_rate_;
    // Until a line has the room the settings need, the delays are clamped to
    // the capacity at hand, and the latency reports the clamped delay.
    const double s = lookahead_seconds_of(params);
    // An interpolated read touches the whole delay and the sample after it, so the longest delay
    // is the capacity less 2: 4094 for a line of 4096.
    const double la_max = static_cast<double>(lookahead_.line.capacity() - 2);
    const double wanted = static_cast<double>(round_u64(s * rate));
    const double d = std::fmin(wanted, la_max);
    // The host compensates what the signal is delayed by: the lookahead line
    // (as applied, clamped while it grows) and the halfband filters of the
    // oversampled path.
    const std::uint8_t quality = norm3(params.oversampling_quality.index());
    const double path = path_delay(static_cast<std::uint64_t>(f), quality);
    // d counts oversampled samples, so it is divided by the factor before the filters' delay is
    // added. 5 ms at 48000 Hz and a factor of 4 give 960 / 4 = 240 host samples plus the path.
    latency_samples_ = orvel::round_to<std::uint32_t>(d / f + path);
    if (apply) {
        lookahead_.line.set_delay(d);
    }

    std::array<double, 2> delays{};
    const double fb_max = static_cast<double>(feedback_.line.capacity() - 2);
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelParams cp = channel_params_const(params, ch);
        // No host tempo is available here, so a synced delay starts from 120 BPM; the sub-sample
        // loop steers it to the block's tempo.
        const double t = clampd(feedback_time_ms(cp, params.master_tuning_hz.value(), 120.0), 0.2, 32000.0);
        const std::uint32_t mode = cp.feedback_delay_mode->index();
        if (mode == ModSource::Off || mode >= 6) {
            delays[ch] = 0.0;
        } else {
            // The unmodulated base time, capped to the line. Modulation enters in the sub-sample
            // loop.
            delays[ch] = std::fmin(static_cast<double>(round_u64(t / 1000.0 * rate)), fb_max);
        }
    }
    if (apply) {
        feedback_.line.set_delays(delays[0], delays[1]);
    }
    return PrepareResult{d, std::fmax(delays[0], delays[1]), rate};
}

// The sample rate comes first because clear() sizes the lines from it, and prepare() comes last
// because it clamps to the capacities clear() obtained.
void plugin_reset(ReferenceEngine& engine, BrindamorParams& params, double sample_rate) {
    engine.set_sample_rate(sample_rate);
    engine.attach_background();
    const bool lookahead_fits = engine.clear(params);
    engine.prepare(params, true);
    if (!lookahead_fits) {
        // Thrown when everything else is done: the engine is cleared and prepared, with the
        // lookahead clamped to the line it has.
        throw LookaheadLineError();
    }
}

// The needs are in oversampled samples, the elapsed time in host frames. The current feedback
// delays are passed along so that a line does not shrink below a delay still gliding down.
void ReferenceEngine::size_lines(const BrindamorParams& params, double tempo, double rate, std::size_t frames) {
    lookahead_.update(round_u64(lookahead_seconds_of(params) * rate), frames);
    feedback_.update(feedback_reach(params, tempo, rate, feedback_.line.delay_a(), feedback_.line.delay_b()),
                     frames);
}

// The order at the top matters: a new factor or quality is taken over first, then the lines are
// sized, and only then are delays derived from their capacities. Inside the frame loop state lives
// in locals, which have to be stored back before the meters are published.
void ReferenceEngine::process(BrindamorParams& params, const EngineBlock& io) {
    const std::size_t in_count = io.input_count;
    const std::size_t out_count = io.output_count;
    if (in_count == 0 || out_count == 0) {
        return;
    }
    // Three inputs count as one main channel with a two-channel side chain, so they are mono even
    // with two outputs.
    const bool mono = out_count == 1 || in_count == 1 || in_count == 3;
    params.input_is_mono.store(mono, std::memory_order_relaxed);

    const double factor = factor_of(params);
    const auto factor_u = static_cast<std::uint64_t>(factor);
    // Delays are held in oversampled samples, so with a new factor the old counts would mean other
    // times. They are set outright here instead of gliding there.
    if (factor_u != cached_oversampling_factor_) {
        cached_oversampling_factor_ = factor_u;
        prepare(params, true);
    }
    const std::uint8_t quality = norm3(params.oversampling_quality.index());
    if (quality != cached_quality_) {
        set_quality(quality);
    }
    const bool collapsed = params.meters_collapsed.load(std::memory_order_relaxed);

    Block b;
    b.cp = {channel_params(params, 0), channel_params(params, 1)};
    b.sub_samples = static_cast<std::size_t>(factor_u);
    b.stages = 0;
    // Base-2 logarithm of the factor: 4 sub-samples need 2 stages.
    while ((std::size_t{1} << b.stages) < b.sub_samples) {
        ++b.stages;
    }
    b.mono = mono;

    // Block settings.
    double tempo = io.tempo;
    // Both limits are exclusive, so 10 and 1000 themselves also give 120. This keeps the division
    // by the tempo in feedback_time_ms() away from zero.
    if (!std::isfinite(tempo) || !(tempo > 10.0) || !(tempo < 1000.0)) {
        tempo = 120.0;
    }
    // Has to precede prepare() and the reading of the feedback capacity below: a line adopted here
    // changes both limits.
    size_lines(params, tempo, factor * sample_rate_, io.frames);
    const PrepareResult pr = prepare(params, false);
    b.rate = pr.oversampled_rate;
    b.lookahead_delay = pr.lookahead_delay;

    const double fs = sample_rate_;
    // A time constant of a quarter second, counted in host frames because the meters run once per
    // frame.
    b.ms_coeff = std::exp(-1.0 / (0.25 * fs));
    // Applied to squares: the square falls to 37 % in 0.3 s, the displayed root only after 0.6 s.
    b.decay = std::exp(-1.0 / (0.3 * fs));
    // Half a second of hold, 24000 frames at 48000 Hz.
    b.hold = orvel::saturate_cast<std::uint64_t>(0.5 * fs);
    // Taken at the oversampled rate, since the blockers run once per sub-sample.
    b.c_dc = std::exp(-10.002831009029903 / b.rate);

    b.dc_coupled = params.dc_coupling.value();
    const bool pitch_track = params.filter_pitch_track.value();
    b.external_sidechain = params.sidechain_feed_source.index() == SidechainFeed::External;
    // A sum and difference need two main channels, so mono switches this routing off whatever the
    // parameter says.
    b.sum_diff = params.routing_mode.index() == StereoRouting::SumDiff && !mono;

    const std::uint8_t stereo_l = norm3(b.cp[0].stereo_mode->index());
    const std::uint8_t stereo_r = norm3(b.cp[1].stereo_mode->index());
    b.own = kStereoCvWeights[stereo_l][stereo_r][0];
    b.other = kStereoCvWeights[stereo_l][stereo_r][1];

    // The tuning smoother moves one step per block, whatever the block's length. The filter notes
    // follow this smoothed value, while the feedback pitch further down reads the parameter
    // directly.
    const double tuning = params.master_tuning_hz.smoother.next(params.master_tuning_hz.value());
    // The offset counts semitones: 12 doubles the filter frequency.
    const double note_k = std::exp2(pitch_note_offset_ / 12.0);
    const double fb_capacity_max = static_cast<double>(feedback_.line.capacity() - 2);
    b.feedback_max = fb_capacity_max;

    for (int ch = 0; ch < 2; ++ch) {
        const ChannelParams& cp = b.cp[ch];
        ChannelCoefficientInputs& in = b.inputs[ch];
        // Only the block-fixed part of the inputs is filled here; the smoothed values and the
        // filter frequency follow in the frame loop, just before the coefficients are computed.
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
        if (!same_block_settings(in, frame_[ch].inputs)) {
            frame_[ch].valid = false;  // a mode or the rate moved: the coefficients are computed anew
        }

        // Filter base frequency and its modulation.
        double f_base;
        if (pitch_track) {
            // Rounded to float as the fifteen smoothed parameters are in the frame loop.
            const double t32 = static_cast<double>(static_cast<float>(tuning));
            const auto n = vantrel::dsp::filter_note_from_index(cp.filter_note->index());
            // Note value 57 sits at the tuning frequency and 69 an octave above it: 440 and 880 Hz
            // for a tuning of 440.
            f_base = t32 * std::exp2((static_cast<double>(n.value) - 57.0) / 12.0) * note_k;
        } else {
            f_base = note_k * cp.filter_freq->value();
        }
        f_base = clampd(f_base, 20.0, 20000.0);
        b.filter_base[ch] = f_base;
        const double m = cp.filter_freq_mod->value() / 100.0;
        // The constant is the natural logarithm of 1000, so 100 % at source 1 multiplies the
        // frequency by 1000 and -100 % divides it by 1000.
        b.filter_gain[ch] = m * 6.907755278982137;
        b.filter_log_base[ch] = std::log(std::fmax(f_base, 20.0));
        b.filter_mod_mode[ch] = mod_mode(cp.filter_freq_mod_mode->index());
        // An unmodulated filter keeps its base frequency for the whole block, which spares the exp
        // per frame.
        b.filter_unmodulated[ch] =
            b.filter_mod_mode[ch] == ModSource::Off || std::fabs(cp.filter_freq_mod->value()) < 1e-6;

        // Feedback delay base time, modulation and glide.
        const double t = clampd(feedback_time_ms(cp, params.master_tuning_hz.value(), tempo), 0.2, 32000.0);
        b.feedback_base_ms[ch] = t;
        const double amount = cp.feedback_auto_mod->value();
        b.feedback_gain[ch] = (amount / 100.0) * 9.210340371976184;
        b.feedback_log_base[ch] = std::log(std::fmax(t, 0.2));
        b.feedback_unmodulated[ch] = std::fabs(amount) < 1e-6;
        // The glide amount as a share from 0 to 1; below 1e-4 the delay jumps to its target.
        const double p = clampd(cp.feedback_pitch_amount->value() / 100.0, 0.0, 1.0);
        b.glide[ch] = p > 1e-4;
        // The share of the remaining distance covered per sub-sample, for a time constant of 50 ms
        // at full amount. At 48000 Hz that is 1 - exp(-1 / 2400) = 0.00042. The lower bound keeps
        // the divisor above zero.
        b.glide_k[ch] = 1.0 - std::exp(-1.0 / (b.rate * std::fmax(0.05 * p, 1e-4)));
        b.feedback_mode[ch] = mod_mode(cp.feedback_delay_mode->index());
        b.feedback_time[ch] = t;  // published as is when no sub-sample runs
    }

    const std::size_t frames = io.frames;
    const std::size_t first = io.first;
    const double* in0 = io.inputs[0];
    const double* main_r = nullptr;
    const double* side_a = nullptr;
    const double* side_b = nullptr;
    // What an input means depends on the layout. With one output, input 0 feeds both channels, a
    // second input is a side chain shared by both, and a third splits it. With two outputs, two
    // inputs are left and right without a side chain, three are a mono main with a side-chain
    // pair, four are two pairs. A missing side chain reads as silence.
    if (out_count == 1) {
        main_r = in0;
        if (in_count == 2) {
            side_a = side_b = io.inputs[1];
        } else if (in_count >= 3) {
            side_a = io.inputs[1];
            side_b = io.inputs[2];
        }
    } else if (in_count == 1) {
        main_r = in0;
    } else if (in_count == 2) {
        main_r = io.inputs[1];
    } else if (in_count == 3) {
        main_r = in0;
        side_a = io.inputs[1];
        side_b = io.inputs[2];
    } else {
        main_r = io.inputs[1];
        side_a = io.inputs[2];
        side_b = io.inputs[3];
    }
    double* out0 = io.outputs[0];
    double* out1 = out_count >= 2 ? io.outputs[1] : nullptr;

    const std::size_t n_sub = b.sub_samples;
    const unsigned stages = b.stages;
    const double rate = b.rate;
    const double c_dc = b.c_dc;
    const bool dc = b.dc_coupled;
    auto& la = lookahead_;
    auto& fb = feedback_;
    const double la_delay = b.lookahead_delay;
    // A delay of at most 1e-4 samples counts as no lookahead, and the reads are then skipped.
    const bool la_active = !(la_delay <= 1e-4);
    const double la_read = std::fmin(la_delay, static_cast<double>(la.capacity() - 2));

    // Sources read at sub-sample rate (the feedback delay's modulation).
    std::array<bool, 2> need_crest{};
    std::array<bool, 2> need_peak{};
    std::array<bool, 2> need_rms{};
    // Sources the filter modulation reads once per frame.
    std::array<bool, 2> frame_crest{};
    std::array<bool, 2> frame_peak{};
    std::array<bool, 2> frame_rms{};
    for (int ch = 0; ch < 2; ++ch) {
        // With an external side chain the feedback delay is not run, so nothing reads its
        // modulation source within the block.
        const bool modulated = !b.external_sidechain && !b.feedback_unmodulated[ch];
        need_crest[ch] = modulated && b.feedback_mode[ch] == ModSource::Crest;
        need_peak[ch] = modulated && b.feedback_mode[ch] == ModSource::Peak;
        need_rms[ch] = modulated && b.feedback_mode[ch] == ModSource::Rms;
        const bool filtered = !b.filter_unmodulated[ch];
        frame_crest[ch] = filtered && b.filter_mod_mode[ch] == ModSource::Crest;
        frame_peak[ch] = filtered && b.filter_mod_mode[ch] == ModSource::Peak;
        frame_rms[ch] = filtered && b.filter_mod_mode[ch] == ModSource::Rms;
    }

    // Room for one frame at up to 64 sub-samples; a larger oversampling factor needs larger
    // arrays.
    std::array<std::array<double, 64>, 4> up{};  // main L, main R, side A, side B
    std::array<std::array<double, 64>, 2> down{};

    std::array<double, 2> gc_out{};      // gain change of each channel (dB)
    std::array<double, 2> band{}, rest{}, feed{};
    std::array<double, 2> crest_ln{};
    std::array<double, 2> final_g{};

    // The chain's state and the block's constants as locals, so that the
    // sub-sample loop keeps them in registers; stored back after the block.
    std::array<ChannelState, 2> cs = channel_state_;
    ModSourceValues ms = mod_sources_;
    // Glides advance these copies per sub-sample; they go back to the line after the block, so the
    // next block goes on from the same point.
    double fb_delay[2] = {fb.delay_a(), fb.delay_b()};
    std::array<std::array<double, 4>, 2> clip_excess{};
    std::array<double, 2> last_level{}, last_knee_width{}, last_static_gain{}, last_attack_time{},
        last_release_time{}, last_linked_gain{};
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
    if (frames > 0) {
        la.set_delay(la_active ? la_delay : 0.0);
    }
    std::array<MeterAccumulator, 14> acc = meters_;
    const double ms_coeff = b.ms_coeff;
    const double decay = b.decay;
    const std::uint64_t hold = b.hold;

    for (std::size_t i = 0; i < frames; ++i) {
        // a. Filter frequencies, smoothing and coefficients. A channel whose
        // smoothers are all at their fixed points, with no float value changed
        // since, would recompute the very same values: it keeps them.
        const std::uint64_t changes = params.float_change_count();
        // The count is read anew in every frame, so a value set while the block runs is picked up
        // at the next frame. It is compared once for both channels, before either is updated.
        const bool unchanged = changes == seen_float_changes_;
        seen_float_changes_ = changes;
        for (int ch = 0; ch < 2; ++ch) {
            ChannelFrame& fr = frame_[ch];
            double f = b.filter_base[ch];
            if (!b.filter_unmodulated[ch]) {
                const double s = mod_source_value(ms, ch, b.filter_mod_mode[ch]);
                // With a base of 200 Hz, +50 % and a source of 0.5, the exponent adds 0.5 * 3.454
                // = 1.727, a factor of 5.62, giving about 1125 Hz.
                f = clampd(std::exp(s * b.filter_gain[ch] + b.filter_log_base[ch]), 20.0, 20000.0);
            }
            bool changed = !fr.valid;
            if (!(fr.settled && unchanged)) {
                bool settled = true;
                for (std::size_t k = 0; k < 15; ++k) {
                    FloatParam* p = b.cp[ch].smoothed[k];
                    const double before = p->smoother.current;
                    const double now = p->smoother.next(p->value());
                    // A smoother is settled when a step leaves its value alone. A NaN that stays
                    // NaN counts as settled, since it would otherwise compare as moving for ever.
                    settled = settled && (now == before || (now != now && before != before));
                    // Rounding to float means that the last tiny steps of a smoother, too small to
                    // show in a float, do not trigger new coefficients.
                    const double v = static_cast<double>(static_cast<float>(now));
                    if (!(v == fr.smoothed[k])) {
                        fr.smoothed[k] = v;
                        changed = true;
                    }
                }
                fr.settled = settled;
            }
            if (changed) {
                // The block settings were filled in before the frame loop, so the smoothed values
                // and the frequency complete the set.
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
                // Kept so that the next block can compare its settings with the ones behind these
                // coefficients.
                fr.inputs = in;
                fr.filter_freq = f;
                derive_frame_constants(fr, rate);
                fr.valid = true;
            } else if (!(f == fr.filter_freq)) {
                // Only the frequency moved, so a single exp replaces the full computation. A
                // modulated filter takes this path in most frames once its smoothers have settled.
                fr.coeff.filter_coeff = std::exp(-kTwoPi * f / rate);
                fr.filter_freq = f;
            }
        }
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
            // The sum is halved but the difference is not, matching the sum/difference routing
            // below.
            accumulate(acc[3], mono ? 0.0 : x_l - x_r, ms_coeff, decay, hold);
        }

        // c. Upsampling.
        if (stages == 0) {
            up[0][0] = x_l;
            up[1][0] = x_r;
            up[2][0] = s_a;
            up[3][0] = s_b;
        } else {
            // Every signal has a cascade of its own, because the filters carry history from frame
            // to frame.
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
            // Marks the sub-sample whose values the meters and the next block's modulation read.
            const bool block_last = frame_last && i + 1 == frames;
            double xs[2] = {up[0][j], up[1][j]};
            double ss[2] = {up[2][j], up[3][j]};
            // L = 0.8 and R = 0.2 become 0.5 and 0.6; the output routing restores 0.5 + 0.3 and
            // 0.5 - 0.3. Halving the sum here and the difference there makes the pair exact
            // inverses.
            if (k_sum_diff) {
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
                    // Off keeps a time of 0, which feeds back the output of the sub-sample before
                    // without reading the line.
                    double tp = 0.0;
                    const std::uint8_t mode = k_feedback_mode[ch];
                    if (mode == ModSource::Manual) {
                        tp = k_feedback_base_ms[ch];
                    } else if (mode != ModSource::Off) {
                        if (k_feedback_unmodulated[ch]) {
                            tp = k_feedback_base_ms[ch];
                        } else {
                            const double m = mod_source_value(ms, ch, mode);
                            tp = clampd(std::exp(m * k_feedback_gain[ch] + k_feedback_log_base[ch]), 0.2, 32000.0);
                        }
                    }
                    last_feedback_time[ch] = tp;
                    // The target is a whole number of samples; fractions arise only while the
                    // delay glides towards it.
                    const double n = std::fmin(static_cast<double>(round_u64(tp / 1000.0 * rate)), k_feedback_max);
                    double c = current[ch];
                    if (k_glide[ch] && std::fabs(n - c) > 1e-4) {
                        // Covers a fixed share of the remaining distance, quick at first and then
                        // slower. From 0 towards 4800 with a share of 0.00042, the first step is 2
                        // samples. Within 1e-4 of the target the delay snaps to it.
                        c = c + (n - c) * k_glide_k[ch];
                    } else {
                        c = n;
                    }
                    current[ch] = c;
                }
                const double values[2] = {cs[0].last_feedback, cs[1].last_feedback};
                // The line takes the feedback of the sub-sample before. Writing precedes the
                // reads, so delay 0 means this very value, and both channels must be read before
                // the line advances.
                fb.write_frame(values);
                for (int ch = 0; ch < 2; ++ch) {
                    const double c = current[ch];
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
                // What the soft clip took off; positive and negative excesses keep separate maxima
                // over the block.
                const double e = v - xc;
                auto& clip = clip_excess[ch];
                if (e > clip[0]) clip[0] = e;
                if (-e > clip[1]) clip[1] = -e;
                const double sp = dc_block(ss[ch], st.sidechain_dc, c_dc, dc);
                // A feed mix of 0 listens to the side chain alone, 1 to the clipped input alone.
                // The input gain does not reach the side chain itself.
                const double d = sp * (1.0 - k.feed_mix) + xc * k.feed_mix;
                const double kf = k.filter_coeff;
                // A one-pole low-pass; subtracting it gives the high-pass h, and a second low-pass
                // over h gives the band-pass. Both share one coefficient, so one frequency sets
                // all three responses.
                st.sidechain_lp1 = d + kf * (st.sidechain_lp1 - d);
                const double h = d - st.sidechain_lp1;
                st.sidechain_lp2 = h + kf * (st.sidechain_lp2 - h);
                double y;
                switch (k.filter_response) {
                    case FilterResponse::Bandpass: y = st.sidechain_lp2; break;
                    case FilterResponse::Lowpass: y = st.sidechain_lp1; break;
                    default: y = h; break;
                }
                // Multiband splits the signal, so that band and rest add up to xc. DynEq keeps the
                // whole signal as the rest beside the filtered band. Otherwise the gain acts on
                // the full signal and the filter shapes only what the detector hears.
                switch (k.filter_function) {
                    case FilterFunction::Multiband: band[ch] = y; rest[ch] = xc - y; break;
                    case FilterFunction::DynEq: band[ch] = y; rest[ch] = xc; break;
                    default: band[ch] = xc; rest[ch] = xc; break;
                }
                feed[ch] = y;

                // Detector.
                const double q = y * y;
                st.mean_square = q + k.rms_coeff * (st.mean_square - q);
                // Rises at once to a larger square and falls back at the rate of the mean. The
                // peak therefore stands above the mean on transients, and their ratio measures the
                // crest.
                st.peak_power = st.peak_power < q ? q : q + k.rms_coeff * (st.peak_power - q);
                // The divisor's lower bound avoids 0 / 0 in silence, where the crest becomes 1 and
                // its logarithm 0.
                const double crest = max_of(st.peak_power / max_of(st.mean_square, kSmallestNormal), 1.0);
                const bool crest_finite = crest < std::numeric_limits<double>::infinity();
                const bool auto_times = k.auto_release != 0.0 || k.auto_attack != 0.0;
                double cl = 0.0;
                // The logarithm is taken only when something reads it. The modulation sources
                // below test the same flags, so a reader added there has to be added here too, or
                // it would see a crest of 0.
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
                // The input is a power: 0.25 gives -6.02 dB. Powers up to 1e-12 read as -120 dB,
                // which also keeps zero out of the logarithm.
                const double level = z <= 1e-12 ? -120.0 : ten_log10(z);
                const double t = k.threshold_db;
                double w;
                switch (k.knee_mode) {
                    // The knee widens as the threshold drops: -20 dB with a fraction of 0.5 gives
                    // 20 dB. A threshold above 0 makes the width negative, which the test below
                    // treats as a hard knee.
                    case KneeMode::Soft: w = -2.0 * t * k.knee_fraction; break;
                    case KneeMode::Auto: {
                        // The memory holds a slow average of the gain change with its sign turned,
                        // so this makes it positive for a reduction and for a boost alike. The
                        // knee grows with the gain at work, up to twice the threshold's depth.
                        const double a = k.downward ? st.auto_knee_db : -st.auto_knee_db;
                        w = min_of(3.0 * a * k.knee_fraction, -2.0 * t);
                        break;
                    }
                    default: w = 0.0; break;
                }
                // Downward compression and upward expansion act above the threshold, the other two
                // combinations below it, so o is positive where gain is applied.
                const double o = k.downward == k.compress ? level - t : t - level;
                const double u = o - w / 2.0;
                double op;
                if (w > 0.0) {
                    // A quadratic knee centred on the threshold. For w = 10 and o = 0, u is -5,
                    // inner is 5 and op is 25 / 20 = 1.25. At o = 5, inner is 10 and op is 5,
                    // which equals o, so the knee joins the straight line without a step.
                    const double inner = max_of(w + min_of(u, 0.0), 0.0);
                    op = max_of(u, 0.0) + inner * inner / (2.0 * w);
                } else {
                    op = max_of(u, 0.0);
                }
                // The magnitude of the gain change in dB: an overshoot of 12 at a ratio of 4 gives
                // 12 - 3 = 9.
                double g_mag = op - op / k.ratio;
                const double g = k.downward ? -g_mag : g_mag;
                // Rearranged one-pole average of -g: new = c * old - (1 - c) * g. It feeds the
                // auto knee of the next sub-sample.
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
                        // The time is multiplied by crest to the power of -3 times the amount: at
                        // full amount, a crest of 2 shortens it to an eighth.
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
                    // Release stage: a growing gain change passes at once, a shrinking one falls
                    // gradually. From 6 dB towards 0 with k_r = 0.999, the next value is 5.994.
                    x = g_mag > st.release_db ? g_mag : g_mag + k_r * (st.release_db - g_mag);
                }
                st.release_db = x;
                // The follower runs even when bypassed, so its memory is up to date when the mode
                // is switched on.
                if (k.release_mode != TimeMode::Bypass) {
                    g_mag = x;
                }
                if (t_a <= 0.0) {
                    x = g_mag;
                } else {
                    // Attack stage, the mirror image: growth is gradual and a decrease passes at
                    // once. It works on the release stage's result, so the order of the two
                    // matters.
                    x = st.attack_db > g_mag ? g_mag : g_mag + k_a * (st.attack_db - g_mag);
                }
                st.attack_db = x;
                if (k.attack_mode != TimeMode::Bypass) {
                    g_mag = x;
                }
                final_g[ch] = g_mag;
                // The followers work on magnitudes; here the direction returns, negative for a
                // reduction.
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
                    // The divisor is the natural logarithm of 400, so a crest of 20 gives 0.5 and
                    // 400 or more gives 1.
                    ms.values[0 + ch] = clampd(crest_ln[ch] / 5.991464547107982, 0.0, 1.0);
                }
                if (need_peak[ch] || block_last || (frame_last && frame_peak[ch])) {
                    // Maps -60 to 0 dB onto 0 to 1; -30 dB gives 0.5.
                    ms.values[2 + ch] =
                        clampd((ten_log10(max_of(st.peak_power, 1e-12)) + 60.0) / 60.0, 0.0, 1.0);
                }
                if (need_rms[ch] || block_last || (frame_last && frame_rms[ch])) {
                    ms.values[4 + ch] =
                        clampd((ten_log10(max_of(st.mean_square, 1e-12)) + 60.0) / 60.0, 0.0, 1.0);
                }
                // 12 dB of gain change gives 0.5, and 24 dB or more gives 1. Cheap enough to
                // update in every sub-sample without a flag.
                ms.values[6 + ch] = min_of(final_g[ch] / 24.0, 1.0);
            }

            // Stereo link.
            const double h_l = gc_out[0] + coeff[0]->makeup_db;
            const double h_r = gc_out[1] + coeff[1]->makeup_db;
            // Makeup is added before the link, so it is shared as well. With weights 0.75 and
            // 0.25, gains of -8 and 0 dB become -6 and -2 dB.
            const double t_l = k_own * h_l + k_other * h_r;
            const double t_r = k_own * h_r + k_other * h_l;
            last_linked_gain = {t_l, t_r};
            const double gains[2] = {std::exp(t_l * kDbToLn), std::exp(t_r * kDbToLn)};

            // Lookahead.
            const double lanes[4] = {band[0], band[1], rest[0], rest[1]};
            // Band and rest go through the same delay, so they stay aligned for the mix. The line
            // is written even without lookahead, so that it holds real history when the lookahead
            // is turned on.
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
                // The gain comes from the undelayed signal but meets the delayed band, so it
                // begins to move before the peak arrives.
                const double v = gain * bb;
                const double vc = safety_clip(v);
                const double e = v - vc;
                auto& clip = clip_excess[ch];
                if (e > clip[2]) clip[2] = e;
                if (-e > clip[3]) clip[3] = -e;
                const double u = warm_stage(vc, k);
                const double wet = u * k.wet_gain;
                // When the delayed and the current band agree, the wet value serves as the
                // feedback and the two blockers share their memory. Otherwise the chain is run
                // again on the undelayed band, so that the lookahead does not lengthen the
                // feedback loop.
                if (std::fabs(band_d[ch] - band[ch]) < 1e-12) {
                    st.last_feedback = wet;
                    st.feedback_dc = st.band_dc;
                } else {
                    const double fbb = dc_block(band[ch], st.feedback_dc, c_dc, dc);
                    const double fv = safety_clip(gain * fbb);
                    const double fu = warm_stage(fv, k);
                    st.last_feedback = fu * k.wet_gain;
                }
                const double mix = rest_d[ch] * k.rest_weight + wet * k.wet_weight;
                // All three blockers run whatever the mode, so a switch of the Diff Mix finds each
                // memory in step with its signal.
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
                // Undoes the sum and difference made at the chain's entry.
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
            y_l = down_cascades_[0].downsample(stages, down[0].data());
            y_r = down_cascades_[1].downsample(stages, down[1].data());
        }
        if (!collapsed) {
            const bool one_out = out_count == 1;
            // These meters take the value of the frame's last sub-sample, not a downsampled one.
            // With one output, both sides show channel 0.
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
    // publish_meters() goes on accumulating into the stored meters and reads the auto knee from
    // the stored state, so these copies have to come first.
    channel_state_ = cs;
    mod_sources_ = ms;
    meters_ = acc;
    // With an external side chain the delays were not advanced and stay as the line has them.
    if (!k_external_sidechain && frames > 0) {
        fb.set_delays(fb_delay[0], fb_delay[1]);
    }
    b.clip = clip_excess;
    b.level = last_level;
    b.knee_width = last_knee_width;
    b.static_gain = last_static_gain;
    b.attack_time = last_attack_time;
    b.release_time = last_release_time;
    b.linked_gain = last_linked_gain;
    b.feedback_time = last_feedback_time;
    b.last_coeff = {frame_[0].coeff, frame_[1].coeff};

    publish_meters(b, io, collapsed);
}

// Adapts the host's buffers to an EngineBlock. The pointer arrays and the meter writer are
// borrowed for the duration of the call.
void ReferenceEngine::process(BrindamorParams& params, const orvel::AudioBuffers& buffers,
                     const orvel::ProcessContext& context) {
    // Channels past the fourth input and the second output are never used;
    // their counts read the same in the layout table.
    constexpr std::size_t kMaxIn = 4;
    constexpr std::size_t kMaxOut = 2;
    std::array<const double*, kMaxIn> ins{};
    std::array<double*, kMaxOut> outs{};
    const std::size_t in_count = std::min(buffers.input_count(), kMaxIn);
    const std::size_t out_count = std::min(buffers.output_count(), kMaxOut);
    for (std::size_t c = 0; c < in_count; ++c) {
        ins[c] = buffers.input_block(c).data();
    }
    for (std::size_t c = 0; c < out_count; ++c) {
        outs[c] = buffers.output_block(c).data();
    }
    EngineBlock block;
    block.inputs = ins.data();
    block.input_count = in_count;
    block.outputs = outs.data();
    block.output_count = out_count;
    block.first = 0;
    block.frames = buffers.frames;
    // Without transport information the tempo is 120; an implausible tempo is replaced later, in
    // the overload this calls.
    block.tempo = context.transport != nullptr ? context.transport->tempo : 120.0;
    if (context.meters) {
        // The cast fits the writer into the sink's untyped context; the lambda restores the const
        // before using it. Without meters the sink stays empty and nothing is published.
        block.meters.context = const_cast<orvel::MeterWriter*>(&context.meters);
        block.meters.set = [](void* ctx, std::uint32_t id, float value) {
            (*static_cast<const orvel::MeterWriter*>(ctx))(id, value);
        };
    }
    process(params, block);
}

// Sends the block's values to the host's meters. It expects the outputs to be written and the
// engine's state stored back, and it keeps the clip holds even when the sink is empty.
void ReferenceEngine::publish_meters(const Block& b, const EngineBlock& io, bool collapsed) {
    const MeterSink& sink = io.meters;
    auto publish = [&sink](std::uint32_t id, double value) {
        if (sink) {
            sink(id, static_cast<float>(value));
        }
    };
    if (!collapsed) {
        const double* o0 = io.outputs[0];
        const double* o1 = io.output_count >= 2 ? io.outputs[1] : o0;
        // The output pair is metered here from the finished buffers; the other twelve accumulators
        // were fed in the frame loop. With one output, both sides read the same buffer.
        for (std::size_t i = 0; i < io.frames; ++i) {
            accumulate(meters_[12], o0[io.first + i], b.ms_coeff, b.decay, b.hold);
            accumulate(meters_[13], o1[io.first + i], b.ms_coeff, b.decay, b.hold);
        }
        for (std::uint32_t g = 0; g < 7; ++g) {
            const MeterAccumulator& l = meters_[2 * g];
            const MeterAccumulator& r = meters_[2 * g + 1];
            // Group 2 starts at offset 16: left and right alternate through peak, held level, RMS
            // and held RMS.
            const std::uint32_t base = kMeterLevelBase + 8 * g;
            publish(base + 0, l.peak);
            publish(base + 1, r.peak);
            publish(base + 2, std::sqrt(l.held_square));
            publish(base + 3, std::sqrt(r.held_square));
            publish(base + 4, std::sqrt(l.mean_square));
            publish(base + 5, std::sqrt(r.mean_square));
            publish(base + 6, std::sqrt(l.held_mean_square));
            publish(base + 7, std::sqrt(r.held_mean_square));
        }
        // Peaks start anew for the next block, while holds and averages carry on.
        for (auto& m : meters_) {
            m.peak = 0.0;
        }
        publish(kMeterDetectorLevel, b.level[0]);
        publish(kMeterDetectorLevel + 1, b.level[1]);
        publish(kMeterStaticGain, b.static_gain[0]);
        publish(kMeterStaticGain + 1, b.static_gain[1]);
    }
    // The module strips' gain LEDs stay visible while the meters area is
    // folded: the linked gain is published in every block.
    publish(kMeterLinkedGain, b.linked_gain[0]);
    publish(kMeterLinkedGain + 1, b.linked_gain[1]);
    // Without frames no coefficients were used in this block, so the values drawn from them are
    // published as 0.
    const bool any_frame = io.frames > 0;
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelCoefficients& c = b.last_coeff[ch];
        publish(kMeterMakeup + ch, any_frame ? c.makeup_db : 0.0);
    }
    publish(kMeterAutoKnee, channel_state_[0].auto_knee_db);
    publish(kMeterAutoKnee + 1, channel_state_[1].auto_knee_db);
    for (int ch = 0; ch < 2; ++ch) {
        publish(kMeterRatio + ch, any_frame ? b.last_coeff[ch].ratio : 0.0);
    }
    publish(kMeterKneeWidth, b.knee_width[0]);
    publish(kMeterKneeWidth + 1, b.knee_width[1]);
    publish(kMeterAttackTime, b.attack_time[0]);
    publish(kMeterAttackTime + 1, b.attack_time[1]);
    publish(kMeterReleaseTime, b.release_time[0]);
    publish(kMeterReleaseTime + 1, b.release_time[1]);
    for (int ch = 0; ch < 2; ++ch) {
        publish(kMeterAutoAttack + ch, any_frame ? b.last_coeff[ch].auto_attack : 0.0);
    }
    for (int ch = 0; ch < 2; ++ch) {
        publish(kMeterAutoRelease + ch, any_frame ? b.last_coeff[ch].auto_release : 0.0);
    }
    for (int ch = 0; ch < 2; ++ch) {
        publish(kMeterWetGain + ch, any_frame ? b.last_coeff[ch].wet_gain_db : 0.0);
    }
    publish(kMeterFeedbackTime, b.feedback_time[0]);
    publish(kMeterFeedbackTime + 1, b.feedback_time[1]);

    // Flattened in the order of ClipHold: input positive and negative, then output positive and
    // negative, first left, then right.
    const std::array<double, 8> excess{b.clip[0][0], b.clip[0][1], b.clip[0][2], b.clip[0][3],
                                       b.clip[1][0], b.clip[1][1], b.clip[1][2], b.clip[1][3]};
    // A larger excess replaces the held one; a smaller one leaves it to fade.
    for (std::size_t k = 0; k < 8; ++k) {
        if (excess[k] > clip_holds_[k]) {
            clip_holds_[k] = excess[k];
        }
    }
    publish(kMeterIdBase + 0x38, clip_holds_[kInPosL]);
    publish(kMeterIdBase + 0x3a, clip_holds_[kInNegL]);
    publish(kMeterIdBase + 0x52, clip_holds_[kOutPosL]);
    publish(kMeterIdBase + 0x54, clip_holds_[kOutNegL]);
    publish(kMeterIdBase + 0x39, clip_holds_[kInPosR]);
    publish(kMeterIdBase + 0x3b, clip_holds_[kInNegR]);
    publish(kMeterIdBase + 0x53, clip_holds_[kOutPosR]);
    publish(kMeterIdBase + 0x55, clip_holds_[kOutNegR]);
    // Fades per block, not per second: ten blocks leave 28 %. It comes after publishing, so a new
    // excess is shown once in full.
    for (double& h : clip_holds_) {
        h *= 0.88;
    }
}

}  // namespace brindamor::reference
