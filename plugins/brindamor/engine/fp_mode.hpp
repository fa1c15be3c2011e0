#pragma once
// Flush-to-zero and denormals-are-zero for the duration of a scope: the
// control word is restored on exit, also when an exception unwinds.

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define BRINDAMOR_HAS_MXCSR 1
#endif

namespace brindamor {

class ScopedFlushDenormals {
public:
    static constexpr std::uint32_t kFlushToZero = 0x8000;
    static constexpr std::uint32_t kDenormalsAreZero = 0x0040;

    ScopedFlushDenormals() {
#if BRINDAMOR_HAS_MXCSR
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
#endif
    }
    ~ScopedFlushDenormals() {
#if BRINDAMOR_HAS_MXCSR
        _mm_setcsr(saved_);
#endif
    }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    std::uint32_t saved_ = 0;
};

// The current control word (0 where there is none).
inline std::uint32_t current_fp_control_word() {
#if BRINDAMOR_HAS_MXCSR
    return _mm_getcsr();
#else
    return 0;
#endif
}

}  // namespace brindamor
