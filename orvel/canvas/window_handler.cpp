/*
 * Queues shell events as toolkit input and turns them into posted frames on a later tick. Event
 * handling fills pending_, modifiers_, focused_ and the pointer position; frame() drains them into
 * one FrameInput, so no drawing happens inside an event. Sizes take a detour through size_cell_: a
 * system resize stores its clamped size there, and a later tick compares the cell with logical_
 * and resizes window and render thread. Both public entry points stop exceptions, and a failed
 * tick raises the same flag as a lost device, which the next tick acts on first.
 */
#include "orvel/canvas/window_handler.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "orvel/core/log.hpp"
#include "orvel/core/panic.hpp"
#include "orvel/params/numeric.hpp"

namespace orvel::canvas {

namespace {

constexpr std::string_view kLogTarget = "orvel_canvas::editor";
// Normalized parameter values that differ by no more than this count as unchanged and cause no
// redraw.
constexpr double kParamTolerance = 1e-10;
constexpr auto kLongestRedrawDelay = std::chrono::hours{1};

// The lower bound is applied twice: to the logical length, so that 0 is treated as 1, and to the
// result, so that 1 at scale 0.25 does not round down to 0.
std::uint32_t physical_length_at(std::uint32_t logical, double scale) noexcept {
    const double value = static_cast<double>(std::max<std::uint32_t>(logical, 1)) * scale;
    return std::max<std::uint32_t>(round_to<std::uint32_t>(value), 1);
}

// Unlike the opposite direction this has no lower bound: 0 physical pixels give 0. handle_resized
// relies on the clamping that follows to bring the size back into the limits.
std::uint32_t logical_length_of(std::uint32_t physical, double scale) noexcept {
    const float value = static_cast<float>(physical) / static_cast<float>(scale);
    return round_to<std::uint32_t>(static_cast<double>(value));
}

// The indices follow ImGui's order, in which right comes before middle. A value outside the
// enumeration gives -1, and handle_mouse then queues nothing for it.
int toolkit_button(fenestra::MouseButton button) noexcept {
    switch (button) {
        case fenestra::MouseButton::Left: return 0;
        case fenestra::MouseButton::Right: return 1;
        case fenestra::MouseButton::Middle: return 2;
        case fenestra::MouseButton::Back: return 3;
        case fenestra::MouseButton::Forward: return 4;
    }
    return -1;
}

// The code points of a UTF-8 text; a malformed sequence ends it.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
        } else {
            break;
        }
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // text never indexes past it. The points decoded so far are still returned.
        if (i + length > text.size()) {
            break;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return out;
            }
            // Each continuation byte adds six bits: C3 A9 starts with 0x03, and (0x03 << 6) | 0x29
            // gives U+00E9.
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

}  // namespace

PhysicalPixels physical_size_at(EditorSize logical, double scale) noexcept {
    return PhysicalPixels{physical_length_at(logical.width, scale), physical_length_at(logical.height, scale)};
}

EditorSize logical_size_of(std::uint32_t physical_width, std::uint32_t physical_height, double scale) noexcept {
    return EditorSize{logical_length_of(physical_width, scale), logical_length_of(physical_height, scale)};
}

std::optional<Clock::time_point> redraw_deadline_for(Clock::time_point now,
                                                     std::optional<std::chrono::nanoseconds> delay) noexcept {
    // The upper limit is tested before the addition, so a huge delay meaning "no repaint needed"
    // cannot overflow the time point.
    if (!delay || *delay > kLongestRedrawDelay) {
        return std::nullopt;
    }
    // A negative delay counts as zero and gives a deadline that is already due.
    return now + std::chrono::duration_cast<Clock::duration>(std::max(*delay, std::chrono::nanoseconds{0}));
}

