#pragma once
// The kit's images. Sizes in pixels are fixed by the widgets that draw them;
// the shapes are laid out in points around each image's centre.

#include <cstdint>
#include <string>
#include <vector>

#include "raster.hpp"

namespace vantrel::imagegen {

struct Image {
    std::string name;  // file stem
    int width = 0;
    int height = 0;
    int channels = 4;
    std::vector<std::uint8_t> pixels;
};

// Radii the widgets draw under or around the images (points).
constexpr double kLinkRing = 31.25;   // link outline of a pot, stroke 1.5
constexpr double kToggleRing = 20.0;  // link outline of a toggle, stroke 1.5
constexpr double kLiveRing = 33.75;   // live arc of a pot, width 2.5

std::vector<Image> pot_images();     // pot_l1 .. pot_l8, dyn_colour, dyn_mask
std::vector<Image> toggle_images();  // toggle_top, toggle_middle, toggle_bottom

}  // namespace vantrel::imagegen
