/*
 * Supplies texture ids, merges texture changes, and flattens the toolkit's draw lists into one set
 * of buffers that no longer depends on its context.
 */
#include "orvel/canvas/ui_frame.hpp"

#include <atomic>
#include <iterator>

namespace orvel::canvas {

namespace {

// Starts at 1 because 0 stands for no texture.
constinit std::atomic<TextureId> g_next_texture_id{1};

}  // namespace

// Relaxed order is enough: only the uniqueness of the number matters, and it publishes no other
// data.
TextureId next_texture_id() noexcept { return g_next_texture_id.fetch_add(1, std::memory_order_relaxed); }

void TexturesDelta::append(TexturesDelta&& later) {
    set.insert(set.end(), std::make_move_iterator(later.set.begin()), std::make_move_iterator(later.set.end()));
    free.insert(free.end(), later.free.begin(), later.free.end());
    later.set.clear();
    later.free.clear();
}

UiPrimitives capture_primitives(const ImDrawData& data) {
    UiPrimitives out;
    out.display_pos = data.DisplayPos;
    if (data.TotalVtxCount > 0) {
        out.vertices.reserve(static_cast<std::size_t>(data.TotalVtxCount));
    }
    if (data.TotalIdxCount > 0) {
        out.indices.reserve(static_cast<std::size_t>(data.TotalIdxCount));
    }
    for (const ImDrawList* list : data.CmdLists) {
        // Taken before this list is appended. After a list of 100 vertices and 150 indices, a
        // command with IdxOffset 30 and VtxOffset 0 gets index_offset 180 and vertex_offset 100.
        // The index values are copied unchanged, so the renderer must add vertex_offset.
        const auto list_vertex_base = static_cast<std::uint32_t>(out.vertices.size());
        const auto list_index_base = static_cast<std::uint32_t>(out.indices.size());
        out.vertices.insert(out.vertices.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
        out.indices.insert(out.indices.end(), list->IdxBuffer.begin(), list->IdxBuffer.end());
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) {
                continue;
            }
            DrawCommand draw;
            draw.clip_rect = cmd.ClipRect;
            draw.texture = cmd.GetTexID();
            draw.index_offset = list_index_base + cmd.IdxOffset;
            draw.index_count = cmd.ElemCount;
            draw.vertex_offset = list_vertex_base + cmd.VtxOffset;
            out.commands.push_back(draw);
        }
    }
    return out;
}

}  // namespace orvel::canvas
