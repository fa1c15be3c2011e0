#pragma once
// Support for the shell's Wine tests: a top-level parent window, a handler
// that records what it receives, and a message pump with generous timeouts.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fenestra-orvel/src/wrappers/win32/win32.hpp"
#include "fenestra/window.hpp"

namespace fenestra::test {

using namespace std::chrono_literals;

// Shared by the test and its handler; outlives the handler.
struct HandlerLog {
    std::vector<ShellEvent> events;
    int frames = 0;
    bool dropped = false;
    int depth = 0;       // handler calls in progress
    int reentered = 0;   // calls that came while another was in progress
    EventStatus answer = EventStatus::Captured;
    std::function<EventStatus(Window&, const ShellEvent&)> on_event;  // replaces `answer` when set
    std::function<void(Window&)> on_frame;
    std::function<void(Window&)> on_build;

    template <class T>
    std::vector<T> mouse() const {
        std::vector<T> out;
        for (const ShellEvent& e : events) {
            if (const auto* m = std::get_if<MouseEvent>(&e)) {
                if (const auto* t = std::get_if<T>(m)) {
                    out.push_back(*t);
                }
            }
        }
        return out;
    }
    template <class T>
    std::vector<T> window() const {
        std::vector<T> out;
        for (const ShellEvent& e : events) {
            if (const auto* w = std::get_if<WindowEvent>(&e)) {
                if (const auto* t = std::get_if<T>(w)) {
                    out.push_back(*t);
                }
            }
        }
        return out;
    }
    std::vector<KeyboardEvent> keys() const;
    // Names of the mouse events in order ("Entered", "Moved", ...).
    std::vector<std::string> mouse_kinds() const;
};

class RecordingHandler final : public WindowHandler {
public:
    explicit RecordingHandler(std::shared_ptr<HandlerLog> log) : log_(std::move(log)) {}
    ~RecordingHandler() override { log_->dropped = true; }
    void on_frame(Window& window) override;
    EventStatus on_event(Window& window, const ShellEvent& event) override;

private:
    std::shared_ptr<HandlerLog> log_;
};

// A top-level window of its own class that records the messages it gets.
class ParentWindow {
public:
    ParentWindow(int width = 800, int height = 600);
    ~ParentWindow();
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    RawWindowHandle handle() const { return RawWindowHandle::win32(hwnd_); }
    // Destroys the window now (as a host closing its editor frame).
    void destroy();

    std::vector<MSG> received;  // every message of the window procedure, in order
    int count(UINT message) const;

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    HWND hwnd_ = nullptr;
};

using MessageObserver = std::function<void(const MSG&)>;

// Pumps the thread's messages (no TranslateMessage) until `done` or the
// timeout; answers `done()`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s,
                const MessageObserver& observer = {});
// Pumps for a while, to let messages that should not come have a chance to.
void pump_for(std::chrono::milliseconds duration, const MessageObserver& observer = {});

WindowOptions options(double width = 400, double height = 300, ScalePolicy scale = ScalePolicy::system());

WindowHandle open_recorded(const ParentWindow& parent, const std::shared_ptr<HandlerLog>& log,
                           WindowOptions opts = options());

HWND hwnd_of(const WindowHandle& handle);
SIZE client_size(HWND hwnd);
std::wstring class_name(HWND hwnd);
bool class_registered(const std::wstring& name);

// Collects failure reports for the duration of a scope.
class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    std::string text() const;
};

}  // namespace fenestra::test
