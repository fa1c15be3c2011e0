#pragma once
// The stereo level meter: a dB scale from -60 to 0, two bars of rails,
// column and hold markers, read every frame from the host's meter table.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "orvel/core/host_context.hpp"
#include "src/gui/widget_support.hpp"

namespace vantrel::gui {

struct Meter {
    // Allocates 56.5 x (height + 50) points at the layout's cursor. Ids:
    // rail value, rail hold, column value, column hold, each for bar 1 then
    // bar 2 (entries 0/1, 2/3, 4/5, 6/7).
    static Response show(const orvel::EditorContext& context, const std::array<std::uint32_t, 8>& ids, float height,
                         std::string_view caption, const std::array<std::string_view, 2>& labels);
};

void paint_meter_bar(ImDrawList& list, const orvel::EditorContext& context, float x, float yt, float yb, float h,
                     float z12, float z6, const std::array<std::uint32_t, 4>& ids, ImU32 text, bool enabled);
void paint_zone_rects(ImDrawList& list, float x, float width, float top, float bottom, float z12, float z6, ImU32 low,
                      ImU32 mid, ImU32 high);
void paint_zone_segments(ImDrawList& list, float x, float line_width, float top, float bottom, float z12, float z6,
                         ImU32 low, ImU32 mid, ImU32 high);

// -60 when v <= 1e-4, else 20 log10 v within -60..0.
float meter_db(float v);
// (dB + 60) / 60 within 0..1.
float meter_fraction(float db);
// A hold number: the dB rounded half away from zero (-60 at -59.5 and
// below) followed by one space.
std::string hold_text(float db);

}  // namespace vantrel::gui
