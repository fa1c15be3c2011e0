// The plug-in's embedded background: a decodable 8-bit RGB PNG of one module
// strip at 2 px a point, carrying its captions, LEDs and wedges where the
// strips place them.

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "plugins/brindamor/gui/images/images.hpp"
#include "src/gui/images/tests/decoded_png.hpp"
#include "src/gui/textures.hpp"

namespace {

using image_test::be32;
using image_test::decode;
using image_test::Decoded;

// Checks the PNG header straight from the bytes first, then decodes the whole file, so a wrong
// header field is reported by itself and not only as a decoding failure.
TEST(EmbeddedBackground, IsAnEightBitRgbPngOfOneStrip) {
    const std::span<const std::uint8_t> bytes = brindamor::gui::images::background();
    // The signature takes 8 bytes and the header chunk 25, so more than 33 bytes must be there
    // before the fixed offsets below may be read.
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.data(), brindamor::gui::images::background().data()) << "the bytes are static";
    const std::uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    ASSERT_TRUE(std::equal(signature, signature + 8, bytes.begin()));
    // The header data starts at byte 16, after the signature (8), the chunk length (4) and the
    // chunk type (4). Width and height are big-endian 32-bit numbers.
    EXPECT_EQ(be32(bytes, 16), 1521u);
    EXPECT_EQ(be32(bytes, 20), 1285u);
    EXPECT_EQ(bytes[24], 8) << "bit depth";
    EXPECT_EQ(bytes[25], 2) << "RGB";
    EXPECT_EQ(bytes[28], 0) << "interlace";
    const Decoded d = decode(bytes);
    ASSERT_FALSE(d.pixels.empty()) << stbi_failure_reason();
    EXPECT_EQ(d.width, 1521);
    EXPECT_EQ(d.height, 1285);
    EXPECT_EQ(d.channels, 3);

    // The kit's decoder makes it opaque.
    const vantrel::gui::PixelImage rgba = vantrel::gui::decode_embedded_png(bytes);
    EXPECT_EQ(rgba.width, 1521u);
    // Starts at the first alpha byte and steps by whole pixels, so i stays on alpha. Testing one
    // pixel in 997 keeps the loop short, at about 1960 checks for the whole strip.
    for (std::size_t i = 3; i < rgba.rgba.size(); i += 4 * 997) {
        ASSERT_EQ(rgba.rgba[i], 255);
    }
}

// Decodes the image once for the whole suite, since the tests only read it. The tests use points,
// and the helpers double them to reach pixels.
class Background : public testing::Test {
protected:
    static void SetUpTestSuite() { bg_ = new Decoded(decode(brindamor::gui::images::background())); }
    static void TearDownTestSuite() {
        delete bg_;
        bg_ = nullptr;
    }

