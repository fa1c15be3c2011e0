// The offscreen screenshot on the machine's Vulkan driver: sizes and layout
// of the answer, and the pixels of a test UI drawn at known places (clear
// colour, filled and translucent rectangles, textured quads with generated,
// partially updated and resized textures, text).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvel/canvas/screenshot.hpp"
#include "orvel/canvas/tests/pixels.hpp"
#include "orvel/canvas/tests/software_driver.hpp"
#include "orvel/core/log.hpp"

namespace {

using orvel::EditorScreenshot;
using orvel::canvas::OffscreenUi;
using orvel::canvas::render_offscreen;
using orvel::canvas::TextureId;
using orvel::canvas::UiContext;

using orvel_canvas_test::checker;
using orvel_canvas_test::near;
using orvel_canvas_test::Rgba;

Rgba pixel(const EditorScreenshot& shot, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * shot.width + x) * 4;
    return {shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2], shot.pixels[i + 3]};
}

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, Rgba c) {
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        out[i] = static_cast<std::uint8_t>(c.r);
        out[i + 1] = static_cast<std::uint8_t>(c.g);
        out[i + 2] = static_cast<std::uint8_t>(c.b);
        out[i + 3] = static_cast<std::uint8_t>(c.a);
    }
    return out;
}

constexpr Rgba kClear{31, 31, 36, 255};  // (0.12, 0.12, 0.14) in 8 bits
constexpr Rgba kRed{200, 40, 40, 255};

// The test UI, in points: an opaque rectangle at (20, 20)-(120, 80), a
// half-transparent blue one at (140, 20)-(240, 80), the 4 x 4 checker stretched
// over (260, 20)-(324, 84), a red texture with a green 2 x 2 corner written as
// a partial update at (20, 100)-(84, 164), a texture remade at another size
// and colour at (100, 100)-(164, 164), an image of a texture that does not
// exist at (180, 100)-(244, 164), and a line of text at (20, 200).
struct TestUi {
    TextureId checker_id = 0;
    TextureId patched_id = 0;
    TextureId remade_id = 0;

    OffscreenUi request(std::uint32_t width, std::uint32_t height, float scale) {
        OffscreenUi r;
        r.width = width;
        r.height = height;
        r.scale = scale;
        r.visuals.panel_fill = ImVec4(0, 0, 0, 0);  // the clear colour shows through
        r.prepare = [this](UiContext& context) {
            orvel::canvas::UiTextures& textures = context.textures();
            checker_id = textures.create(4, 4, checker());
            patched_id = textures.create(4, 4, solid(4, 4, {255, 0, 0, 255}));
            textures.update(patched_id, {2, 2, std::make_pair(2u, 2u), solid(2, 2, {0, 255, 0, 255})});
            remade_id = textures.create(2, 2, solid(2, 2, {255, 0, 0, 255}));
            textures.update(remade_id, {8, 4, std::nullopt, solid(8, 4, {255, 255, 0, 255})});
        };
        r.ui = [this] {
            ImDrawList* draw = ImGui::GetWindowDrawList();
            draw->AddRectFilled(ImVec2(20, 20), ImVec2(120, 80), IM_COL32(kRed.r, kRed.g, kRed.b, 255));
            draw->AddRectFilled(ImVec2(140, 20), ImVec2(240, 80), IM_COL32(0, 0, 255, 128));
            draw->AddImage(checker_id, ImVec2(260, 20), ImVec2(324, 84));
            draw->AddImage(patched_id, ImVec2(20, 100), ImVec2(84, 164));
            draw->AddImage(remade_id, ImVec2(100, 100), ImVec2(164, 164));
            draw->AddImage(TextureId{0xFFFFFFFFFFFFull}, ImVec2(180, 100), ImVec2(244, 164));
            ImGui::SetCursorScreenPos(ImVec2(20, 200));
            ImGui::TextUnformatted("Orvel canvas 0123456789");
        };
        return r;
    }
};

// Pixels in a rectangle (points scaled to pixels) brighter than the clear
// colour by a margin.
int bright_pixels(const EditorScreenshot& shot, float scale, float x1, float y1, float x2, float y2) {
    int n = 0;
    for (auto y = static_cast<std::uint32_t>(y1 * scale); y < static_cast<std::uint32_t>(y2 * scale); ++y) {
        for (auto x = static_cast<std::uint32_t>(x1 * scale); x < static_cast<std::uint32_t>(x2 * scale); ++x) {
            const Rgba p = pixel(shot, x, y);
            if (p.r > kClear.r + 60 && p.g > kClear.g + 60 && p.b > kClear.b + 60) {
                ++n;
            }
        }
    }
    return n;
}

