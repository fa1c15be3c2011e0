/*
 * Links left and right parameters in pairs and circles the control in use together with its
 * partner. While controls are built they call the provider, which leaves highlights and the hover,
 * press and drag targets in the context memory. A frame must run begin_link_frame, then the
 * controls, then end_link_frame, which picks one target and fills the matching shape slots.
 * LinkContextMenu opens a menu on a right click, and its check box leads to set_link, which writes
 * the host parameters.
 */
#include "src/gui/stereo_link.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "orvel/canvas/ui_context.hpp"
#include "src/gui/textures.hpp"

namespace vantrel::gui {

namespace {

using Highlights = std::vector<LinkHighlight>;

// Distinct types keep the three targets apart under one key each.
struct HoverTarget {
    std::uint32_t id;
};
struct PressTarget {
    std::uint32_t id;
};
struct DragTarget {
    std::uint32_t id;
};
struct MenuPress {
    bool was_open;
};

// Hashed without a window's id stack, so controls in different windows reach the same entries.
const ImGuiID kHighlightsKey = ImHashStr("vantrel:link:highlights");
const ImGuiID kTargetKey = ImHashStr("vantrel:link:target");

orvel::canvas::ContextMemory& memory() { return orvel::canvas::context_memory(); }

bool link_on(const orvel::EditorContext& context, std::uint32_t link) {
    // A value of exactly 0.5 counts as not linked.
    return static_cast<float>(context.host->get_normalized(link)) > 0.5f;
}

void edit(const orvel::EditorContext& context, std::uint32_t id, double value) { gui::edit(*context.host, id, value); }

// Text sheared to the right as an italic.
void italic_label(std::string_view text, float size) {
    ImFont* const font = proportional_font();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The extra width makes room for the overhang of the slanted letters, 2 points at size 10.
    ImGui::Dummy(ImVec2(extent.x + size * 0.2f, extent.y));
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const int first = list.VtxBuffer.Size;
    list.AddText(font, size, pos, text_colour(), text.data(), text.data() + text.size());
    const float baseline = pos.y + extent.y;
    for (int i = first; i < list.VtxBuffer.Size; ++i) {
        // Only vertices added since first are moved. The bottom edge stays in place, and a vertex
        // 10 points above it moves 2 to the right.
        list.VtxBuffer[i].pos.x += (baseline - list.VtxBuffer[i].pos.y) * 0.2f;
    }
}

}  // namespace

// The id may be either side or the link parameter itself. The first matching row wins, and the
// pointer refers into the caller's rows.
const LinkRecord* find_link_record(std::span<const LinkRecord> rows, std::uint32_t id) {
    for (const LinkRecord& row : rows) {
        if (row.left == id || row.right == id || row.link == id) {
            return &row;
        }
    }
    return nullptr;
}

void set_link(std::span<const LinkRecord> rows, std::uint32_t mode_id, const orvel::EditorContext& context,
              std::uint32_t clicked_id, bool on, bool from_right) {
    const LinkRecord* const row = find_link_record(rows, clicked_id);
    if (row == nullptr) {
        return;
    }
    const orvel::HostContext& host = *context.host;
    host.begin_edit(row->link);
    if (on) {
        host.perform_edit(row->link, 1.0);
        // The link's edit is closed before the target's edit starts, so the two do not overlap.
        host.end_edit(row->link);
        // The side the menu was opened on gives its value to the other. Switching the link off
        // leaves both values as they are.
        const std::uint32_t source = from_right ? row->right : row->left;
        const std::uint32_t target = from_right ? row->left : row->right;
        const float value = static_cast<float>(host.get_normalized(source));
        edit(context, target, static_cast<double>(value));
    } else {
        host.perform_edit(row->link, 0.0);
        host.end_edit(row->link);
    }
    std::size_t linked = 0;
    for (const LinkRecord& r : rows) {
        // The clicked row counts by the requested state, so the result does not depend on the host
        // already returning the new value.
        if (&r == row ? on : host.get_normalized(r.link) > 0.5) {
            ++linked;
        }
    }
    // With three rows, three links give 0.0, one or two give 0.5 and none gives 1.0. The rows
    // cannot be empty here, since one was found above.
    const double mode = linked == rows.size() ? 0.0 : linked == 0 ? 1.0 : 0.5;
    edit(context, mode_id, mode);
}

bool StereoLinkProvider::is_linked(const orvel::EditorContext& context, std::uint32_t id) const {
    const LinkRecord* const row = find_link_record(link_rows(), id);
    return row != nullptr && link_on(context, row->link);
}

std::optional<std::uint32_t> StereoLinkProvider::linked_partner(const orvel::EditorContext& context,
                                                                std::uint32_t id) const {
    const LinkRecord* const row = find_link_record(link_rows(), id);
    if (row == nullptr || !link_on(context, row->link)) {
        return std::nullopt;
    }
    if (id == row->left) {
        return row->right;
    }
    if (id == row->right) {
        return row->left;
    }
    // The link parameter belongs to the row but has no partner of its own.
    return std::nullopt;
}

void StereoLinkProvider::link_context_menu(const orvel::EditorContext& context, std::uint32_t id) const {
    const LinkRecord* const row = find_link_record(link_rows(), id);
    if (row == nullptr) {
        return;
    }
    bool linked = link_on(context, row->link);
    // An item without height that gives the menu its least width.
    ImGui::Dummy(ImVec2(150.0f, 0.0f));
    const std::string label(row->label);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_SliderGrabActive]);
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopStyleColor();
    italic_label(fmt::format("Group: {}", row->group), 10.0f);
    ImGui::Separator();
    // ImGui takes the id from the ### onwards, so the check box stays the same item when its
    // visible text changes.
    const std::string title = fmt::format("{}###vantrel:link_check", linked ? kLinkedText : kUnlinkedText);
    if (ImGui::Checkbox(title.c_str(), &linked)) {
        // The check box has already flipped linked, so this passes the new state.
        set_link(link_rows(), link_mode_id(), context, id, linked, id == row->right);
    }
}

