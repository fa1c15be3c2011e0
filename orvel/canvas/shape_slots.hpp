#pragma once
// Reserved places in a draw list: a slot taken now can be filled later in the
// same frame, and what is placed there lies under everything drawn after the
// slot was taken (for example an outline under a control that is only known
// to be needed at the end of the frame).

#include <imgui.h>

#include <cstdint>
#include <functional>

namespace orvel::canvas {

struct ShapeSlot {
    ImDrawList* list = nullptr;
    int index_position = 0;  // the list's index count when the slot was taken
    ImVec4 clip_rect{0.0f, 0.0f, 0.0f, 0.0f};
    int frame = -1;
    std::uint32_t sequence = 0;  // order of the slots of one frame
};

// A slot at the current end of `list` (the current window's draw list when
// null), clipped to the list's current clip rectangle. Needs a frame of a
// canvas context (orvel/canvas/ui_context.hpp).
ShapeSlot reserve_shape_slot(ImDrawList* list = nullptr);

// Places the shapes that `draw` adds to a scratch list (clip rectangle and
// texture as the slot's; the toolkit's white texel for untextured shapes)
// into the slot. Slots of an earlier frame are ignored. Slots may be filled
// in any order and more than once; the shapes of one slot stay in the order
// of its fills. The list must not be split into channels between taking and
// filling a slot.
void fill_shape_slot(const ShapeSlot& slot, const std::function<void(ImDrawList&)>& draw);

}  // namespace orvel::canvas
