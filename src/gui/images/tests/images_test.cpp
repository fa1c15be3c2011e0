// The embedded images: each one a decodable PNG of the size and colour type
// its widget draws it at, the pot and toggle layers clear where the rings
// are drawn under them.

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "src/gui/images/images.hpp"
#include "src/gui/images/tests/decoded_png.hpp"

namespace {

namespace img = vantrel::gui::images;

using image_test::be32;
using image_test::decode;
using image_test::Decoded;

constexpr int kRgba = 6;

// What one image must look like. The accessor is kept as a function pointer, so the bytes are
// fetched when a test runs and not while the table is initialised.
struct Entry {
    const char* name;
    std::span<const std::uint8_t> (*bytes)();
    int width;
    int height;
    int colour_type;
    double points;  // drawn size (square), for the radius checks
};

const Entry kImages[] = {
    {"pot_l1", img::pot_l1, 209, 209, kRgba, 88.2},
    {"pot_l2", img::pot_l2, 209, 209, kRgba, 88.2},
    {"pot_l3", img::pot_l3, 148, 148, kRgba, 62.5},
    {"pot_l4", img::pot_l4, 136, 137, kRgba, 57.5},
    {"pot_l5", img::pot_l5, 107, 107, kRgba, 45.2},
    {"pot_l8", img::pot_l8, 209, 209, kRgba, 88.2},
    {"toggle_top", img::toggle_top, 98, 98, kRgba, 49},
    {"toggle_middle", img::toggle_middle, 98, 98, kRgba, 49},
    {"toggle_bottom", img::toggle_bottom, 98, 98, kRgba, 49},
    {"dyn_colour", img::dyn_colour, 209, 209, kRgba, 88.2},
    {"dyn_mask", img::dyn_mask, 209, 209, kRgba, 88.2},
};

// An unknown name throws instead of returning a fallback, so a misspelt band entry cannot pass
// unnoticed.
const Entry& entry(const std::string& name) {
    for (const Entry& e : kImages) {
        if (name == e.name) return e;
    }
    throw std::logic_error("no image " + name);
}

TEST(EmbeddedImages, EachIsAnEightBitPngOfItsSizeAndColourType) {
    for (const Entry& e : kImages) {
        SCOPED_TRACE(e.name);
        const std::span<const std::uint8_t> bytes = e.bytes();
        // The signature takes 8 bytes and the header chunk 25, which makes 33. This has to be an
        // ASSERT, since the fixed offsets read below rely on it.
        ASSERT_GT(bytes.size(), 33u);
        EXPECT_EQ(bytes.data(), e.bytes().data()) << "the bytes are static";
        const std::uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        ASSERT_TRUE(std::equal(signature, signature + 8, bytes.begin()));
        // Header data starts at byte 16, after the signature, the chunk length and the chunk type:
        // width, then height at 20, bit depth at 24, colour type at 25 and interlace at 28.
        EXPECT_EQ(be32(bytes, 16), static_cast<std::uint32_t>(e.width));
        EXPECT_EQ(be32(bytes, 20), static_cast<std::uint32_t>(e.height));
        EXPECT_EQ(bytes[24], 8) << "bit depth";
        EXPECT_EQ(bytes[25], e.colour_type);
        EXPECT_EQ(bytes[28], 0) << "interlace";

        // The header checks read raw bytes only; decoding also proves that the compressed pixel
        // data is intact and agrees with the header.
        const Decoded d = decode(bytes);
        ASSERT_FALSE(d.pixels.empty()) << stbi_failure_reason();
        EXPECT_EQ(d.width, e.width);
        EXPECT_EQ(d.height, e.height);
        EXPECT_EQ(d.channels, e.colour_type == kRgba ? 4 : 3);
        if (d.channels == 4) {
            int max_alpha = 0;
            // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
            for (std::size_t i = 3; i < d.pixels.size(); i += 4) max_alpha = std::max<int>(max_alpha, d.pixels[i]);
            EXPECT_GT(max_alpha, 200) << "the layer draws something";
        }
    }
}

// Largest alpha of the pixels whose centres lie between radii lo and hi
// (points from the image centre, at the size the widget draws it).
int max_alpha_between(const Decoded& d, double points, double lo, double hi) {
    // Stays 0 when no pixel centre falls in the range, so a result of 0 alone does not show that
    // the layer was examined there.
    int m = 0;
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            // Adding 0.5 measures from the pixel's centre. In a 209 pixel layer, x = 104 gives
            // exactly 0 and x = 0 gives about -43.9 of 88.2 points. Each axis is scaled by its own
            // size, which suits the 136 x 137 layer.
            const double px = ((x + 0.5) / d.width - 0.5) * points;
            const double py = ((y + 0.5) / d.height - 0.5) * points;
            const double r = std::hypot(px, py);
            if (r >= lo && r <= hi) m = std::max<int>(m, d.at(x, y)[3]);
        }
    }
    return m;
}

