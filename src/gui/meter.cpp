/*
 * Draws a level meter with two bars straight into an ImGui draw list, reading its levels from the
 * host at each draw. Meter::show takes the layout space, works out the shared geometry and paints
 * the scale, then hands each bar four of the eight ids. paint_meter_bar turns values into dB and
 * then into heights, and the two zone painters split a height into colours. Screen y grows
 * downwards, so a louder level has a smaller y. Nothing is kept between frames: the hold values
 * come from the host as well.
 */
#include "src/gui/meter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "orvel/canvas/ui_context.hpp"
#include "src/gui/textures.hpp"

namespace vantrel::gui {

namespace {

constexpr ImU32 kFrame = rgba(26, 26, 26);
constexpr ImU32 kAmber = rgba(255, 173, 0);
constexpr ImU32 kLightBlue = rgba(128, 208, 255);

// A limit belongs to the zone above it: -6.0 is already orange and -12.0 already amber. NaN fails
// both tests and gets the low colour.
ImU32 zone_colour(float db, ImU32 low) { return db >= -6.0f ? kOrange : db >= -12.0f ? kAmber : low; }

// The colour with its alpha times f (straight alpha: the colour stays).
ImU32 fade(ImU32 colour, float f) {
    const auto a = static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF);
    // Adding 0.5 before the cast rounds to the nearest step: 255 at f = 0.4 becomes 102. The clamp
    // keeps the result within its eight bits.
    const int faded = std::clamp(static_cast<int>(a * f + 0.5f), 0, 255);
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(faded) << IM_COL32_A_SHIFT);
}

}  // namespace

float meter_db(float v) {
    // The negated comparison sends NaN here along with zero and negative values, so log10 gets
    // positive numbers only. Values between 1e-4 and 1e-3 get past it and are raised to -60 by the
    // clamp.
    if (!(v > 1e-4f)) {
        return -60.0f;
    }
    return std::clamp(20.0f * std::log10(v), -60.0f, 0.0f);
}

// -12 dB gives 0.8 and -6 dB gives 0.9, the factors Meter::show uses for z12 and z6, so a change
// of scale has to be made in both places.
float meter_fraction(float db) { return std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f); }

std::string hold_text(float db) {
    const int n = db <= -59.5f ? -60 : static_cast<int>(round_half_away(db));
    return fmt::format("{} ", n);
}

void paint_zone_rects(ImDrawList& list, float x, float width, float top, float bottom, float z12, float z6, ImU32 low,
                      ImU32 mid, ImU32 high) {
    // Expects z6 <= z12 <= bottom. With bottom 200, z12 120, z6 110 and top 105, low fills 120 to
    // 200, mid 110 to 120 and high 105 to 110. A NaN z12 makes low fill the whole span and skips
    // mid.
    const float g = std::isnan(z12) ? top : std::max(top, z12);
    if (bottom > g) {
        list.AddRectFilled(ImVec2(x, g), ImVec2(x + width, bottom), low);
    }
    if (top < z12) {
        list.AddRectFilled(ImVec2(x, std::max(top, z6)), ImVec2(x + width, z12), mid);
    }
    if (top < z6) {
        list.AddRectFilled(ImVec2(x, top), ImVec2(x + width, z6), high);
    }
}

void paint_zone_segments(ImDrawList& list, float x, float line_width, float top, float bottom, float z12, float z6,
                         ImU32 low, ImU32 mid, ImU32 high) {
    // The split is that of paint_zone_rects, but x is the centre of the line here, not a left
    // edge.
    const float g = std::isnan(z12) ? top : std::max(top, z12);
    if (bottom > g) {
        list.AddLine(ImVec2(x, bottom), ImVec2(x, g), low, line_width);
    }
    if (top < z12) {
        list.AddLine(ImVec2(x, z12), ImVec2(x, std::max(top, z6)), mid, line_width);
    }
    if (top < z6) {
        list.AddLine(ImVec2(x, z6), ImVec2(x, top), high, line_width);
    }
}

