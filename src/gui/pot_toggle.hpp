#pragma once
// The texture-drawn controls: the layered pot and the two- or
// three-position toggle, with the pot's value text and ring rules.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvel/core/host_context.hpp"
#include "src/gui/stereo_link.hpp"
#include "src/gui/textures.hpp"
#include "src/gui/widget_support.hpp"

namespace vantrel::gui {

struct LayeredPot {
    // The pot centred on (x, y) in screen points: drag, wheel, double-click
    // reset, value text above it and, with a live meter, the live value with
    // a ring between the set and the live position.
    static Response show(const orvel::EditorContext& context, const UiTextures& textures, float x, float y,
                         std::uint32_t id, std::optional<std::uint32_t> live_meter, bool show_ring,
                         const StereoLinkProvider* link);
    // The texture of the pot's dynamic layer at `angle`, rendered again once
    // the angle has moved more than 0.005 radians from the last render.
    static ImTextureID layer_textures(std::uint32_t id, float angle, const PixelImage& colour,
                                      const PixelImage& mask);
};

struct Toggle {
    // The toggle centred on (x, y) with 2 or 3 positions.
    static Response show(const orvel::EditorContext& context, const UiTextures& textures, float x, float y,
                         std::uint32_t id, int positions, const StereoLinkProvider* link);
};

// The colour image seen through the mask turned by `angle` about the centre.
PixelImage render_rotated_layer(float angle, const PixelImage& colour, const PixelImage& mask);

// Points centre + radius (cos a_i, sin a_i), a_i = start + sweep * i / n, for
// i in lo..=hi.
std::vector<ImVec2> ring_arc_points(int n, float start, float sweep, ImVec2 centre, float radius, int lo, int hi);

// The pot's short value text.
std::string format_value_text(double x);

// Pot angles: v = 0 is 150 degrees left of straight up, v = 1 as far right.
inline constexpr float kPotTravel = 5.2359881f;
inline constexpr float kPotAngleOffset = 2.6179941f;
inline constexpr float kPotSize = 88.2f;

}  // namespace vantrel::gui
