#pragma once
// The engine as it was before its chain was specialised and vectorised: a
// straightforward sample-by-sample version kept for tests, which compare the
// product engine with it. It shares the product's records, coefficients,
// oversampling filters and delay lines; only its block processing is its own.

#include "plugins/brindamor/engine/engine.hpp"

namespace brindamor::reference {

class ReferenceEngine {
public:
    ReferenceEngine();
    ~ReferenceEngine();
    ReferenceEngine(const ReferenceEngine&) = delete;
    ReferenceEngine& operator=(const ReferenceEngine&) = delete;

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

// The plug-in's reset: new sample rate, emptied state, lines sized, delays
// and latency set. Host thread, processing stopped. Throws LookaheadLineError
// when the lookahead line cannot get the room its delay needs; the engine is
// then reset all the same, its lookahead clamped to the line at hand and its
// latency reporting that.
void plugin_reset(ReferenceEngine& engine, BrindamorParams& params, double sample_rate);

}  // namespace brindamor::reference
