#pragma once
// The handler of a canvas editor's window: shell events become toolkit
// input, and every frame tick decides whether to draw, runs the plug-in's UI
// and hands the tessellated frame to the render thread. It also carries size
// and scale changes between host, window and render thread, and rebuilds the
// render thread and toolkit context after a device loss. All of it runs on
// the window's thread.
//
// The logic is portable; the window is reached through HandlerWindow, which
// the Windows build implements over the shell's Window
// (window_handler_win32.hpp).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "fenestra/events.hpp"
#include "orvel/canvas/editor.hpp"
#include "orvel/canvas/render_thread.hpp"
#include "orvel/gui/web_link.hpp"

namespace orvel::canvas {

// What the handler asks of its window during a call.
class HandlerWindow {
public:
    virtual ~HandlerWindow() = default;
    // After the current message.
    virtual void focus() = 0;
    // After the current message: the client area to a logical size.
    virtual void resize(double logical_width, double logical_height) = 0;
    virtual bool has_focus() const = 0;
    // The native handle the render thread draws into (null: none).
    virtual void* native_handle() const = 0;
    virtual bool hidden_or_minimized() const = 0;
};

using Clock = std::chrono::steady_clock;

// What the handler starts threads and reads time with; empty members are the
// system's (RenderThread::spawn, spawn_open_url, the steady clock).
struct HandlerServices {
    std::function<std::optional<RenderThread>(void* native_window, std::uint32_t width, std::uint32_t height,
                                              DeviceLostFlag device_lost)>
        spawn_render_thread;
    gui::WebLinkOpener open_link;
    std::function<Clock::time_point()> now;
};

struct PhysicalPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend constexpr bool operator==(const PhysicalPixels&, const PhysicalPixels&) = default;
};

// The physical size of a logical size: per axis max(logical, 1) * scale,
// rounded half away from zero, at least 1, within u32.
PhysicalPixels physical_size_at(EditorSize logical, double scale) noexcept;

// The logical size of a system size: per axis physical / scale in single
// precision, rounded half away from zero, saturating (NaN gives 0).
EditorSize logical_size_of(std::uint32_t physical_width, std::uint32_t physical_height, double scale) noexcept;

// The deadline of a requested redraw delay: now + delay up to one hour
// (inclusive); none beyond, or without a request.
std::optional<Clock::time_point> redraw_deadline_for(Clock::time_point now,
                                                     std::optional<std::chrono::nanoseconds> delay) noexcept;

class CanvasWindowHandler {
public:
    CanvasWindowHandler(EditorBuildRecord record, HandlerWindow& window, HandlerServices services = {});
    // Stops the render thread (at most 1 s).
    ~CanvasWindowHandler();
    CanvasWindowHandler(const CanvasWindowHandler&) = delete;
    CanvasWindowHandler& operator=(const CanvasWindowHandler&) = delete;

    // A failure inside is logged and the event answered Ignored.
    fenestra::EventStatus on_event(HandlerWindow& window, const fenestra::ShellEvent& event) noexcept;
    // A failure inside is logged and flags a device loss: the next tick
    // rebuilds the render thread and the toolkit context.
    void on_frame(HandlerWindow& window) noexcept;

    // Inspection.
    const std::vector<UiInput>& pending_input() const noexcept { return pending_; }
    bool has_render_thread() const noexcept { return render_thread_.has_value(); }
    bool render_thread_ready() const noexcept { return render_thread_ && render_thread_->is_ready(); }
    std::optional<Clock::time_point> redraw_deadline() const noexcept { return redraw_deadline_; }
    bool redraw_requested() const noexcept { return redraw_; }
    EditorSize logical_size() const noexcept { return logical_; }
    UiContext& ui_context() noexcept { return *ui_context_; }
    const DeviceLostFlag& device_lost_flag() const noexcept { return device_lost_; }
    // How many frames were posted to the render thread.
    std::uint64_t frames_posted() const noexcept { return frames_posted_; }

private:
    fenestra::EventStatus handle_event(HandlerWindow& window, const fenestra::ShellEvent& event);
    void handle_mouse(HandlerWindow& window, const fenestra::MouseEvent& event, fenestra::EventStatus& status);
    void handle_keyboard(const fenestra::KeyboardEvent& event);
    void handle_resized(const fenestra::WindowMetrics& metrics);
    void take_modifiers(fenestra::Modifiers modifiers) noexcept;
    void frame(HandlerWindow& window);
    std::optional<RenderThread> spawn(HandlerWindow& window, PhysicalPixels size, DeviceLostFlag flag);
    float zoom() const noexcept;
    Clock::time_point now() const { return services_.now ? services_.now() : Clock::now(); }

    HandlerServices services_;
    std::vector<UiInput> pending_;
    std::vector<std::uint32_t> param_ids_;
    std::vector<double> param_values_;
    gui::Visuals visuals_;
    Clock::time_point start_;
    std::optional<Clock::time_point> redraw_deadline_;
    std::optional<RenderThread> render_thread_;
    SharedEditorUi ui_;
    EditorContext context_;
    std::unique_ptr<UiContext> ui_context_;
    SizeCell size_cell_;
    gui::EditorScale scale_;
    DeviceLostFlag device_lost_;
    EditorSize logical_;
    float pointer_x_ = 0.0f;
    float pointer_y_ = 0.0f;
    std::span<const std::uint8_t> font_;
    EditorSizeLimits limits_;
    std::optional<AspectRatio> aspect_;
    bool size_corrected_ = false;
    PhysicalPixels last_system_physical_;
    EditorSize last_system_logical_;
    float cached_scale_ = 1.0f;
    UiModifiers modifiers_;
    bool redraw_ = true;
    bool focused_ = true;
    std::uint64_t frames_posted_ = 0;
};

}  // namespace orvel::canvas
