/*
 * Follows a screenshot from the scale setting through render_screenshot to screenshot_export,
 * which also checks raw arguments and writes the PNG. FakePlugin logs the calls it gets, so the
 * tests can compare the order of steps, the restored state and the scale seen while rendering. The
 * export answers 0 for success, 1 for bad arguments and 2 for a failure while rendering or
 * writing, with the reason on stderr. Both on success and on failure, the scale override must be
 * unset afterwards.
 */
#include "orvel/core/screenshot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvel/core/tests/test_editor.hpp"
#include "orvel/core/tests/test_files.hpp"
#include "orvel/params/fatal.hpp"

namespace {

using orvel_test::FakePlugin;
using orvel_test::kWrapperType;
using orvel_test::utf8;
namespace fs = std::filesystem;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDenormMin = std::numeric_limits<double>::denorm_min();

TEST(ScreenshotScale, OverrideTakesOnlyPositiveFiniteValues) {
    struct Case {
        double value;
        std::optional<double> expected;
    };
    // The limit is above zero, not above some smallest useful scale, so even subnormal values such
    // as min() / 4 are kept. Negative zero counts as zero, and NaN is refused although it compares
    // false with everything.
    const std::vector<Case> cases{
        {1.5, 1.5},
        {kDenormMin, kDenormMin},
        {std::numeric_limits<double>::min() / 4.0, std::numeric_limits<double>::min() / 4.0},
        {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()},
        {0.0, std::nullopt},
        {-0.0, std::nullopt},
        {-1.0, std::nullopt},
        {-kDenormMin, std::nullopt},
        {kInf, std::nullopt},
        {-kInf, std::nullopt},
        {kNaN, std::nullopt},
    };
    for (const Case& c : cases) {
        // Starting from a valid 3.0 tells the two outcomes apart: a setter that merely ignored bad
        // input would still answer 3.0.
        orvel::set_screenshot_scale(3.0);
        orvel::set_screenshot_scale(c.value);  // a bad value unsets an earlier one
        EXPECT_EQ(orvel::screenshot_scale(), c.expected) << c.value;
    }
    orvel::set_screenshot_scale(2.0);
    // The setting outlives the call that made it, so it is cleared before other tests read it.
    orvel::clear_screenshot_scale();
    EXPECT_EQ(orvel::screenshot_scale(), std::nullopt);
}

TEST(RenderScreenshot, RunsTheStepsInOrder) {
    FakePlugin plugin;
    const std::vector<std::uint8_t> state{1, 2, 3};
    const orvel::EditorScreenshot shot = orvel::render_screenshot(plugin, state, 1.75);
    EXPECT_EQ(shot.width, 2u);
    EXPECT_EQ(shot.height, 1u);
    EXPECT_EQ(shot.pixels, orvel_test::tiny_image().pixels);

    // The state has to be loaded before the editor is created, so that the editor shows it, and
    // the editor has to go before the instance it belongs to.
    EXPECT_EQ(plugin.log.events, (std::vector<std::string>{"new_instance", "load_state", "create_editor (scaled)",
                                                           "screenshot", "drop_editor (scaled)", "drop_instance"}));
    EXPECT_EQ(plugin.log.states, (std::vector<std::vector<std::uint8_t>>{state}));
    // The scale is 1.75 during rendering and, as checked below, unset once the call has returned.
    EXPECT_EQ(plugin.log.scales_at_render, (std::vector<std::optional<double>>{1.75}));
    EXPECT_NE(plugin.log.params_at_render, nullptr);
    EXPECT_EQ(orvel::screenshot_scale(), std::nullopt);

    // Without state nothing is loaded.
    FakePlugin stateless;
    orvel::render_screenshot(stateless, std::nullopt, 1.0);
    EXPECT_TRUE(stateless.log.states.empty());
}

// A state that cannot be restored is not fatal: one line goes to stderr, and the picture is still
// rendered once.
TEST(RenderScreenshot, StateRestoreFailureRendersDefaults) {
    FakePlugin plugin;
    plugin.state_error = "state envelope is invalid";
    const std::vector<std::uint8_t> state{9};
    testing::internal::CaptureStderr();
    const orvel::EditorScreenshot shot = orvel::render_screenshot(plugin, state, 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orvel: screenshot state restore failed: state envelope is invalid\n");
    EXPECT_EQ(shot.pixels, orvel_test::tiny_image().pixels);
    EXPECT_EQ(plugin.log.scales_at_render.size(), 1u);
}

TEST(RenderScreenshot, NoPixelsIsAProgrammingError) {
    struct Case {
        const char* what;
        bool has_editor;
    };
    // A plugin without an editor and an editor without a picture end in the same error, so callers
    // need not tell them apart.
    for (const Case c : {Case{"no editor", false}, Case{"editor answers none", true}}) {
        FakePlugin plugin;
        plugin.has_editor = c.has_editor;
        plugin.render = [] { return std::nullopt; };
        try {
            orvel::render_screenshot(plugin, std::nullopt, 2.0);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const orvel::FatalError& e) {
            const std::string message = e.what();
            // Searching backwards from position 0 can match only at the start, which makes this a
            // starts-with test.
            EXPECT_EQ(message.rfind(std::string(kWrapperType) + ": ", 0), 0u) << message;
            EXPECT_NE(message.find("returned None from Editor::screenshot()"), std::string::npos) << message;
            EXPECT_NE(message.find("RGBA pixels"), std::string::npos) << message;
        }
        // The error leaves as an exception, so resetting the scale and dropping the instance must
        // also happen while the stack unwinds.
        EXPECT_EQ(orvel::screenshot_scale(), std::nullopt) << c.what;
        EXPECT_EQ(plugin.log.events.back(), "drop_instance") << c.what;
    }
}

using ScreenshotExport = orvel_test::ScratchDir;

// Adapts C++ values to the raw pointer and length arguments. An empty state becomes a null pointer
// with length 0, which means no state; the path goes with its length and needs no terminator.
std::int32_t run_export(const FakePlugin& plugin, std::string_view path, double scale,
                        const std::vector<std::uint8_t>& state = {}) {
    return orvel::screenshot_export(state.empty() ? nullptr : state.data(), state.size(),
                                    reinterpret_cast<const std::uint8_t*>(path.data()), path.size(), scale, plugin);
}

TEST_F(ScreenshotExport, WritesThePng) {
    FakePlugin plugin;
    const std::vector<std::uint8_t> state{7, 7};
    // Neither directory exists yet. The export creates them, whereas write_screenshot_png alone
    // fails on a missing directory.
    const std::string path = utf8(dir() / "nested" / "deeper" / "shot.png");
    EXPECT_EQ(run_export(plugin, path, 1.5, state), 0);
    EXPECT_EQ(plugin.log.states, (std::vector<std::vector<std::uint8_t>>{state}));
    EXPECT_EQ(plugin.log.scales_at_render, (std::vector<std::optional<double>>{1.5}));

    const std::vector<std::uint8_t> png = orvel_test::read_file(dir() / "nested" / "deeper" / "shot.png");
    const std::vector<orvel_test::PngChunk> chunks = orvel_test::png_chunks(png);
    // Guards the access to chunks[1] below.
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].type, "pHYs");
    EXPECT_EQ(orvel_test::listing(dir()),
              (std::vector<std::string>{"nested", "nested/deeper", "nested/deeper/shot.png"}));
}

