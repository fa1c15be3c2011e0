// The frames of a block for CPUs with AVX2. This file alone is compiled with
// -mavx2 (three-operand forms, blends) and without fused multiply-adds, whose
// single rounding would change results: the same operations as the
// baseline's loop, so the same bits. Engine::process calls it only where the
// CPU has AVX2.

#include "plugins/brindamor/engine/frames.hpp"

#if !defined(__AVX2__) || defined(__FMA__)
#error "engine_wide.cpp is compiled with -mavx2 and without -mfma"
#endif

#if BRINDAMOR_WIDE_LOOP
namespace brindamor {

template <bool Dc, int Feedback, bool La, bool Warm>
void Engine::run_frames_wide(BrindamorParams& params, Block& b) {
    run_chain<true, Dc, Feedback, La, Warm>(params, b);
}

#define BRINDAMOR_WIDE_FRAMES(Dc, La, Warm)                                                    \
    template void Engine::run_frames_wide<Dc, 0, La, Warm>(BrindamorParams&, Engine::Block&); \
    template void Engine::run_frames_wide<Dc, 1, La, Warm>(BrindamorParams&, Engine::Block&); \
    template void Engine::run_frames_wide<Dc, 2, La, Warm>(BrindamorParams&, Engine::Block&);
BRINDAMOR_WIDE_FRAMES(false, false, false)
BRINDAMOR_WIDE_FRAMES(true, false, false)
BRINDAMOR_WIDE_FRAMES(false, true, false)
BRINDAMOR_WIDE_FRAMES(true, true, false)
BRINDAMOR_WIDE_FRAMES(false, false, true)
BRINDAMOR_WIDE_FRAMES(true, false, true)
BRINDAMOR_WIDE_FRAMES(false, true, true)
BRINDAMOR_WIDE_FRAMES(true, true, true)
#undef BRINDAMOR_WIDE_FRAMES

}  // namespace brindamor
#endif
