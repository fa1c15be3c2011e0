#pragma once
// The plug-in's DSP engine: state, lifecycle and block processing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "orvel/core/process_context.hpp"
#include "plugins/brindamor/engine/coefficients.hpp"
#include "plugins/brindamor/engine/line_worker.hpp"
#include "plugins/brindamor/params.hpp"
#include "src/dsp/delay_buffer.hpp"
#include "src/dsp/oversampling.hpp"

// Whether the build has the frames' loop compiled for AVX2: optimised x86-64
// builds. Without inlining its object would carry AVX2 copies of the small
// helpers it shares with the rest of the engine.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__OPTIMIZE__)
#define BRINDAMOR_WIDE_LOOP 1
#else
#define BRINDAMOR_WIDE_LOOP 0
#endif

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

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Empties the state and fits both lines to the delays the settings can
    // reach. Returns false when the lookahead line could not get the room its
    // delay needs (out of memory): it keeps the capacity at hand, and the
    // delay and the latency are clamped to it alike.
    bool clear(const BrindamorParams& params);
    PrepareResult prepare(const BrindamorParams& params, bool apply);
    // Audio thread: allocation-free, lock-free.
    void process(BrindamorParams& params, const EngineBlock& block);
    // The same over the framework's block records: the tempo comes from the
    // context's transport (120 without one), meters go to its meter writer.
    void process(BrindamorParams& params, const orvel::AudioBuffers& buffers, const orvel::ProcessContext& context);

    // Lookahead plus the oversampled path's delay at kLatencyReferenceHz, in
    // host samples, rounded; follows the settings from the next prepare on.
    std::uint32_t latency_samples() const { return latency_samples_; }
    double sample_rate() const { return sample_rate_; }
    void set_sample_rate(double rate) { sample_rate_ = rate; }
    double pitch_note_offset() const { return pitch_note_offset_; }
    void set_pitch_note_offset(double semitones) { pitch_note_offset_ = semitones; }

    // Host thread, processing stopped: start servicing line resizing.
    void attach_background();

    // Whether blocks run the loop compiled for AVX2: by default where the
    // build has it and the CPU runs it. Asking for it otherwise keeps the
    // baseline. Returns what is used. Host thread, processing stopped.
    bool use_wide_units(bool on);
    static bool wide_units_available();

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

private:
    struct Block;
    using Runner = void (Engine::*)(BrindamorParams&, Block&);
    // The frames of a block, specialised on its switches: one loop (frames.hpp)
    // compiled for the x86-64 baseline (run_frames, engine.cpp) and for CPUs
    // with AVX2 (run_frames_wide, engine_wide.cpp): the same operations, so
    // the same results.
    template <bool Wide, bool Dc, int Feedback, bool La, bool Warm>
    void run_chain(BrindamorParams& params, Block& b);
    template <bool Dc, int Feedback, bool La, bool Warm>
    void run_frames(BrindamorParams& params, Block& b);
    template <bool Dc, int Feedback, bool La, bool Warm>
    void run_frames_wide(BrindamorParams& params, Block& b);
    template <bool Wide, unsigned... I>
    static constexpr std::array<Runner, sizeof...(I)> runners(std::integer_sequence<unsigned, I...>);
    static const std::array<Runner, 24> kRunners;
    static const std::array<Runner, 24> kWideRunners;
    bool wide_ = false;
    bool update_frame(BrindamorParams& params, Block& b, const ModSourceValues& ms);
    void set_quality(std::uint8_t quality);
    double path_delay(std::uint64_t factor, std::uint8_t quality);
    void adopt_grown_lines(const BrindamorParams& params);
    void size_lines(const BrindamorParams& params, double tempo, double rate, std::size_t frames);
    void publish_meters(const Block& b, const EngineBlock& io, bool collapsed);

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
    // The oversampled path's delay for the factor, quality and rate it was
    // computed for; computed again only when one of them changes.
    struct PathDelay {
        std::uint64_t factor = 1;
        std::uint8_t quality = 1;
        double rate = 0.0;
        double samples = 0.0;
    };
    PathDelay path_delay_{};
    std::uint8_t cached_quality_ = 1;
    bool attached_ = false;
    std::array<ChannelFrame, 2> frame_{};
    std::uint64_t seen_float_changes_ = 0;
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
void plugin_reset(Engine& engine, BrindamorParams& params, double sample_rate);

}  // namespace brindamor
