#pragma once
// The vector-drawn controls: the 270-degree knob and the percent drag field.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "orvel/core/host_context.hpp"
#include "src/gui/stereo_link.hpp"
#include "src/gui/widget_support.hpp"

namespace vantrel::gui {

inline constexpr float kKnobStart = 2.3561945f;  // 135 degrees, lower left
inline constexpr float kKnobTravel = 4.712389f;  // 270 degrees
inline constexpr ImVec2 kKnobSize{70.0f, 86.0f};

struct Knob {
    // A 70 x 86 knob at the layout's cursor. `display` is a value in
    // milliseconds shown instead of the parameter's text; `live_position` the
    // normalised position of the live arc.
    static Response show(const orvel::EditorContext& context, std::uint32_t id, std::optional<std::uint32_t> live_meter,
                         std::optional<double> display, std::optional<float> live_position, std::string_view caption,
                         const StereoLinkProvider* link);
};

// The n + 1 points of an arc (the rule of ring_arc_points).
std::vector<ImVec2> knob_arc_shape(float cx, float cy, float radius, float start, float sweep, int n);
std::vector<ImVec2> arc_points(int lo, int hi, int n, float start, float sweep, ImVec2 centre, float radius);

// A drag field over the parameter's plain value min..max with a "%" suffix,
// 0.5 per point, width x 18 points, text of `font_size` points. Each changed
// frame is one complete edit of the parameter (never of a partner).
Response param_percent_drag(const orvel::EditorContext& context, const StereoLinkProvider* link, std::uint32_t id,
                            float min, float max, float width, float font_size);
// The field itself; true when the plain value changed.
bool percent_drag_body(const char* str_id, float& plain, float min, float max, float width, float font_size);

// Typed text of the percent field: the first number of the text, negative
// when a minus sign stands right before it.
std::optional<double> parse_percent_text(std::string_view text);

}  // namespace vantrel::gui
