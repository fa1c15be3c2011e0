#pragma once
// CanvasEditor: the framework's Editor for a plug-in's per-frame UI in the
// immediate-mode toolkit. Opening creates a child window of the host's window
// whose handler runs the UI every frame and draws it on a render thread of
// its own; the screenshot draws one frame offscreen. Every operation runs on
// the host's UI thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "orvel/canvas/editor.hpp"
#include "orvel/core/editor.hpp"
#include "orvel/gui/platform.hpp"

namespace orvel::canvas {

// Opens the window of an editor: the build record becomes its handler.
// Answers an opaque handle of the window; the default opens a window shell
// child window (Windows) and logs that there is none elsewhere.
class EditorWindowOpener {
public:
    virtual ~EditorWindowOpener() = default;
    // The returned object stands for the open window; close() asks it to go.
    class Handle {
    public:
        virtual ~Handle() = default;
        virtual void close() = 0;
    };
    virtual std::unique_ptr<Handle> open(ParentWindow parent, EditorSize size, EditorBuildRecord record) = 0;
};

std::unique_ptr<EditorWindowOpener> system_window_opener();

// Closes every editor window of the module that is still open, each with its
// handler and render thread, before returning (the module's last exit, so
// that no window outlives the code of its window procedure).
void close_editor_windows() noexcept;

class CanvasEditor final : public Editor {
public:
    CanvasEditor(std::shared_ptr<Params> params, std::uint32_t width, std::uint32_t height,
                 std::unique_ptr<EditorUi> ui);
    ~CanvasEditor() override;
    CanvasEditor(const CanvasEditor&) = delete;
    CanvasEditor& operator=(const CanvasEditor&) = delete;

    // Settings, set by the plug-in right after construction.
    std::optional<gui::Visuals> visuals;
    std::span<const std::uint8_t> font;  // TrueType bytes of static lifetime, or empty
    EditorSize min_size_setting{1, 1};
    EditorSize max_size_setting{0xFFFFFFFFu, 0xFFFFFFFFu};
    std::optional<AspectRatio> aspect_ratio_setting;
    bool can_resize_setting = false;

    EditorSize size() const override { return logical_; }
    void open(ParentWindow parent, EditorContext context) override;
    void close() override;
    bool set_size(std::uint32_t width, std::uint32_t height) override;
    bool can_resize() const override { return can_resize_setting; }
    EditorSize min_size() const override { return min_size_setting; }
    EditorSize max_size() const override { return max_size_setting; }
    std::optional<AspectRatio> aspect_ratio() const override { return aspect_ratio_setting; }
    void set_scale(double scale) override { scale_.set(scale); }
    void state_loaded() override;
    std::optional<EditorScreenshot> screenshot(std::shared_ptr<Params> params) override;

    // Inspection and tests.
    const SizeCell& size_cell() const noexcept { return size_cell_; }
    const gui::EditorScale& scale() const noexcept { return scale_; }
    const std::optional<EditorContext>& context() const noexcept { return context_; }
    bool has_window() const noexcept { return window_ != nullptr; }
    // Replaces how windows are opened (tests).
    void set_window_opener(std::unique_ptr<EditorWindowOpener> opener) { opener_ = std::move(opener); }

private:
    std::shared_ptr<Params> params_;
    SizeCell size_cell_ = new_size_cell();
    SharedEditorUi ui_;
    gui::EditorScale scale_;
    EditorSize logical_;
    std::optional<EditorContext> context_;
    std::unique_ptr<EditorWindowOpener> opener_;
    std::unique_ptr<EditorWindowOpener::Handle> window_;
};

}  // namespace orvel::canvas
