#pragma once
// The plug-in's DSP engine: the product's chain over the shared state,
// lifecycle and block settings of EngineCore.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "orvel/core/process_context.hpp"
#include "plugins/brindamor/engine/engine_core.hpp"
#include "plugins/brindamor/params.hpp"

// Whether the build has the frames' loop compiled for AVX2: optimised x86-64
// builds. Without inlining its object would carry AVX2 copies of the small
// helpers it shares with the rest of the engine.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__OPTIMIZE__)
#define BRINDAMOR_WIDE_LOOP 1
#else
#define BRINDAMOR_WIDE_LOOP 0
#endif

namespace brindamor {

class Engine : public EngineCore {
public:
    Engine();

    // Audio thread: allocation-free, lock-free.
    void process(BrindamorParams& params, const EngineBlock& block);
    // The same over the framework's block records: the tempo comes from the
    // context's transport (120 without one), meters go to its meter writer.
    void process(BrindamorParams& params, const orvel::AudioBuffers& buffers, const orvel::ProcessContext& context);

    // Whether blocks run the loop compiled for AVX2: by default where the
    // build has it and the CPU runs it. Asking for it otherwise keeps the
    // baseline. Returns what is used. Host thread, processing stopped.
    bool use_wide_units(bool on);
    static bool wide_units_available();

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
    void accumulate_output_meters(const Block& b);
};

}  // namespace brindamor
