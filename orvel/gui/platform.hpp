#pragma once
// The editor host's platform services: the shared editor scale, the system
// and window scale factors, the framework's dark colour scheme for the UI
// toolkit, the mapping of shell keys to toolkit keys and the editor's default
// font.

#include <imgui.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "fenestra/events.hpp"
#include "orvel/core/editor.hpp"

namespace orvel::gui {

// The editor's scale factor (physical pixels per logical pixel), shared by
// every copy: always finite and positive.
class EditorScale {
public:
    // The value when finite and greater than 0, else 1.0.
    explicit EditorScale(double initial);

    double get() const noexcept;
    float get_f32() const noexcept;
    // Stores a finite value greater than 0; any other value is refused with a
    // warning (target orvel_gui::platform) and the old value stays.
    void set(double value) noexcept;
    // The current value as f32 when it differs from `cached` (a NaN on either
    // side counts as different), which then takes it; none otherwise.
    std::optional<float> take_change(float& cached) const noexcept;

private:
    std::shared_ptr<std::atomic<double>> cell_;
};

// The screenshot scale override while it is set, else the system's DPI / 96
// (1.0 where the system reports none).
double system_scale_factor() noexcept;
// A Win32 window's DPI / 96, falling back to the system's DPI and then 1.0;
// 1.0 for any other kind of window.
double window_scale_factor(ParentWindow window) noexcept;

// The toolkit's style plus the root area's background (the panel fill).
struct Visuals {
    ImGuiStyle style;
    ImVec4 panel_fill;
};

// The toolkit's dark scheme with the framework's colours.
Visuals dark_visuals();

// A colour given premultiplied in the toolkit's linear RGBA space
// (for example a colour scaled to 40 % in all four channels), as the
// straight gamma-space colour that the one blending rule turns into the same
// pixel: rgb = encode(linear rgb) / alpha. A channel whose encoded value
// exceeds alpha has no straight form and is clamped to 1.
ImVec4 straight_from_linear_premultiplied(float r, float g, float b, float a) noexcept;

// The toolkit key of a shell key: Enter, Tab, Backspace, Delete, Escape,
// Home, End, PageUp, PageDown and the four arrows by name; a character string
// of exactly one byte that is a digit or a letter (either case) as that key.
// Anything else has none.
std::optional<ImGuiKey> map_key(const fenestra::Key& key) noexcept;

// The name the editor's default font is registered under.
inline constexpr std::string_view kDefaultFontName = "orvel_default";
// Its size in points: the toolkit's own default, so that the toolkit's
// default metrics keep their proportions.
inline constexpr float kDefaultFontSize = 13.0f;

// Gives the context's font atlas the toolkit's default definitions with
// `font` (TrueType bytes, face 0, no size or offset tweaks) added first as
// "orvel_default": it becomes the face of every text, and the toolkit's
// built-in face stays merged behind it for the glyphs it lacks. The toolkit
// has no font families; its one default font serves both the proportional
// and the monospace text. The atlas keeps its own copy of the bytes. Call
// between frames; the atlas is built by the next frame.
void install_default_font(ImGuiContext* context, std::span<const std::uint8_t> font);

// Roboto Condensed Regular from Debian's fonts-roboto-unhinted, embedded at
// build time: the font an editor gives install_default_font.
std::span<const std::uint8_t> embedded_default_font() noexcept;

}  // namespace orvel::gui