// A scale that the override would refuse is replaced by 2.0 before rendering. Any positive finite
// one, even the smallest subnormal, is passed on unchanged.
TEST_F(ScreenshotExport, ScalesThatAreNotPositiveAndFiniteRenderAtTwo) {
    struct Case {
        double given;
        double rendered;
    };
    const std::vector<Case> cases{
        {kNaN, 2.0}, {0.0, 2.0}, {-1.0, 2.0}, {kInf, 2.0}, {-kInf, 2.0}, {1.25, 1.25}, {kDenormMin, kDenormMin},
    };
    for (const Case& c : cases) {
        FakePlugin plugin;
        EXPECT_EQ(run_export(plugin, utf8(dir() / "shot.png"), c.given), 0) << c.given;
        EXPECT_EQ(plugin.log.scales_at_render, (std::vector<std::optional<double>>{c.rendered})) << c.given;
        EXPECT_EQ(orvel::screenshot_scale(), std::nullopt);
    }
}

// Arguments are checked before any work starts: the plugin sees no call, and no directory is made,
// not even the "sub" named in one of the paths.
TEST_F(ScreenshotExport, BadArgumentsAnswerOne) {
    struct Case {
        const char* what;
        const std::uint8_t* state;
        std::size_t state_len;
        std::string path;
        bool null_path;
        std::string message;
    };
    const std::string base = utf8(dir()) + "/";
    // Positions count bytes from the start of the whole path. In "sub/" plus 0xFF the bad byte is
    // 4 past the base; the overlong slash starts 3 past it. The surrogate is refused at its first
    // byte, since 0xA0 may not follow 0xED. The truncated case is worded differently because its
    // two bytes are a valid beginning that lacks the third. A null path counts as empty even when
    // its length is 5.
    const std::vector<Case> cases{
        {"null state with a length", nullptr, 4, base + "a.png", false,
         "[orvel] __orvel_screenshot: null state pointer with length 4\n"},
        {"null path", nullptr, 0, "x.png", true, "[orvel] __orvel_screenshot: empty out_path\n"},
        {"empty path", nullptr, 0, "", false, "[orvel] __orvel_screenshot: empty out_path\n"},
        {"invalid byte", nullptr, 0, base + "sub/\xff.png", false,
         "[orvel] __orvel_screenshot: invalid UTF-8 in out_path: invalid UTF-8 sequence of 1 bytes from index " +
             std::to_string(base.size() + 4) + "\n"},
        {"surrogate", nullptr, 0, base + "\xed\xa0\x80.png", false,
         "[orvel] __orvel_screenshot: invalid UTF-8 in out_path: invalid UTF-8 sequence of 1 bytes from index " +
             std::to_string(base.size()) + "\n"},
        {"overlong slash", nullptr, 0, base + "sub\xc0\xaf" "a.png", false,
         "[orvel] __orvel_screenshot: invalid UTF-8 in out_path: invalid UTF-8 sequence of 1 bytes from index " +
             std::to_string(base.size() + 3) + "\n"},
        {"truncated sequence", nullptr, 0, base + "a.png\xe2\x9c", false,
         "[orvel] __orvel_screenshot: invalid UTF-8 in out_path: incomplete UTF-8 byte sequence from index " +
             std::to_string(base.size() + 5) + "\n"},
        {"NUL byte", nullptr, 0, base + std::string("a.png\0.txt", 10), false,
         "[orvel] __orvel_screenshot: NUL byte in out_path\n"},
    };
    for (const Case& c : cases) {
        FakePlugin plugin;
        testing::internal::CaptureStderr();
        // Calls the export directly, as run_export cannot pass a null path or a null state with a
        // length.
        const std::int32_t status =
            orvel::screenshot_export(c.state, c.state_len,
                                     c.null_path ? nullptr : reinterpret_cast<const std::uint8_t*>(c.path.data()),
                                     c.path.size(), 1.0, plugin);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        EXPECT_EQ(status, 1) << c.what;
        // An empty log means that not even an instance was created.
        EXPECT_TRUE(plugin.log.events.empty()) << c.what;
        EXPECT_TRUE(orvel_test::listing(dir()).empty()) << c.what;
    }
}

