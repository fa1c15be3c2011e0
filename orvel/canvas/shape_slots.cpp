/*
 * Inserts shapes into the middle of a Dear ImGui draw list after later content has been added.
 * Reserving a slot leaves the list untouched and only notes its index count, clip rectangle and a
 * sequence number. Filling draws into a scratch list, appends the vertices at the end, opens a gap
 * in the index buffer and rebuilds the commands around it. A ledger kept in the context's memory
 * records the frame's fills, from which a later fill works out how far its place has moved.
 */
#include "orvel/canvas/shape_slots.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "orvel/canvas/ui_context.hpp"

namespace orvel::canvas {

namespace {

// What the slots of the current frame placed so far.
struct SlotLedger {
    // One fill: the position is the one noted when the slot was taken, not where the shapes ended
    // up, and the count is the number of indices inserted.
    struct Fill {
        const ImDrawList* list;
        int position;
        std::uint32_t sequence;
        int count;
    };
    int frame = -1;
    std::uint32_t next_sequence = 0;
    std::vector<Fill> fills;
};

constexpr ImGuiID kLedgerKey = 0x6f72736cu;  // any fixed key

SlotLedger& ledger() {
    SlotLedger& l = context_memory().get_or_insert_with<SlotLedger>(kLedgerKey, [] { return SlotLedger{}; });
    const int frame = ImGui::GetFrameCount();
    // The first use in a new frame drops the old fills, whose positions mean nothing once the
    // lists are rebuilt. The initial frame of -1 makes the very first call take this path too.
    if (l.frame != frame) {
        l.frame = frame;
        l.next_sequence = 0;
        l.fills.clear();
    }
    return l;
}

}  // namespace

ShapeSlot reserve_shape_slot(ImDrawList* list) {
    if (list == nullptr) {
        list = ImGui::GetWindowDrawList();
    }
    SlotLedger& l = ledger();
    ShapeSlot slot;
    slot.list = list;
    slot.index_position = list->IdxBuffer.Size;
    // Kept with the slot because the list may have another clip rectangle by the time of the fill.
    slot.clip_rect = list->_CmdHeader.ClipRect;
    slot.frame = l.frame;
    slot.sequence = l.next_sequence++;
    return slot;
}

void fill_shape_slot(const ShapeSlot& slot, const std::function<void(ImDrawList&)>& draw) {
    if (slot.list == nullptr || slot.frame != ImGui::GetFrameCount() || !draw) {
        return;
    }
    SlotLedger& l = ledger();
    ImDrawList& list = *slot.list;

    ImDrawList scratch(ImGui::GetDrawListSharedData());
    // A new draw list has no command to add primitives to until this reset. The fringe scale and
    // flags are then taken over so that anti-aliasing matches the target list.
    scratch._ResetForNewFrame();
    scratch._FringeScale = list._FringeScale;
    scratch.Flags = list.Flags;
    scratch.PushClipRect(ImVec2(slot.clip_rect.x, slot.clip_rect.y), ImVec2(slot.clip_rect.z, slot.clip_rect.w));
    scratch.PushTextureID(ImGui::GetIO().Fonts->TexID);
    draw(scratch);
    const int count = scratch.IdxBuffer.Size;
    if (count == 0) {
        return;
    }
    // Indices come with one vertex offset of 0 (32-bit indices): the scratch
    // shapes are one run of its vertices, whatever commands it made.
    const ImTextureID texture = scratch.CmdBuffer.Size > 0 ? scratch.CmdBuffer[0].TextureId : scratch._CmdHeader.TextureId;

    // Where the slot's place is now: after every earlier fill at or before it.
    int position = slot.index_position;
    // The sequence decides between slots at the same position. Take two slots at index 30: filling
    // sequence 0 with 6 indices puts sequence 1 at 36. A second fill of sequence 0 also lands at
    // 36, after its own first shapes and before those of sequence 1.
    for (const SlotLedger::Fill& f : l.fills) {
        if (f.list == &list &&
            (f.position < slot.index_position || (f.position == slot.index_position && f.sequence <= slot.sequence))) {
            position += f.count;
        }
    }
    position = std::clamp(position, 0, list.IdxBuffer.Size);

    // Vertices can go at the end because drawing order follows the indices alone. With 100
    // vertices already in the list, scratch index 2 becomes 102.
    const unsigned int base = static_cast<unsigned int>(list.VtxBuffer.Size);
    const int old_vertices = list.VtxBuffer.Size;
    list.VtxBuffer.resize(old_vertices + scratch.VtxBuffer.Size);
    std::memcpy(list.VtxBuffer.Data + old_vertices, scratch.VtxBuffer.Data,
                static_cast<std::size_t>(scratch.VtxBuffer.Size) * sizeof(ImDrawVert));
    const int old_indices = list.IdxBuffer.Size;
    list.IdxBuffer.resize(old_indices + count);
    // The old and new ranges overlap whenever the tail is longer than the gap, hence memmove.
    std::memmove(list.IdxBuffer.Data + position + count, list.IdxBuffer.Data + position,
                 static_cast<std::size_t>(old_indices - position) * sizeof(ImDrawIdx));
    for (int i = 0; i < count; ++i) {
        list.IdxBuffer.Data[position + i] = static_cast<ImDrawIdx>(scratch.IdxBuffer.Data[i] + base);
    }
    // The resizes may have moved both buffers, so the list's write pointers are set anew. The
    // vertex counter must advance as well, or the next primitive would index the inserted
    // vertices.
    list._VtxWritePtr = list.VtxBuffer.Data + list.VtxBuffer.Size;
    list._IdxWritePtr = list.IdxBuffer.Data + list.IdxBuffer.Size;
    list._VtxCurrentIdx += static_cast<unsigned int>(scratch.VtxBuffer.Size);

    ImDrawCmd shapes;
    shapes.ClipRect = slot.clip_rect;
    shapes.TextureId = texture;
    shapes.VtxOffset = 0;
    shapes.IdxOffset = static_cast<unsigned int>(position);
    shapes.ElemCount = static_cast<unsigned int>(count);

    const unsigned int at = static_cast<unsigned int>(position);
    ImVector<ImDrawCmd> commands;
    commands.reserve(list.CmdBuffer.Size + 2);
    bool placed = false;
    // The commands must go on covering the index buffer in order. For 6 indices placed at 30
    // inside a command covering 0 to 50, the result is 30 indices from 0, the shapes from 30, and
    // the remaining 20 from 36. Commands starting at or after the slot just move up by 6, with the
    // shapes put in once before the first of them.
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.IdxOffset >= at) {
            if (!placed) {
                commands.push_back(shapes);
                placed = true;
            }
            ImDrawCmd moved = cmd;
            moved.IdxOffset += static_cast<unsigned int>(count);
            commands.push_back(moved);
        } else if (cmd.IdxOffset + cmd.ElemCount > at) {
            // The slot lies inside this command: split it around the shapes.
            ImDrawCmd first = cmd;
            first.ElemCount = at - cmd.IdxOffset;
            ImDrawCmd rest = cmd;
            rest.IdxOffset = at + static_cast<unsigned int>(count);
            rest.ElemCount = cmd.ElemCount - first.ElemCount;
            commands.push_back(first);
            commands.push_back(shapes);
            commands.push_back(rest);
            placed = true;
        } else {
            commands.push_back(cmd);
        }
    }
    if (!placed) {
        // After the current command's primitives: the list goes on in a new
        // command of its current state.
        commands.push_back(shapes);
        // ImGui adds new primitives to the last command, so without this empty one later drawing
        // would extend the shapes' command and take on their clip rectangle and texture.
        ImDrawCmd current;
        current.ClipRect = list._CmdHeader.ClipRect;
        current.TextureId = list._CmdHeader.TextureId;
        current.VtxOffset = list._CmdHeader.VtxOffset;
        current.IdxOffset = static_cast<unsigned int>(list.IdxBuffer.Size);
        current.ElemCount = 0;
        commands.push_back(current);
    }
    list.CmdBuffer.swap(commands);
    l.fills.push_back(SlotLedger::Fill{&list, slot.index_position, slot.sequence, count});
}

}  // namespace orvel::canvas
