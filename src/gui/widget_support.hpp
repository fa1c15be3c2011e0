#pragma once
// What the widget kit's controls share: the interaction response of a sense
// rectangle, memory keys, parameter descriptions, the colours of the current
// visuals, anchored text, and the gestures: stereo link, wheel step,
// double-click reset and drag.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "orvel/core/host_context.hpp"
#include "orvel/params/param_info.hpp"

namespace vantrel::gui {

class StereoLinkProvider;  // src/gui/stereo_link.hpp

// The interaction of one frame with a control's sense rectangle. Dragging
// starts when the pointer has moved past the toolkit's drag threshold with
// the primary button held; a click is a primary press and release on the
// control without a drag (or an activation from the keyboard).
struct Response {
    ImGuiID id = 0;
    ImRect rect;
    bool visible = false;
    bool hovered = false;
    bool clicked = false;
    bool double_clicked = false;
    bool keyboard_activated = false;  // the click came from the keyboard
    bool pointer_down_on = false;     // the primary button went down on it and is held
    bool drag_started = false;
    bool dragged = false;  // also on the frame the drag started
    bool drag_stopped = false;
    bool changed = false;
    ImVec2 drag_delta{0.0f, 0.0f};                  // the pointer's movement this frame while dragged
    std::optional<ImVec2> interact_pointer;         // the pointer, when the interaction has one
};

// Adds the rectangle as a toolkit item of `id` (to the layout as well when
// `layout`), senses clicks and drags on it and answers the response.
Response interact(const ImRect& rect, ImGuiID id, bool layout);
// The response of the toolkit's last item (for items the toolkit drew).
Response last_item_response();

// `text` combined with the parameter id under the enclosing UI's id (the ID
// stack), and the same without the ID stack (per context).
ImGuiID widget_key(std::string_view text, std::uint32_t param_id);
ImGuiID context_key(std::string_view text, std::uint32_t param_id);

// The parameter's description in the editor's parameter set, or null.
const orvel::ParamInfo* find_param_info(const orvel::EditorContext& context, std::uint32_t id);
// step_count of the description's range; 0 without one.
std::uint32_t param_steps(const orvel::ParamInfo* info);

// Rounding half away from zero.
double round_half_away(double x);
float round_half_away(float x);

// The visuals' roles, read from the current style: the text colour
// (ImGuiCol_Text), the non-interactive foreground (ImGuiCol_Separator), the
// fill of inactive and of active widgets (ImGuiCol_Button,
// ImGuiCol_ButtonActive) and the foreground of active widgets
// (ImGuiCol_SliderGrabActive), as dark_visuals sets them.
ImU32 text_colour();
ImU32 weak_colour();
ImU32 inactive_fill_colour();
ImU32 active_fill_colour();
ImU32 active_foreground_colour();
// True unless the current items are disabled.
bool ui_enabled();

inline constexpr ImU32 rgba(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// The kit's two accent colours.
inline constexpr ImU32 kOrange = rgba(255, 91, 0);
inline constexpr ImU32 kBlue = rgba(0, 160, 255);

// One complete edit of a parameter: begin, perform with the value, end.
void edit(const orvel::HostContext& host, std::uint32_t id, double value);

// The same edit of `id` and, when there is one, of its linked partner.
void edit_with_partner(const orvel::HostContext& host, std::uint32_t id, std::optional<std::uint32_t> partner,
                       double value);

// The wheel's direction this frame: the vertical turn, else the horizontal
// one (0: none).
float wheel_sign();

// The normalised value one wheel step of direction `sign` moves `value` to:
// a whole step of a stepped parameter (rounded onto the steps), else 0.002
// (0.0002 fine), within 0..1.
float wheel_step_target(float value, float sign, std::uint32_t steps, bool fine);

inline float saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A control's stereo link in this frame. Without a provider the control
// takes no part in linking.
struct ControlLink {
    const StereoLinkProvider* provider = nullptr;
    bool linked = false;
    std::optional<std::uint32_t> partner;  // mirrors the control's edits
};

// When a control names itself the link's drag target.
enum class DragTargetRule : std::uint8_t {
    drag_edges,   // at the drag's start; cleared at its stop
    every_frame,  // on every dragged frame; cleared at the stop and on every frame without a button down
};

// The control's link: whether it is linked and its partner (read before
// anything else), the link menu attached to its response, and the control
// named the link's hover, press and drag target as the response says.
ControlLink link_control(const Response& r, const orvel::EditorContext& context, const StereoLinkProvider* link,
                         std::uint32_t id, DragTargetRule rule);

// Reserves a shape slot in `list` (for what is drawn under the control) and
// registers the control's outline ring of stroke 1.5 with the link.
void register_link_ring(const ControlLink& link, ImDrawList& list, std::uint32_t id, ImVec2 centre, float radius,
                        ImU32 colour);

// What differs between the gestures of the rotary controls.
struct RotaryGestures {
    std::string_view drag_key;  // with the parameter id, the key of the drag's unrounded position
    float travel = 0.0f;  // points of vertical drag over the whole range; ten times as many with Shift
    float wheel_threshold = 0.0f;  // a wheel step edits when it moves the value by more than this
    bool partner_own_default = false;  // a reset gives the partner its own default, not the control's value
};

// The wheel step, double-click reset and vertical drag of a rotary control
// over its normalised value v (`info`: its description, or null): a wheel
// step or a reset is one complete edit of the parameter, then of the
// partner; a drag begins both, performs on both whenever the value moves by
// more than 1e-5 and ends both. Moving up raises the value; the drag keeps
// the unrounded position, so a stepped control advances once the travel
// reaches the next step. Answers v after this frame's edits.
float rotary_gestures(const Response& r, const orvel::EditorContext& context, std::uint32_t id,
                      const orvel::ParamInfo* info, float v, const ControlLink& link, const RotaryGestures& rules);

// Draws `text` with its anchor point (ax, ay in 0..1 of its size) at `pos`.
// Answers the text's rectangle.
ImRect paint_text(ImDrawList& list, ImFont* font, float size, ImVec2 pos, ImVec2 anchor, ImU32 colour,
                  std::string_view text);

}  // namespace vantrel::gui
