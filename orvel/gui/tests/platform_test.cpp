// The shared editor scale and the scale factors.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "orvel/core/log.hpp"
#include "orvel/core/screenshot.hpp"
#include "orvel/gui/platform.hpp"

namespace {

using orvel::gui::EditorScale;

// Holds its own strings, so an entry stays valid after the logging call whose views it was made
// from.
struct Logged {
    orvel::log::Level level;
    std::string target;
    std::string message;
};
// Global so that the free function capture can reach it; it outlives each test, so SetUp empties
// it.
std::vector<Logged> g_logged;

void capture(orvel::log::Level level, std::string_view target, std::string_view message) {
    g_logged.push_back({level, std::string(target), std::string(message)});
}

// Routes the log into g_logged for one test. set_sink hands back the sink it replaces, and
// TearDown restores it even when a fatal assertion ended the test early.
class CapturedLog : public ::testing::Test {
protected:
    void SetUp() override {
        g_logged.clear();
        previous_ = orvel::log::set_sink(capture);
    }
    void TearDown() override { orvel::log::set_sink(previous_); }

private:
    orvel::log::Sink previous_ = nullptr;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(EditorScaleNew, BadValuesGiveOne) {
    for (const double bad : {0.0, -2.0, kInf, -kInf, kNan}) {
        EXPECT_EQ(EditorScale(bad).get(), 1.0) << bad;
    }
    EXPECT_EQ(EditorScale(2.5).get(), 2.5);
    // As a float this would underflow to 0, so the check also shows that the value is judged and
    // stored as a double.
    EXPECT_EQ(EditorScale(1e-300).get(), 1e-300);  // very small positive values are kept
}

TEST_F(CapturedLog, SetRefusesBadValuesKeepsTheOldOneAndWarnsEachTime) {
    EditorScale scale(1.25);
    // Copied before any set, so reading 1.5 through it below proves a common value and not a late
    // copy.
    const EditorScale shared = scale;  // copies share the value
    for (const double bad : {0.0, -2.0, kInf, kNan}) {
        scale.set(bad);
        EXPECT_EQ(scale.get(), 1.25) << bad;
    }
    // One warning for each of the four bad values; fatal on failure because entry 1 is read below.
    ASSERT_EQ(g_logged.size(), 4u);
    for (const Logged& entry : g_logged) {
        EXPECT_EQ(entry.level, orvel::log::Level::warn);
        EXPECT_EQ(entry.target, "orvel_gui::platform");
    }
    // Entry 1 belongs to -2.0, the second value of the loop.
    EXPECT_EQ(g_logged[1].message, "EditorScale::set ignored a bad value (-2); expected finite, positive f64");

    scale.set(1.5);
    EXPECT_EQ(shared.get(), 1.5);
    EXPECT_EQ(shared.get_f32(), 1.5f);
    // Still four: an accepted value logs nothing.
    EXPECT_EQ(g_logged.size(), 4u);
}

TEST(EditorScaleTakeChange, AnswersAChangeOnceAndLeavesAnEqualCacheAlone) {
    const EditorScale scale(2.0);
    float cached = 2.0f;
    EXPECT_EQ(scale.take_change(cached), std::nullopt);
    EXPECT_EQ(cached, 2.0f);

    cached = 1.0f;
    EXPECT_EQ(scale.take_change(cached), 2.0f);
    EXPECT_EQ(cached, 2.0f);
    EXPECT_EQ(scale.take_change(cached), std::nullopt);

    // NaN compares unequal to everything, so a cache that starts as NaN receives the current value
    // on its first call.
    cached = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(scale.take_change(cached), 2.0f);
}

TEST(ScaleFactors, ScreenshotOverrideComesFirst) {
    orvel::set_screenshot_scale(1.5);
    EXPECT_EQ(orvel::gui::system_scale_factor(), 1.5);
    // The override has to go before the system's own factor is read, and it would otherwise carry
    // over into later tests.
    orvel::clear_screenshot_scale();
    const double system = orvel::gui::system_scale_factor();
    EXPECT_TRUE(std::isfinite(system) && system > 0.0);
#ifndef _WIN32
    EXPECT_EQ(system, 1.0);
#endif
    // Not a Win32 window: 1.0. A null Win32 handle: the system's factor.
    EXPECT_EQ(orvel::gui::window_scale_factor(orvel::ParentWindow{7, nullptr}), 1.0);
    EXPECT_EQ(orvel::gui::window_scale_factor(orvel::ParentWindow{orvel::ParentWindow::kWin32, nullptr}), system);
}

TEST(DarkVisuals, TranslucentAccentBlendsToItsLinearPremultipliedValue) {
    // Over black, the straight colour at alpha a gives rgb * a, which must be
    // the gamma encoding of the linear colour scaled to 40 %; a channel
    // brighter than its alpha allows in straight form stays at full.
    const ImVec4 c = orvel::gui::dark_visuals().style.Colors[ImGuiCol_TextSelectedBg];
    EXPECT_NEAR(c.w, 0.4f, 1e-6f);
    // Decodes an sRGB byte to linear, scales it by 0.4 and encodes it again. For 153: 0.6 becomes
    // about 0.3185 linear, 0.1274 after scaling and 0.392 encoded.
    const auto encoded_40 = [](int v) {
        const double s = v / 255.0;
        const double linear = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        const double l = linear * 0.4;
        return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
    };
    // Multiplying by alpha undoes the division that made the colour straight; for green, 0.392 /
    // 0.4 gives about 0.98.
    EXPECT_NEAR(c.x * c.w, encoded_40(77), 1e-3);
    EXPECT_NEAR(c.y * c.w, encoded_40(153), 1e-3);
    // Confirms that blue is the clamped case: it encodes to about 0.63, and 0.63 / 0.4 is about
    // 1.58, beyond full.
    ASSERT_GT(encoded_40(242), 0.4);
    EXPECT_EQ(c.z, 1.0f);
    EXPECT_NEAR(orvel::gui::dark_visuals().panel_fill.x, 31 / 255.0f, 1e-6f);
}

}  // namespace
