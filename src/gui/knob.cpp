/*
 * Draws a rotary knob and a percent drag field from plain ImGui lines and text, and turns pointer
 * input on them into edits of host parameters. The knob takes its input first and then paints from
 * the one value that rotary_gestures returns, so arc, pointer and accent agree within a frame. The
 * drag field turns the normalized value into a plain one, lets the user change it and converts it
 * back.
 */
#include "src/gui/knob.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "orvel/canvas/drag_value.hpp"
#include "orvel/params/number_text.hpp"
#include "orvel/canvas/ui_context.hpp"
#include "src/gui/pot_toggle.hpp"
#include "src/gui/textures.hpp"

namespace vantrel::gui {

namespace {

constexpr ImU32 kRim = rgba(115, 115, 115);
constexpr ImU32 kKnobOutline = rgba(0, 220, 255);

// Scales the segment count with the share of the travel, 64 for all of it: 0.5 gives 32. A short
// arc such as 0.04 (2.56, floored to 2) still gets two segments, so three points.
int arc_segments(float d) {
    const int n = static_cast<int>(std::floor(std::clamp(d, 0.0f, 1.0f) * 64.0f));
    return n < 3 ? 2 : n;
}

void stroke(ImDrawList& list, const std::vector<ImVec2>& points, ImU32 colour, float width) {
    if (((colour >> IM_COL32_A_SHIFT) & 0xFF) == 0) {
        width = 0.0f;  // a transparent colour strokes nothing
    }
    if (width > 0.0f && points.size() >= 2) {
        list.AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_None, width);
    }
}

}  // namespace

// The bounds come first here but last in ring_arc_points; all three counts are ints, so the
// compiler would not notice a swap.
std::vector<ImVec2> arc_points(int lo, int hi, int n, float start, float sweep, ImVec2 centre, float radius) {
    return ring_arc_points(n, start, sweep, centre, radius, lo, hi);
}

std::vector<ImVec2> knob_arc_shape(float cx, float cy, float radius, float start, float sweep, int n) {
    return arc_points(0, n, n, start, sweep, ImVec2(cx, cy), radius);
}

