/*
 * Checks how a requested editor size is fitted to limits and an optional aspect ratio. The clamp
 * is tested with plain numbers first, then through an editor object that supplies the limits and
 * ratio, and last as a series of size requests, where a flag owned by the caller passes from one
 * call to the next. A minimum above its maximum raises a FatalError.
 */
#include "orvel/core/editor_size.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "orvel/core/tests/test_editor.hpp"
#include "orvel/params/fatal.hpp"

namespace {

using orvel::AspectRatio;
using orvel::EditorSize;
using orvel::EditorSizeConstraints;
using orvel::EditorSizeLimits;

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// The folded editor's limits: half and twice the design size 1521 x 675.
constexpr EditorSizeLimits kFolded{{761, 338}, {3042, 1350}};
constexpr AspectRatio kFoldedAspect{1521, 675};

struct ClampCase {
    const char* what;
    EditorSize request;
    EditorSizeLimits limits;
    std::optional<AspectRatio> aspect;
    EditorSize expected;
};

EditorSize clamp(const ClampCase& c) {
    return EditorSizeConstraints::clamp_with_aspect(c.request.width, c.request.height, c.limits.min.width,
                                                    c.limits.min.height, c.limits.max.width, c.limits.max.height,
                                                    c.aspect);
}

TEST(EditorSize, ClampWithAspect) {
    // The clamped width gives a height; if the clamped requested height is smaller, it gives the
    // width instead. For 1000 x 300 the height becomes 338, less than 1000 * 675 / 1521 = 443, so
    // the width is 338 * 1521 / 675 = 761. The derived side is clamped again, so a limit wins over
    // the ratio: 1000 x 100 at 2:1 gives width 200, raised to 800.
    const std::vector<ClampCase> cases{
        {"height follows width (887 = 2000 * 675 / 1521 rounded down)", {2000, 2000}, kFolded, kFoldedAspect,
         {2000, 887}},
        {"height 338 is below 443, so width follows height", {1000, 300}, kFolded, kFoldedAspect, {761, 338}},
        {"design size unchanged", {1521, 675}, kFolded, kFoldedAspect, {1521, 675}},
        {"above the maximum", {9000, 9000}, kFolded, kFoldedAspect, {3042, 1350}},
        {"height for the minimum width is clamped back up", {10, 10}, kFolded, kFoldedAspect, {761, 338}},
        {"no aspect", {2000, 2000}, kFolded, std::nullopt, {2000, 1350}},
        {"aspect width part 0 disables it", {2000, 2000}, kFolded, AspectRatio{0, 675}, {2000, 1350}},
        {"aspect height part 0 disables it", {1000, 300}, kFolded, AspectRatio{1521, 0}, {1000, 338}},
        {"minimum 0 acts as 1", {0, 0}, {{0, 0}, {10, 10}}, std::nullopt, {1, 1}},
        {"width from height is at least 1", {5, 1}, {{0, 0}, {kMax32, kMax32}}, AspectRatio{1, 1000}, {1, 1}},
        {"height from width is at least 1", {1, 5}, {{0, 0}, {kMax32, kMax32}}, AspectRatio{1000, 1}, {1, 1}},
        {"products beyond 32 bits", {4000000000u, 4000000000u}, {{1, 1}, {kMax32, kMax32}},
         AspectRatio{4000000000u, 3000000000u}, {4000000000u, 3000000000u}},
        {"width from height beyond 32 bits", {4000000000u, 1000000000u}, {{1, 1}, {kMax32, kMax32}},
         AspectRatio{4000000000u, 3000000000u}, {1333333333u, 1000000000u}},
        {"width from height clamped up to the minimum width", {1000, 100}, {{800, 1}, {2000, 2000}},
         AspectRatio{2, 1}, {800, 100}},
    };
    for (const ClampCase& c : cases) {
        EXPECT_EQ(clamp(c), c.expected) << c.what;
    }
}

TEST(EditorSize, MinimumAboveMaximumIsFatal) {
    struct Case {
        EditorSizeLimits limits;
        const char* message;
    };
    // The last case reports a minimum of 1, not 0, since a minimum of 0 is raised to 1 before it
    // is compared with the maximum. Width and height share the same text.
    const std::vector<Case> cases{
        {{{10, 1}, {9, 5}}, "min > max. min = 10, max = 9"},
        {{{1, 10}, {5, 9}}, "min > max. min = 10, max = 9"},
        {{{0, 1}, {0, 5}}, "min > max. min = 1, max = 0"},
    };
    for (const Case& c : cases) {
        try {
            EditorSizeConstraints::clamp_with_aspect(5, 5, c.limits.min.width, c.limits.min.height,
                                                     c.limits.max.width, c.limits.max.height, std::nullopt);
            // Reached only if nothing was thrown; the failure is recorded without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const orvel::FatalError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(EditorSize, EditorLimits) {
    orvel_test::FakeEditor editor;
    editor.min = kFolded.min;
    editor.max = kFolded.max;
    editor.aspect = kFoldedAspect;
    EXPECT_EQ(orvel::constrain_size(2000, 2000, editor), (EditorSize{2000, 887}));
    EXPECT_EQ(orvel::constrain_size(1000, 300, editor), (EditorSize{761, 338}));
    // clamp leaves the aspect ratio out.
    EXPECT_EQ(EditorSizeConstraints::clamp(2000, 2000, editor), (EditorSize{2000, 1350}));
    // Without the ratio each side is clamped alone: 1 rises to 761 and 99999 falls to 1350.
    EXPECT_EQ(EditorSizeConstraints::clamp(1, 99999, editor), (EditorSize{761, 1350}));

    // The maximum width 700 is now below the minimum 761, which both entry points must refuse
    // instead of picking one of the two.
    editor.max = {700, 1350};
    EXPECT_THROW(orvel::constrain_size(800, 400, editor), orvel::FatalError);
    EXPECT_THROW(EditorSizeConstraints::clamp(800, 400, editor), orvel::FatalError);
}

TEST(EditorSize, SizeRequestsReportARunOfCorrectionsOnce) {
    struct Step {
        EditorSize request;
        EditorSize size;
        std::optional<EditorSize> correction;
        bool corrected_after;
    };
    // The order matters, as the flag left by one step is read by the next. A changed request is
    // reported only while the flag is clear, and a request that passes unchanged clears it. Thus
    // step 2 is silent although 1000 x 300 became 761 x 338, and step 4 reports the same change.
    const std::vector<Step> steps{
        {{1521, 675}, {1521, 675}, std::nullopt, false},
        {{2000, 2000}, {2000, 887}, EditorSize{2000, 887}, true},
        {{1000, 300}, {761, 338}, std::nullopt, true},  // second correction in a row
        {{761, 338}, {761, 338}, std::nullopt, false},
        {{1000, 300}, {761, 338}, EditorSize{761, 338}, true},
        {{3042, 1350}, {3042, 1350}, std::nullopt, false},
    };
    bool corrected = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const orvel::SizeRequestResult r =
            orvel::apply_size_request(s.request.width, s.request.height, kFolded, kFoldedAspect, corrected);
        EXPECT_EQ(r.size, s.size) << "step " << i;
        EXPECT_EQ(r.correction, s.correction) << "step " << i;
        EXPECT_EQ(corrected, s.corrected_after) << "step " << i;
    }

    // The flag carries over from the caller.
    corrected = true;
    // This request does need a correction, to 2000 x 887, but the flag was already set.
    EXPECT_EQ(orvel::apply_size_request(2000, 2000, kFolded, kFoldedAspect, corrected).correction, std::nullopt);
}

}  // namespace
