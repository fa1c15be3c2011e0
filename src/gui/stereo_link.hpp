#pragma once
// Stereo linking of left and right controls: the link table of an editor,
// the link menu of a control, and the outline rings of the hovered, pressed
// or dragged control and its linked partner.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "orvel/canvas/shape_slots.hpp"
#include "orvel/core/host_context.hpp"
#include "src/gui/widget_support.hpp"

namespace vantrel::gui {

struct LinkRecord {
    std::string_view label;
    std::string_view group;
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t link = 0;  // two-state: on above 0.5
};

// One outline request of a control for the current frame.
struct LinkHighlight {
    std::optional<std::uint32_t> partner;
    orvel::canvas::ShapeSlot slot;
    ImVec2 centre{0.0f, 0.0f};
    float stroke_width = 1.5f;
    ImU32 stroke_colour = 0;
    std::uint32_t id = 0;
    float radius = 0.0f;
    bool linked = false;
};

const LinkRecord* find_link_record(std::span<const LinkRecord> rows, std::uint32_t id);

// Writes the row's link parameter (copying the clicked side to the other
// when linking) and the mode parameter: 0.0 when every row is linked, 1.0
// when none is, else 0.5.
void set_link(std::span<const LinkRecord> rows, std::uint32_t mode_id, const orvel::EditorContext& context,
              std::uint32_t clicked_id, bool link_on, bool from_right);

// The link operations of an editor over its rows and mode parameter.
class StereoLinkProvider {
public:
    virtual ~StereoLinkProvider() = default;
    virtual std::span<const LinkRecord> link_rows() const = 0;
    virtual std::uint32_t link_mode_id() const = 0;

    virtual bool is_linked(const orvel::EditorContext& context, std::uint32_t id) const;
    virtual std::optional<std::uint32_t> linked_partner(const orvel::EditorContext& context, std::uint32_t id) const;
    virtual void link_context_menu(const orvel::EditorContext& context, std::uint32_t id) const;
    virtual void register_highlight(const LinkHighlight& highlight) const;
    virtual void set_hover_target(std::uint32_t id) const;
    virtual void set_press_target(std::uint32_t id) const;
    virtual void set_drag_target(std::uint32_t id) const;
    virtual void clear_drag_target() const;
};

struct LinkContextMenu {
    // A secondary click on the control opens its link menu, a second one
    // closes it.
    static void show(const Response& response, const orvel::EditorContext& context, const StereoLinkProvider& link,
                     std::uint32_t id);
};

void register_link_highlight(const LinkHighlight& highlight);
void begin_link_frame();
void end_link_frame();
void clear_link_frame_state();

// The text of the menu's check box.
inline constexpr std::string_view kLinkedText = "Linked (L <-> R)";
inline constexpr std::string_view kUnlinkedText = "Unlinked";

}  // namespace vantrel::gui
