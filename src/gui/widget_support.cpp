/*
 * Turns pointer, wheel and keyboard input on a control into parameter edits sent to the host, and
 * holds the text, colour and lookup helpers the controls share. A control first gets a Response
 * for its rectangle, passes it through link_control to learn its stereo partner, and gives both to
 * rotary_gestures, which edits and returns the new position. What must outlast a frame, such as a
 * running drag or the parameter table, lives in the context memory under hashed ids, so these
 * calls need a current UI context and ids that stay the same from frame to frame.
 */
#include "src/gui/widget_support.hpp"

#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "orvel/canvas/shape_slots.hpp"
#include "orvel/canvas/ui_context.hpp"
#include "src/gui/stereo_link.hpp"

namespace vantrel::gui {

namespace {

// Carries no data: its presence under an item's id means that the current press has already moved
// past the drag threshold.
struct Dragging {};

// A rotary control's drag: the unrounded position and the partner that got
// the drag's begin edit (so that the end goes to the same parameters).
struct RotaryDrag {
    // Kept unrounded so that small moves add up on a stepped control. With 2 steps at 0.5,
    // rounding each move of 0.01 would fall back to 0.5 every time; the sum gets to 0.75 and then
    // snaps to 1.
    float acc = 0.0f;
    std::optional<std::uint32_t> partner;
};

// The weak pointer tells when the parameters are gone, which the address alone cannot, since a new
// object may be placed at the same address.
struct InfoCache {
    std::weak_ptr<orvel::Params> params;
    const orvel::Params* address = nullptr;
    std::vector<orvel::ParamInfo> infos;
    std::unordered_map<std::uint32_t, std::size_t> by_id;
};

}  // namespace

Response interact(const ImRect& rect, ImGuiID id, bool layout) {
    ImGuiContext& g = *GImGui;
    Response r;
    r.id = id;
    r.rect = rect;
    if (layout) {
        ImGui::ItemSize(rect);
    }
    r.visible = ImGui::IsRectVisible(rect.Min, rect.Max);
    // An item that ImGui skips returns here with only id, rect and visible filled in; every
    // gesture field keeps its default.
    if (!ImGui::ItemAdd(rect, id)) {
        return r;
    }
    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    orvel::canvas::ContextMemory& memory = orvel::canvas::context_memory();
    // Read before the marker is added or removed below, so the rest of the function can compare
    // the previous frame with this one.
    const bool was_dragging = memory.find<Dragging>(id) != nullptr;
    r.hovered = hovered;
    r.pointer_down_on = held;
    // The frame that crosses the threshold reports drag_started and dragged together. Later frames
    // report dragged alone, and the release reports drag_stopped without dragged or a delta.
    if (held && !was_dragging && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left)) {
        memory.insert(id, Dragging{});
        r.drag_started = true;
    }
    r.dragged = held && (was_dragging || r.drag_started);
    if (!held && was_dragging) {
        memory.remove<Dragging>(id);
        r.drag_stopped = true;
    }
    if (r.dragged) {
        r.drag_delta = g.IO.MouseDelta;
    }
    // Letting go after a drag also counts as a press for ImGui, so was_dragging keeps it from
    // becoming a click.
    if (pressed && !was_dragging) {
        r.clicked = true;
        r.keyboard_activated = g.NavActivateId == id;
        // Exactly 2, so the third click of a quick series is not another double click.
        r.double_clicked = !r.keyboard_activated && g.IO.MouseClickedLastCount[0] == 2;
    }
    if (ImGui::IsMousePosValid() && !r.keyboard_activated) {
        r.interact_pointer = g.IO.MousePos;
    }
    if (hovered) {
        // Claiming both wheel axes keeps the window around the control from scrolling while the
        // wheel changes the value.
        ImGui::SetItemKeyOwner(ImGuiKey_MouseWheelY);
        ImGui::SetItemKeyOwner(ImGuiKey_MouseWheelX);
    }
    return r;
}

