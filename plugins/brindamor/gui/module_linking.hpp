#pragma once
// The editor's stereo-link table and provider, the per-frame link-mode sync
// and the module-linking column of the utilities panel.
//
// Stand-in: an empty table, a provider over it and functions that do
// nothing, until the module-linking column is in place.

#include <span>

#include "orvel/core/host_context.hpp"
#include "src/gui/stereo_link.hpp"

namespace brindamor::gui {

// The link rows, in order.
std::span<const vantrel::gui::LinkRecord> link_table();
// The provider over link_table() and "Stereo Link".
const vantrel::gui::StereoLinkProvider& link_provider();
// Once per frame, before any linked control is drawn.
void sync_link_mode(const orvel::EditorContext& context);
// The utilities panel's module-linking column.
void module_linking_frame(const orvel::EditorContext& context);

}  // namespace brindamor::gui