void StereoLinkProvider::register_highlight(const LinkHighlight& highlight) const {
    register_link_highlight(highlight);
}

void StereoLinkProvider::set_hover_target(std::uint32_t id) const { memory().insert(kTargetKey, HoverTarget{id}); }
void StereoLinkProvider::set_press_target(std::uint32_t id) const { memory().insert(kTargetKey, PressTarget{id}); }
void StereoLinkProvider::set_drag_target(std::uint32_t id) const { memory().insert(kTargetKey, DragTarget{id}); }
void StereoLinkProvider::clear_drag_target() const { memory().remove<DragTarget>(kTargetKey); }

void LinkContextMenu::show(const Response& response, const orvel::EditorContext& context,
                           const StereoLinkProvider& link, std::uint32_t id) {
    const ImGuiID popup = ImHashStr("link_context_menu", 0, response.id);
    // The toolkit closes an open popup on any secondary press outside it, so
    // the menu opens on the release and remembers at the press whether it
    // was open: then the click closes it.
    const bool over = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                                             ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                      ImGui::IsMouseHoveringRect(response.rect.Min, response.rect.Max);
    if (over && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        memory().insert(popup, MenuPress{ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)});
    }
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        // Taken wherever the pointer is, so a press that is released elsewhere leaves no record
        // for a later release to act on.
        const std::optional<MenuPress> press = memory().take<MenuPress>(popup);
        if (press && over) {
            if (press->was_open) {
                const ImVector<ImGuiPopupData>& open = GImGui->OpenPopupStack;
                // If the toolkit has already closed the popup, the loop finds nothing and the menu
                // stays closed. Otherwise the popup closes together with those opened above it.
                for (int i = 0; i < open.Size; ++i) {
                    if (open[i].PopupId == popup) {
                        ImGui::ClosePopupToLevel(i, true);
                        break;
                    }
                }
            } else {
                ImGui::OpenPopupEx(popup);
            }
        }
    }
    // Under the control, so that the control stays clear for the click
    // that closes the menu.
    ImGui::SetNextWindowPos(ImVec2(response.rect.Min.x, response.rect.Max.y), ImGuiCond_Appearing);
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        link.link_context_menu(context, id);
        ImGui::EndPopup();
    }
}

void register_link_highlight(const LinkHighlight& highlight) {
    memory().get_or_insert_with<Highlights>(kHighlightsKey, [] { return Highlights{}; }).push_back(highlight);
}

// Leaves the drag target in place, as it has to last across frames until clear_drag_target. Hover
// and press are reported afresh by the controls in each frame.
void clear_link_frame_state() {
    memory().remove<Highlights>(kHighlightsKey);
    memory().remove<HoverTarget>(kTargetKey);
    memory().remove<PressTarget>(kTargetKey);
}

void begin_link_frame() { clear_link_frame_state(); }

void end_link_frame() {
    const Highlights highlights = memory().take<Highlights>(kHighlightsKey).value_or(Highlights{});
    const HoverTarget* const hover = memory().find<HoverTarget>(kTargetKey);
    const PressTarget* const press = memory().find<PressTarget>(kTargetKey);
    const DragTarget* const drag = memory().find<DragTarget>(kTargetKey);
    std::optional<std::uint32_t> target;
    // While a button is held hover is ignored, so dragging one pot across another keeps the circle
    // on the first. A press serves until there is a drag target, and a button held with neither
    // shows no circle.
    if (ImGui::IsAnyMouseDown()) {
        if (drag != nullptr) {
            target = drag->id;
        } else if (press != nullptr) {
            target = press->id;
        }
    } else if (hover != nullptr) {
        target = hover->id;
    }
    if (!target) {
        return;
    }
    for (const LinkHighlight& h : highlights) {
        // With 5 linked to 6 and 5 as the target, control 5 matches by its id and control 6 by its
        // partner, so both get a circle. An unlinked control matches by its own id alone.
        if (*target == h.id || (h.partner && h.linked && *target == *h.partner)) {
            orvel::canvas::request_repaint_after(std::chrono::milliseconds(33));
            orvel::canvas::fill_shape_slot(h.slot, [&](ImDrawList& list) {
                list.AddCircle(h.centre, h.radius, h.stroke_colour, 0, h.stroke_width);
            });
        }
    }
}

}  // namespace vantrel::gui