TEST(EmbeddedImages, LayersAreClearWhereTheRingsAreDrawn) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Link outline of a pot: r 31.25, stroke 1.5 (drawn under the layers);
    // the live arc: r 33.75, width 2.5 (its channel on l2 lies under it, the
    // scale marks stay outside it). Toggle outline: r 20, stroke 1.5.
    struct Band {
        const char* image;
        double lo, hi;
    };
    // Each band is the stroke's extent with 0.25 points to spare. The link outline spans 30.5 to
    // 32 and the live arc 32.5 to 35, giving 30.25 to 35.25 for both; pot_l2 is held to the
    // outline alone. The toggle outline starts at 19.25, hence 19. An infinite upper bound takes
    // in the corners.
    const Band bands[] = {
        {"pot_l1", 30.25, 35.25}, {"pot_l2", 30.25, 32.25},       {"pot_l3", 30.25, inf},
        {"pot_l4", 30.25, inf},   {"pot_l5", 30.25, inf},         {"pot_l8", 30.25, 35.25},
        {"dyn_colour", 30.25, 35.25}, {"toggle_top", 19.0, inf},  {"toggle_middle", 19.0, inf},
        {"toggle_bottom", 19.0, inf},
    };
    for (const Band& b : bands) {
        SCOPED_TRACE(b.image);
        const Entry& e = entry(b.image);
        const Decoded d = decode(e.bytes());
        // The radius helper reads a fourth channel, so a layer without alpha must stop here.
        ASSERT_EQ(d.channels, 4);
        EXPECT_EQ(max_alpha_between(d, e.points, b.lo, b.hi), 0);
        // Not vacuous: the layer draws next to the band.
        EXPECT_GT(std::max(max_alpha_between(d, e.points, 0, b.lo), max_alpha_between(d, e.points, b.hi, inf)), 0);
    }
}

TEST(EmbeddedImages, DynamicMaskVariesAroundTheCircleWhereTheColourImageIsOpaque) {
    // The pot reads the mask's alpha only when some mask pixel is below 250
    // (an opaque mask is read by luminance, and this one is white), and only
    // a mask that changes around the circle shows the pot turning.
    const Decoded colour = decode(img::dyn_colour());
    const Decoded mask = decode(img::dyn_mask());
    ASSERT_EQ(mask.channels, 4);
    ASSERT_EQ(colour.channels, 4);
    // The minima start at the top of the range and the maximum at the bottom, so the first sample
    // replaces them.
    int lo = 255, hi = 0, colour_min = 255;
    // Walks the circle in half-degree steps. At a radius of about 60.4 pixels the circumference is
    // some 380 pixels, so 720 samples leave no gaps.
    for (int k = 0; k < 720; ++k) {
        // Converts a radius of 25.5 points to pixels of the 209 pixel image.
        const double a = k * 3.14159265358979 / 360, r = 25.5 * 209 / 88.2;
        // The angle runs clockwise from the top: k = 0 samples (104, 44) and k = 180 samples (164,
        // 104).
        const int x = static_cast<int>(std::lround(104 + r * std::sin(a)));
        const int y = static_cast<int>(std::lround(104 - r * std::cos(a)));
        lo = std::min<int>(lo, mask.at(x, y)[3]);
        hi = std::max<int>(hi, mask.at(x, y)[3]);
        colour_min = std::min<int>(colour_min, colour.at(x, y)[3]);
    }
    EXPECT_LT(lo, 30);
    EXPECT_GT(hi, 150);
    EXPECT_EQ(colour_min, 255);
}

}  // namespace
