/*
 * Connects the window shell's callbacks to the portable CanvasWindowHandler. The shell owns a
 * ShellHandler, which wraps the window passed to each call in a temporary ShellWindow and forwards
 * the call to the one handler it created in its constructor.
 */
#include "orvel/canvas/window_handler_win32.hpp"

#include <utility>

namespace orvel::canvas {

namespace {

// Holds only a reference to the shell's window, so it must not outlive the call it was made for.
class ShellWindow final : public HandlerWindow {
public:
    explicit ShellWindow(fenestra::Window& window) : window_(window) {}

    void focus() override { window_.focus(); }
    void resize(double logical_width, double logical_height) override {
        window_.resize(logical_width, logical_height);
    }
    bool has_focus() const override { return window_.has_focus(); }
    void* native_handle() const override { return window_.raw_window_handle().handle; }
    bool hidden_or_minimized() const override {
        return fenestra::window_hidden_or_minimized(window_.raw_window_handle());
    }

private:
    fenestra::Window& window_;
};

class ShellHandler final : public fenestra::WindowHandler {
public:
    ShellHandler(EditorBuildRecord record, fenestra::Window& window, HandlerServices services) {
        // A local is enough because CanvasWindowHandler uses the window only while it is being
        // constructed and stores no reference to it; keeping one would leave it dangling.
        ShellWindow shell(window);
        handler_ = std::make_unique<CanvasWindowHandler>(std::move(record), shell, std::move(services));
    }

    void on_frame(fenestra::Window& window) override {
        ShellWindow shell(window);
        handler_->on_frame(shell);
    }
    fenestra::EventStatus on_event(fenestra::Window& window, const fenestra::ShellEvent& event) override {
        ShellWindow shell(window);
        return handler_->on_event(shell, event);
    }

private:
    std::unique_ptr<CanvasWindowHandler> handler_;
};

}  // namespace

std::unique_ptr<fenestra::WindowHandler> build_window_handler(EditorBuildRecord record, fenestra::Window& window,
                                                              HandlerServices services) {
    return std::make_unique<ShellHandler>(std::move(record), window, std::move(services));
}

}  // namespace orvel::canvas
