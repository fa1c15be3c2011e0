#pragma once
// What every chain of the engine stands on: its state and lifecycle (set-up,
// clear, prepare, line sizing), the mapping from the parameters to a block's
// settings and to a frame's coefficients, and the publication of the meters.
// Engine adds the product's specialised chain; the tests' ReferenceEngine a
// straightforward one to compare it with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include "orvel/core/process_context.hpp"
#include "plugins/brindamor/engine/coefficients.hpp"
#include "plugins/brindamor/engine/line_worker.hpp"
#include "plugins/brindamor/params.hpp"
#include "src/dsp/delay_buffer.hpp"
#include "src/dsp/oversampling.hpp"

namespace brindamor {

inline constexpr std::array<double, 7> kOversamplingFactors{1, 2, 4, 8, 16, 32, 64};
inline constexpr std::array<double, 7> kLookaheadSeconds{0, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02};
inline constexpr double kMaxLookaheadSeconds = 0.02;
inline constexpr double kMaxOversamplingFactor = 64.0;
// The reported latency holds the oversampled path's delay at this frequency
// (the halfband filters' delay varies with frequency).
inline constexpr double kLatencyReferenceHz = 1000.0;
// A delay line shrinks to fit once its need has stayed below a quarter of its
// capacity for the quick hold, or below half of it for the slow hold (seconds
// of processed audio).
inline constexpr double kLineShrinkQuickSeconds = 5.0;
inline constexpr double kLineShrinkSlowSeconds = 30.0;

struct ChannelState {
    double input_dc = 0.0;
    double sidechain_dc = 0.0;
    double sidechain_lp1 = 0.0;
    double sidechain_lp2 = 0.0;
    double peak_power = 0.0;
    double mean_square = 0.0;
    double auto_knee_db = 0.0;
    double attack_db = 0.0;
    double release_db = 0.0;
    double band_dc = 0.0;
    double last_feedback = 0.0;
    double feedback_dc = 0.0;
    double rest_dc = 0.0;
    double mix_dc = 0.0;
    double wet_dc = 0.0;
};

// Modulation sources, L and R interleaved: crest, peak, RMS, envelope.
struct ModSourceValues {
    std::array<double, 8> values{};
    double crest(int ch) const { return values[0 + ch]; }
    double peak(int ch) const { return values[2 + ch]; }
    double rms(int ch) const { return values[4 + ch]; }
    double envelope(int ch) const { return values[6 + ch]; }
};

// The source a ModSource mode reads for a channel: 0 for Off and Manual.
double mod_source_value(const ModSourceValues& m, int ch, std::uint8_t mode);

struct MeterAccumulator {
    double peak = 0.0;
    double mean_square = 0.0;
    double held_square = 0.0;
    std::uint64_t held_square_count = 0;
    double held_mean_square = 0.0;
    std::uint64_t held_mean_square_count = 0;
};

struct PrepareResult {
    double lookahead_delay = 0.0;      // oversampled samples
    double max_feedback_delay = 0.0;   // oversampled samples
    double oversampled_rate = 44100.0; // Hz
};

// Receives published meter values; may be absent.
struct MeterSink {
    void* context = nullptr;
    void (*set)(void* context, std::uint32_t id, float value) = nullptr;
    explicit operator bool() const { return set != nullptr; }
    void operator()(std::uint32_t id, float value) const { set(context, id, value); }
};

// One block's audio and what the engine needs of its context.
struct EngineBlock {
    const double* const* inputs = nullptr;
    std::size_t input_count = 0;
    double* const* outputs = nullptr;
    std::size_t output_count = 0;
    std::size_t first = 0;   // index of the block's first frame in every channel
    std::size_t frames = 0;
    double tempo = 120.0;    // of the block's transport
    MeterSink meters;
};

// The framework's block records as one EngineBlock: channels past the fourth
// input and the second output are never used (their counts read the same in
// the layout table), the tempo comes from the context's transport (120
// without one), meters go to its meter writer.
struct FrameworkBlock {
    FrameworkBlock(const orvel::AudioBuffers& buffers, const orvel::ProcessContext& context);
    FrameworkBlock(const FrameworkBlock&) = delete;
    FrameworkBlock& operator=(const FrameworkBlock&) = delete;

