#pragma once
// The UI renderer's shaders as SPIR-V words, compiled from shaders/*.vert and
// shaders/*.frag at build time.

#include <cstdint>
#include <span>

namespace orvel::canvas {

std::span<const std::uint32_t> ui_vertex_shader() noexcept;
std::span<const std::uint32_t> ui_fragment_shader() noexcept;

}  // namespace orvel::canvas
