#pragma once
// The process-wide WH_GETMESSAGE hook that hands key messages of the shell's
// windows to the shell's window procedure before the host's message loop can
// translate, swallow or redirect them. Installed with the first registered
// window, removed with the last; it serves the thread that installed it.

#include <shared_mutex>
#include <utility>
#include <vector>

#include "fenestra-orvel/src/wrappers/win32/win32.hpp"

namespace fenestra {

class KeyboardHook {
public:
    // Membership of one window; leaving the set when dropped.
    class Registration {
    public:
        Registration() = default;
        explicit Registration(HWND hwnd) : hwnd_(hwnd) {}
        Registration(Registration&& other) noexcept : hwnd_(std::exchange(other.hwnd_, nullptr)) {}
        Registration& operator=(Registration&& other) noexcept;
        ~Registration() { reset(); }
        void reset() noexcept;
        HWND window() const { return hwnd_; }

    private:
        HWND hwnd_ = nullptr;
    };

    static KeyboardHook& instance();

    Registration register_window(HWND hwnd);
    void unregister_window(HWND hwnd);

    bool installed() const;
    bool contains(HWND hwnd) const;

    static LRESULT CALLBACK hook_proc(int code, WPARAM wparam, LPARAM lparam) noexcept;

private:
    KeyboardHook() = default;

    mutable std::shared_mutex lock_;
    bool poisoned_ = false;  // a failure escaped while the set was being changed
    std::vector<HWND> windows_;
    HHOOK hook_ = nullptr;
    bool installed_ = false;
};

}  // namespace fenestra