    std::array<const double*, 4> inputs{};
    std::array<double*, 2> outputs{};
    EngineBlock block;  // points into the arrays above
};

// The parameters of one channel, by role.
struct ChannelParams {
    // The fifteen smoothed parameters, in smoothing order.
    std::array<orvel::FloatParam*, 15> smoothed;
    orvel::FloatParam* filter_freq;
    orvel::FloatParam* feedback_auto_mod;
    orvel::FloatParam* feedback_delay_time;
    orvel::FloatParam* feedback_pitch_amount;
    orvel::FloatParam* filter_freq_mod;
    orvel::EnumParam* filter_function;
    orvel::EnumParam* filter_response;
    orvel::EnumParam* filter_note;
    orvel::EnumParam* gain_computer_input;
    orvel::EnumParam* upward_downward;
    orvel::EnumParam* ratio_polarity;
    orvel::EnumParam* expand_compress;
    orvel::EnumParam* knee_mode;
    orvel::EnumParam* attack_mode;
    orvel::EnumParam* release_mode;
    orvel::EnumParam* output_gain_mode;
    orvel::EnumParam* stereo_mode;
    orvel::EnumParam* warm_mode;
    orvel::EnumParam* warm_blend;
    orvel::EnumParam* diff_mix_mode;
    orvel::EnumParam* feedback_delay_mode;
    orvel::EnumParam* feedback_delay_sync_mode;
    orvel::EnumParam* feedback_delay_division;
    orvel::EnumParam* feedback_delay_pitch;
    orvel::EnumParam* filter_freq_mod_mode;
};

// Everything one block fixes before its frames run, and what its last frame
// leaves for the meters.
struct BlockSettings {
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
    bool lookahead_active = false;
    double lookahead_read = 0.0;

    std::array<ChannelCoefficientInputs, 2> inputs{};  // snapshot part filled per block
    std::array<double, 2> filter_base{};
    std::array<bool, 2> filter_unmodulated{};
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

    // The block's audio.
    const double* in0 = nullptr;
    const double* main_r = nullptr;
    const double* side_a = nullptr;  // absent: silence
    const double* side_b = nullptr;
    double* out0 = nullptr;
    double* out1 = nullptr;  // absent with one output
    std::size_t out_count = 2;
    std::size_t first = 0;
    std::size_t frames = 0;
    bool collapsed = false;  // meters folded: no accumulators

    // Per block clip excesses: input positive, input negative, output positive, output negative.
    std::array<std::array<double, 4>, 2> clip{};

    // Values of the block's last sub-sample / frame for the meters.
    std::array<double, 2> level{};
    std::array<double, 2> knee_width{};
    std::array<double, 2> static_gain{};
    std::array<double, 2> attack_time{};
    std::array<double, 2> release_time{};
    std::array<double, 2> linked_gain{};
    std::array<double, 2> feedback_time{};  // the base times until a sub-sample runs
};

class EngineCore {
public:
    EngineCore(const EngineCore&) = delete;
    EngineCore& operator=(const EngineCore&) = delete;

    // Empties the state and fits both lines to the delays the settings can
    // reach. Returns false when the lookahead line could not get the room its
    // delay needs (out of memory): it keeps the capacity at hand, and the
    // delay and the latency are clamped to it alike.
    bool clear(const BrindamorParams& params);
    PrepareResult prepare(const BrindamorParams& params, bool apply);

    // Lookahead plus the oversampled path's delay at kLatencyReferenceHz, in
    // host samples, rounded; follows the settings from the next prepare on.
    std::uint32_t latency_samples() const { return latency_samples_; }
    double sample_rate() const { return sample_rate_; }
    void set_sample_rate(double rate) { sample_rate_ = rate; }
    double pitch_note_offset() const { return pitch_note_offset_; }
    void set_pitch_note_offset(double semitones) { pitch_note_offset_ = semitones; }

    // Host thread, processing stopped: start servicing line resizing.
    void attach_background();