class OffscreenPixels : public ::testing::TestWithParam<float> {};

TEST_P(OffscreenPixels, TestUiAtKnownPlaces) {
    const float s = GetParam();
    TestUi ui;
    const std::optional<EditorScreenshot> shot = render_offscreen(ui.request(400, 300, s));
    ASSERT_TRUE(shot.has_value()) << "no GPU: is a Vulkan driver (mesa-vulkan-drivers) installed?";
    ASSERT_EQ(shot->width, static_cast<std::uint32_t>(400 * s));
    ASSERT_EQ(shot->height, static_cast<std::uint32_t>(300 * s));
    ASSERT_EQ(shot->pixels.size(), std::size_t{shot->width} * shot->height * 4);
    const auto at = [&](float x, float y) {
        return pixel(*shot, static_cast<std::uint32_t>(x * s), static_cast<std::uint32_t>(y * s));
    };

    // Clear colour where nothing is drawn, corners included.
    EXPECT_TRUE(near(at(380, 280), kClear));
    EXPECT_TRUE(near(pixel(*shot, 0, 0), kClear));
    EXPECT_TRUE(near(pixel(*shot, shot->width - 1, shot->height - 1), kClear));

    // Opaque rectangle: inside, and just outside its edges.
    EXPECT_TRUE(near(at(70, 50), kRed));
    EXPECT_TRUE(near(at(21, 21), kRed));
    EXPECT_TRUE(near(at(119.5f, 79.5f), kRed));
    EXPECT_TRUE(near(at(18, 50), kClear));
    EXPECT_TRUE(near(at(122, 50), kClear));
    EXPECT_TRUE(near(at(70, 82), kClear));

    // Half-transparent blue over the clear colour: 128/255 of blue plus
    // 127/255 of what is below.
    const double a = 128.0 / 255.0;
    EXPECT_TRUE(near(at(190, 50), {static_cast<int>(std::lround(kClear.r * (1 - a))),
                                   static_cast<int>(std::lround(kClear.g * (1 - a))),
                                   static_cast<int>(std::lround(255 * a + kClear.b * (1 - a))), 255}));

    // Checker texture: each block covers 32 x 32 points.
    EXPECT_TRUE(near(at(276, 36), {255, 0, 0, 255}));
    EXPECT_TRUE(near(at(308, 36), {0, 255, 0, 255}));
    EXPECT_TRUE(near(at(276, 68), {0, 0, 255, 255}));
    EXPECT_TRUE(near(at(308, 68), {255, 255, 255, 255}));

    // Partial update: green lower-right quarter of a red texture.
    EXPECT_TRUE(near(at(28, 108), {255, 0, 0, 255}));
    EXPECT_TRUE(near(at(76, 108), {255, 0, 0, 255}));
    EXPECT_TRUE(near(at(76, 156), {0, 255, 0, 255}));

    // Remade texture: the second, larger upload replaced the first.
    EXPECT_TRUE(near(at(132, 132), {255, 255, 0, 255}));

    // A texture that does not exist draws nothing.
    EXPECT_TRUE(near(at(212, 132), kClear));

    // Text: bright pixels in its line, none below it.
    EXPECT_GT(bright_pixels(*shot, s, 20, 200, 220, 216), 40);
    EXPECT_EQ(bright_pixels(*shot, s, 20, 230, 220, 260), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, OffscreenPixels, ::testing::Values(1.0f, 2.0f));

TEST(OffscreenPixels, PanelFillCoversTheClearColour) {
    OffscreenUi r;
    r.width = 64;
    r.height = 48;
    const std::optional<EditorScreenshot> shot = render_offscreen(r);
    ASSERT_TRUE(shot.has_value());
    // The dark scheme's panel fill (31, 31, 36) over the whole root area.
    EXPECT_TRUE(near(pixel(*shot, 32, 24), {31, 31, 36, 255}, 1));
    EXPECT_TRUE(near(pixel(*shot, 63, 47), {31, 31, 36, 255}, 1));
}

// A UI that zooms in its first frame is drawn zoomed in the second, as in a
// window: the screen measures fewer points and each point more pixels.
TEST(OffscreenPixels, TheUisZoomTakesEffectInTheDrawnFrame) {
    OffscreenUi r;
    r.width = 100;
    r.height = 80;
    r.scale = 1.5f;
    ImVec2 screen{0.0f, 0.0f};
    r.ui = [&screen] {
        orvel::canvas::UiContext::current()->set_zoom(2.0f);
        screen = ImGui::GetIO().DisplaySize;
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(10, 10), ImVec2(20, 20), IM_COL32(200, 40, 40, 255));
    };
    const std::optional<EditorScreenshot> shot = render_offscreen(r);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->width, 150u);
    EXPECT_EQ(shot->height, 120u);
    EXPECT_FLOAT_EQ(screen.x, 50.0f);
    EXPECT_FLOAT_EQ(screen.y, 40.0f);
    // Points 10..20 at 3 pixels per point.
    EXPECT_TRUE(near(pixel(*shot, 45, 45), {200, 40, 40, 255}, 1));
    EXPECT_TRUE(near(pixel(*shot, 25, 25), {31, 31, 36, 255}, 1));
    EXPECT_TRUE(near(pixel(*shot, 65, 45), {31, 31, 36, 255}, 1));
}