// Whatever goes wrong after the argument checks must be caught and turned into status 2, so that
// no exception reaches the caller.
TEST_F(ScreenshotExport, FailuresAnswerTwoWithTheMessage) {
    struct Case {
        const char* what;
        std::function<std::optional<orvel::EditorScreenshot>()> render;
        bool has_editor;
        std::string target;
        std::string message_start;  // after "[orvel screenshot] panic in render for <type>: "
    };
    // The thrown 42 is not a std::exception and has no text, so a placeholder is printed. The bad
    // pixels are 3 bytes where a 1 x 1 image needs 4, which shows that errors from the PNG writer
    // take the same route as errors from the editor.
    const std::vector<Case> cases{
        {"failure with a text", [] () -> std::optional<orvel::EditorScreenshot> { throw std::runtime_error("gpu lost"); },
         true, "a.png", "gpu lost\n"},
        {"failure without a text", [] () -> std::optional<orvel::EditorScreenshot> { throw 42; }, true, "a.png",
         "<non-string panic payload>\n"},
        {"no editor", [] { return orvel_test::tiny_image(); }, false, "a.png",
         std::string(kWrapperType) + ": the editor returned None from Editor::screenshot()"},
        {"bad pixels", [] { return orvel::EditorScreenshot{{1, 2, 3}, 1, 1}; }, true, "a.png",
         "Failed to write PNG data: "},
        {"target is a directory", [] { return orvel_test::tiny_image(); }, true, "taken", "Failed to create "},
    };
    // Serves as the blocked target of the last case. In the others it is simply there, and it must
    // remain the sole entry, which shows that no partial file was left.
    fs::create_directory(dir() / "taken");
    const std::string prefix = "[orvel screenshot] panic in render for " + std::string(kWrapperType) + ": ";
    for (const Case& c : cases) {
        FakePlugin plugin;
        plugin.render = c.render;
        plugin.has_editor = c.has_editor;
        testing::internal::CaptureStderr();
        const std::int32_t status = run_export(plugin, utf8(dir() / c.target), 1.0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 2) << c.what;
        // Compares just the start, because some messages go on with a reason or further text after
        // it.
        EXPECT_EQ(err.rfind(prefix + c.message_start, 0), 0u) << c.what << ": " << err;
        EXPECT_EQ(err.back(), '\n') << c.what;
        EXPECT_EQ(orvel::screenshot_scale(), std::nullopt) << c.what;
        EXPECT_EQ(orvel_test::listing(dir()), (std::vector<std::string>{"taken"})) << c.what;
    }
}

}  // namespace
