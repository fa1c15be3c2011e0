#pragma once
// The widget kit's images as embedded PNG bytes, made by the build.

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
std::span<const std::uint8_t> background();  // 1521 x 1285 RGB ("brindamor:bg")

}  // namespace vantrel::gui::images
