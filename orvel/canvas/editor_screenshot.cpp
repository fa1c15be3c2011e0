/*
 * Renders a single frame of an editor's UI to an image without opening a window. It packs the
 * arguments into an OffscreenUi request and returns what render_offscreen makes of it. The
 * request's UI callback refers to this call's own context and to the caller's ui, so it must not
 * run after screenshot_canvas returns.
 */
#include "orvel/canvas/editor_screenshot.hpp"

#include <utility>

#include "orvel/canvas/screenshot.hpp"
#include "orvel/core/host_context.hpp"

namespace orvel::canvas {

std::optional<EditorScreenshot> screenshot_canvas(std::shared_ptr<Params> params, EditorSize size,
                                                  const gui::EditorScale& scale,
                                                  const std::optional<gui::Visuals>& visuals,
                                                  std::span<const std::uint8_t> font, const EditorUiCall& ui) {
    const EditorContext context = offscreen_host_context(std::move(params));
    OffscreenUi request;
    request.width = size.width;
    request.height = size.height;
    request.scale = scale.get_f32();
    request.visuals = visuals ? *visuals : gui::dark_visuals();
    if (!font.empty()) {
        request.prepare = [font](UiContext& ui_context) { gui::install_default_font(ui_context.imgui(), font); };
    }
    if (ui) {
        request.ui = [&ui, &context] { ui(context); };
    }
    return render_offscreen(request);
}

}  // namespace orvel::canvas
