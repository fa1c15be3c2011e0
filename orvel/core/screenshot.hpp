#pragma once
// The offscreen screenshot: a temporary plug-in instance, its editor rendered
// without a host, and the pixels written as a PNG file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvel/core/editor.hpp"
#include "orvel/params/params.hpp"

namespace orvel {

// The process-wide scale override that the editor host's system scale factor
// prefers while it is set. Values that are not positive and finite unset it.
void set_screenshot_scale(double scale) noexcept;
// The override when set.
std::optional<double> screenshot_scale() noexcept;
void clear_screenshot_scale() noexcept;

// One temporary plug-in instance, built only for a screenshot.
class ScreenshotInstance {
public:
    virtual ~ScreenshotInstance() = default;

    virtual std::shared_ptr<Params> params() const = 0;
    // Restores a saved state blob; the error text when it cannot be restored.
    virtual std::optional<std::string> load_state_for_screenshot(std::span<const std::uint8_t> state) = 0;
    // The plug-in's editor over this instance's parameter set; null when the
    // plug-in has none.
    virtual std::unique_ptr<Editor> create_editor() = 0;
};

// What the screenshot needs from the plug-in.
class ScreenshotPlugin {
public:
    virtual ~ScreenshotPlugin() = default;

    // The type path of the plug-in's runtime wrapper, named in failure texts.
    virtual std::string_view wrapper_type() const = 0;
    virtual std::unique_ptr<ScreenshotInstance> new_instance() const = 0;
};

// Renders the plug-in's editor offscreen at `scale` (the override is set for
// the duration of the call). A state that cannot be restored is reported on
// standard error and the defaults are rendered. An editor that answers no
// pixels (or no editor at all) is a programming error (fatal).
EditorScreenshot render_screenshot(const ScreenshotPlugin& plugin, std::optional<std::span<const std::uint8_t>> state,
                                   double scale);

// Writes RGBA pixels (8 bits per channel, rows from the top) as a PNG file
// with a density of 5669 pixels per metre (144 dpi). `path` is UTF-8. The
// file is written beside the target under a temporary name and renamed over
// it once complete; on failure nothing is left behind (an existing target is
// kept) and a std::runtime_error is thrown.
void write_screenshot_png(std::string_view path, std::span<const std::uint8_t> pixels, std::uint32_t width,
                          std::uint32_t height);

// The screenshot export's body: a state (state_len 0 for none) rendered into
// a PNG file at `path` (UTF-8, path_len bytes). Scales that are not finite
// and positive render at 2.0. Answers 0 on success, 1 for a missing state or
// path pointer, an empty path, a path that is not UTF-8 or holds a NUL byte,
// 2 when the render or the write fails. Failures are reported on standard
// error. Never throws.
std::int32_t screenshot_export(const std::uint8_t* state, std::size_t state_len, const std::uint8_t* path,
                               std::size_t path_len, double scale, const ScreenshotPlugin& plugin) noexcept;

}  // namespace orvel
