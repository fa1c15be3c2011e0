#pragma once
// What a canvas editor shares with its window: the plug-in's UI
// object behind a mutex, the size cell through which size requests reach the
// window, and the record a window handler is built from.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "orvel/canvas/render_thread.hpp"
#include "orvel/canvas/ui_context.hpp"
#include "orvel/core/editor.hpp"
#include "orvel/core/editor_size.hpp"
#include "orvel/gui/platform.hpp"

namespace orvel::canvas {

// The plug-in's per-frame UI. ui runs inside the frame's root area, which
// covers the whole window.
class EditorUi {
public:
    virtual ~EditorUi() = default;
    virtual void ui(const EditorContext& context) = 0;
    virtual void on_open(const EditorContext& context) { (void)context; }
    virtual void on_state_loaded(const EditorContext& context) { (void)context; }
};

// The UI object behind a mutex, shared by every copy. A failure inside a
// call marks it poisoned; later calls lock and call it as before.
class SharedEditorUi {
public:
    // Without a UI object calls do nothing.
    explicit SharedEditorUi(std::unique_ptr<EditorUi> ui = nullptr);

    // Calls `f` with the UI object under the lock; a failure propagates
    // after the mark is set.
    template <class F>
    void with(F&& f) const {
        const std::lock_guard lock(cell_->mutex);
        if (!cell_->ui) {
            return;
        }
        try {
            f(*cell_->ui);
        } catch (...) {
            cell_->poisoned.store(true, std::memory_order_relaxed);
            throw;
        }
    }

    bool poisoned() const noexcept { return cell_->poisoned.load(std::memory_order_relaxed); }

private:
    struct Cell {
        std::mutex mutex;
        std::unique_ptr<EditorUi> ui;
        std::atomic<bool> poisoned{false};
    };
    std::shared_ptr<Cell> cell_;
};

// One frame's call of the plug-in's UI: EditorUi::ui with `context`, under
// the UI object's lock.
void run_editor_ui(const SharedEditorUi& ui, const EditorContext& context);

// A logical size requested of the window: width in the upper, height in the
// lower 32 bits; 0 asks for nothing.
using SizeCell = std::shared_ptr<std::atomic<std::uint64_t>>;

SizeCell new_size_cell();
constexpr std::uint64_t pack_size(std::uint32_t width, std::uint32_t height) noexcept {
    return (std::uint64_t{width} << 32) | height;
}
constexpr EditorSize unpack_size(std::uint64_t word) noexcept {
    return EditorSize{static_cast<std::uint32_t>(word >> 32), static_cast<std::uint32_t>(word & 0xFFFFFFFFu)};
}

// HostContext::get_normalized of each id, in order.
std::vector<double> snapshot_param_values(std::span<const std::uint32_t> ids, const HostContext& host);

// What an editor's window handler starts from, made when the editor opens.
struct EditorBuildRecord {
    std::vector<std::uint32_t> param_ids;     // declaration order
    std::vector<double> param_values;         // their normalised values at open
    gui::Visuals visuals = gui::dark_visuals();
    DeviceLostFlag device_lost = new_device_lost_flag();
    std::unique_ptr<UiContext> ui_context;    // fresh, with the visuals
    SharedEditorUi ui;
    EditorContext context;
    SizeCell size_cell = new_size_cell();
    gui::EditorScale scale{1.0};
    double scale_value = 1.0;                 // the scale at open
    EditorSize logical_size;
    std::span<const std::uint8_t> font;       // TrueType bytes of static lifetime, or empty
    // The limits of system resizes: the editor's minimum and maximum when it
    // can be resized, else its size at open as both.
    EditorSizeLimits limits;
    std::optional<AspectRatio> aspect;
};

// A fresh toolkit context with the visuals and, when `font` is not empty,
// that font installed as the default.
std::unique_ptr<UiContext> new_editor_ui_context(const gui::Visuals& visuals, std::span<const std::uint8_t> font);

}  // namespace orvel::canvas