// Describes the item submitted just before, so it must be called right after it. The drag fields
// stay at their defaults, and clicked is set when the button goes down, while interact reports a
// mouse click on release.
Response last_item_response() {
    Response r;
    r.id = ImGui::GetItemID();
    r.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    r.visible = ImGui::IsItemVisible();
    r.hovered = ImGui::IsItemHovered();
    r.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    r.pointer_down_on = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    r.changed = ImGui::IsItemEdited();
    if (ImGui::IsMousePosValid()) {
        r.interact_pointer = ImGui::GetIO().MousePos;
    }
    return r;
}

// Seeded from the ImGui ID stack, so the same text and parameter give different keys in different
// windows; state stored under it is found again only from the same stack.
ImGuiID widget_key(std::string_view text, std::uint32_t param_id) {
    const ImGuiID seed = ImGui::GetID(text.data(), text.data() + text.size());
    return ImHashData(&param_id, sizeof param_id, seed);
}

// Leaves out the ID stack, so the key is the same wherever in the context it is asked for.
ImGuiID context_key(std::string_view text, std::uint32_t param_id) {
    const ImGuiID seed = ImHashStr(text.data(), text.size());
    return ImHashData(&param_id, sizeof param_id, seed);
}

// Answers null without parameters or for an unknown id. The pointer leads into the cached table,
// so use it within the frame rather than keep it: a rebuild replaces that table.
const orvel::ParamInfo* find_param_info(const orvel::EditorContext& context, std::uint32_t id) {
    if (!context.params) {
        return nullptr;
    }
    const orvel::Params* const address = context.params.get();
    // Hashes the pointer's value, not the object, so editors of different parameter sets in one
    // context get separate tables.
    const ImGuiID key = ImHashData(&address, sizeof address, ImHashStr("vantrel:param_infos"));
    orvel::canvas::ContextMemory& memory = orvel::canvas::context_memory();
    InfoCache* cache = memory.find<InfoCache>(key);
    if (cache == nullptr || cache->params.expired() || cache->address != address) {
        InfoCache fresh;
        fresh.params = context.params;
        fresh.address = address;
        fresh.infos = context.params->param_infos();
        for (std::size_t i = 0; i < fresh.infos.size(); ++i) {
            // emplace keeps the first entry if an id occurs twice.
            fresh.by_id.emplace(fresh.infos[i].id, i);
        }
        cache = &memory.insert(key, std::move(fresh));
    }
    const auto it = cache->by_id.find(id);
    return it == cache->by_id.end() ? nullptr : &cache->infos[it->second];
}

// Zero stands for a continuous parameter throughout, and a parameter without info is treated as
// one.
std::uint32_t param_steps(const orvel::ParamInfo* info) { return info == nullptr ? 0 : info->range.step_count(); }

// The added constant is the largest value below one half. Adding 0.5 itself would carry
// 0.49999999999999994 up to 1; this way it gives 0, while 2.5 still becomes 3 and -2.5 becomes -3.
double round_half_away(double x) { return std::trunc(x + std::copysign(0.49999999999999994, x)); }
float round_half_away(float x) { return std::trunc(x + std::copysign(0.49999997f, x)); }

ImU32 text_colour() { return ImGui::GetColorU32(ImGui::GetStyle().Colors[ImGuiCol_Text]); }
ImU32 weak_colour() { return ImGui::GetColorU32(ImGui::GetStyle().Colors[ImGuiCol_Separator]); }
ImU32 inactive_fill_colour() { return ImGui::GetColorU32(ImGui::GetStyle().Colors[ImGuiCol_Button]); }
ImU32 active_fill_colour() { return ImGui::GetColorU32(ImGui::GetStyle().Colors[ImGuiCol_ButtonActive]); }
ImU32 active_foreground_colour() { return ImGui::GetColorU32(ImGui::GetStyle().Colors[ImGuiCol_SliderGrabActive]); }
bool ui_enabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

