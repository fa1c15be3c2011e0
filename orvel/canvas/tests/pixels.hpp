#pragma once
// Pixel checks shared by the GPU tests: an RGBA value, a comparison with a
// tolerance, and the generated checker texture.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace orvel_canvas_test {

struct Rgba {
    int r, g, b, a;
};

inline ::testing::AssertionResult near(const Rgba& got, const Rgba& want, int tolerance = 2) {
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a
                                         << "), expected (" << want.r << ", " << want.g << ", " << want.b << ", "
                                         << want.a << ")";
}

// 4 x 4 texels in 2 x 2 blocks: red, green / blue, white. Linear filtering
// keeps each block's middle pure.
inline std::vector<std::uint8_t> checker() {
    std::vector<std::uint8_t> out;
    const Rgba colours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const Rgba c = colours[(y / 2) * 2 + x / 2];
            out.insert(out.end(), {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                   static_cast<std::uint8_t>(c.b), static_cast<std::uint8_t>(c.a)});
        }
    }
    return out;
}

}  // namespace orvel_canvas_test