struct SizeCase {
    std::uint32_t width, height;
    float scale;
    std::uint32_t pixels_w, pixels_h;
    std::uint64_t pitch;
};

class OffscreenSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(OffscreenSize, AnswerIsWidthTimesHeightTimesFourWithoutPadding) {
    const SizeCase c = GetParam();
    EXPECT_EQ(orvel::canvas::screenshot_pixel_size(c.width, c.height, c.scale),
              std::make_pair(c.pixels_w, c.pixels_h));
    EXPECT_EQ(orvel::canvas::readback_row_pitch(c.pixels_w), c.pitch);

    OffscreenUi r;
    r.width = c.width;
    r.height = c.height;
    r.scale = c.scale;
    r.visuals.panel_fill = ImVec4(0, 0, 0, 0);
    // A one-pixel red column at the right edge (in pixels): rows with padding
    // left in would move it.
    r.ui = [c] {
        const float x = static_cast<float>(c.pixels_w - 1) / c.scale;
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, 0), ImVec2(1e6f, 1e6f), IM_COL32(255, 0, 0, 255));
    };
    const std::optional<EditorScreenshot> shot = render_offscreen(r);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->width, c.pixels_w);
    EXPECT_EQ(shot->height, c.pixels_h);
    ASSERT_EQ(shot->pixels.size(), std::size_t{c.pixels_w} * c.pixels_h * 4);
    for (const std::uint32_t y : {0u, c.pixels_h / 2, c.pixels_h - 1}) {
        EXPECT_TRUE(near(pixel(*shot, c.pixels_w - 1, y), {255, 0, 0, 255})) << "row " << y;
        if (c.pixels_w > 1) {
            EXPECT_TRUE(near(pixel(*shot, c.pixels_w - 2, y), kClear)) << "row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OffscreenSize,
                         ::testing::Values(SizeCase{1521, 975, 1.0f, 1521, 975, 6144},
                                           SizeCase{761, 338, 1.5f, 1141, 507, 4608},
                                           SizeCase{64, 64, 1.0f, 64, 64, 256},
                                           // Below one pixel in a side: drawn at one pixel there.
                                           SizeCase{3, 200, 0.25f, 1, 50, 256}));

TEST(OffscreenUiFailure, ToolkitAssertionPropagatesAndTheNextScreenshotWorks) {
    OffscreenUi bad;
    bad.width = 32;
    bad.height = 32;
    bad.ui = [] { ImGui::End(); };  // closes the root area: a usage error
    EXPECT_ANY_THROW(render_offscreen(bad));

    OffscreenUi good;
    good.width = 32;
    good.height = 32;
    EXPECT_TRUE(render_offscreen(good).has_value());
}

// Only with the loader pointed at a driver list that does not exist
// (ctest's orvel-canvas-no-driver).
std::mutex g_log_mutex;
std::vector<std::string> g_errors;

void capture(orvel::log::Level level, std::string_view, std::string_view message) {
    if (level == orvel::log::Level::error) {
        const std::lock_guard<std::mutex> lock(g_log_mutex);
        g_errors.emplace_back(message);
    }
}

TEST(NoGpu, ScreenshotAnswersNoneAndLogsOnce) {
    if (std::getenv("ORVEL_TEST_NO_GPU") == nullptr) {
        GTEST_SKIP() << "runs as orvel-canvas-no-driver";
    }
    const orvel::log::Sink previous = orvel::log::set_sink(capture);
    TestUi ui;
    EXPECT_FALSE(render_offscreen(ui.request(200, 100, 1.0f)).has_value());
    EXPECT_FALSE(render_offscreen(ui.request(200, 100, 2.0f)).has_value());
    orvel::log::set_sink(previous);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_NE(g_errors[0].find("no GPU"), std::string::npos) << g_errors[0];
}

}  // namespace
