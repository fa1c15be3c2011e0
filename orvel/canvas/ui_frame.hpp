#pragma once
// What one UI toolkit frame hands to a renderer, owned and free of the
// toolkit's context: texture changes and the tessellated primitives.
//
// Colours: the toolkit's vertex colours and the texels given here are
// straight (not premultiplied) RGBA, 8 bits per channel, in gamma (sRGB)
// space. The renderer premultiplies both (texels on upload, vertex colours in
// the vertex shader) and blends with one rule everywhere: premultiplied
// "source over", result = source + destination * (1 - source alpha), in
// gamma space on a UNORM target.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orvel::canvas {

// Texture ids are numbers taken from one process-wide counter: never 0, never
// reused, so a free and a later set of a texture can never name the same one.
using TextureId = std::uint64_t;

TextureId next_texture_id() noexcept;

// Pixels for a texture: the whole texture (origin none: the texture is made,
// or remade, at this size) or a rectangle of an existing one.
struct ImageDelta {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> origin;  // (x, y) of a partial update
    std::vector<std::uint8_t> rgba;                                  // width * height * 4, straight alpha
};

struct TexturesDelta {
    std::vector<std::pair<TextureId, ImageDelta>> set;  // in order
    std::vector<TextureId> free;                         // after the frame is drawn

    bool empty() const noexcept { return set.empty() && free.empty(); }
    // Appends a later delta: its sets after these, its frees after these.
    void append(TexturesDelta&& later);
};

// One draw of the tessellated output: indices [index_offset, +index_count)
// of the frame's index list, each added to vertex_offset, drawn with one
// texture and clipped to clip_rect (x1, y1, x2, y2 in points).
struct DrawCommand {
    ImVec4 clip_rect;
    TextureId texture = 0;
    std::uint32_t index_offset = 0;
    std::uint32_t index_count = 0;
    std::uint32_t vertex_offset = 0;
};

struct UiPrimitives {
    std::vector<ImDrawVert> vertices;  // positions in points
    std::vector<ImDrawIdx> indices;
    std::vector<DrawCommand> commands;
    ImVec2 display_pos{0.0f, 0.0f};  // the point shown at the target's top left corner

    bool empty() const noexcept { return commands.empty(); }
};

// Copies the toolkit's draw data (after ImGui::Render) into one vertex and
// one index list. Draw callbacks cannot cross threads and are left out.
UiPrimitives capture_primitives(const ImDrawData& data);

// The target the primitives are drawn on.
struct ScreenDescriptor {
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    float pixels_per_point = 1.0f;
};

}  // namespace orvel::canvas