ImRect paint_text(ImDrawList& list, ImFont* font, float size, ImVec2 pos, ImVec2 anchor, ImU32 colour,
                  std::string_view text) {
    if (font == nullptr) {
        font = ImGui::GetFont();
    }
    const char* const begin = text.data();
    const char* const end = text.data() + text.size();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end);
    // The anchor is the fraction of the text that lies before pos: a 40 x 10 text at (100, 50)
    // with anchor (0.5, 0.5) starts at (80, 45).
    const ImVec2 top_left(pos.x - extent.x * anchor.x, pos.y - extent.y * anchor.y);
    if (!text.empty()) {
        list.AddText(font, size, top_left, colour, begin, end);
    }
    return ImRect(top_left, top_left + extent);
}

void edit(const orvel::HostContext& host, std::uint32_t id, double value) {
    host.begin_edit(id);
    host.perform_edit(id, value);
    host.end_edit(id);
}

// The partner gets the same normalized value, in a gesture of its own after the first has ended.
void edit_with_partner(const orvel::HostContext& host, std::uint32_t id, std::optional<std::uint32_t> partner,
                       double value) {
    edit(host, id, value);
    if (partner) {
        edit(host, *partner, value);
    }
}

float wheel_step_target(float value, float sign, std::uint32_t steps, bool fine) {
    if (steps > 0) {
        const float n = static_cast<float>(steps);
        // Snaps to the grid after moving one step: 0.3 with 4 steps and sign 1 goes to 0.55, then
        // 2.2 rounds to 2 and gives 0.5. The fine flag has no effect on stepped parameters.
        return round_half_away(saturate(value + sign / n) * n) / n;
    }
    return saturate(value + sign * (fine ? 0.0002f : 0.002f));
}

// Only the direction counts, so a fast spin within one frame is still one step. The vertical wheel
// wins when both have moved.
float wheel_sign() {
    const ImGuiIO& io = ImGui::GetIO();
    if (std::abs(io.MouseWheel) > 1e-4f) {
        return io.MouseWheel > 0.0f ? 1.0f : -1.0f;
    }
    // The toolkit's horizontal wheel is positive towards the left.
    if (std::abs(io.MouseWheelH) > 1e-4f) {
        return io.MouseWheelH < 0.0f ? 1.0f : -1.0f;
    }
    return 0.0f;
}

ControlLink link_control(const Response& r, const orvel::EditorContext& context, const StereoLinkProvider* link,
                         std::uint32_t id, DragTargetRule rule) {
    ControlLink out;
    if (link == nullptr) {
        return out;
    }
    out.provider = link;
    out.linked = link->is_linked(context, id);
    // The partner is asked for only when linked, and may still be empty then, so linked and
    // partner have to be tested separately.
    out.partner = out.linked ? link->linked_partner(context, id) : std::nullopt;
    LinkContextMenu::show(r, context, *link, id);
    if (r.hovered) {
        link->set_hover_target(id);
    }
    if (r.pointer_down_on) {
        link->set_press_target(id);
    }
    // Under every_frame the target is set again on each dragged frame and cleared whenever no
    // mouse button is down; otherwise only the start and end of the drag touch it.
    const bool dragging = rule == DragTargetRule::every_frame ? r.dragged : r.drag_started;
    const bool idle = rule == DragTargetRule::every_frame && !ImGui::IsAnyMouseDown();
    if (dragging) {
        link->set_drag_target(id);
    }
    if (r.drag_stopped || idle) {
        link->clear_drag_target();
    }
    return out;
}

