#pragma once
// The header: the line at the top of the editor with the title, the zoom
// field and the settings row (DC coupling, lookahead, filter pitch tracking,
// master tuning, oversampling factor and quality, and the button that folds
// the meters-and-utilities area).

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvel/core/host_context.hpp"
#include "plugins/brindamor/params.hpp"

namespace brindamor::gui {

// One frame's values that the editor root hands to the header.
struct HeaderValues {
    std::uint32_t& zoom_percent;  // 50..200, written by a zoom change
    const orvel::EditorContext& context;
    BrindamorParams& params;
    float& zoom;     // zoom_percent / 100
    bool& expanded;  // the meters-and-utilities area is shown
    std::uint32_t expanded_height;
    std::uint32_t folded_height;
    ImGuiID settle_key;  // the editor memory key of the resize settle frames
};

inline constexpr float kHeaderLabelSize = 11.0f;
inline constexpr float kTitleSize = 14.0f;
inline constexpr const char* kTitle = "VANTREL  /  BRINDAMOR";
inline constexpr std::uint8_t kResizeSettleFrames = 30;
// The settings row's width assumed before it was first measured.
inline constexpr float kSettingsRowFirstWidth = 820.0f;

// Where the header put its controls in its last frame, in points (the
// combo entries of the pop-up drawn in that frame, in order).
struct HeaderPlaces {
    ImRect title, zoom_field, settings_row;
    ImRect coupling, lookahead, pitch_caption, pitch_track, tuning, oversampling, quality, fold;
    std::array<ImRect, 7> entries{};
    int entry_count = 0;
};
const HeaderPlaces* header_places();

void header_panel(HeaderValues& values);
void header_top_row(HeaderValues& values, float left, float top, float height);

std::string zoom_value_text(double value);
std::string tuning_value_text(double value);
std::optional<double> parse_typed_number(std::string_view text);

// A logical window side of a design side at zoom z: round(side * z) in
// single precision, half away from zero, saturated into u32.
std::uint32_t window_side(std::uint32_t design, float zoom);

}  // namespace brindamor::gui
