#pragma once
// The columns of the meters-and-utilities area drawn here: the wet feedback
// delay, the filter frequency modulation and the routing with the side-chain
// feed; the values they derive from the parameters; the seven level meters'
// captions.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "orvel/core/host_context.hpp"
#include "plugins/brindamor/params.hpp"

namespace brindamor::gui {

// Sync indices.
inline constexpr std::uint32_t kSyncFree = 0;
inline constexpr std::uint32_t kSyncHost = 1;
inline constexpr std::uint32_t kSyncPitch = 2;

// round(x * 5) of the mode parameter's normalised value; 6 or more is 0 (Off).
std::uint32_t mode_index_of(float normalized);
// round(x * 2) of the sync mode's normalised value; anything but 1 (Host)
// and 2 (Pitch) is 0 (Free).
std::uint32_t sync_index_of(float normalized);
// round(x * 148) within 0..148, round(x * 144) within 0..144.
std::uint32_t division_index_of(float normalized);
std::uint32_t note_index_of(float normalized);
// The division's length at 120 beats per minute.
double host_display_ms(std::uint32_t division_index);
// The period of the delay note at a tuning; 20 ms when the note's frequency
// is not positive.
double pitch_display_ms(std::uint32_t note_index, double tuning_hz);
// The live arc's position of a published delay time (none at 0.001 ms or
// less).
std::optional<float> host_live_position(float delay_ms);
std::optional<float> pitch_live_position(float delay_ms, double tuning_hz);
// Selection marks of the combo entries over the normalised value x.
bool mode_entry_selected(float x, std::uint32_t i);
bool sync_entry_selected(float x, std::uint32_t k);
bool step_entry_selected(float x, std::uint32_t i, std::uint32_t last);
// The step row's caption: "Pitch Note" when either side syncs to a pitch,
// else "Div".
std::string_view step_caption(std::uint32_t sync_l, std::uint32_t sync_r);

// Widths of a column's controls and of its middle caption cell.
struct ColumnWidths {
    float control = 0.0f;
    float caption = 0.0f;
};
ColumnWidths column_widths(float available);

// The seven level meters of the utilities panel.
struct UtilityMeter {
    std::string_view caption;
    std::uint32_t group;  // meter ids 0x1000000 + 8 group + 0..7
    enum class Labels { LeftRight, SumDiff, ByRouting } labels;
    bool disabled_when_mono;  // drawn by utilities_meter_cell_a and _b
};
inline constexpr std::array<UtilityMeter, 7> kUtilityMeters{{
    {"Input", 0, UtilityMeter::Labels::LeftRight, false},
    {"Sum/Diff", 1, UtilityMeter::Labels::SumDiff, true},
    {"Dry", 2, UtilityMeter::Labels::ByRouting, false},
    {"Sidechain", 3, UtilityMeter::Labels::ByRouting, false},
    {"Wet", 4, UtilityMeter::Labels::ByRouting, false},
    {"Sum/Diff", 5, UtilityMeter::Labels::SumDiff, true},
    {"Output", 6, UtilityMeter::Labels::LeftRight, false},
}};
std::array<std::uint32_t, 8> meter_group_ids(std::uint32_t group);
// "L"/"R" or "S"/"D"; by routing: "S"/"D" for a stereo input routed as
// Sum/Diff.
std::array<std::string_view, 2> meter_channel_labels(const UtilityMeter& meter, bool mono, std::uint32_t routing);

// The columns, each drawn top to bottom from (left, top) over `width`
// points; each answers the bottom of what it drew.
float feedback_delay_column(const orvel::EditorContext& context, float left, float top, float width);
float filter_mod_column(const orvel::EditorContext& context, float left, float top, float width);
float routing_column(const orvel::EditorContext& context, const BrindamorParams& params, float left, float top,
                     float width);

// Where the columns put their controls in the last frame, in points (index
// 0 the left channel's, 1 the right's), and the entries of a combo pop-up
// drawn in that frame, in order.
struct ColumnPlaces {
    std::array<ImRect, 2> time_knob{}, fdbk_mode{}, fdbk_amount{}, fdbk_pitch{}, fdbk_sync{}, step{};
    std::array<ImRect, 2> flt_mode{}, flt_amount{};
    std::array<bool, 2> time_disabled{};
    std::array<bool, 2> step_combo{};  // a combo box, not the "---" of a free side
    bool step_row = false;
    std::string_view step_caption;
    ImRect step_caption_box;
    ImRect stereo, sum_diff, wet_feedback, external;
    std::vector<ImRect> entries;
};
const ColumnPlaces* column_places();

}  // namespace brindamor::gui