    // Inspection (tests, memory report).
    std::uint64_t lookahead_capacity() const { return lookahead_.line.capacity(); }
    std::uint64_t feedback_capacity() const { return feedback_.line.capacity(); }
    // Longest delay (oversampled samples) the settings of the last block or
    // reset can reach on each line.
    std::uint64_t lookahead_need() const { return lookahead_.need(); }
    std::uint64_t feedback_need() const { return feedback_.need(); }
    // Storage of both lines, with lines still read from after a resize.
    std::size_t line_bytes() const;
    const ChannelState& channel_state(int ch) const { return channel_state_[ch]; }
    const ModSourceValues& mod_sources() const { return mod_sources_; }
    std::uint64_t cached_oversampling_factor() const { return cached_oversampling_factor_; }
    std::uint8_t cached_quality() const { return cached_quality_; }
    double feedback_delay(int ch) const {
        return ch == 0 ? feedback_.line.delay_a() : feedback_.line.delay_b();
    }
    double lookahead_delay() const { return lookahead_.line.delay_a(); }
    // The oversampled path's delay (up and down) that the latency last held,
    // in host samples.
    double oversampling_delay() const { return path_delay_.samples; }

    // What a frame derives from the smoothed parameters, kept across frames
    // and blocks so that unchanged inputs are not recomputed.
    struct ChannelFrame {
        std::array<double, 15> smoothed{};  // single-precision rounded smoother outputs
        double filter_freq = -1.0;
        ChannelCoefficients coeff{};
        double ln_release = 0.0;
        double ln_attack = 0.0;
        double release_time0 = 0.0;  // effective times without crest shortening
        double attack_time0 = 0.0;
        double release_k0 = 0.0;
        double attack_k0 = 0.0;
        ChannelCoefficientInputs inputs{};  // what `coeff` was computed from
        bool settled = false;  // every smoother at its fixed point
        bool valid = false;
    };

protected:
    EngineCore();
    ~EngineCore();

    // The block's settings from the parameters and the block's layout: moves
    // the oversampling factor and quality, the lines and the lookahead delay
    // to the settings. False, with nothing done, when the block has no input
    // or no output. Audio thread.
    bool begin_block(BrindamorParams& params, const EngineBlock& io, BlockSettings& b);
    // Filter frequencies, smoothing and coefficients of one frame, from the
    // sources the frame reads. Returns whether a coefficient of either
    // channel changed.
    bool update_frame(BrindamorParams& params, BlockSettings& b, const ModSourceValues& ms);
    // The meters at the end of the block, once the chain has accumulated the
    // output group (unless folded).
    void publish_meters(const BlockSettings& b, const MeterSink& sink);

    ResizableLine<4> lookahead_;
    ResizableLine<2> feedback_;
    double sample_rate_ = 44100.0;
    std::array<ChannelState, 2> channel_state_{};
    std::array<double, 8> clip_holds_{};
    std::array<MeterAccumulator, 14> meters_{};
    std::array<vantrel::dsp::HalfbandCascade, 4> up_cascades_{};
    std::array<vantrel::dsp::HalfbandCascadeDelayed, 2> down_cascades_{};
    std::uint64_t cached_oversampling_factor_ = 1;
    ModSourceValues mod_sources_{};
    double pitch_note_offset_ = 0.0;
    std::uint32_t latency_samples_ = 0;
    std::uint8_t cached_quality_ = 1;
    bool attached_ = false;
    std::array<ChannelFrame, 2> frame_{};
    std::uint64_t seen_float_changes_ = 0;

private:
    void set_quality(std::uint8_t quality);
    double path_delay(std::uint64_t factor, std::uint8_t quality);
    void size_lines(const BrindamorParams& params, double tempo, double rate, std::size_t frames);

    // The oversampled path's delay for the factor, quality and rate it was
    // computed for; computed again only when one of them changes.
    struct PathDelay {
        std::uint64_t factor = 1;
        std::uint8_t quality = 1;
        double rate = 0.0;
        double samples = 0.0;
    };
    PathDelay path_delay_{};
};

// What plugin_reset throws when the lookahead line cannot get its room.
class LookaheadLineError final : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "out of memory for the lookahead delay line"; }
};

// The plug-in's reset: new sample rate, emptied state, lines sized, delays
// and latency set. Host thread, processing stopped. Throws LookaheadLineError
// when the lookahead line cannot get the room its delay needs; the engine is
// then reset all the same, its lookahead clamped to the line at hand and its
// latency reporting that.
void plugin_reset(EngineCore& engine, BrindamorParams& params, double sample_rate);

}  // namespace brindamor
