#pragma once
// The host's own window on Windows, the editor's pixels read back from it,
// and the thread's message loop. Empty elsewhere.

#if defined(_WIN32)

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "orvel/core/windows.hpp"
#include "tools/orvel-host/commands.hpp"

namespace orvel::host {

inline constexpr std::chrono::milliseconds kFrame{16};

// Dispatches the thread's messages for `duration`.
void pump_for(std::chrono::milliseconds duration);
inline void pump_frames(int frames) { pump_for(kFrame * (frames < 1 ? 1 : frames)); }

// Pumps messages until `done` or 10 s have passed.
template <class F>
void wait_until(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
        pump_frames(1);
    }
}

// The ids of this process's threads; none when the system cannot list them.
std::optional<std::vector<DWORD>> process_thread_ids();
// The threads of this process; -1 when they cannot be listed.
int process_thread_count();

struct Capture {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return (std::uint32_t{rgba[i]} << 16) | (std::uint32_t{rgba[i + 1]} << 8) | rgba[i + 2];
    }
    std::size_t colours() const;
};

// What the window shows now: its client area read back through GDI.
Capture capture(HWND window);

// The window's pixels once they differ from `before` and show more than one
// colour; a HostError after 10 s.
Capture wait_for_change(HWND window, const Capture& before);

// A top-level window at the screen's origin, so that the editor's pixels lie
// on the screen where the pointer can reach them. It follows WM_GETMINMAXINFO
// beyond the screen; with a close handler, WM_CLOSE runs the handler instead
// of destroying the window.
class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    void set_client_size(int width, int height);
    HWND child() const { return GetWindow(hwnd_, GW_CHILD); }
    ViewSize client_size(HWND window) const;

    void set_close_handler(std::function<void()> handler) { on_close_ = std::move(handler); }
    // Posts WM_CLOSE and dispatches it alone, as the thread's message loop
    // does when the window is closed: the handler runs inside the window
    // procedure with no other message dispatched first. Rethrows what the
    // handler threw.
    void close();

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    HWND hwnd_ = nullptr;
    std::function<void()> on_close_;
    std::exception_ptr close_error_;
};

}  // namespace orvel::host

#endif
