// The editor's sizes: the window of each zoom and fold state, the wrapper's
// size rules as the host's size negotiation applies them, the state-load
// resize, and the zoom following the window width the host gives.

#include <gtest/gtest.h>

#include <vector>

#include "orvel/canvas/canvas_editor.hpp"
#include "orvel/core/editor_size.hpp"
#include "plugins/brindamor/gui/editor.hpp"
#include "plugins/brindamor/gui/header.hpp"
#include "plugins/brindamor/gui/tests/editor_frames.hpp"

namespace {

using brindamor::gui::EditorWrapper;
using brindamor_gui_test::joined;
using orvel::EditorSize;

struct SizeCase {
    std::uint32_t percent;
    bool folded;
    EditorSize window;
};

TEST(EditorSize, WindowOfEachZoomAndFoldState) {
    const SizeCase cases[] = {
        {0, false, {1521, 975}},  {0, true, {1521, 675}},   {100, false, {1521, 975}}, {150, false, {2282, 1463}},
        {150, true, {2282, 1013}}, {30, false, {761, 488}}, {50, true, {761, 338}},    {200, false, {3042, 1950}},
        {250, true, {3042, 1350}}, {125, false, {1901, 1219}},
    };
    for (const SizeCase& c : cases) {
        auto params = std::shared_ptr<brindamor::BrindamorParams>(brindamor::build_params());
        params->ui_zoom_percent = c.percent;
        params->meters_collapsed = c.folded;
        const std::unique_ptr<orvel::Editor> editor = brindamor::gui::create_editor(params);
        EXPECT_EQ(editor->size(), c.window) << c.percent << "% folded " << c.folded;
    }
}

TEST(EditorSize, TheInnerEditorBoundsSystemResizesWithoutAspect) {
    auto params = std::shared_ptr<brindamor::BrindamorParams>(brindamor::build_params());
    std::unique_ptr<orvel::Editor> editor = brindamor::gui::create_editor(params);
    auto& canvas = dynamic_cast<orvel::canvas::CanvasEditor&>(dynamic_cast<EditorWrapper&>(*editor).inner());
    EXPECT_TRUE(canvas.can_resize());
    EXPECT_EQ(canvas.min_size(), (EditorSize{761, 338}));
    EXPECT_EQ(canvas.max_size(), (EditorSize{3042, 3150}));
    EXPECT_FALSE(canvas.aspect_ratio().has_value());
    EXPECT_FALSE(canvas.font.empty());
}

struct ConstrainCase {
    bool folded;
    EditorSize request;
    EditorSize result;
};

// The wrapper's limits and aspect ratio follow the fold state at the moment
// of the question.
TEST(EditorSize, HostRequestsFollowTheFoldStateOfTheMoment) {
    auto params = std::shared_ptr<brindamor::BrindamorParams>(brindamor::build_params());
    const std::unique_ptr<orvel::Editor> editor = brindamor::gui::create_editor(params);
    const ConstrainCase cases[] = {
        {true, {2000, 2000}, {2000, 887}},  // 2000 * 675 / 1521 rounded down
        {true, {1000, 300}, {761, 338}},    // the minimum height, then the width of it
        {true, {5000, 5000}, {3042, 1350}},
        {false, {2000, 2000}, {2000, 1282}},
        {false, {100, 100}, {761, 488}},
        {false, {5000, 5000}, {3042, 1950}},
        {false, {1521, 975}, {1521, 975}},
    };
    for (const ConstrainCase& c : cases) {
        params->meters_collapsed = c.folded;
        EXPECT_EQ(orvel::constrain_size(c.request.width, c.request.height, *editor), c.result)
            << c.request.width << " x " << c.request.height << " folded " << c.folded;
    }
    params->meters_collapsed = true;
    EXPECT_EQ(editor->min_size(), (EditorSize{761, 338}));
    EXPECT_EQ(editor->max_size(), (EditorSize{3042, 1350}));
    EXPECT_EQ(editor->aspect_ratio(), (orvel::AspectRatio{1521, 675}));
    params->meters_collapsed = false;
    EXPECT_EQ(editor->min_size(), (EditorSize{761, 488}));
    EXPECT_EQ(editor->max_size(), (EditorSize{3042, 1950}));
    EXPECT_EQ(editor->aspect_ratio(), (orvel::AspectRatio{1521, 975}));
    EXPECT_TRUE(editor->can_resize());
    EXPECT_FALSE(editor->flag_b());
}

// An inner editor that records what reaches it.
class RecordingEditor final : public orvel::Editor {
public:
    EditorSize current{1521, 975};
    std::vector<std::string> calls;