    // Brightest luminance in a rectangle given in strip points (2 px a point).
    static double max_luma(double x0, double y0, double x1, double y1) {
        // Edges are doubled, then cut to whole pixels, and the far edge is left out: x from 68.25
        // to 88.25 covers pixels 136 to 175. A rectangle that covers no pixel answers 0, which
        // would satisfy a "darker than" check without testing anything, so keep rectangles at
        // least a pixel wide and high.
        double m = 0;
        for (int y = static_cast<int>(y0 * 2); y < static_cast<int>(y1 * 2); ++y) {
            for (int x = static_cast<int>(x0 * 2); x < static_cast<int>(x1 * 2); ++x) {
                const std::uint8_t* p = bg_->at(x, y);
                m = std::max(m, 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
            }
        }
        return m;
    }
    static const std::uint8_t* at(double x, double y) {
        return bg_->at(static_cast<int>(x * 2), static_cast<int>(y * 2));
    }

    static Decoded* bg_;
};

Decoded* Background::bg_ = nullptr;

constexpr double kInk = 120;  // captions are light; the panel and its sockets stay well below

TEST_F(Background, HasCaptionInkBelowEveryPotAndAroundEveryToggle) {
    ASSERT_EQ(bg_->channels, 3);
    // Pot centres in strip points, in four rows 145 points apart.
    const double pots[16][2] = {{78.25, 95},   {238.25, 95},  {398.25, 95},  {499.5, 95},
                                {78.25, 240},  {238.25, 240}, {398.25, 240}, {558.25, 240},
                                {78.25, 385},  {238.25, 385}, {398.25, 385}, {499.5, 385},
                                {78.25, 530},  {238.25, 530}, {398.25, 530}, {558.25, 530}};
    for (const auto& p : pots) {
        SCOPED_TRACE(testing::Message() << "pot at " << p[0] << ", " << p[1]);
        EXPECT_GT(max_luma(p[0] - 10, p[1] + 43, p[0] + 10, p[1] + 50), kInk) << "name below the pot";
        // Clear under the value box above the pot.
        EXPECT_LT(max_luma(p[0] - 10, p[1] - 48, p[0] + 10, p[1] - 37), kInk);
    }
    struct Toggle {
        double x, y;
        int positions;
        int middle_side;  // +1 right, -1 left
    };
    // Toggle centres in strip points. middle_side is read only for three positions, so
    // two-position toggles carry 0.
    const Toggle toggles[14] = {
        {162, 95, 3, -1},     {314.5, 95, 3, 1},    {158.25, 190, 3, 1},  {318.25, 190, 2, 0},
        {158.25, 267.5, 2, 0}, {318.25, 267.5, 2, 0}, {474.5, 240, 3, 1},  {154.5, 385.1, 3, 1},
        {314.5, 385.1, 3, 1}, {158.25, 480, 3, 1},  {318.25, 480, 3, 1},  {158.25, 557.5, 3, 1},
        {318.25, 557.5, 3, 1}, {474.5, 530, 3, 1},
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(testing::Message() << "toggle at " << t.x << ", " << t.y);
        EXPECT_GT(max_luma(t.x - 8, t.y - 39.5, t.x + 8, t.y - 33.5), kInk) << "name";
        EXPECT_GT(max_luma(t.x - 6, t.y - 29.5, t.x + 6, t.y - 24), kInk) << "top label";
        EXPECT_GT(max_luma(t.x - 6, t.y + 24.5, t.x + 6, t.y + 29.5), kInk) << "bottom label";
        if (t.positions == 3) {
            // Both bands are 8 points wide and start 23 points from the centre. For the toggle at
            // x 162 with its label on the left, the band runs from 131 to 139.
            const double x0 = t.middle_side > 0 ? t.x + 23 : t.x - 31;
            EXPECT_GT(max_luma(x0, t.y - 2.5, x0 + 8, t.y + 2.5), kInk) << "middle label";
        } else {
            EXPECT_LT(max_luma(t.x + 23, t.y - 2.5, t.x + 31, t.y + 2.5), kInk) << "no middle label";
        }
    }
}

TEST_F(Background, HasSectionTitlesAndBlankPanelElsewhere) {
    for (const double y : {95.0, 240.0, 385.0, 530.0}) {
        EXPECT_GT(max_luma(650, y - 6, 710, y + 2), kInk) << "section title at " << y;
    }
    // Two places without captions. They show that kInk tells ink from bare panel, so the
    // brightness checks above mean something.
    EXPECT_LT(max_luma(250, 15, 340, 35), kInk);
    EXPECT_LT(max_luma(610, 160, 740, 200), kInk);
}

TEST_F(Background, ShowsTheUnlitLedsAndClipWedges) {
    const double top = 318.06, size = 8.9;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(testing::Message() << "reduction LED " << i);
        // Samples the middle of each lens. LED 0 is the rightmost and the row runs left, from
        // 334.05 down to 92.75 for LED 19, while the gain LEDs below run right from 352.45.
        const std::uint8_t* p = at(334.05 - 12.7 * i + size / 2, top + size / 2);
        EXPECT_GT(p[2], p[0] + 10) << "blue lens";
        EXPECT_LT(std::max({p[0], p[1], p[2]}), 110) << "unlit";
    }
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(testing::Message() << "gain LED " << k);
        const std::uint8_t* p = at(352.45 + 12.7 * k + size / 2, top + size / 2);
        EXPECT_GT(p[0], p[2] + 10) << "orange lens";
        EXPECT_LT(std::max({p[0], p[1], p[2]}), 110) << "unlit";
    }
    // Between the LEDs: the slot, darker than any lens.
    EXPECT_LT(max_luma(334.05 + size + 0.6, top + 2, 334.05 + size + 1.4, top + size - 2), 30);

    // Each entry holds the middle of the base, then the tip. The wedges come in pairs whose tips
    // face each other, such as 85.12 and 98.12.
    const double wedges[4][4] = {
        {22.38, 72.63, 22.38, 85.12}, {22.38, 110.63, 22.38, 98.12},
        {22.38, 506.3, 22.38, 518.8}, {22.38, 544.3, 22.38, 531.8}};
    for (const auto& w : wedges) {
        SCOPED_TRACE(testing::Message() << "wedge with base at " << w[1]);
        EXPECT_GT(max_luma(w[0] - 1, w[1] - 0.6, w[0] + 1, w[1] + 0.6), 80) << "outline along the base";
        // The centroid lies a third of the way from base to tip: (2 * 72.63 + 85.12) / 3 = 76.79.
        // This is well inside the outline, so only the fill is sampled.
        const double cy = (2 * w[1] + w[3]) / 3;
        EXPECT_LT(max_luma(w[0] - 0.5, cy - 0.5, w[0] + 0.5, cy + 0.5), 35) << "dark inside";
    }
}

}  // namespace
