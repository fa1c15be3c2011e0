#pragma once
// A PNG decoded for pixel checks in the image tests. The including file
// includes stb_image, with its implementation, before this header.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace image_test {

struct Decoded {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
    }
};

// Empty (0 x 0) when the bytes do not decode.
inline Decoded decode(std::span<const std::uint8_t> png) {
    Decoded d;
    stbi_uc* p = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &d.width, &d.height, &d.channels, 0);
    if (p == nullptr) {
        return {};
    }
    d.pixels.assign(p, p + static_cast<std::size_t>(d.width) * d.height * d.channels);
    stbi_image_free(p);
    return d;
}

// The big-endian 32-bit word at `at` (PNG header fields).
inline std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace image_test