// Members are initialised in the order of their declaration, so services_ must stay declared
// before start_: now() already reads services_.now here. The size cell and device-loss flag of the
// record are taken over when present; otherwise the handler makes its own.
CanvasWindowHandler::CanvasWindowHandler(EditorBuildRecord record, HandlerWindow& window, HandlerServices services)
    : services_(std::move(services)),
      param_ids_(std::move(record.param_ids)),
      param_values_(std::move(record.param_values)),
      visuals_(std::move(record.visuals)),
      start_(now()),
      ui_(std::move(record.ui)),
      context_(std::move(record.context)),
      ui_context_(std::move(record.ui_context)),
      size_cell_(record.size_cell ? std::move(record.size_cell) : new_size_cell()),
      scale_(std::move(record.scale)),
      device_lost_(record.device_lost ? std::move(record.device_lost) : new_device_lost_flag()),
      logical_(record.logical_size),
      font_(record.font),
      limits_(record.limits),
      aspect_(record.aspect),
      cached_scale_(static_cast<float>(record.scale_value)) {
    // A context passed in with the record is kept and only gets the font installed, if there is
    // one. A new context receives visuals and font on creation.
    if (!ui_context_) {
        ui_context_ = new_editor_ui_context(visuals_, font_);
    } else if (!font_.empty()) {
        gui::install_default_font(ui_context_->imgui(), font_);
    }
    const PhysicalPixels physical = physical_size_at(logical_, record.scale_value);
    if (physical.width != 0 && physical.height != 0) {
        // The result may be empty, for instance without a native handle. The handler then lives on
        // without drawing, and frame() discards its input.
        render_thread_ = spawn(window, physical, device_lost_);
    }
}

CanvasWindowHandler::~CanvasWindowHandler() {
    if (render_thread_) {
        shutdown_render_thread(std::move(*render_thread_));
        // Moving the thread out leaves the optional engaged, so it is reset explicitly.
        render_thread_.reset();
    }
}

std::optional<RenderThread> CanvasWindowHandler::spawn(HandlerWindow& window, PhysicalPixels size,
                                                       DeviceLostFlag flag) {
    void* const native = window.native_handle();
    if (native == nullptr) {
        return std::nullopt;
    }
    if (services_.spawn_render_thread) {
        return services_.spawn_render_thread(native, size.width, size.height, std::move(flag));
    }
    return RenderThread::spawn(native, size.width, size.height, std::move(flag));
}

// The floor of 0.1 keeps the divisions by zoom in pointer, wheel and size conversion away from
// zero.
float CanvasWindowHandler::zoom() const noexcept { return std::max(ui_context_->zoom(), 0.1f); }

// Replaces the whole modifier state instead of tracking key presses, so a modifier released while
// another window had the focus is corrected by the next mouse or keyboard event. The toolkit's
// command modifier follows Ctrl.
void CanvasWindowHandler::take_modifiers(fenestra::Modifiers modifiers) noexcept {
    using fenestra::Modifiers;
    modifiers_.alt = fenestra::has(modifiers, Modifiers::Alt);
    modifiers_.ctrl = fenestra::has(modifiers, Modifiers::Control);
    modifiers_.shift = fenestra::has(modifiers, Modifiers::Shift);
    modifiers_.mac_cmd = false;
    modifiers_.command = modifiers_.ctrl;
}

fenestra::EventStatus CanvasWindowHandler::on_event(HandlerWindow& window,
                                                    const fenestra::ShellEvent& event) noexcept {
    try {
        return handle_event(window, event);
    } catch (...) {
        // The function is noexcept, so an exception that got past this point would end the
        // process. Input queued before the failure stays in pending_.
        log::error(kLogTarget, "a failure in the UI toolkit's event handling was swallowed: {}",
                   panic_message(std::current_exception()));
        return fenestra::EventStatus::Ignored;
    }
}