Response Knob::show(const orvel::EditorContext& context, std::uint32_t id, std::optional<std::uint32_t> live_meter,
                    std::optional<double> display, std::optional<float> live_position, std::string_view caption,
                    const StereoLinkProvider* link) {
    const orvel::HostContext& host = *context.host;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImRect rect(origin, origin + kKnobSize);
    const Response r = interact(rect, widget_key("vantrel:knob", id), true);
    const ControlLink stereo = link_control(r, context, link, id, DragTargetRule::drag_edges);
    const orvel::ParamInfo* const info = find_param_info(context, id);
    const float v = rotary_gestures(r, context, id, info, static_cast<float>(host.get_normalized(id)), stereo,
                                    RotaryGestures{"vantrel:knob:acc", 150.0f, 1e-5f, false});
    // The meter moves without any input, so a new frame is asked for after 33 ms, about 30 a
    // second.
    if (live_meter) {
        orvel::canvas::request_repaint_after(std::chrono::milliseconds(33));
    }
    // Input is already handled here and the clip rectangle is not pushed yet, so this return
    // leaves nothing to undo.
    if (!r.visible) {
        return r;
    }

    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.PushClipRect(rect.Min, rect.Max, true);
    const float cx = (rect.Min.x + rect.Max.x) / 2.0f;
    const float cy = rect.Min.y + 33.0f;
    register_link_ring(stereo, list, id, ImVec2(cx, cy), 31.0f, kKnobOutline);
    if (r.hovered || r.dragged) {
        stroke(list, knob_arc_shape(cx, cy, 31.0f, kKnobStart, kKnobTravel, 64), kRim, 1.5f);
    }
    stroke(list, knob_arc_shape(cx, cy, 25.0f, kKnobStart, kKnobTravel, 64), inactive_fill_colour(), 3.0f);
    if (v > 0.001f) {
        stroke(list, knob_arc_shape(cx, cy, 25.0f, kKnobStart, v * kKnobTravel, arc_segments(v)),
               active_fill_colour(), 3.0f);
    }
    // Screen y grows downward, so rising angles run clockwise. v = 0.5 gives 2.356 + 2.356 =
    // 4.712, where the cosine is 0 and the sine -1: the tip lies at (cx, cy - 15), straight up.
    const float a = v * kKnobTravel + kKnobStart;
    list.AddLine(ImVec2(cx, cy), ImVec2(cx + 15.0f * std::cos(a), cy + 15.0f * std::sin(a)),
                 active_foreground_colour(), 2.0f);

    ImFont* const font = proportional_font();
    std::string lower;
    if (live_meter) {
        const float mv = host.meter_value(*live_meter);
        // Without a live position or parameter info m stays at v, so no accent arc is drawn.
        float m = v;
        if (live_position) {
            m = *live_position;
        } else if (info != nullptr) {
            m = static_cast<float>(info->range.normalize(mv));
        }
        const std::string upper = fmt::format("{:.1f} ms", mv);
        // The accents fade with the style's alpha as the visuals' colours
        // do, so that a disabled knob is greyed out whole.
        if (std::abs(m - v) > 0.001f) {
            // The arc starts at the lower of the two values whichever is ahead; only the colour
            // tells the direction. With v = 0.3 and m = 0.8 it starts at 3.770 and sweeps 2.356 in
            // 32 segments, in kOrange.
            const float d = std::abs(m - v);
            stroke(list, knob_arc_shape(cx, cy, 29.0f, std::min(v, m) * kKnobTravel + kKnobStart, d * kKnobTravel,
                                        arc_segments(d)),
                   ImGui::GetColorU32(m > v ? kOrange : kBlue), 2.0f);
        }
        // The live text stands in the gap of the travel, right above the
        // lower text, inside the knob's rectangle.
        paint_text(list, font, 10.0f, ImVec2(cx, cy + 29.0f), ImVec2(0.5f, 1.0f), ImGui::GetColorU32(kBlue), upper);
        lower = fmt::format("{:.1f} ms", display ? *display : static_cast<double>(mv));
    } else {
        lower = display ? fmt::format("{:.1f} ms", *display) : host.format_value(id);
    }
    // Hangs from cy + 29, the line on which the live text ends, so the two do not overlap.
    paint_text(list, font, 10.0f, ImVec2(cx, cy + 29.0f), ImVec2(0.5f, 0.0f), text_colour(), lower);
    paint_text(list, font, 10.0f, ImVec2(cx, cy + 42.0f), ImVec2(0.5f, 0.0f), weak_colour(), caption);
    list.PopClipRect();
    return r;
}

std::optional<double> parse_percent_text(std::string_view text) {
    return orvel::parse_number(text, orvel::kSignedFirstNumber);
}

bool percent_drag_body(const char* str_id, float& plain, float min, float max, float width, float font_size) {
    orvel::canvas::DragValueOptions options;
    options.min = min;
    options.max = max;
    options.speed = 0.5;
    options.suffix = "%";
    options.parse = parse_percent_text;
    options.size = ImVec2(width, 18.0f);
    options.font = proportional_font();
    options.font_size = font_size;
    double value = plain;
    const bool changed = orvel::canvas::drag_value(str_id, value, options);
    if (changed) {
        plain = static_cast<float>(value);
    }
    return changed;
}

// With min = -50 and max = 150, v = 0.25 shows 0; dragging to 50 writes 100 / 200 = 0.5.
Response param_percent_drag(const orvel::EditorContext& context, const StereoLinkProvider* link, std::uint32_t id,
                            float min, float max, float width, float font_size) {
    const orvel::HostContext& host = *context.host;
    const float v = static_cast<float>(host.get_normalized(id));
    float plain = std::clamp(min + (max - min) * v, min, max);
    // The field's name is the same constant for all parameters; the pushed id keeps their widget
    // states apart.
    ImGui::PushID(static_cast<int>(id));
    const bool changed = percent_drag_body("vantrel:percent_drag", plain, min, max, width, font_size);
    ImGui::PopID();
    // Refers to the last submitted item, so it has to come right after the field.
    Response r = last_item_response();
    r.changed = changed;
    // An empty range (min == max) would divide by zero, so it is shown but not edited.
    if (changed && max > min) {
        edit(host, id, static_cast<double>(std::clamp((plain - min) / (max - min), 0.0f, 1.0f)));
    }
    if (link != nullptr) {
        LinkContextMenu::show(r, context, *link, id);
    }
    return r;
}

}  // namespace vantrel::gui