void register_link_ring(const ControlLink& link, ImDrawList& list, std::uint32_t id, ImVec2 centre, float radius,
                        ImU32 colour) {
    // Without a provider not even a slot is reserved. Otherwise nothing is stroked here: the slot
    // goes to the provider together with the ring's geometry.
    if (link.provider == nullptr) {
        return;
    }
    LinkHighlight h;
    h.partner = link.partner;
    h.slot = orvel::canvas::reserve_shape_slot(&list);
    h.centre = centre;
    h.stroke_width = 1.5f;
    h.stroke_colour = colour;
    h.id = id;
    h.radius = radius;
    h.linked = link.linked;
    link.provider->register_highlight(h);
}

// Returns the position after this frame's edits, so the caller can paint it without asking the
// host again. Wheel, double click and drag run in this order, each starting from the v the one
// before left. context.host must not be null.
float rotary_gestures(const Response& r, const orvel::EditorContext& context, std::uint32_t id,
                      const orvel::ParamInfo* info, float v, const ControlLink& link, const RotaryGestures& rules) {
    const orvel::HostContext& host = *context.host;
    const std::uint32_t steps = param_steps(info);
    const bool fine = ImGui::GetIO().KeyShift;
    // The travel is the pointer distance for the full range. With a travel of 200, moving 20 up
    // adds 0.1, or 0.01 with Shift held.
    const float divisor = fine ? rules.travel * 10.0f : rules.travel;

    if (r.hovered) {
        if (const float s = wheel_sign(); s != 0.0f) {
            const float next = wheel_step_target(v, s, steps, fine);
            // Drops steps that lead nowhere, such as wheeling up at 1, so the host gets no empty
            // gesture.
            if (std::abs(next - v) > rules.wheel_threshold) {
                edit_with_partner(host, id, link.partner, static_cast<double>(next));
                v = next;
            }
        }
    }
    if (r.clicked && r.double_clicked && info != nullptr) {
        const double reset = info->range.normalize(info->default_value);
        edit(host, id, reset);
        v = static_cast<float>(reset);
        if (link.partner && !rules.partner_own_default) {
            edit(host, *link.partner, reset);
        } else if (link.partner) {
            // The partner returns to its own default here, not to this parameter's; one without
            // info is left alone.
            if (const orvel::ParamInfo* const other = find_param_info(context, *link.partner)) {
                edit(host, *link.partner, other->range.normalize(other->default_value));
            }
        }
    }

    orvel::canvas::ContextMemory& memory = orvel::canvas::context_memory();
    const ImGuiID key = widget_key(rules.drag_key, id);
    if (r.drag_started) {
        host.begin_edit(id);
        if (link.partner) {
            host.begin_edit(*link.partner);
        }
        // The partner is fixed for the whole drag. If the link changes halfway, the edits and the
        // end still go to the parameter that got the begin.
        memory.insert(key, RotaryDrag{v, link.partner});
    }
    if (r.dragged) {
        RotaryDrag* drag = memory.find<RotaryDrag>(key);
        const float acc = saturate((drag != nullptr ? drag->acc : v) - r.drag_delta.y / divisor);
        if (drag != nullptr) {
            drag->acc = acc;
        } else {
            // With no stored drag the move continues from v and without a partner, because no
            // begin edit is on record for one.
            drag = &memory.insert(key, RotaryDrag{acc, std::nullopt});
        }
        const float q = steps > 0 ? round_half_away(acc * static_cast<float>(steps)) / static_cast<float>(steps) : acc;
        // The sum was stored above, so a move too small to send, or one that stays on the same
        // step, is not lost but counts towards the next.
        if (std::abs(q - v) > 1e-5f) {
            host.perform_edit(id, static_cast<double>(q));
            if (drag->partner) {
                host.perform_edit(*drag->partner, static_cast<double>(q));
            }
            v = q;
        }
    }
    if (r.drag_stopped) {
        host.end_edit(id);
        // take removes the record as it reads it, so the next drag starts from a fresh position
        // and partner.
        if (const std::optional<RotaryDrag> drag = memory.take<RotaryDrag>(key); drag && drag->partner) {
            host.end_edit(*drag->partner);
        }
    }
    return v;
}

}  // namespace vantrel::gui
