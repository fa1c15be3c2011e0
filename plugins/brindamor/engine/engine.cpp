/*
 * Processes one audio block. begin_block first turns parameters and buffers into a Block, process
 * adds the switches that say which modulation sources are in use, and one of 24 loop
 * specialisations is picked by index from the baseline or the AVX2 table. Once the loop has run,
 * the output frames go into the meters and the meters are published, so that order has to stay.
 * The framework overload only wraps its buffers and takes the same path.
 */
#include "plugins/brindamor/engine/engine.hpp"

#include <algorithm>
#include <cmath>

#include "plugins/brindamor/enums.hpp"
#include "plugins/brindamor/engine/chain.hpp"
#include "plugins/brindamor/engine/frames.hpp"

namespace brindamor {

Engine::Engine() : wide_(wide_units_available()) {}

// The halfbands' own finding, so that the wide loop, which calls their AVX2
// forms, runs only where they may run.
bool Engine::wide_units_available() { return BRINDAMOR_WIDE_LOOP != 0 && vantrel::dsp::halfband_pair_avx2; }

bool Engine::use_wide_units(bool on) {
    wide_ = on && wide_units_available();
    return wide_;
}

void Engine::process(BrindamorParams& params, const EngineBlock& io) {
    Block b;
    if (!begin_block(params, io, b)) {
        return;
    }

    bool fb_modulated = false;
    for (int ch = 0; ch < 2; ++ch) {
        // With an external side-chain, or an amount of practically zero, the selected source has
        // no effect, so none of the four need flags is raised.
        const bool modulated = !b.external_sidechain && !b.feedback_unmodulated[ch];
        const std::uint8_t mode = b.feedback_mode[ch];
        b.need_crest[ch] = modulated && mode == ModSource::Crest;
        b.need_peak[ch] = modulated && mode == ModSource::Peak;
        b.need_rms[ch] = modulated && mode == ModSource::Rms;
        b.need_envelope[ch] = modulated && mode == ModSource::Envelope;
        // One modulated channel is enough to choose the modulated loop for both.
        fb_modulated = fb_modulated || (modulated && mode != ModSource::Off && mode != ModSource::Manual && mode < 6);
        const bool filtered = !b.filter_unmodulated[ch];
        b.frame_crest[ch] = filtered && b.filter_mod_mode[ch] == ModSource::Crest;
        b.frame_peak[ch] = filtered && b.filter_mod_mode[ch] == ModSource::Peak;
        b.frame_rms[ch] = filtered && b.filter_mod_mode[ch] == ModSource::Rms;
        b.frame_envelope[ch] = filtered && b.filter_mod_mode[ch] == ModSource::Envelope;
    }

    // The loop specialised on the block's switches.
    const bool warm = b.inputs[0].warm_amount > 0.0 || b.inputs[1].warm_amount > 0.0;
    const int feedback = b.external_sidechain ? 0 : (fb_modulated ? 2 : 1);
    // A mixed-radix index that runners() takes apart again with the same weights. DC coupling on,
    // modulated feedback, no lookahead and warm on give 1 + 4 + 0 + 12 = 17; there 17 % 2 = 1, 17
    // / 2 % 3 = 2, 17 / 6 % 2 = 0 and 17 / 12 % 2 = 1. Changing one side alone would run the wrong
    // loop.
    const unsigned index = (b.dc_coupled ? 1u : 0u) + 2u * static_cast<unsigned>(feedback) +
                           6u * (b.lookahead_active ? 1u : 0u) + 12u * (warm ? 1u : 0u);
    (this->*(wide_ ? kWideRunners : kRunners)[index])(params, b);

    if (!b.collapsed) {
        accumulate_output_meters(b);
    }
    publish_meters(b, io.meters);
}

// The loops of every combination of switches: DC coupling, feedback delay
// (external side-chain, fixed delays, modulated delays), lookahead, warm stage.
template <bool Dc, int Feedback, bool La, bool Warm>
void Engine::run_frames(BrindamorParams& params, Block& b) {
    run_chain<false, Dc, Feedback, La, Warm>(params, b);
}

template <bool Wide, unsigned... I>
constexpr std::array<Engine::Runner, sizeof...(I)> Engine::runners(std::integer_sequence<unsigned, I...>) {
    if constexpr (Wide) {
        return {&Engine::run_frames_wide<(I % 2) != 0, static_cast<int>((I / 2) % 3), ((I / 6) % 2) != 0,
                                         ((I / 12) % 2) != 0>...};
    } else {
        return {&Engine::run_frames<(I % 2) != 0, static_cast<int>((I / 2) % 3), ((I / 6) % 2) != 0,
                                    ((I / 12) % 2) != 0>...};
    }
}
const std::array<Engine::Runner, 24> Engine::kRunners =
    Engine::runners<false>(std::make_integer_sequence<unsigned, 24>{});
// With BRINDAMOR_WIDE_LOOP at 0 this table holds the baseline loops again, so it does not refer to
// run_frames_wide.
const std::array<Engine::Runner, 24> Engine::kWideRunners =
    Engine::runners<BRINDAMOR_WIDE_LOOP != 0>(std::make_integer_sequence<unsigned, 24>{});

void Engine::process(BrindamorParams& params, const orvel::AudioBuffers& buffers,
                     const orvel::ProcessContext& context) {
    // block.block points into arrays held by this object, so it has to outlive the process call.
    const FrameworkBlock block(buffers, context);
    process(params, block.block);
}

// Output group 6 over the block's output frames, in runs.
void Engine::accumulate_output_meters(const Block& b) {
    const double* o0 = b.out0;
    // With one output the right meter repeats the left.
    const double* o1 = b.out_count >= 2 ? b.out1 : o0;
    using namespace chain;
    const MeterConstants mc{splat(b.ms_coeff), splat(b.decay), splat(static_cast<double>(b.hold))};
    MeterPair out = load_meters(meters_[12], meters_[13]);
    constexpr std::size_t kRun = 64;
    alignas(16) V run[kRun];
    // 150 frames make runs of 64, 64 and 22, so the stack buffer is never overrun.
    for (std::size_t i = 0; i < b.frames; i += kRun) {
        const std::size_t n = std::min(kRun, b.frames - i);
        for (std::size_t j = 0; j < n; ++j) {
            run[j] = pair(o0[b.first + i + j], o1[b.first + i + j]);
        }
        accumulate_run(out, run, n, mc);
    }
    store_meters(out, meters_[12], meters_[13]);
}

}  // namespace brindamor