void paint_meter_bar(ImDrawList& list, const orvel::EditorContext& context, float x, float yt, float yb, float h,
                     float z12, float z6, const std::array<std::uint32_t, 4>& ids, ImU32 text, bool enabled) {
    const orvel::HostContext& host = *context.host;
    // The first two ids drive the rails and the upper number, the last two the column and the
    // lower number.
    const float fa = meter_fraction(meter_db(host.meter_value(ids[0])));
    const float hb = meter_db(host.meter_value(ids[1]));
    const float fb = meter_fraction(hb);
    const float fc = meter_fraction(meter_db(host.meter_value(ids[2])));
    const float hd = meter_db(host.meter_value(ids[3]));
    const float fd = meter_fraction(hd);
    ImFont* const font = proportional_font();

    paint_text(list, font, 9.0f, ImVec2(x + 6.0f, yt - 14.0f), ImVec2(0.5f, 0.0f),
               enabled && hb > -59.5f ? zone_colour(hb, kLightBlue) : text, hold_text(hb));
    list.AddRectFilled(ImVec2(x - 1.0f, yt), ImVec2(x + 13.0f, yb), kFrame, 1.0f);
    list.AddRectFilled(ImVec2(x + 3.0f, yt), ImVec2(x + 9.0f, yb), kFrame);
    list.AddLine(ImVec2(x + 0.75f, yt), ImVec2(x + 0.75f, yb), kFrame, 1.5f);
    list.AddLine(ImVec2(x + 11.25f, yt), ImVec2(x + 11.25f, yb), kFrame, 1.5f);

    const float yc = yb - h * fc;
    if (yb > yc) {
        paint_zone_rects(list, x + 3.0f, 6.0f, yc, yb, z12, z6, kBlue, kAmber, kOrange);
    }
    const float ya = yb - h * fa;
    if (yb > ya) {
        paint_zone_segments(list, x + 0.75f, 1.5f, ya, yb, z12, z6, kLightBlue, kAmber, kOrange);
        paint_zone_segments(list, x + 11.25f, 1.5f, ya, yb, z12, z6, kLightBlue, kAmber, kOrange);
    }
    if (hb > -59.5f) {
        const float y = yb - h * fb;
        // The marker covers the 1.5 points above the level. At 0 dB y equals yt, and the two max
        // calls move it to yt..yt + 1.5, so it keeps its thickness inside the frame.
        list.AddRectFilled(ImVec2(x, std::max(y - 1.5f, yt)), ImVec2(x + 12.0f, std::max(y, yt + 1.5f)),
                           zone_colour(hb, kLightBlue));
    }
    if (hd > -59.5f) {
        const float y = yb - h * fd;
        list.AddRectFilled(ImVec2(x + 3.0f, std::max(y - 1.5f, yt)), ImVec2(x + 9.0f, std::max(y, yt + 1.5f)),
                           zone_colour(hd, kBlue));
    }
    paint_text(list, font, 9.0f, ImVec2(x + 6.0f, yb + 2.0f), ImVec2(0.5f, 0.0f),
               enabled && hd > -59.5f ? zone_colour(hd, kBlue) : text, hold_text(hd));
}

Response Meter::show(const orvel::EditorContext& context, const std::array<std::uint32_t, 8>& ids, float height,
                     std::string_view caption, const std::array<std::string_view, 2>& labels) {
    const bool enabled = ui_enabled();
    const ImU32 t = enabled ? text_colour() : weak_colour();
    // Levels change without any input event, so the meter itself asks for the next frame, about 30
    // times a second.
    orvel::canvas::request_repaint_after(std::chrono::milliseconds(33));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImRect rect(origin, origin + ImVec2(56.5f, height + 50.0f));
    ImGui::ItemSize(rect);
    Response r;
    r.rect = rect;
    r.id = ImHashData(ids.data(), sizeof ids, ImGui::GetID("vantrel:meter"));
    r.visible = ImGui::ItemAdd(rect, 0) && ImGui::IsRectVisible(rect.Min, rect.Max);
    r.hovered = ImGui::IsItemHovered();
    // The layout space is already taken, so hiding the meter moves nothing else. Returning before
    // PushClipRect keeps the push and pop paired.
    if (!r.visible) {
        return r;
    }
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.PushClipRect(rect.Min, rect.Max, true);
    ImFont* const font = proportional_font();
    const float x = rect.Min.x;
    const float y = rect.Min.y;
    const float s = x + 20.0f;
    const float b1 = x + 21.5f;
    const float b2 = x + 38.5f;
    const float yt = y + 26.0f;
    const float yb = yt + height;
    const float z12 = yb - 0.8f * height;
    const float z6 = yb - 0.9f * height;

    paint_text(list, font, 10.0f, ImVec2(x + 36.0f, y - 2.0f), ImVec2(0.5f, 0.0f), t, caption);
    for (int i = -60; i <= 0; ++i) {
        // With a height of 200, -12 dB lands 160 points above yb, level with z12.
        const float ty = yb - height * std::clamp((static_cast<float>(i) + 60.0f) / 60.0f, 0.0f, 1.0f);
        if (i % 6 == 0) {
            list.AddLine(ImVec2(s - 4.0f, ty), ImVec2(s, ty), t, 1.0f);
            paint_text(list, font, 8.0f, ImVec2(s - 5.0f, ty), ImVec2(1.0f, 0.5f), t, fmt::format("{}", i));
        } else {
            list.AddLine(ImVec2(s - 2.0f, ty), ImVec2(s, ty), fade(t, 0.4f), 0.5f);
        }
    }
    list.AddLine(ImVec2(s, yt), ImVec2(s, yb), kFrame, 1.0f);
    paint_meter_bar(list, context, b1, yt, yb, height, z12, z6, {ids[0], ids[2], ids[4], ids[6]}, t, enabled);
    paint_meter_bar(list, context, b2, yt, yb, height, z12, z6, {ids[1], ids[3], ids[5], ids[7]}, t, enabled);
    paint_text(list, font, 9.0f, ImVec2(b1 + 6.0f, yb + 14.0f), ImVec2(0.5f, 0.0f), t, labels[0]);
    paint_text(list, font, 9.0f, ImVec2(b2 + 6.0f, yb + 14.0f), ImVec2(0.5f, 0.0f), t, labels[1]);
    list.PopClipRect();
    return r;
}

}  // namespace vantrel::gui
