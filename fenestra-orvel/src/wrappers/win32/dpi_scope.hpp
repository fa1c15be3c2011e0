#pragma once
// Sets the calling thread's DPI awareness for a scope and restores the previous
// one afterwards: windows created inside take the awareness, nothing else of
// the process changes.

#include "fenestra-orvel/src/wrappers/win32/win32.hpp"

namespace fenestra::win32 {

class ThreadDpiAwarenessScope {
public:
    explicit ThreadDpiAwarenessScope(DPI_AWARENESS_CONTEXT context)
        : previous_(SetThreadDpiAwarenessContext(context)) {}
    ~ThreadDpiAwarenessScope() {
        if (previous_ != nullptr) {
            SetThreadDpiAwarenessContext(previous_);
        }
    }
    ThreadDpiAwarenessScope(const ThreadDpiAwarenessScope&) = delete;
    ThreadDpiAwarenessScope& operator=(const ThreadDpiAwarenessScope&) = delete;

private:
    DPI_AWARENESS_CONTEXT previous_;
};

}  // namespace fenestra::win32
