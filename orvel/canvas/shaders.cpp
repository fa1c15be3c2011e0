/*
 * Exposes the embedded SPIR-V arrays as spans; the arrays have static storage, so the spans stay
 * valid.
 */
#include "orvel/canvas/shaders.hpp"

#include <cstdint>

namespace {
#include "spirv/orvel_ui_vert.h"
#include "spirv/orvel_ui_frag.h"
}  // namespace

namespace orvel::canvas {

std::span<const std::uint32_t> ui_vertex_shader() noexcept { return orvel_ui_vert; }
std::span<const std::uint32_t> ui_fragment_shader() noexcept { return orvel_ui_frag; }

}  // namespace orvel::canvas
