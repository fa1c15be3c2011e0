/*
 * Gathers on open() what a window of the editor needs, packs it into one EditorBuildRecord and
 * hands that to an EditorWindowOpener, which turns it into a child window's handler on Windows and
 * yields no window elsewhere. The record carries the same UI and size cell that the editor keeps,
 * so set_size() and state_loaded() go through objects the window's handler was built with.
 * context_ is first set by open() and stays set after close(), while window_ is given up on
 * close().
 */
#include "orvel/canvas/canvas_editor.hpp"

#include <utility>

#include "orvel/canvas/editor_screenshot.hpp"
#include "orvel/core/log.hpp"
#include "orvel/core/panic.hpp"

#if defined(_WIN32)
#include "fenestra/window.hpp"
#include "orvel/canvas/window_handler_win32.hpp"
#endif

namespace orvel::canvas {

namespace {

constexpr const char* kLogTarget = "orvel_canvas::editor";

#if defined(_WIN32)
class ShellWindowHandle final : public EditorWindowOpener::Handle {
public:
    explicit ShellWindowHandle(fenestra::WindowHandle handle) : handle_(std::move(handle)) {}
    void close() override { handle_.close(); }

private:
    fenestra::WindowHandle handle_;
};

class ShellOpener final : public EditorWindowOpener {
public:
    std::unique_ptr<Handle> open(ParentWindow parent, EditorSize size, EditorBuildRecord record) override {
        fenestra::WindowOptions options;
        options.scale = fenestra::ScalePolicy::system();
        options.title = "orvel canvas editor";
        options.width = static_cast<double>(size.width);
        options.height = static_cast<double>(size.height);
        // Holding the record through a shared pointer keeps the lambda copyable and lets its body
        // move the record out. That works for one call: a second one would build a handler from a
        // moved-from record.
        auto shared = std::make_shared<EditorBuildRecord>(std::move(record));
        fenestra::WindowHandle handle = fenestra::Window::open_child(
            fenestra::RawWindowHandle{parent.kind, parent.handle}, std::move(options),
            [shared](fenestra::Window& window) { return build_window_handler(std::move(*shared), window); });
        return std::make_unique<ShellWindowHandle>(std::move(handle));
    }
};
#else
class NoWindowOpener final : public EditorWindowOpener {
public:
    // The null handle leaves has_window() false and makes a later close() do nothing. The record,
    // with the UI context made for it, is destroyed on return.
    std::unique_ptr<Handle> open(ParentWindow, EditorSize, EditorBuildRecord) override {
        log::warn(kLogTarget, "no editor window on this platform; the editor stays closed");
        return nullptr;
    }
};
#endif

}  // namespace

std::unique_ptr<EditorWindowOpener> system_window_opener() {
#if defined(_WIN32)
    return std::make_unique<ShellOpener>();
#else
    return std::make_unique<NoWindowOpener>();
#endif
}

// The function is noexcept, so an exception leaving it would end the process; it is caught and
// logged instead. Outside Windows the body is empty.
void close_editor_windows() noexcept {
#if defined(_WIN32)
    try {
        fenestra::close_all_windows();
    } catch (...) {
        log::error(kLogTarget, "closing the editor windows failed ({})", panic_message(std::current_exception()));
    }
#endif
}

CanvasEditor::CanvasEditor(std::shared_ptr<Params> params, std::uint32_t width, std::uint32_t height,
                           std::unique_ptr<EditorUi> ui)
    : params_(std::move(params)),
      ui_(std::move(ui)),
      scale_(gui::system_scale_factor()),
      logical_{width, height},
      opener_(system_window_opener()) {}

CanvasEditor::~CanvasEditor() { close(); }

// Replaces context_ and runs on_open() before the window is asked for, so the UI has seen its
// context by then, even if the opener returns no window.
void CanvasEditor::open(ParentWindow parent, EditorContext context) {
    // The editor's own parameters replace those the caller put in the context.
    context.params = params_;
    context_ = std::move(context);

    const gui::Visuals chosen = visuals ? *visuals : gui::dark_visuals();
    std::unique_ptr<UiContext> ui_context = new_editor_ui_context(chosen, {});

    scale_.set(gui::window_scale_factor(parent));
    const double scale_value = scale_.get();

    ui_.with([&](EditorUi& object) { object.on_open(*context_); });

    std::vector<std::uint32_t> ids;
    if (params_) {
        for (const ParamInfo& info : params_->param_infos()) {
            ids.push_back(info.id);
        }
    }
    std::vector<double> values;
    if (context_->host) {
        values = snapshot_param_values(ids, *context_->host);
    } else {
        // Without a host each id gets 0.0, so three parameters give three zeros and the values
        // still pair up with the ids.
        values.assign(ids.size(), 0.0);
    }

    // Drops a size that an earlier set_size() left in the cell. That size is not lost: it is also
    // in logical_, which the record carries as the starting size.
    size_cell_->store(0, std::memory_order_relaxed);

    EditorBuildRecord record;
    record.param_ids = std::move(ids);
    record.param_values = std::move(values);
    record.visuals = chosen;
    record.device_lost = new_device_lost_flag();
    record.ui_context = std::move(ui_context);
    record.ui = ui_;
    record.context = *context_;
    record.size_cell = size_cell_;
    record.scale = scale_;
    record.scale_value = scale_value;
    record.logical_size = logical_;
    record.font = font;
    // A fixed-size editor gets equal limits: with a logical size of 640 by 480 both the minimum
    // and the maximum are 640 by 480, whatever the size settings say.
    record.limits = can_resize_setting ? EditorSizeLimits{min_size_setting, max_size_setting}
                                       : EditorSizeLimits{logical_, logical_};
    record.aspect = aspect_ratio_setting;

    std::unique_ptr<EditorWindowOpener::Handle> handle = opener_->open(parent, logical_, std::move(record));
    // A window opened earlier and not closed stays open: its handle goes
    // without closing it.
    window_ = std::move(handle);
}

// Empties window_ before calling the handle, so a nested or repeated close() finds null and
// returns. The destructor can therefore call it whether or not the window was closed before.
void CanvasEditor::close() {
    std::unique_ptr<EditorWindowOpener::Handle> handle = std::move(window_);
    if (handle) {
        handle->close();
    }
}

bool CanvasEditor::set_size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) {
        return false;
    }
    // Kept even with no window open, since the next open() and screenshot() use it.
    logical_ = EditorSize{width, height};
    // Width and height travel in one atomic value, so a reader can't pair a new width with an old
    // height.
    size_cell_->store(pack_size(width, height), std::memory_order_relaxed);
    return true;
}

void CanvasEditor::state_loaded() {
    // No context exists before the first open(), so there is nothing to pass to the UI.
    if (!context_) {
        return;
    }
    ui_.with([&](EditorUi& object) { object.on_state_loaded(*context_); });
}

std::optional<EditorScreenshot> CanvasEditor::screenshot(std::shared_ptr<Params> params) {
    (void)params;  // the editor's own parameters are drawn
    // The callback captures its own handle to the UI rather than `this`.
    const SharedEditorUi ui = ui_;
    return screenshot_canvas(params_, logical_, scale_, visuals, font, [ui](const EditorContext& context) {
        run_editor_ui(ui, context);
    });
}

}  // namespace orvel::canvas
