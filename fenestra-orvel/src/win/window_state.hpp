#pragma once
// The per-window state behind the shell's window procedure (internal).

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

#include "fenestra-orvel/src/keyboard.hpp"
#include "fenestra-orvel/src/metrics.hpp"
#include "fenestra-orvel/src/win/hook.hpp"
#include "fenestra-orvel/src/wrappers/win32/com.hpp"
#include "fenestra-orvel/src/wrappers/win32/win32.hpp"
#include "fenestra-orvel/src/wrappers/win32/window_class.hpp"
#include "fenestra/window.hpp"

namespace fenestra {

class DropTarget;

namespace detail {

inline constexpr UINT kCloseMessage = WM_USER + 1;
inline constexpr UINT kFrameMessage = WM_USER + 2;
inline constexpr UINT_PTR kFallbackTimerId = 4242;
inline constexpr UINT kFramePeriodMs = 15;
inline constexpr DWORD kWindowStyle = WS_CHILD | WS_VISIBLE;

struct WindowTask {
    enum class Kind : std::uint8_t { Resize = 0, Focus = 1 };
    Kind kind = Kind::Focus;
    double width = 0.0;  // logical, for Resize
    double height = 0.0;
};

// Tasks that handler calls queue; run after the current message.
class TaskQueue {
public:
    void push(const WindowTask& task);
    std::optional<WindowTask> pop();

private:
    std::deque<WindowTask> tasks_;
    bool in_use_ = false;
};

// What the multimedia-timer thread touches: released only after the timer is
// killed (TIME_KILL_SYNCHRONOUS waits for a running callback).
struct FrameClockRecord {
    std::shared_ptr<std::atomic<bool>> pending;
    HWND hwnd = nullptr;
};

struct WindowState {
    WindowState(HWND hwnd, ScalePolicy policy, PhysicalSize physical, double scale,
                std::shared_ptr<win32::WindowClass> window_class, std::shared_ptr<std::atomic<bool>> alive);
    ~WindowState();
    WindowState(const WindowState&) = delete;
    WindowState& operator=(const WindowState&) = delete;

    // Handler calls; nothing happens when the handler is missing or already in
    // a call (the event is discarded).
    void call_frame();
    std::optional<EventStatus> send(const ShellEvent& event);

    void stop_frame_clock();

    HWND hwnd;
    ScalePolicy policy;
    PhysicalSize physical;
    double scale;
    DWORD style = kWindowStyle;

    std::unique_ptr<KeyboardState> keyboard;
    bool keyboard_in_use = false;

    std::unique_ptr<WindowHandler> handler;
    bool handler_in_use = false;

    TaskQueue tasks;

    std::uint32_t cursor = 0;
    bool mouse_outside = true;
    std::uint32_t pressed_count = 0;    // buttons down, each counted once
    std::uint8_t pressed_buttons = 0;   // bit per MouseButton
    std::uint8_t unreported_releases = 0;  // lost with the capture while the handler was busy

    std::shared_ptr<std::atomic<bool>> frame_pending;
    UINT timer_id = 0;
    std::unique_ptr<FrameClockRecord> timer_record;
    bool window_timer = false;

    win32::ComRef<DropTarget> drop_target;
    std::unique_ptr<win32::OleSession> ole;
    bool drag_drop_registered = false;
    KeyboardHook::Registration hook;

    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<win32::WindowClass> window_class;
};

// The creation closure's contents.
struct WindowInit {
    WindowOptions options;
    PhysicalSize physical;
    double scale = 1.0;
    std::shared_ptr<win32::WindowClass> window_class;
    std::shared_ptr<std::atomic<bool>> alive;
    HandlerBuilder build;
};

// What GWLP_USERDATA points to (through a heap-held shared_ptr, the window's
// own reference).
struct WindowData : std::enable_shared_from_this<WindowData> {
    std::optional<WindowInit> init;      // taken once, in WM_CREATE
    std::unique_ptr<WindowState> state;  // set once
    bool destroyed = false;              // WM_DESTROY seen: no more handler calls
    int depth = 0;                       // messages of this window being handled now
    bool close_requested = false;        // destroy once the outermost message returns
    std::exception_ptr creation_failure;  // rethrown by open_child
};

// The window's data cell, or null.
std::shared_ptr<WindowData> window_data(HWND hwnd);

// Destroys a window of the calling thread before returning, or, while one of
// its own messages is being handled, as soon as the outermost one returns.
void destroy_window(HWND hwnd);

LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

// Mouse translation (mouse.cpp).
void handle_mouse_message(WindowState& state, UINT message, WPARAM wparam, LPARAM lparam);
// The capture is gone: every counted button is released and reported.
void release_pressed_buttons(WindowState& state);
// Reports releases that could not be delivered while the handler was busy.
void flush_unreported_releases(WindowState& state);

using MultimediaTimerStart = UINT(WINAPI*)(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user,
                                           UINT flags);
// timeSetEvent unless a test replaced it (null restores it).
MultimediaTimerStart multimedia_timer_start();
void set_multimedia_timer_start(MultimediaTimerStart start);

}  // namespace detail
}  // namespace fenestra
