#pragma once
// The offscreen screenshot: one frame of a UI drawn on the GPU without a
// window and read back as RGBA pixels. It runs on the caller's thread, makes
// its own toolkit context, GPU instance and device, and shares nothing with
// an editor's render thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "orvel/canvas/ui_context.hpp"
#include "orvel/core/editor.hpp"
#include "orvel/gui/platform.hpp"

namespace orvel::canvas {

// The cleared background of a screenshot (0.12, 0.12, 0.14, 1.0).
inline constexpr std::array<float, 4> kScreenshotClear{0.12f, 0.12f, 0.14f, 1.0f};

struct OffscreenUi {
    std::uint32_t width = 0;  // logical size
    std::uint32_t height = 0;
    float scale = 1.0f;  // physical pixels per logical pixel
    gui::Visuals visuals = gui::dark_visuals();
    // Runs once on the new context before its frames (fonts, textures).
    std::function<void(UiContext&)> prepare;
    // The frame's UI, inside the root area.
    std::function<void()> ui;
};

// Pixels of a logical size at a scale: per side trunc(logical * scale) in
// single precision, saturated into u32 and at least 1.
std::pair<std::uint32_t, std::uint32_t> screenshot_pixel_size(std::uint32_t width, std::uint32_t height,
                                                              float scale) noexcept;

// Bytes between rows in the read-back buffer: 4 * width rounded up to 256.
std::uint64_t readback_row_pitch(std::uint32_t width) noexcept;

// The pixels (width x height x 4 bytes, rows from the top, no padding); none
// when the machine has no GPU to draw with (no loader, no driver, no device),
// which is logged once per process. Other GPU failures and failures of the
// UI propagate.
std::optional<EditorScreenshot> render_offscreen(const OffscreenUi& request);

}  // namespace orvel::canvas
