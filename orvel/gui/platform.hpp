#pragma once
// The editor host's platform services: the shared editor scale, the system
// and window scale factors, and the framework's dark colour scheme for the
// UI toolkit.

#include <imgui.h>

#include <atomic>
#include <memory>
#include <optional>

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

}  // namespace orvel::gui