fenestra::EventStatus CanvasWindowHandler::handle_event(HandlerWindow& window, const fenestra::ShellEvent& event) {
    using fenestra::EventStatus;
    if (const auto* mouse = std::get_if<fenestra::MouseEvent>(&event)) {
        EventStatus status = EventStatus::Captured;
        handle_mouse(window, *mouse, status);
        return status;
    }
    if (const auto* keyboard = std::get_if<fenestra::KeyboardEvent>(&event)) {
        handle_keyboard(*keyboard);
        return EventStatus::Captured;
    }
    const auto& window_event = std::get<fenestra::WindowEvent>(event);
    if (const auto* resized = std::get_if<fenestra::window::Resized>(&window_event)) {
        // Only records the new size and scale. The window and the render thread are adjusted by
        // the next frame() that gets as far as the size check.
        handle_resized(resized->metrics);
        return EventStatus::Ignored;
    }
    if (std::holds_alternative<fenestra::window::Focused>(window_event)) {
        focused_ = true;
        redraw_ = true;
        return EventStatus::Captured;
    }
    if (std::holds_alternative<fenestra::window::Unfocused>(window_event)) {
        focused_ = false;
        return EventStatus::Captured;
    }
    return EventStatus::Ignored;
}

void CanvasWindowHandler::handle_mouse(HandlerWindow& window, const fenestra::MouseEvent& event,
                                       fenestra::EventStatus& status) {
    namespace mouse = fenestra::mouse;
    using fenestra::EventStatus;
    if (const auto* moved = std::get_if<mouse::CursorMoved>(&event)) {
        take_modifiers(moved->modifiers);
        // Positions are kept in toolkit points, the unit of FrameInput's width and height: 150 at
        // zoom 1.5 becomes 100. Button events reuse the last stored position, so a move must be
        // handled before the click that follows it.
        pointer_x_ = static_cast<float>(moved->position.x) / zoom();
        pointer_y_ = static_cast<float>(moved->position.y) / zoom();
        pending_.emplace_back(input::PointerMoved{pointer_x_, pointer_y_});
    } else if (const auto* pressed = std::get_if<mouse::ButtonPressed>(&event)) {
        take_modifiers(pressed->modifiers);
        focused_ = true;
        redraw_ = true;
        if (!window.has_focus()) {
            window.focus();
        }
        // A button without an index adds no input, yet the event still counts as captured and the
        // focus request above still happens.
        if (const int button = toolkit_button(pressed->button); button >= 0) {
            pending_.emplace_back(input::PointerButton{pointer_x_, pointer_y_, button, true, modifiers_});
        }
    } else if (const auto* released = std::get_if<mouse::ButtonReleased>(&event)) {
        take_modifiers(released->modifiers);
        if (const int button = toolkit_button(released->button); button >= 0) {
            pending_.emplace_back(input::PointerButton{pointer_x_, pointer_y_, button, false, modifiers_});
        }
    } else if (const auto* wheel = std::get_if<mouse::WheelScrolled>(&event)) {
        take_modifiers(wheel->modifiers);
        float x = wheel->delta.x;
        float y = wheel->delta.y;
        // Line deltas are converted by a fixed factor and do not depend on zoom, while pixel
        // deltas are divided by it: 30 pixels at zoom 1.5 scroll 20 points.
        if (wheel->delta.unit == fenestra::ScrollDelta::Unit::Lines) {
            x *= kPointsPerWheelLine;
            y *= kPointsPerWheelLine;
        } else {
            x /= zoom();
            y /= zoom();
        }
        pending_.emplace_back(input::Wheel{x, y, modifiers_});
    } else if (std::holds_alternative<mouse::CursorLeft>(event)) {
        pending_.emplace_back(input::PointerGone{});
    } else {
        // CursorEntered and the drag events.
        status = EventStatus::Ignored;
    }
}

