// PNG decoding and its errors, the per-context textures and fonts, the
// rotated quad and the pot's dynamic layer.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "src/gui/images/images.hpp"
#include "src/gui/pot_toggle.hpp"
#include "src/gui/tests/kit_fixture.hpp"
#include "src/gui/tests/png_samples.hpp"
#include "src/gui/textures.hpp"

namespace {

using namespace vantrel::gui;
using kit_test::Ui;

// A decode that succeeds yields "no error", so a missing failure shows up as a readable text
// mismatch. Only std::runtime_error is caught; an exception of another type leaves the helper and
// fails the calling test.
std::string error_of(std::span<const std::uint8_t> png) {
    try {
        decode_embedded_png(png);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// The expected bytes spell out each expansion: grey 10 becomes 10, 10, 10 with alpha 255 filled
// in, while grey with alpha keeps its own 20 and 250.
TEST(DecodePng, EveryColourTypeBecomesStraightRgba) {
    const PixelImage gray = decode_embedded_png(kit_test::kGrayPng);
    EXPECT_EQ(gray.width, 2u);
    EXPECT_EQ(gray.rgba, (std::vector<std::uint8_t>{10, 10, 10, 255, 200, 200, 200, 255}));
    const PixelImage ga = decode_embedded_png(kit_test::kGrayAlphaPng);
    EXPECT_EQ(ga.rgba, (std::vector<std::uint8_t>{10, 10, 10, 20, 200, 200, 200, 250}));
    const PixelImage palette = decode_embedded_png(kit_test::kPalettePng);
    // Straight alpha is visible in the second pixel: green stays 255 beside alpha 128, where
    // premultiplied storage would have cut it to about 128.
    EXPECT_EQ(palette.rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 128}));
    const PixelImage deep = decode_embedded_png(kit_test::kRgb16Png);
    EXPECT_EQ(deep.rgba, (std::vector<std::uint8_t>{0x12, 0xab, 0xff, 255}));
}

TEST(DecodePng, FailuresHaveTheirTexts) {
    // Twelve bytes are more than the eight of a PNG signature, so this input is refused for its
    // content; the empty span below covers input that is too short.
    const std::vector<std::uint8_t> not_png{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(error_of(not_png), "Failed to read embedded PNG header");
    EXPECT_EQ(error_of({}), "Failed to read embedded PNG header");
    EXPECT_EQ(error_of(kit_test::kHugePng), "PNG buffer size overflow");
    // The signature (8 bytes) and the IHDR chunk (25 bytes) end at byte 33. A cut at 40 therefore
    // leaves the header readable and makes the failure come from the later decoding stage, with
    // its different text.
    std::vector<std::uint8_t> cut(kit_test::kGrayPng.begin(), kit_test::kGrayPng.begin() + 40);
    EXPECT_EQ(error_of(cut), "Failed to decode embedded PNG");
}

TEST(DecodePng, EmbeddedImagesHaveTheirSizes) {
    // The accessor is kept as a function pointer, so a row pairs an image with its expected size
    // and the bytes are fetched only in the loop.
    struct Case {
        std::span<const std::uint8_t> (*bytes)();
        std::uint32_t w, h;
    };
    namespace im = vantrel::gui::images;
    // pot_l4 is the one image here that is not square (136 x 137), so it is the row that would
    // reveal swapped width and height.
    const Case cases[] = {{im::pot_l1, 209, 209},        {im::pot_l2, 209, 209},       {im::pot_l3, 148, 148},
                          {im::pot_l4, 136, 137},        {im::pot_l5, 107, 107},       {im::pot_l8, 209, 209},
                          {im::toggle_top, 98, 98},      {im::toggle_middle, 98, 98},  {im::toggle_bottom, 98, 98},
                          {im::dyn_colour, 209, 209},    {im::dyn_mask, 209, 209}};
    for (const Case& c : cases) {
        const PixelImage image = decode_embedded_png(c.bytes());
        EXPECT_EQ(image.width, c.w);
        EXPECT_EQ(image.height, c.h);
    }
}

// Both loads use the name "kit:bg" with different bytes. The name alone is the key, so the second
// call must hand back the very same record, which the shared_ptr comparison checks by address.
TEST(UiTextures, MadeOncePerContextAndFreedWithIt) {
    Ui ui;
    std::shared_ptr<const UiTextures> first;
    std::shared_ptr<const UiTextures> second;
    const orvel::canvas::FrameOutput out = ui.frame([&] {
        first = load_ui_texture(ui.context, "kit:bg", vantrel::gui::images::pot_l3());
        second = load_ui_texture(ui.context, "kit:bg", kit_test::kGrayPng);
    });
    EXPECT_EQ(first, second);
    // The width tells whose bytes were used: 148 belongs to pot_l3, whereas kGrayPng is only 2
    // pixels wide.
    EXPECT_EQ(first->texture.width(), 148u);
    // Nine widget layers and the UI's own image.
    EXPECT_EQ(out.textures.set.size(), 10u);
    const orvel::canvas::FrameOutput again = ui.frame([&] {
        // An empty span cannot be decoded, as the header error above shows, so getting the record
        // back proves that a known name is answered without touching the bytes.
        EXPECT_EQ(load_ui_texture(ui.context, "kit:bg", {}), first);
        EXPECT_EQ(load_widget_textures(ui.context)->pot_l1.id(), first->pot_l1.id());
    });
    // The second frame has nothing to send for textures, because both loads found what the first
    // frame made.
    EXPECT_TRUE(again.textures.empty());
    EXPECT_TRUE(ui.context.textures().contains(first->pot_l8.id()));
    EXPECT_EQ(first->dyn_mask->width, 209u);
}

// Installing takes two frames: the lookup in the first still answers null, and only the second
// sees the faces. Calling install_fonts again there must leave them in place.
TEST(Fonts, InstalledOnceFromTheNextFrame) {
    Ui ui;
    ImFont* before = nullptr;
    ui.frame([&] {
        install_fonts(ui.context);
        before = find_font("Roboto Bold");
    });
    EXPECT_EQ(before, nullptr);
    ui.frame([&] {
        install_fonts(ui.context);
        ImFont* const bold = find_font("Roboto Bold");
        ASSERT_NE(bold, nullptr);
        // Both spellings, the one with a space and the one with a hyphen, lead to the same face.
        EXPECT_EQ(bold, find_font("Roboto-Bold"));
        EXPECT_NE(bold, find_font("Roboto Light"));
        EXPECT_EQ(find_font("Roboto Condensed"), proportional_font());
        EXPECT_EQ(ImGui::GetFont(), proportional_font());
        EXPECT_STREQ(proportional_font()->ConfigData->Name, "Roboto Condensed Regular");
        // The toolkit's own face is merged behind it.
        EXPECT_GE(proportional_font()->ConfigDataCount, 2);
        EXPECT_EQ(find_font("Helvetica"), nullptr);
    });
    // Face equality compares data pointers and sizes, not contents, so two separately built
    // definitions are equal only if the embedded bytes come from the same address each time.
    EXPECT_EQ(font_definitions(), font_definitions());
}

TEST(PaintRotatedTexture, CornersTurnClockwise) {
    Ui ui;
    ui.frame([&] {
        // A private draw list keeps the window's own vertices out of the counts. It needs the
        // reset and a clip rectangle before anything is added to it.
        ImDrawList list(ImGui::GetDrawListSharedData());
        list._ResetForNewFrame();
        list.PushClipRectFullScreen();
        paint_rotated_texture(list, 100.0f, 50.0f, 20.0f, 10.0f, 0.0f, 7, IM_COL32_WHITE);
        ASSERT_EQ(list.VtxBuffer.Size, 4);
        // The first vertex is the top-left corner: 100 - 20 / 2 = 90 and 50 - 10 / 2 = 45. Vertex
        // 2 is the opposite corner, hence x = 110.
        EXPECT_FLOAT_EQ(list.VtxBuffer[0].pos.x, 90.0f);
        EXPECT_FLOAT_EQ(list.VtxBuffer[0].pos.y, 45.0f);
        EXPECT_EQ(list.VtxBuffer[0].uv.x, 0.0f);
        EXPECT_EQ(list.VtxBuffer[0].uv.y, 0.0f);
        EXPECT_FLOAT_EQ(list.VtxBuffer[2].pos.x, 110.0f);
        EXPECT_EQ(list.CmdBuffer[0].TextureId, ImTextureID{7});
        EXPECT_EQ(list.CmdBuffer[0].ElemCount, 6u);
        // Without this reset the second quad would be appended and index 0 would still be the
        // unrotated corner.
        list._ResetForNewFrame();
        list.PushClipRectFullScreen();
        // A quarter turn: the top-left corner goes to the top right.
        paint_rotated_texture(list, 0.0f, 0.0f, 20.0f, 10.0f, 1.5707963f, 7, IM_COL32_WHITE);
        // The corner starts at (-10, -5) from the centre. With y pointing down, a clockwise
        // quarter turn maps (x, y) to (-y, x), which gives (5, -10).
        EXPECT_NEAR(list.VtxBuffer[0].pos.x, 5.0f, 1e-5);
        EXPECT_NEAR(list.VtxBuffer[0].pos.y, -10.0f, 1e-5);
    });
}

PixelImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    PixelImage image{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) {
        image.rgba.insert(image.rgba.end(), {r, g, b, a});
    }
    return image;
}

// Returns ints rather than bytes so that a failed comparison prints numbers. Coordinates are not
// checked and must lie inside the image.
std::array<int, 4> at(const PixelImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &image.rgba[(y * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(RenderRotatedLayer, AngleZeroWithAnOpaqueWhiteMaskIsTheColourImage) {
    PixelImage colour{7, 5, {}};
    // No channel wraps over the 35 pixels: the largest values are 34 * 7 = 238, 255, 200 and 40 +
    // 34 * 6 = 244. Every fifth pixel is fully transparent.
    for (std::uint32_t i = 0; i < 35; ++i) {
        colour.rgba.insert(colour.rgba.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                                               static_cast<std::uint8_t>(i % 3 * 100),
                                               static_cast<std::uint8_t>(i % 5 == 0 ? 0 : 40 + i * 6)});
    }
    const PixelImage out = render_rotated_layer(0.0f, colour, solid(7, 5, 255, 255, 255, 255));
    EXPECT_EQ(out.width, 7u);
    EXPECT_EQ(out.height, 5u);
    for (std::uint32_t y = 0; y < 5; ++y) {
        for (std::uint32_t x = 0; x < 7; ++x) {
            if (x == 6 || y == 4) {
                // The last column and row sample outside the mask's interior.
                EXPECT_EQ(at(out, x, y), (std::array<int, 4>{0, 0, 0, 0})) << x << "," << y;
            } else if (at(colour, x, y)[3] == 0) {
                // The colour of a fully transparent pixel is dropped too: pixel 10, at (3, 1), is
                // 70, 245, 100, 0 in the source and all zero in the result.
                EXPECT_EQ(at(out, x, y), (std::array<int, 4>{0, 0, 0, 0}));
            } else {
                EXPECT_EQ(at(out, x, y), at(colour, x, y)) << x << "," << y;
            }
        }
    }
}

TEST(RenderRotatedLayer, MaskSampleIsLuminanceOnlyWhileEveryAlphaIsAtLeast250) {
    const PixelImage colour = solid(4, 4, 10, 20, 30, 200);
    PixelImage mask = solid(4, 4, 0, 0, 0, 250);
    // Black at alpha 250 everywhere: luminance 0, nothing is seen.
    PixelImage out = render_rotated_layer(0.0f, colour, mask);
    EXPECT_EQ(at(out, 1, 1), (std::array<int, 4>{0, 0, 0, 0}));
    // One pixel below 250: the alpha is the sample (250 / 255 of 200).
    mask.rgba[15 * 4 + 3] = 249;
    // The changed pixel is the last one, (3, 3), away from the (1, 1) that is read, so one pixel
    // switches the reading of the whole mask.
    out = render_rotated_layer(0.0f, colour, mask);
    EXPECT_EQ(at(out, 1, 1), (std::array<int, 4>{10, 20, 30, 196}));
    // A mid-grey opaque mask halves the alpha.
    out = render_rotated_layer(0.0f, colour, solid(4, 4, 100, 128, 154, 255));
    // The mean of 100, 128 and 154 is 127.3, and 127.3 / 255 * 200 is 99.9, which rounds to 100.
    EXPECT_EQ(at(out, 0, 0), (std::array<int, 4>{10, 20, 30, 100}));
    // An empty mask shows nothing.
    out = render_rotated_layer(0.0f, colour, PixelImage{});
    EXPECT_EQ(at(out, 1, 1), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(RenderRotatedLayer, AQuarterTurnMovesTheMaskClockwise) {
    const PixelImage colour = solid(9, 9, 255, 91, 0, 255);
    // Black at alpha 255 keeps the mask in luminance mode, so the single white pixel set below is
    // the only place where colour can show.
    PixelImage mask = solid(9, 9, 0, 0, 0, 255);
    const std::size_t above = (1 * 9 + 4) * 4;  // (4, 1): above the centre
    mask.rgba[above] = mask.rgba[above + 1] = mask.rgba[above + 2] = 255;
    const PixelImage still = render_rotated_layer(0.0f, colour, mask);
    EXPECT_EQ(at(still, 4, 1)[3], 255);
    const PixelImage turned = render_rotated_layer(1.5707964f, colour, mask);
    // About the centre (4, 4) the white pixel moves from three above to three right, (7, 4). Its
    // old place must go dark, and (1, 4) is where a counter-clockwise turn would have put it.
    EXPECT_EQ(at(turned, 4, 1)[3], 0);
    EXPECT_GE(at(turned, 7, 4)[3], 254);  // right of the centre
    EXPECT_EQ(at(turned, 1, 4)[3], 0);
}

TEST(RenderRotatedLayer, TheCachedLayerIsRenderedAgainPast5Milliradians) {
    Ui ui;
    const PixelImage colour = solid(8, 8, 255, 0, 0, 255);
    const PixelImage mask = solid(8, 8, 255, 255, 255, 255);
    std::vector<ImTextureID> ids;
    ui.frame([&] {
        // The distance counts from the last rendered angle, not the last requested one: 0.304 to
        // 0.2951 is a step of 0.0089, yet both lie within 0.005 of 0.3 and reuse its layer.
        for (const float angle : {0.3f, 0.304f, 0.2951f, 0.3052f, 0.3052f, 0.31f}) {
            ids.push_back(LayeredPot::layer_textures(kit_test::kGainL, angle, colour, mask));
        }
        // Another parameter has its own layer.
        ids.push_back(LayeredPot::layer_textures(kit_test::kGainR, 0.3f, colour, mask));
    });
    EXPECT_EQ(ids[1], ids[0]);
    EXPECT_EQ(ids[2], ids[0]);
    EXPECT_NE(ids[3], ids[0]);  // 0.0052 from the last render
    EXPECT_EQ(ids[4], ids[3]);
    EXPECT_EQ(ids[5], ids[3]);  // 0.0048 from the last render
    EXPECT_NE(ids[6], ids[5]);
    // Each new render replaced the texture of the one before.
    EXPECT_FALSE(ui.context.textures().contains(ids[0]));
    // ids[5] is the texture rendered at 0.3052, still the current one for kGainL after the other
    // parameter made its own.
    EXPECT_TRUE(ui.context.textures().contains(ids[5]));
}

}  // namespace
