#pragma once
// The widget kit's images, drawn at build time and embedded as PNG files
// (8 bits per channel, not interlaced). Each function returns the bytes of one
// file; they live for the whole program.
//
// Pot layers (RGBA): l1, l2 and l8 209 x 209, l3 148 x 148, l4 136 x 137,
// l5 107 x 107; the dynamic layer's colour image and mask 209 x 209 (RGBA).
// Toggle positions (RGBA): 98 x 98 each.

#include <cstdint>
#include <span>

namespace vantrel::gui::images {

std::span<const std::uint8_t> pot_l1();
std::span<const std::uint8_t> pot_l2();
std::span<const std::uint8_t> pot_l3();
std::span<const std::uint8_t> pot_l4();
std::span<const std::uint8_t> pot_l5();
std::span<const std::uint8_t> pot_l8();
std::span<const std::uint8_t> toggle_top();
std::span<const std::uint8_t> toggle_middle();
std::span<const std::uint8_t> toggle_bottom();
std::span<const std::uint8_t> dyn_colour();
std::span<const std::uint8_t> dyn_mask();

}  // namespace vantrel::gui::images