void CanvasWindowHandler::handle_keyboard(const fenestra::KeyboardEvent& event) {
    take_modifiers(event.modifiers);
    const bool down = event.state == fenestra::KeyState::Down;
    // Text comes from key-down events without Ctrl, so Ctrl+C reaches the toolkit as a key but
    // types no "c". Text is queued ahead of the key event of the same press.
    if (!modifiers_.ctrl && down && event.key.is_character() && !event.key.text.empty()) {
        for (const char32_t c : code_points(event.key.text)) {
            // Drops the control characters below 0x20 and from 0x7F to 0x9F. Enter (0x0D) or
            // Backspace (0x08) would otherwise be inserted as text; they can still arrive as keys
            // below.
            if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) {
                pending_.emplace_back(input::Text{c});
            }
        }
    }
    if (const std::optional<ImGuiKey> key = gui::map_key(event.key)) {
        pending_.emplace_back(input::Key{*key, down, event.repeat, modifiers_});
    }
}

void CanvasWindowHandler::handle_resized(const fenestra::WindowMetrics& metrics) {
    const EditorSize system = logical_size_of(metrics.physical_width, metrics.physical_height, metrics.scale);
    const EditorSize clamped =
        apply_size_request(system.width, system.height, limits_, aspect_, size_corrected_).size;
    scale_.set(metrics.scale);
    // Stored together with the clamped logical size so that frame() can recognise this resize when
    // it comes back through the size cell.
    last_system_physical_ = PhysicalPixels{metrics.physical_width, metrics.physical_height};
    last_system_logical_ = clamped;
    // Both lengths are packed into one atomic value, so a reader never sees the width of one
    // request with the height of another. Relaxed order is enough because no other data is
    // published through the cell.
    size_cell_->store(pack_size(clamped.width, clamped.height), std::memory_order_relaxed);
}

void CanvasWindowHandler::on_frame(HandlerWindow& window) noexcept {
    try {
        frame(window);
    } catch (...) {
        log::error(kLogTarget, "a failure in the UI toolkit's frame handling was swallowed: {}",
                   panic_message(std::current_exception()));
        // Pairs with the acquire load in frame().
        device_lost_->store(true, std::memory_order_release);
    }
}

