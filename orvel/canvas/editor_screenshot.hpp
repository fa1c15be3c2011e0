#pragma once
// The offscreen screenshot of a canvas editor: the editor's UI run over the
// offscreen host context and drawn without a window by render_offscreen.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "orvel/core/editor.hpp"
#include "orvel/gui/platform.hpp"

namespace orvel::canvas {

// The editor's per-frame UI, called inside the root area with the context it
// is to use (the editor's shared UI object behind it).
using EditorUiCall = std::function<void(const EditorContext& context)>;

// One frame of `ui` at the editor's logical size and the scale's current
// value (as f32), with the visuals (dark_visuals when none) and, when `font`
// is not empty, that font installed as the default. The UI gets the
// offscreen host context of `params` (the editor's own parameters). Pixels
// per side: trunc (logical * scale), at least 1. None when the machine has
// no GPU to draw with; failures of the UI or the GPU propagate.
std::optional<EditorScreenshot> screenshot_canvas(std::shared_ptr<Params> params, EditorSize size,
                                                  const gui::EditorScale& scale,
                                                  const std::optional<gui::Visuals>& visuals,
                                                  std::span<const std::uint8_t> font, const EditorUiCall& ui);

}  // namespace orvel::canvas
