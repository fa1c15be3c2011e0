#include "fenestra-orvel/src/win/hook.hpp"

#include <algorithm>
#include <mutex>

#include "fenestra-orvel/src/report.hpp"
#include "fenestra-orvel/src/win/window_state.hpp"
#include "fenestra/error.hpp"

namespace fenestra {

namespace {

bool is_key_message(UINT message) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
            return true;
        default:
            return false;
    }
}

}  // namespace

KeyboardHook::Registration& KeyboardHook::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        // Gives up the window held so far before taking the new one; otherwise the old entry would
        // stay in the list.
        reset();
        hwnd_ = std::exchange(other.hwnd_, nullptr);
    }
    return *this;
}

void KeyboardHook::Registration::reset() noexcept {
    // Emptying hwnd_ first makes a second reset do nothing, so the window is unregistered once.
    if (HWND hwnd = std::exchange(hwnd_, nullptr)) {
        try {
            KeyboardHook::instance().unregister_window(hwnd);
        } catch (...) {
            report_failure("keyboard hook unregister", std::current_exception());
        }
    }
}

KeyboardHook& KeyboardHook::instance() {
    static KeyboardHook hook;
    return hook;
}

KeyboardHook::Registration KeyboardHook::register_window(HWND hwnd) {
    const std::unique_lock guard(lock_);
    if (poisoned_) {
        fail("keyboard hook lock poisoned");
    }
    try {
        windows_.push_back(hwnd);
        if (!installed_) {
            hook_ = SetWindowsHookExW(WH_GETMESSAGE, &KeyboardHook::hook_proc, GetModuleHandleW(nullptr),
                                      GetCurrentThreadId());
            installed_ = true;
        }
    } catch (...) {
        poisoned_ = true;
        throw;
    }
    return Registration(hwnd);
}

void KeyboardHook::unregister_window(HWND hwnd) {
    const std::unique_lock guard(lock_);
    if (poisoned_) {
        fail("keyboard hook lock poisoned");
    }
    windows_.erase(std::remove(windows_.begin(), windows_.end(), hwnd), windows_.end());
    if (windows_.empty() && installed_) {
        if (hook_ != nullptr) {
            UnhookWindowsHookEx(hook_);
        }
        hook_ = nullptr;
        installed_ = false;
    }
}

bool KeyboardHook::installed() const {
    const std::shared_lock guard(lock_);
    return installed_;
}

bool KeyboardHook::contains(HWND hwnd) const {
    const std::shared_lock guard(lock_);
    return std::find(windows_.begin(), windows_.end(), hwnd) != windows_.end();
}

LRESULT CALLBACK KeyboardHook::hook_proc(int code, WPARAM wparam, LPARAM lparam) noexcept {
    try {
        auto* message = reinterpret_cast<MSG*>(lparam);
        if (code == HC_ACTION && wparam == PM_REMOVE && message != nullptr && is_key_message(message->message)) {
            KeyboardHook& hook = instance();
            bool ours = false;
            {
                const std::shared_lock guard(hook.lock_);
                if (hook.poisoned_) {
                    fail("keyboard hook lock poisoned");
                }
                ours = std::find(hook.windows_.begin(), hook.windows_.end(), message->hwnd) != hook.windows_.end();
            }
            if (ours) {
                // The lock is released: a key event may open or close windows.
                detail::wnd_proc(message->hwnd, message->message, message->wParam, message->lParam);
                message->hwnd = nullptr;
                message->message = WM_USER;
                message->wParam = 0;
                message->lParam = 0;
                message->time = 0;
                message->pt = POINT{0, 0};
                return 0;
            }
        }
    } catch (...) {
        report_failure("keyboard hook", std::current_exception());
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace fenestra