    EditorSize size() const override { return current; }
    void open(orvel::ParentWindow, orvel::EditorContext) override { calls.push_back("open"); }
    void close() override { calls.push_back("close"); }
    bool set_size(std::uint32_t w, std::uint32_t h) override {
        calls.push_back(fmt::format("set_size {} x {}", w, h));
        current = {w, h};
        return true;
    }
    bool can_resize() const override { return false; }
    EditorSize min_size() const override { return {1, 1}; }
    EditorSize max_size() const override { return {1, 1}; }
    std::optional<orvel::AspectRatio> aspect_ratio() const override { return std::nullopt; }
    void set_scale(double scale) override { calls.push_back(fmt::format("set_scale {}", scale)); }
    void state_loaded() override { calls.push_back("state_loaded"); }
    std::optional<orvel::EditorScreenshot> screenshot(std::shared_ptr<orvel::Params>) override {
        calls.push_back("screenshot");
        return std::nullopt;
    }
};

TEST(EditorSize, StateLoadedResizesTheInnerEditorOnlyWhenItsSizeDiffers) {
    auto params = std::shared_ptr<brindamor::BrindamorParams>(brindamor::build_params());
    auto inner = std::make_unique<RecordingEditor>();
    RecordingEditor& seen = *inner;
    EditorWrapper wrapper(std::move(inner), params);

    wrapper.state_loaded();  // zoom unset (100 %), shown: already 1521 x 975
    params->ui_zoom_percent = 150;
    wrapper.state_loaded();
    params->meters_collapsed = true;
    params->ui_zoom_percent = 20;  // counts as 50 %
    wrapper.state_loaded();
    wrapper.set_scale(1.5);
    EXPECT_EQ(joined(seen.calls),
              "state_loaded set_size 2282 x 1463 state_loaded set_size 761 x 338 state_loaded set_scale 1.5");
    EXPECT_EQ(wrapper.size(), (EditorSize{761, 338}));
}

using brindamor_gui_test::EditorFrames;

class ZoomFollow : public EditorFrames {};

// A host width of 1900 logical pixels moves the zoom to 1900 / 1521 and the
// percent to 125; the UI then draws at that zoom.
TEST_F(ZoomFollow, AHostWidthBecomesTheZoom) {
    frames(2);
    EXPECT_EQ(params_->ui_zoom_percent.load(), 0u);  // untouched while nothing changes
    EXPECT_FLOAT_EQ(ui_.zoom(), 1.0f);

    window_ = {1900, 1218};
    frame();
    EXPECT_EQ(params_->ui_zoom_percent.load(), 125u);
    EXPECT_FLOAT_EQ(ui_.zoom(), 1900.0f / 1521.0f);  // not rounded to the percent
    frames(3);
    EXPECT_EQ(params_->ui_zoom_percent.load(), 125u);
    EXPECT_FLOAT_EQ(ui_.zoom(), 1900.0f / 1521.0f);  // within 0.005 of 1.25: kept

    window_ = {5000, 3205};  // beyond 200 %
    frame();
    EXPECT_EQ(params_->ui_zoom_percent.load(), 200u);
    EXPECT_FLOAT_EQ(ui_.zoom(), 2.0f);
    EXPECT_TRUE(host_->resizes.empty());  // following the host asks it for nothing
}

TEST_F(ZoomFollow, TwoPixelsOfWidthChangeNothing) {
    frame();
    window_ = {1523, 975};
    frames(2);
    window_ = {1519, 975};
    frames(2);
    EXPECT_EQ(params_->ui_zoom_percent.load(), 0u);
    EXPECT_FLOAT_EQ(ui_.zoom(), 1.0f);
    window_ = {1524, 975};  // 3 pixels from the width last accepted, but still 100 %
    frame();
    EXPECT_EQ(params_->ui_zoom_percent.load(), 0u);
    EXPECT_FLOAT_EQ(ui_.zoom(), 1.0f);
}

// After the header's own resize request 30 frames pass before width changes
// count again.
TEST_F(ZoomFollow, WidthChangesWaitThirtyFramesAfterTheHeadersRequest) {
    frames(2);
    const brindamor::gui::HeaderPlaces* places = in_context([] { return brindamor::gui::header_places(); });
    ASSERT_NE(places, nullptr);
    click(places->fold.GetCenter());  // settle frames start at the release
    ASSERT_EQ(host_->resizes.size(), 1u);
    window_ = {1521, 675};
    frames(29);
    window_ = {1900, 843};  // the 30th settle frame: ignored
    frame();
    EXPECT_EQ(params_->ui_zoom_percent.load(), 0u);
    EXPECT_FLOAT_EQ(ui_.zoom(), 1.0f);
    frame();  // the same width after the settle frames: accepted as it is
    EXPECT_EQ(params_->ui_zoom_percent.load(), 0u);
    window_ = {2400, 1065};
    frame();
    EXPECT_EQ(params_->ui_zoom_percent.load(), 158u);  // 157.79 rounded
}

class EditorShell : public EditorFrames {
protected:
    // The gain graphs ask for the next frame after 33 ms, and only they: a
    // frame that asks so drew the utilities area.
    static bool drew_utilities(const orvel::canvas::FrameOutput& out) {
        return out.repaint_delay == std::chrono::nanoseconds(std::chrono::milliseconds(33));
    }
    orvel::canvas::FrameOutput click_frames(ImVec2 at) {
        frame({orvel::canvas::input::PointerMoved{at.x, at.y}});
        frame({orvel::canvas::input::PointerButton{at.x, at.y, 0, true, {}}});
        return frame({orvel::canvas::input::PointerButton{at.x, at.y, 0, false, {}}});
    }
};

// The frame that folds draws no utilities area, before the window shrinks;
// unfolded, the area comes back once the window is tall enough for it.
TEST_F(EditorShell, TheUtilitiesAreaFollowsTheFoldStateAndTheWindowHeight) {
    frame();
    EXPECT_TRUE(drew_utilities(frame()));
    const ImRect fold = in_context([] { return brindamor::gui::header_places()->fold; });
    EXPECT_FALSE(drew_utilities(click_frames(fold.GetCenter())));
    EXPECT_FALSE(drew_utilities(frame()));  // still 975 high
    window_ = {1521, 675};
    frame();
    EXPECT_FALSE(drew_utilities(click_frames(fold.GetCenter())));  // shown again, but 675 high
    window_ = {1521, 714};
    EXPECT_FALSE(drew_utilities(frame()));
    window_ = {1521, 715};
    EXPECT_TRUE(drew_utilities(frame()));
    EXPECT_FALSE(params_->meters_collapsed.load());
}

}  // namespace
