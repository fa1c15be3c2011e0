#pragma once
// The window shell: a child window inside a host's window whose messages become
// ShellEvents for one WindowHandler, driven by a 15 ms frame clock and kept in
// step with the system's DPI.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "fenestra/events.hpp"

namespace fenestra {

namespace detail {
struct WindowState;
}

// A native window handle of some windowing system; the shell accepts Win32.
struct RawWindowHandle {
    static constexpr std::uint32_t kWin32 = 2;  // handle is an HWND

    std::uint32_t kind = kWin32;
    void* handle = nullptr;

    static RawWindowHandle win32(void* hwnd) { return RawWindowHandle{kWin32, hwnd}; }
};

// "RawWindowHandle { kind: 2, handle: 0x1234 }".
std::string debug_string(const RawWindowHandle& handle);

struct ScalePolicy {
    enum class Kind : std::uint8_t { System = 0, Fixed = 1 };
    Kind kind = Kind::System;
    double scale = 1.0;  // for Fixed

    static constexpr ScalePolicy system() { return ScalePolicy{Kind::System, 1.0}; }
    static constexpr ScalePolicy fixed(double scale) { return ScalePolicy{Kind::Fixed, scale}; }
};

struct WindowOptions {
    ScalePolicy scale = ScalePolicy::system();
    std::string title;
    double width = 0.0;  // logical
    double height = 0.0;
};

class Window;

// The user object of a window. All calls come on the window's thread, never
// re-entrantly: messages that arrive while a call runs are not delivered.
class WindowHandler {
public:
    virtual ~WindowHandler() = default;
    virtual void on_frame(Window& window) = 0;
    virtual EventStatus on_event(Window& window, const ShellEvent& event) = 0;
};

// The build closure: called once inside the window's creation.
class HandlerBuilder {
public:
    HandlerBuilder() = default;
    template <class F>
    HandlerBuilder(F build) : impl_(std::make_unique<Impl<F>>(std::move(build))) {}  // implicit: from a lambda

    explicit operator bool() const { return impl_ != nullptr; }
    std::unique_ptr<WindowHandler> operator()(Window& window) { return impl_->call(window); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual std::unique_ptr<WindowHandler> call(Window& window) = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F f) : build(std::move(f)) {}
        std::unique_ptr<WindowHandler> call(Window& window) override { return build(window); }
        F build;
    };
    std::unique_ptr<Base> impl_;
};

// What the opener keeps of an open window.
class WindowHandle {
public:
    WindowHandle() = default;
    WindowHandle(void* hwnd, std::shared_ptr<std::atomic<bool>> alive)
        : open_(true), hwnd_(hwnd), alive_(std::move(alive)) {}

    // Closes the window once (close_window); later calls, and calls after
    // the window is gone, do nothing.
    void close();

    bool is_open() const { return open_; }
    // False once the window's state is destroyed.
    bool is_alive() const { return alive_ && alive_->load(std::memory_order_acquire); }
    void* hwnd() const { return hwnd_; }
    RawWindowHandle raw_window_handle() const { return RawWindowHandle::win32(hwnd_); }

private:
    bool open_ = false;
    void* hwnd_ = nullptr;
    std::shared_ptr<std::atomic<bool>> alive_;
};

// The window as its handler sees it during a call.
class Window {
public:
    // Opens a child of `parent` (a Win32 handle). Programming errors (another
    // kind of handle, registration or creation failing) throw ShellError on
    // the caller's thread, as does whatever the build closure throws.
    static WindowHandle open_child(RawWindowHandle parent, WindowOptions options, HandlerBuilder build);

    // After the current message: SetFocus on the window.
    void focus();
    // After the current message: resize the client area to the logical size
    // at the current scale.
    void resize(double logical_width, double logical_height);
    bool has_focus() const;
    RawWindowHandle raw_window_handle() const;

    explicit Window(detail::WindowState& state) : state_(state) {}

private:
    detail::WindowState& state_;
};

// Destroys a window of the shell before returning: its handler and what the
// handler owns are gone and no message for it is left queued. Called while
// one of the window's own messages is being handled (from inside its
// handler), the window goes as soon as the outermost of them returns. A
// window of another thread is destroyed by that thread, on WM_USER+1 sent to
// it; the call waits up to 2 s for it.
void close_window(void* hwnd);

// Closes every window of the shell in the process (the module's exit).
void close_all_windows();

// True for a Win32 handle that is null, not visible or minimised.
bool window_hidden_or_minimized(RawWindowHandle handle);

}  // namespace fenestra
