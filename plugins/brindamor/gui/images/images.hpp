#pragma once
// The plug-in's images, drawn at build time and embedded as PNG files (8 bits
// per channel, not interlaced). Each function returns the bytes of one file;
// they live for the whole program.

#include <cstdint>
#include <span>

namespace brindamor::gui::images {

std::span<const std::uint8_t> background();  // one module strip: 1521 x 1285 RGB

}  // namespace brindamor::gui::images
