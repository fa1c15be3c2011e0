// The widget sheet drawn offscreen on the GPU at 100 % and 200 %, written as
// PNG files beside the test, with the images and texts checked at the places
// the controls put them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "orvel/canvas/screenshot.hpp"
#include "orvel/core/screenshot.hpp"
#include "src/gui/images/images.hpp"
#include "src/gui/tests/widget_sheet.hpp"
#include "orvel/canvas/tests/software_driver.hpp"

namespace {

using kit_test::WidgetSheet;

struct Rgb {
    int r, g, b;
};

struct Shot {
    orvel::EditorScreenshot image;
    float scale = 1.0f;

    Rgb at(float x, float y) const {
        const auto px = static_cast<std::uint32_t>(x * scale);
        const auto py = static_cast<std::uint32_t>(y * scale);
        const std::uint8_t* p = &image.pixels[(std::size_t{py} * image.width + px) * 4];
        return {p[0], p[1], p[2]};
    }
    // Pixels of the rectangle (in points) for which `pred` holds.
    template <class Pred>
    int count(float x1, float y1, float x2, float y2, Pred pred) const {
        int n = 0;
        for (auto y = static_cast<std::uint32_t>(y1 * scale); y < static_cast<std::uint32_t>(y2 * scale); ++y) {
            for (auto x = static_cast<std::uint32_t>(x1 * scale); x < static_cast<std::uint32_t>(x2 * scale); ++x) {
                const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
                n += pred(Rgb{p[0], p[1], p[2]}) ? 1 : 0;
            }
        }
        return n;
    }
};

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

::testing::AssertionResult is(const Rgb& got, const Rgb& want, int tolerance = 12) {
    if (near(got, want, tolerance)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel (" << got.r << ", " << got.g << ", " << got.b << "), expected ("
                                         << want.r << ", " << want.g << ", " << want.b << ")";
}

constexpr Rgb kPanel{31, 31, 36};  // dark_visuals' panel fill

class WidgetSheetPixels : public ::testing::TestWithParam<float> {};

TEST_P(WidgetSheetPixels, ImagesAndTextsWhereTheControlsPlaceThem) {
    const float s = GetParam();
    WidgetSheet sheet;
    orvel::canvas::OffscreenUi request;
    request.width = 600;
    request.height = 400;
    request.scale = s;
    request.ui = [&] { sheet.draw(*orvel::canvas::UiContext::current()); };
    std::optional<orvel::EditorScreenshot> image = orvel::canvas::render_offscreen(request);
    ASSERT_TRUE(image.has_value()) << "no GPU: is a Vulkan driver (mesa-vulkan-drivers) installed?";
    const Shot shot{std::move(*image), s};
    ASSERT_EQ(shot.image.width, static_cast<std::uint32_t>(600 * s));
    const std::string file = "widget-sheet-" + std::to_string(static_cast<int>(s * 100)) + ".png";
    orvel::write_screenshot_png(file, shot.image.pixels, shot.image.width, shot.image.height);

    EXPECT_TRUE(is(shot.at(5.0f, 5.0f), kPanel, 2));
    const auto value_text = [](const Rgb& p) { return p.r > 150 && p.g > 120 && p.b < p.r - 40; };
    const auto value_box = [](const Rgb& p) { return near(p, Rgb{43, 44, 43}, 3); };
    const auto light = [](const Rgb& p) { return p.r > 110 && p.g > 110 && p.b > 110; };
    for (const float x : WidgetSheet::kPotX) {
        const float y = WidgetSheet::kPotY;
        // The pot's layers cover its centre; the value text sits in its box
        // 40.5 points above.
        EXPECT_FALSE(near(shot.at(x, y), kPanel, 6)) << x;
        EXPECT_GT(shot.count(x - 40.0f, y - 46.0f, x + 40.0f, y - 35.0f, value_text), 3 * s * s) << x;
        EXPECT_GT(shot.count(x - 45.0f, y - 41.0f, x + 45.0f, y - 40.0f, value_box), 2 * s) << x;
        // Clear beside the pot.
        EXPECT_TRUE(is(shot.at(x + 50.0f, y), kPanel, 4)) << x;
    }
    // The linked pair is outlined at r 31.25 under the images; the others are not.
    const auto outline = [](const Rgb& p) { return p.r > 70 && std::abs(p.r - p.g) < 8 && std::abs(p.r - p.b) < 8; };
    for (int i = 0; i < 4; ++i) {
        const float x = WidgetSheet::kPotX[i];
        const int ring = shot.count(x - 33.0f, WidgetSheet::kPotY - 0.5f, x - 30.0f, WidgetSheet::kPotY + 0.5f, outline);
        EXPECT_EQ(ring > 0, i < 2) << i;
    }
    // The live pot's ring: orange from the set value (0.3) up to the live one (0.8).
    {
        const float a = 0.55f * 5.2359881f - 4.1887903f;
        const float x = WidgetSheet::kPotX[2] + 33.75f * std::cos(a);
        const float y = WidgetSheet::kPotY + 33.75f * std::sin(a);
        EXPECT_TRUE(is(shot.at(x, y), Rgb{255, 91, 0}, 40));
    }
    // Toggles: images over their centres, the top and bottom positions differ.
    for (const float x : WidgetSheet::kToggleX) {
        EXPECT_FALSE(near(shot.at(x, WidgetSheet::kToggleY), kPanel, 6)) << x;
        EXPECT_TRUE(is(shot.at(x + 30.0f, WidgetSheet::kToggleY), kPanel, 4)) << x;
    }
    long difference = 0;
    for (float dy = -20.0f; dy <= 20.0f; dy += 0.5f) {
        const Rgb top = shot.at(WidgetSheet::kToggleX[0], WidgetSheet::kToggleY + dy);
        const Rgb bottom = shot.at(WidgetSheet::kToggleX[2], WidgetSheet::kToggleY + dy);
        difference += std::abs(top.r - bottom.r) + std::abs(top.g - bottom.g) + std::abs(top.b - bottom.b);
    }
    EXPECT_GT(difference, 500);
    // The first knob (the stepped parameter) at 0.5: pointer straight up, value arc up to the top,
    // track alone on the right; its value text and caption below.
    {
        const float cx = WidgetSheet::kKnob[0].x + 35.0f;
        const float cy = WidgetSheet::kKnob[0].y + 33.0f;
        EXPECT_TRUE(is(shot.at(cx, cy - 10.0f), Rgb{255, 255, 255}, 30));
        const float a = 0.25f * 4.712389f + 2.3561945f;  // a quarter of the travel
        EXPECT_TRUE(is(shot.at(cx + 25.0f * std::cos(a), cy + 25.0f * std::sin(a)), Rgb{77, 153, 242}, 30));
        EXPECT_TRUE(is(shot.at(cx + 25.0f, cy), Rgb{64, 64, 77}, 20));
        EXPECT_TRUE(is(shot.at(cx, cy + 25.0f), kPanel, 4));  // the gap of the travel
        EXPECT_GT(shot.count(cx - 30.0f, cy + 29.0f, cx + 30.0f, cy + 41.0f, light), 4 * s * s);
        EXPECT_GT(shot.count(cx - 30.0f, cy + 42.0f, cx + 30.0f, cy + 53.0f, light), 4 * s * s);
        // The second knob's live text in blue in the gap of its travel, above
        // its lower text and inside its rectangle: nothing of it above the knob.
        const float cx2 = WidgetSheet::kKnob[1].x + 35.0f;
        const float cy2 = WidgetSheet::kKnob[1].y + 33.0f;
        const auto blue = [](const Rgb& p) { return p.b > 150 && p.r < 90 && p.g > 80; };
        EXPECT_GT(shot.count(cx2 - 17.0f, cy2 + 19.0f, cx2 + 17.0f, cy2 + 29.0f, blue), 3 * s * s);
        EXPECT_EQ(shot.count(cx2 - 30.0f, WidgetSheet::kKnob[1].y - 12.0f, cx2 + 30.0f, WidgetSheet::kKnob[1].y, blue),
                  0);
    }
    // The meter: bar 1's column full in three zones; bar 2's column low in blue.
    {
        const float x = WidgetSheet::kMeterAt.x;
        const float yt = WidgetSheet::kMeterAt.y + 26.0f;
        const float h = WidgetSheet::kMeterHeight;
        const float yb = yt + h;
        const float column1 = x + 21.5f + 6.0f;
        EXPECT_TRUE(is(shot.at(column1, yb - 0.4f * h), Rgb{0, 160, 255}, 8));
        EXPECT_TRUE(is(shot.at(column1, yb - 0.85f * h), Rgb{255, 173, 0}, 8));
        EXPECT_TRUE(is(shot.at(column1, yt + 0.05f * h), Rgb{255, 91, 0}, 8));
        const float column2 = x + 38.5f + 6.0f;
        EXPECT_TRUE(is(shot.at(column2, yb - 0.2f * h), Rgb{0, 160, 255}, 8));
        EXPECT_TRUE(is(shot.at(column2, yb - 0.8f * h), Rgb{26, 26, 26}, 8));
        // The scale's numbers left of the scale line, the hold numbers above.
        EXPECT_GT(shot.count(x, yt - 5.0f, x + 15.0f, yb + 5.0f, light), 20 * s * s);
        const auto amber = [](const Rgb& p) { return p.r > 200 && p.g > 120 && p.g < 200 && p.b < 60; };
        EXPECT_GT(shot.count(x + 38.5f, yt - 14.0f, x + 52.0f, yt - 3.0f, amber), s * s - 1);
    }
    // The percent field: its frame and its text.
    {
        const ImVec2 at = WidgetSheet::kDragAt;
        EXPECT_TRUE(is(shot.at(at.x + 2.0f, at.y + 2.0f), Rgb{20, 20, 26}, 6));
        EXPECT_GT(shot.count(at.x, at.y, at.x + WidgetSheet::kDragWidth, at.y + 18.0f, light), 4 * s * s);
        EXPECT_TRUE(is(shot.at(at.x + WidgetSheet::kDragWidth + 3.0f, at.y + 9.0f), kPanel, 4));
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, WidgetSheetPixels, ::testing::Values(1.0f, 2.0f));

}  // namespace
