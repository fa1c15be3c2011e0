#pragma once
// Linking of the left and right module: the 41 link rows, the link provider
// of the editor's linkable controls, the per-frame sync of the "Stereo Link"
// mode with the link parameters, and the module-linking column.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orvel/core/host_context.hpp"
#include "plugins/brindamor/params.hpp"
#include "src/gui/stereo_link.hpp"

namespace brindamor::gui {

inline constexpr std::size_t kLinkRowCount = 41;
inline constexpr std::uint32_t kStereoLinkId = param_ids::stereo_link_mode;

// The mode values of "Stereo Link": variant index and its normalized value.
enum class LinkMode : std::uint8_t { Linked = 0, Adjustable = 1, Unlinked = 2 };
double link_mode_normalized(LinkMode mode) noexcept;

// The 41 rows, in table order.
std::span<const vantrel::gui::LinkRecord> link_table();
// The provider over link_table() and "Stereo Link".
const vantrel::gui::StereoLinkProvider& link_provider();

// Once per frame, before any linked control is drawn: applies a change of
// the mode to the links, keeps the last mixed set of links, copies a side to
// the other when a link is switched on from outside, and mirrors the edits
// of one side of a linked row to the other.
void sync_link_mode(const orvel::EditorContext& context);

// The utilities panel's column slot: the module-linking column in a child
// scope of the full available width.
void module_linking_frame(const orvel::EditorContext& context);
// The column itself over a mode index (0, 1 or 2), the rows and the mode id.
void module_linking_column(LinkMode mode, std::span<const vantrel::gui::LinkRecord> rows, std::uint32_t mode_id,
                           const orvel::EditorContext& context);

// Where the column put its selector labels and the check boxes of each row
// in its last frame, in screen points (empty for rows scrolled out of view).
struct LinkColumnPlaces {
    ImRect linked, adjustable, unlinked;
    std::array<ImRect, kLinkRowCount> left{}, right{};
};
const LinkColumnPlaces* link_column_places();

// The group header of the link grid for a group ("-- INPUT --"; the
// feedback-delay group keeps its case).
std::string link_group_header(std::string_view group);

}  // namespace brindamor::gui
