// The editor screenshot through the framework: the screenshot export renders a
// plug-in's canvas editor offscreen and writes it as a PNG file, read back
// here; and the editor's default font as the face of its text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvel/canvas/canvas_editor.hpp"
#include "orvel/canvas/editor_screenshot.hpp"
#include "orvel/canvas/tests/pixels.hpp"
#include "orvel/canvas/ui_context.hpp"
#include "orvel/core/screenshot.hpp"
#include "orvel/core/tests/test_editor.hpp"
#include "orvel/core/tests/test_files.hpp"
#include "orvel/gui/platform.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;
using orvel::EditorContext;
using orvel::EditorScreenshot;
using orvel::EditorSize;

using orvel_canvas_test::checker;
using orvel_canvas_test::near;
using orvel_canvas_test::Rgba;

struct Image {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    Rgba at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

// The PNG file decoded with stb; empty when it does not decode.
Image read_png(const fs::path& file) {
    const std::vector<std::uint8_t> png = orvel_test::read_file(file);
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* data = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
    if (data == nullptr) {
        return {};
    }
    Image img{std::vector<std::uint8_t>(data, data + static_cast<std::size_t>(width) * height * 4),
              static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    stbi_image_free(data);
    return img;
}

constexpr Rgba kPanel{31, 31, 36, 255};  // dark_visuals' panel fill
constexpr Rgba kRed{200, 40, 40, 255};
constexpr Rgba kGreen{40, 200, 40, 255};
constexpr std::uint32_t kUnknownId = 0xDEAD;

// The test UI, in points: a red rectangle at (20, 20)-(120, 80); the checker
// texture over (140, 20)-(204, 84), made once per UI context; a green bar
// from (20, 100), 200 points times the normalised value of an unknown id
// long (0.5 in the offscreen context, so 100); text at (20, 150).
struct TestUi {
    std::shared_ptr<orvel::Params> seen_params;

    void operator()(const EditorContext& context) {
        seen_params = context.params;
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID key = ImGui::GetID("test-ui:checker");
        auto texture = reinterpret_cast<std::uintptr_t>(storage->GetVoidPtr(key));
        if (texture == 0) {
            texture = orvel::canvas::UiContext::current()->textures().create(4, 4, checker());
            storage->SetVoidPtr(key, reinterpret_cast<void*>(texture));
        }
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(ImVec2(20, 20), ImVec2(120, 80), IM_COL32(kRed.r, kRed.g, kRed.b, 255));
        draw->AddImage(texture, ImVec2(140, 20), ImVec2(204, 84));
        const auto bar = static_cast<float>(200.0 * context.host->get_normalized(kUnknownId));
        draw->AddRectFilled(ImVec2(20, 100), ImVec2(20 + bar, 120), IM_COL32(kGreen.r, kGreen.g, kGreen.b, 255));
        ImGui::SetCursorScreenPos(ImVec2(20, 150));
        ImGui::TextUnformatted("Orvel canvas 0123456789");
    }
};

// The test UI as a canvas editor's UI object.
class TestEditorUi final : public orvel::canvas::EditorUi {
public:
    explicit TestEditorUi(std::shared_ptr<TestUi> ui) : ui_(std::move(ui)) {}
    void ui(const EditorContext& context) override { (*ui_)(context); }

private:
    std::shared_ptr<TestUi> ui_;
};

class ScreenshotPlugin final : public orvel::ScreenshotPlugin {
public:
    EditorSize size{761, 338};
    std::shared_ptr<TestUi> ui = std::make_shared<TestUi>();
    mutable std::shared_ptr<orvel::Params> instance_params;

    std::string_view wrapper_type() const override { return orvel_test::kWrapperType; }
    std::unique_ptr<orvel::ScreenshotInstance> new_instance() const override {
        return std::make_unique<Instance>(*this);
    }

private:
    class Instance final : public orvel::ScreenshotInstance {
    public:
        explicit Instance(const ScreenshotPlugin& plugin)
            : plugin_(plugin), params_(std::make_shared<orvel_test::FakeParams>()) {
            plugin_.instance_params = params_;
        }
        std::shared_ptr<orvel::Params> params() const override { return params_; }
        std::optional<std::string> load_state_for_screenshot(std::span<const std::uint8_t>) override {
            return std::nullopt;
        }
        std::unique_ptr<orvel::Editor> create_editor() override {
            auto editor = std::make_unique<orvel::canvas::CanvasEditor>(
                params_, plugin_.size.width, plugin_.size.height, std::make_unique<TestEditorUi>(plugin_.ui));
            editor->font = orvel::gui::embedded_default_font();
            return editor;
        }

    private:
        const ScreenshotPlugin& plugin_;
        std::shared_ptr<orvel_test::FakeParams> params_;
    };
};

class FrameworkScreenshot : public orvel_test::ScratchDir {
protected:
    // The export's status for a screenshot written to `name` in the scratch
    // directory.
    std::int32_t shoot(const std::string& name, double scale) {
        file_ = dir() / "shots" / name;
        const std::string path = orvel_test::utf8(file_);
        return orvel::screenshot_export(nullptr, 0, reinterpret_cast<const std::uint8_t*>(path.data()), path.size(),
                                        scale, plugin_);
    }

    ScreenshotPlugin plugin_;
    fs::path file_;
};

// Pixels of a rectangle (points scaled to pixels) brighter than the panel
// fill by a margin.
int bright_pixels(const Image& img, float scale, float x1, float y1, float x2, float y2) {
    int n = 0;
    for (auto y = static_cast<std::uint32_t>(y1 * scale); y < static_cast<std::uint32_t>(y2 * scale); ++y) {
        for (auto x = static_cast<std::uint32_t>(x1 * scale); x < static_cast<std::uint32_t>(x2 * scale); ++x) {
            const Rgba p = img.at(x, y);
            if (p.r > kPanel.r + 60 && p.g > kPanel.g + 60 && p.b > kPanel.b + 60) {
                ++n;
            }
        }
    }
    return n;
}

TEST_F(FrameworkScreenshot, WritesThePngOfTheEditorAtTheGivenScale) {
    ASSERT_EQ(shoot("editor.png", 1.5), 0);
    const Image img = read_png(file_);
    // 761 x 338 at 1.5: 1141.5 and 507.0, truncated.
    ASSERT_EQ(img.width, 1141u);
    ASSERT_EQ(img.height, 507u);
    ASSERT_EQ(img.pixels.size(), std::size_t{1141} * 507 * 4);
    EXPECT_FALSE(orvel::screenshot_scale().has_value());  // the override is gone again

    // The UI ran with the offscreen context over the instance's parameters.
    EXPECT_EQ(plugin_.ui->seen_params, plugin_.instance_params);

    const float s = 1.5f;
    const auto at = [&](float x, float y) {
        return img.at(static_cast<std::uint32_t>(x * s), static_cast<std::uint32_t>(y * s));
    };
    EXPECT_TRUE(near(at(400, 300), kPanel));
    EXPECT_TRUE(near(img.at(img.width - 1, img.height - 1), kPanel));
    EXPECT_TRUE(near(at(70, 50), kRed));
    EXPECT_TRUE(near(at(18, 50), kPanel));
    EXPECT_TRUE(near(at(122, 50), kPanel));
    EXPECT_TRUE(near(at(156, 36), {255, 0, 0, 255}));
    EXPECT_TRUE(near(at(188, 36), {0, 255, 0, 255}));
    EXPECT_TRUE(near(at(156, 68), {0, 0, 255, 255}));
    EXPECT_TRUE(near(at(188, 68), {255, 255, 255, 255}));
    // The bar is 100 points long: the unknown id read 0.5.
    EXPECT_TRUE(near(at(110, 110), kGreen));
    EXPECT_TRUE(near(at(130, 110), kPanel));
    // Text: glyph pixels in its line, none below it.
    EXPECT_GT(bright_pixels(img, s, 20, 150, 220, 166), 40);
    EXPECT_EQ(bright_pixels(img, s, 20, 180, 220, 210), 0);
}

TEST_F(FrameworkScreenshot, BadScaleRendersAtTwo) {
    ASSERT_EQ(shoot("nan.png", std::numeric_limits<double>::quiet_NaN()), 0);
    const Image img = read_png(file_);
    EXPECT_EQ(img.width, 1522u);
    EXPECT_EQ(img.height, 676u);
    EXPECT_TRUE(near(img.at(140, 100), kRed));
}

TEST_F(FrameworkScreenshot, SideBelowOnePixelIsDrawnAtOnePixel) {
    plugin_.size = {761, 5000};
    ASSERT_EQ(shoot("tiny.png", 0.001), 0);
    const Image img = read_png(file_);
    // 0.761 pixels wide becomes 1; 5 pixels high stays.
    EXPECT_EQ(img.width, 1u);
    EXPECT_EQ(img.height, 5u);
    EXPECT_EQ(img.pixels.size(), std::size_t{5} * 4);
}

// The rightmost column (in pixels) with glyph pixels in the line of text at
// (20, 20), drawn with or without the default font; 0 when there is none.
std::uint32_t text_extent(std::span<const std::uint8_t> font, const char* text) {
    const orvel::gui::EditorScale scale(1.0);
    const std::optional<EditorScreenshot> shot = orvel::canvas::screenshot_canvas(
        std::make_shared<orvel_test::FakeParams>(), {300, 60}, scale, std::nullopt, font,
        [text](const EditorContext&) {
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            ImGui::TextUnformatted(text);
        });
    if (!shot) {
        ADD_FAILURE() << "no GPU: is a Vulkan driver (mesa-vulkan-drivers) installed?";
        return 0;
    }
    const Image img{shot->pixels, shot->width, shot->height};
    std::uint32_t extent = 0;
    for (std::uint32_t y = 18; y < 40; ++y) {
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const Rgba p = img.at(x, y);
            if (p.r > kPanel.r + 60) {
                extent = std::max(extent, x);
            }
        }
    }
    return extent;
}

TEST(DefaultFontText, IsDrawnInTheInstalledFace) {
    // Ten narrow letters: the toolkit's built-in face is monospaced (7 pixels
    // a letter at 13 pixels), the default font is proportional.
    const std::uint32_t built_in = text_extent({}, "iiiiiiiiii");
    const std::uint32_t installed = text_extent(orvel::gui::embedded_default_font(), "iiiiiiiiii");
    EXPECT_GT(built_in, 20u + 60u);
    EXPECT_GT(installed, 20u);  // glyph pixels present
    EXPECT_LT(installed, 20u + 45u);
}

}  // namespace