void CanvasWindowHandler::frame(HandlerWindow& window) {
    // Ready latch: the first tick after the GPU came up draws.
    if (render_thread_ && render_thread_->take_ready()) {
        redraw_ = true;
        log::info(kLogTarget, "GPU initialisation completed; the UI toolkit's render thread is ready");
    }

    // Device loss: a new render thread and toolkit context.
    if (device_lost_->load(std::memory_order_acquire)) {
        // The new renderer gets a flag of its own, so a late store by the old thread into the old
        // flag cannot mark it as lost.
        DeviceLostFlag flag = new_device_lost_flag();
        if (render_thread_) {
            // The old thread is shut down before another one is started on the same window.
            shutdown_render_thread(std::move(*render_thread_));
            render_thread_.reset();
        }
        render_thread_ = spawn(window, physical_size_at(logical_, static_cast<double>(cached_scale_)), flag);
        ui_context_ = new_editor_ui_context(visuals_, font_);
        // Replaced last: if creating the thread or the context throws, the old flag is still set
        // and the next tick tries again.
        device_lost_ = std::move(flag);
        log::warn(kLogTarget, "the UI toolkit's device-loss recovery rebuilt the renderer");
        redraw_ = true;
        return;
    }

    // Placed after the recovery, which therefore also runs for a hidden window. Queued input and
    // redraw_ are left alone until the window is visible again.
    if (window.hidden_or_minimized()) {
        return;
    }

    // Size requests of the host or of a system resize.
    const EditorSize requested = unpack_size(size_cell_->load(std::memory_order_relaxed));
    // A zero in either length means that no size was requested.
    if (requested.width != 0 && requested.height != 0 && requested != logical_) {
        const double scale = scale_.get();
        window.resize(static_cast<double>(requested.width), static_cast<double>(requested.height));
        if (render_thread_) {
            // A system resize knows its physical size; recomputing it from
            // the rounded logical size could be a pixel off.
            const bool from_system = last_system_physical_ != PhysicalPixels{} && last_system_logical_ == requested;
            const PhysicalPixels physical = from_system ? last_system_physical_ : physical_size_at(requested, scale);
            render_thread_->post_resize(physical.width, physical.height);
        }
        logical_ = requested;
        // This tick ends without drawing; the flag makes a later one draw at the new size.
        redraw_ = true;
        return;
    }

    bool param_changed = false;
    const std::size_t params = std::min(param_ids_.size(), param_values_.size());
    for (std::size_t k = 0; k < params; ++k) {
        // Without a host every parameter reads as 0, so a stored nonzero value changes once and
        // then stays quiet.
        const double value = context_.host ? context_.host->get_normalized(param_ids_[k]) : 0.0;
        if (std::abs(value - param_values_[k]) > kParamTolerance) {
            param_values_[k] = value;
            param_changed = true;
        }
    }

    const float scale = scale_.get_f32();
    const bool scale_differs = !(scale == cached_scale_);
    // A deadline that is reached exactly counts as passed.
    const bool deadline_passed = redraw_deadline_ && !(now() < *redraw_deadline_);
    if (!(redraw_ || param_changed || !pending_.empty() || scale_differs || ui_context_->has_requested_repaint() ||
          deadline_passed)) {
        return;
    }

    // Nothing can be drawn: input for an undrawn UI is dropped, so that the
    // list stays bounded when the GPU never comes up.
    if (!render_thread_ || !render_thread_->is_ready()) {
        // Clearing the request loses nothing, because the ready latch at the top sets it again
        // once the thread is up. Modifiers, focus and pointer position are kept.
        redraw_ = false;
        redraw_deadline_.reset();
        pending_.clear();
        return;
    }

    // The logical size stays as it is and only the pixel size follows the scale: 800 logical
    // pixels going from 1.0 to 1.5 need 1200. The resize is posted ahead of the frame drawn for
    // it.
    if (const std::optional<float> changed = scale_.take_change(cached_scale_)) {
        const PhysicalPixels physical = physical_size_at(logical_, static_cast<double>(*changed));
        render_thread_->post_resize(physical.width, physical.height);
    }

    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now() - start_);
    FrameInput input;
    // Whole seconds and the remainder are converted separately, so a long running time keeps its
    // fraction: 90,250,000,000 ns give 90 + 0.25.
    input.time = static_cast<double>(elapsed.count() / 1'000'000'000) +
                 static_cast<double>(elapsed.count() % 1'000'000'000) / 1e9;
    // Leaves pending_ empty before the UI runs, so events are not replayed if the UI throws.
    input.events = std::exchange(pending_, {});
    const float zoom_factor = zoom();
    input.width = static_cast<float>(logical_.width) / zoom_factor;
    input.height = static_cast<float>(logical_.height) / zoom_factor;
    input.modifiers = modifiers_;
    input.focused = focused_;
    // Points times this factor must give the physical size. With 800 logical pixels, scale 1.5 and
    // zoom 1.25, the width is 640 points at 1.875 pixels each, which is 1200 pixels.
    input.pixels_per_point = cached_scale_ * zoom_factor;
    input.panel_fill = visuals_.panel_fill;

    FrameOutput output = ui_context_->run_frame(input, [this] { run_editor_ui(ui_, context_); });

    gui::open_web_links(output.open_urls,
                        services_.open_link ? services_.open_link : gui::WebLinkOpener(gui::spawn_open_url));

    render_thread_->post_frame(FrameJob{std::move(output.textures), std::move(output.primitives),
                                        output.pixels_per_point});
    ++frames_posted_;

    // Reset only after the frame was posted, so an exception on the way leaves the request
    // standing.
    redraw_ = false;
    // Counts from a fresh clock reading after the UI ran. Without a usable delay the previous
    // deadline is removed.
    redraw_deadline_ = redraw_deadline_for(now(), output.repaint_delay);
}

}  // namespace orvel::canvas
