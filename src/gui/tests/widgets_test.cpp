// The controls over a recording host: pot and knob drag arithmetic, wheel
// steps and resets, toggle clicks, the percent field, linking and meters.

#include <gtest/gtest.h>

#include <cmath>

#include "src/gui/knob.hpp"
#include "src/gui/meter.hpp"
#include "src/gui/pot_toggle.hpp"
#include "src/gui/tests/kit_fixture.hpp"

namespace {

using namespace vantrel::gui;
using namespace kit_test;
using Calls = std::vector<std::string>;

constexpr float kX = 100.0f;  // the pot's and the toggle's centre
constexpr float kY = 120.0f;
constexpr float kPartnerX = 300.0f;

// One control under test with the state it needs between frames. The members above feed those
// below: context is made from host, so host must stay declared first. pot, toggle and knob return
// a frame body for Ui::frame, click or drag; the body keeps its arguments by value but the Sheet
// by pointer, so the Sheet must outlive it and stay where it is.
struct Sheet {
    FakeHost host;
    orvel::EditorContext context = host.context();
    Ui ui;
    TestLink link;
    // Read when a body runs, not when it is made, so a test may set it before or after calling pot
    // or toggle. The knob body passes the link regardless.
    bool with_link = true;
    Response last;

    // For kGainL the body also draws kGainR at kPartnerX, which lets the outline tests see both
    // sides of a pair. Its response is dropped, so last stays that of the pot under test.
    std::function<void()> pot(std::uint32_t id, std::optional<std::uint32_t> meter = std::nullopt, bool ring = false) {
        return [=, this] {
            begin_link_frame();
            UiTextures textures;
            // Fills just the WidgetTextures base of a fresh UiTextures; the handles come from the
            // context's cache, so the PNGs are decoded in the first frame and not again.
            static_cast<WidgetTextures&>(textures) = *load_widget_textures(ui.context);
            last = LayeredPot::show(context, textures, kX, kY, id, meter, ring, with_link ? &link : nullptr);
            if (id == kGainL) {
                LayeredPot::show(context, textures, kPartnerX, kY, kGainR, std::nullopt, false,
                                 with_link ? &link : nullptr);
            }
            end_link_frame();
        };
    }
    std::function<void()> toggle(std::uint32_t id, int positions) {
        return [=, this] {
            begin_link_frame();
            UiTextures textures;
            static_cast<WidgetTextures&>(textures) = *load_widget_textures(ui.context);
            last = Toggle::show(context, textures, kX, kY, id, positions, with_link ? &link : nullptr);
            end_link_frame();
        };
    }
    std::function<void()> knob(std::uint32_t id) {
        return [=, this] {
            begin_link_frame();
            last = Knob::show(context, id, std::nullopt, std::nullopt, std::nullopt, "Time", &link);
            end_link_frame();
        };
    }
};

// Values show three significant digits with trailing zeros dropped: 12.345 gives 12.3, 120.4 gives
// 120 and 10.04 gives 10. Rounding may carry into a new digit, as 99.95 becomes 100. A magnitude
// of 5e-7 counts as zero and loses its sign, while -0.00001 still prints -0. Values that are not
// finite become dashes.
TEST(FormatValueText, Table) {
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {12.345, "12.3"}, {9.999, "10"},   {1.5, "1.5"},      {0.125, "0.13"},  {120.4, "120"},
        {5e-7, "0"},      {-5e-7, "0"},    {-0.00001, "-0"},  {-3.14159, "-3.14"}, {99.94, "99.9"},
        {99.95, "100"},   {-250.5, "-251"}, {10.04, "10"},    {0.10, "0.1"},    {2.0, "2"},
        {std::nan(""), "---"}, {INFINITY, "---"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_value_text(c.x), c.text) << c.x;
    }
}

TEST(RingArcPoints, InclusiveRangeInSinglePrecision) {
    // Half a turn in four steps of 45 degrees. Both end indices are included, so 0 to 4 yields
    // five points: from (12, 20) through (10, 22) to (8, 20).
    const std::vector<ImVec2> points = ring_arc_points(4, 0.0f, 3.14159265f, ImVec2(10.0f, 20.0f), 2.0f, 0, 4);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_NEAR(points[0].x, 12.0f, 1e-5);
    EXPECT_NEAR(points[2].y, 22.0f, 1e-5);  // a quarter of the way round is straight down
    EXPECT_NEAR(points[4].x, 8.0f, 1e-5);
    // The same inclusive rule for the knob: 64 segments need 65 points.
    EXPECT_EQ(knob_arc_shape(0, 0, 1, 0, 1, 64).size(), 65u);
}

// Dragging up raises the value. 100 points are half of 200, so 0.25 becomes 0.75; with shift they
// are a twentieth of 2000, so it becomes 0.3.
TEST(LayeredPot, DragCovers200PointsOr2000WithShift) {
    for (const bool fine : {false, true}) {
        Sheet s;
        s.host.values[kGainL] = 0.25;
        s.ui.modifiers.shift = fine;
        s.ui.drag(s.pot(kGainL), kX, kY, 0.0f, -100.0f, 10);
        EXPECT_NEAR(last_perform(s.host.calls, kGainL), fine ? 0.3 : 0.75, 1e-5) << fine;
        // One begin and one end enclose the whole gesture, however many moves it has, so a host
        // can treat the drag as a single edit.
        EXPECT_EQ(only(s.host.calls, "begin"), Calls{"begin 11"});
        EXPECT_EQ(only(s.host.calls, "end"), Calls{"end 11"});
        // Every move was one perform.
        EXPECT_EQ(only(s.host.calls, "perform").size(), 10u);
    }
}

// Each move is 20 points down, a tenth of the range: 0.5, 0.4, 0.3. The partner takes the dragged
// side's value outright, so it jumps from 0.1 to 0.4 instead of keeping its distance. The calls
// interleave, with both gestures open until the release.
TEST(LayeredPot, ALinkedDragEditsThePartnerInTheSameOrder) {
    Sheet s;
    s.host.values = {{kGainL, 0.5}, {kGainR, 0.1}, {kLink, 1.0}};
    s.ui.drag(s.pot(kGainL), kX, kY, 0.0f, 40.0f, 2);
    EXPECT_EQ(s.host.calls, (Calls{"begin 11", "begin 12", "perform 11 0.4", "perform 12 0.4", "perform 11 0.3",
                                   "perform 12 0.3", "end 11", "end 12"}));
    // The drag goes on past the end of the range and stops there.
    s.host.calls.clear();
    // From 0.3 a travel of 140 points would reach -0.4, so both sides must come to rest at exactly
    // 0.
    s.ui.drag(s.pot(kGainL), kX, kY, 0.0f, 140.0f, 10);
    EXPECT_EQ(last_perform(s.host.calls, kGainL), 0.0);
    EXPECT_EQ(last_perform(s.host.calls, kGainR), 0.0);
}

// The steps lie 0.25 apart and the value snaps to the nearest. The raw travel has to be kept
// across moves: were each 0.05 added to the snapped value, it would round back to 0 and the
// control would never leave its step.
TEST(LayeredPot, SteppedDragAccumulatesTheUnroundedTravel) {
    Sheet s;
    s.with_link = false;
    s.ui.drag(s.pot(kSteps), kX, kY, 0.0f, -30.0f, 3);  // 0.05, 0.10, 0.15 of the range
    // 0.05 and 0.10 still round to the starting step and write nothing; 0.15 is past the midpoint
    // 0.125 and gives the one perform.
    EXPECT_EQ(only(s.host.calls, "perform"), Calls{"perform 13 0.25"});
    s.host.calls.clear();
    s.ui.drag(s.pot(kSteps), kX, kY, 0.0f, -160.0f, 10);  // from 0.25: 0.33, ..., 1.05
    // Ten moves of 0.08 cross the midpoints at 0.41, 0.65 and 0.89, hence three performs. The last
    // raw value, 1.05, is held at 1, which has been written already.
    EXPECT_EQ(only(s.host.calls, "perform"), (Calls{"perform 13 0.5", "perform 13 0.75", "perform 13 1"}));
}

TEST(LayeredPot, WheelMovesOneStepPerFrame) {
    Sheet s;
    s.with_link = false;
    s.host.values[kSteps] = 0.25;
    const auto body = s.pot(kSteps);
    s.ui.move(kX, kY);
    // A frame without input comes first, because ImGui finds the hovered window from the layout of
    // earlier frames; the wheel would otherwise turn over nothing.
    s.ui.frame(body);
    s.ui.wheel(3.0f);  // however far it turned
    s.ui.frame(body);
    // A wheel step is a whole gesture of its own, begin to end within one frame, unlike a drag.
    EXPECT_EQ(s.host.calls, (Calls{"begin 13", "perform 13 0.5", "end 13"}));
    s.ui.wheel(0.0f, 0.5f);  // no vertical turn: the horizontal one counts
    s.ui.frame(body);
    EXPECT_EQ(last_perform(s.host.calls, kSteps), 0.75);
    s.host.calls.clear();
    s.ui.wheel(0.000001f);  // below the threshold
    s.ui.frame(body);
    // Written straight into the host, which records no call, so the list is still empty if neither
    // of these two wheel turns makes an edit.
    s.host.values[kSteps] = 1.0;
    s.ui.wheel(1.0f);  // already at the end: no edit
    s.ui.frame(body);
    EXPECT_TRUE(s.host.calls.empty());

    // A continuous parameter has no steps to move by, so one wheel frame changes it by 0.002, or
    // by 0.0002 with shift, the same factor of ten as in a drag: 0.5, 0.498, 0.4982.
    const auto gain = s.pot(kGainL);
    s.host.values[kGainL] = 0.5;
    s.ui.wheel(-1.0f);
    s.ui.frame(gain);
    EXPECT_NEAR(last_perform(s.host.calls, kGainL), 0.498, 1e-6);
    s.ui.modifiers.shift = true;
    s.ui.wheel(1.0f);
    s.ui.frame(gain);
    EXPECT_NEAR(last_perform(s.host.calls, kGainL), 0.4982, 1e-6);
}

// kGainL returns to 0.25 and kGainR to 0.75. The two edits follow one another, each closed before
// the next begins, where a linked drag nests them.
TEST(LayeredPot, DoubleClickResetsEachSideToItsOwnDefault) {
    Sheet s;
    s.host.values = {{kGainL, 0.9}, {kGainR, 0.1}, {kLink, 1.0}};
    const auto body = s.pot(kGainL);
    s.ui.click(body, kX, kY);
    // The second press of the double click, fed by hand so that press and release each get a
    // frame. The exact call list below also proves that the first click alone edits nothing.
    s.ui.button(kX, kY, true);
    s.ui.frame(body);
    s.ui.button(kX, kY, false);
    s.ui.frame(body);
    EXPECT_EQ(s.host.calls, (Calls{"begin 11", "perform 11 0.25", "end 11", "begin 12", "perform 12 0.75", "end 12"}));
}

// The value maps to an angle of (v - 0.5) * 300 degrees, so 0, 0.5 and 1 stand at -150, 0 and 150.
// The angle is read back from the vertices that were drawn.
TEST(LayeredPot, ThePointerLayerTurns150DegreesEachWay) {
    for (const double v : {0.0, 0.5, 1.0}) {
        Sheet s;
        s.with_link = false;
        s.host.values[kPercent] = v;
        std::shared_ptr<const WidgetTextures> textures;
        // Loads the textures in a frame of their own to learn their ids. The pot's body later gets
        // the same cached record, so the ids match.
        s.ui.frame([&] { textures = load_widget_textures(s.ui.context); });
        const orvel::canvas::FrameOutput out = s.ui.frame(s.pot(kPercent));
        bool found = false;
        for (const auto& cmd : out.primitives.commands) {
            // Six indices are the two triangles of one image quad.
            if (cmd.texture != textures->pot_l8.id() || cmd.index_count != 6) {
                continue;
            }
            found = true;
            // The image's top edge midpoint, seen from the centre, clockwise
            // from straight up.
            const auto& vx = out.primitives.vertices;
            // The first two indices of an ImGui image quad name its first two corners, here the
            // image's top left and top right.
            const ImDrawVert& a = vx[cmd.vertex_offset + out.primitives.indices[cmd.index_offset]];
            const ImDrawVert& b = vx[cmd.vertex_offset + out.primitives.indices[cmd.index_offset + 1]];
            const float mx = (a.pos.x + b.pos.x) / 2.0f - kX;
            const float my = (a.pos.y + b.pos.y) / 2.0f - kY;
            // y grows downwards, so -my is the height above the centre, and atan2 with x first
            // measures clockwise from the top. At v = 1 the midpoint is at the lower right.
            EXPECT_NEAR(std::atan2(mx, -my) * 180.0 / 3.14159265, (v - 0.5) * 300.0, 0.01) << v;
            // The top edge stays half the pot's size from the centre, so the image is turned about
            // its middle and not scaled or shifted.
            EXPECT_NEAR(std::hypot(mx, my), kPotSize / 2.0f, 1e-3);
        }
        // Without this the test would pass with no pointer drawn, since the checks above run just
        // for matching commands.
        EXPECT_TRUE(found);
    }
}

TEST(LayeredPot, LiveRingFollowsTheMeter) {
    Sheet s;
    s.with_link = false;
    s.host.values[kGainL] = 0.5;
    // The same Sheet serves both levels, which also shows that the meter is read anew each frame.
    // A level of 80 colours the ring orange, 20 colours it blue.
    for (const float live : {80.0f, 20.0f}) {
        s.host.meters[kMeter] = live;
        const orvel::canvas::FrameOutput out = s.ui.frame(s.pot(kGainL, kMeter, true));
        // A repaint after 33 ms keeps the live value moving.
        ASSERT_TRUE(out.repaint_delay);
        EXPECT_EQ(*out.repaint_delay, std::chrono::milliseconds(33));
        const ImU32 want = live > 50.0f ? IM_COL32(255, 91, 0, 255) : IM_COL32(0, 160, 255, 255);
        int on_ring = 0;
        for (const ImDrawVert& vert : out.primitives.vertices) {
            // Counts vertices by colour and by distance from the pot's centre, so that the same
            // colour used elsewhere does not pass for the ring. A lower bound of 20 leaves the
            // exact tessellation open.
            const float r = std::hypot(vert.pos.x - kX, vert.pos.y - kY);
            if (vert.col == want && r > 32.0f && r < 35.5f) {
                ++on_ring;
            }
        }
        EXPECT_GT(on_ring, 20) << live;
    }
}

// The value starts at 0, so 150 points up reach the end of the range, and the same travel with
// shift reaches a tenth of it.
TEST(Knob, DragCovers150PointsOr1500WithShift) {
    for (const bool fine : {false, true}) {
        Sheet s;
        s.ui.modifiers.shift = fine;
        // The knob's centre is at (35, 33) of its rectangle at the origin.
        s.ui.drag(s.knob(kGainL), 35.0f, 33.0f, 0.0f, -150.0f, 10);
        EXPECT_NEAR(last_perform(s.host.calls, kGainL), fine ? 0.1 : 1.0, 1e-5);
        EXPECT_EQ(only(s.host.calls, "begin"), Calls{"begin 11"});
        EXPECT_EQ(only(s.host.calls, "end"), Calls{"end 11"});
    }
}

TEST(Knob, ResetGivesThePartnerTheSameValue) {
    Sheet s;
    s.host.values = {{kGainL, 0.9}, {kGainR, 0.1}, {kLink, 1.0}};
    const auto body = s.knob(kGainL);
    s.ui.click(body, 35.0f, 33.0f);
    s.ui.button(35.0f, 33.0f, true);
    s.ui.frame(body);
    s.ui.button(35.0f, 33.0f, false);
    s.ui.frame(body);
    EXPECT_EQ(s.host.calls, (Calls{"begin 11", "perform 11 0.25", "end 11", "begin 12", "perform 12 0.25", "end 12"}));
}

// From the middle position a click can go either way, so the toggle has to remember its direction
// between clicks: 0, 0.5, 1, then back through 0.5 to 0. Clicks in quick succession count one by
// one, giving six edits for six clicks.
TEST(Toggle, CentreClicksPingPongAcrossThreePositions) {
    Sheet s;
    const auto body = s.toggle(kPercent, 3);
    for (int i = 0; i < 6; ++i) {
        s.ui.click(body, kX, kY);
    }
    EXPECT_EQ(only(s.host.calls, "perform"), (Calls{"perform 14 0.5", "perform 14 1", "perform 14 0.5", "perform 14 0",
                                                    "perform 14 0.5", "perform 14 1"}));
    EXPECT_EQ(only(s.host.calls, "begin").size(), 6u);
}

// Outside the circle the height alone picks the position, on either side. With three positions -13
// is the top, 0 the middle and 13 the bottom; with two, -1 is the top and 0 already the bottom.
// The point (16, -13) is about 20.6 from the centre, just outside the circle of radius 20.
TEST(Toggle, ZonesOutsideTheCircleSelectDirectly) {
    const struct {
        int positions;
        double from;
        float dx, dy;
        const char* perform;
    } cases[] = {
        // 13 points straight above the centre lies inside the r 20 circle,
        // where the positions ping-pong: from 0 it goes to 1, not to 0.
        {3, 0.0, 0.0f, -13.0f, "perform 14 0.5"},
        // Off the axis the same height is outside the circle: the top zone.
        {3, 1.0, 16.0f, -13.0f, "perform 14 0"},
        {3, 0.0, 25.0f, 13.0f, "perform 14 1"},
        {3, 0.0, 25.0f, 0.0f, "perform 14 0.5"},
        {3, 1.0, 25.0f, 15.0f, "perform 14 1"},  // written even though it is the position already
        {2, 0.0, 0.0f, 0.0f, "perform 14 1"},    // the centre of two positions toggles
        {2, 1.0, 0.0f, 0.0f, "perform 14 0"},
        {2, 0.0, 25.0f, 0.0f, "perform 14 1"},
        {2, 1.0, 25.0f, -1.0f, "perform 14 0"},
        {2, 0.0, -21.0f, 30.0f, "perform 14 1"},
    };
    for (const auto& c : cases) {
        // A fresh Sheet for each row, so no direction or value is carried over from the click
        // before.
        Sheet s;
        s.host.values[kPercent] = c.from;
        s.ui.click(s.toggle(kPercent, c.positions), kX + c.dx, kY + c.dy);
        EXPECT_EQ(s.host.calls, (Calls{"begin 14", c.perform, "end 14"})) << c.positions << " " << c.dx << " " << c.dy;
    }
}

// In the frame of the release the host's value changes to 0.5, but the picture is still that of
// the old position. A reader of the host and a reader of the screen thus differ for one frame.
TEST(Toggle, TheImageShowsTheNewPositionFromTheNextFrame) {
    Sheet s;
    s.with_link = false;
    const auto body = s.toggle(kPercent, 3);
    std::shared_ptr<const WidgetTextures> textures;
    s.ui.frame([&] { textures = load_widget_textures(s.ui.context); });
    // The id of the first toggle image with anything drawn, or 0 when there is none, which equals
    // no loaded image and fails the comparison.
    const auto drawn = [&](const orvel::canvas::FrameOutput& out) {
        for (const auto& cmd : out.primitives.commands) {
            for (const auto* t : {&textures->toggle_top, &textures->toggle_middle, &textures->toggle_bottom}) {
                if (cmd.texture == t->id() && cmd.index_count > 0) {
                    return t->id();
                }
            }
        }
        return orvel::canvas::TextureId{0};
    };
    s.ui.move(kX, kY);
    s.ui.frame(body);
    s.ui.button(kX, kY, true);
    s.ui.frame(body);
    s.ui.button(kX, kY, false);
    EXPECT_EQ(drawn(s.ui.frame(body)), textures->toggle_top.id());
    EXPECT_EQ(s.host.normalized(kPercent), 0.5);
    EXPECT_EQ(drawn(s.ui.frame(body)), textures->toggle_middle.id());
}

// Three moves make two edits, because a move that stays in the same position writes nothing. Each
// change is a closed gesture of its own; neither the press nor the release adds a call.
TEST(Toggle, DraggingSelectsByHeightWithOneEditPerChange) {
    Sheet s;
    s.with_link = false;
    s.ui.drag(s.toggle(kPercent, 3), kX, kY, 0.0f, 30.0f, 3);  // dy 10, 20, 30
    EXPECT_EQ(s.host.calls, (Calls{"begin 14", "perform 14 0.5", "end 14", "begin 14", "perform 14 1", "end 14"}));
}

TEST(PercentDrag, TypedAndDraggedValuesAreOneEditEach) {
    Sheet s;
    // The link is on, yet the calls below name 11 alone: this field edits its own parameter and
    // leaves the partner as it is.
    s.host.values = {{kGainL, 0.5}, {kLink, 1.0}};
    const auto body = [&] { s.last = param_percent_drag(s.context, &s.link, kGainL, -100.0f, 100.0f, 60.0f, 10.0f); };
    // A click opens the field for typing, with its text selected.
    s.ui.click(body, 30.0f, 9.0f);
    EXPECT_TRUE(s.host.calls.empty());
    s.ui.text('5');
    s.ui.text('0');
    // The characters get a frame to reach the field before Enter commits them; the release of the
    // key then has its own frame.
    s.ui.frame(body);
    s.ui.key(ImGuiKey_Enter, true);
    s.ui.frame(body);
    s.ui.key(ImGuiKey_Enter, false);
    s.ui.frame(body);
    // The field's range of -100 to 100 maps onto 0 to 1, so 50 becomes (50 + 100) / 200 = 0.75.
    EXPECT_EQ(s.host.calls, (Calls{"begin 11", "perform 11 0.75", "end 11"}));

    // Typing a negative number, then a drag of 10 points to the right.
    s.host.calls.clear();
    s.ui.click(body, 30.0f, 9.0f);
    for (const char c : std::string("-20.5%")) {
        s.ui.text(static_cast<char32_t>(c));
    }
    s.ui.frame(body);
    s.ui.key(ImGuiKey_Enter, true);
    s.ui.frame(body);
    s.ui.key(ImGuiKey_Enter, false);
    s.ui.frame(body);
    // The percent sign is accepted: -20.5 becomes 79.5 / 200 = 0.3975.
    EXPECT_EQ(s.host.calls, (Calls{"begin 11", "perform 11 0.3975", "end 11"}));
    s.host.calls.clear();
    s.ui.drag(body, 30.0f, 9.0f, 20.0f, 0.0f, 2);
    // Each move of 10 points adds 5 percent, which is 0.025: -20.5, -15.5, -10.5. Here every move
    // is its own begin and end, not one gesture for the drag as with the pots.
    EXPECT_EQ(s.host.calls, (Calls{"begin 11", "perform 11 0.4225", "end 11", "begin 11", "perform 11 0.4475",
                                   "end 11"}));
}

// Escape drops the typed text without a call to the host. The link pointer is null here, which the
// field accepts.
TEST(PercentDrag, EscapeKeepsTheValue) {
    Sheet s;
    s.host.values[kGainL] = 0.5;
    const auto body = [&] { param_percent_drag(s.context, nullptr, kGainL, -100.0f, 100.0f, 60.0f, 10.0f); };
    s.ui.click(body, 30.0f, 9.0f);
    s.ui.text('7');
    s.ui.frame(body);
    s.ui.key(ImGuiKey_Escape, true);
    s.ui.frame(body);
    s.ui.key(ImGuiKey_Escape, false);
    s.ui.frame(body);
    EXPECT_TRUE(s.host.calls.empty());
}

// Text before the number is skipped and reading stops at the first character that does not belong,
// so 1e3 is 1. A minus counts when it touches the number: with a space between, - 3 reads as 3.
// Text without a number gives no value.
TEST(PercentDrag, TypedTextKeepsTheSignBeforeTheNumber) {
    EXPECT_EQ(parse_percent_text("50"), 50.0);
    EXPECT_EQ(parse_percent_text(" -12.5 %"), -12.5);
    EXPECT_EQ(parse_percent_text("-.5"), -5.0);  // the parser's own reading of ".5"
    EXPECT_EQ(parse_percent_text("x-3"), -3.0);
    EXPECT_EQ(parse_percent_text("- 3"), 3.0);
    EXPECT_EQ(parse_percent_text("1e3"), 1.0);
    EXPECT_FALSE(parse_percent_text("abc"));
}

// Runs set_link on 41 rows of which the first linked_before are on, and returns the host calls.
// Row i has the left id 100 + i, the right id 200 + i and the link id 300 + i, so a call names its
// row and side. Left values are 0.25 and right ones 0.75, which makes the direction of a copy
// visible.
Calls set_link_calls(int linked_before, bool on, bool from_right, std::size_t clicked_row) {
    FakeHost host;
    const orvel::EditorContext context = host.context();
    std::vector<LinkRecord> rows;
    for (std::uint32_t i = 0; i < 41; ++i) {
        rows.push_back({"Row", "Group", 100 + i, 200 + i, 300 + i});
        host.values[300 + i] = static_cast<int>(i) < linked_before ? 1.0 : 0.0;
        host.values[100 + i] = 0.25;
        host.values[200 + i] = 0.75;
    }
    const LinkRecord& row = rows[clicked_row];
    // The id passed and the from_right flag must agree on the side, so both are taken from the
    // same argument.
    set_link(rows, kMode, context, from_right ? row.right : row.left, on, from_right);
    return host.calls;
}

// The order is fixed: the row's link, then the copy to the other side, then the mode counted with
// the new state. With 40 of 41 rows on, linking the last one makes all linked and the mode 0; none
// linked is 1 and anything between is 0.5.
TEST(SetLink, CopiesTheClickedSideAndWritesTheMode) {
    // The last unlinked row linked from the right: the right value goes left,
    // every row is on, mode 0.
    EXPECT_EQ(set_link_calls(40, true, true, 40),
              (Calls{"begin 340", "perform 340 1", "end 340", "begin 140", "perform 140 0.75", "end 140",
                     "begin 16", "perform 16 0", "end 16"}));
    // The only linked row unlinked: nothing is copied, no row is on, mode 1.
    EXPECT_EQ(set_link_calls(1, false, false, 0),
              (Calls{"begin 300", "perform 300 0", "end 300", "begin 16", "perform 16 1", "end 16"}));
    // Linking from the left copies left to right; some rows on gives 0.5.
    EXPECT_EQ(set_link_calls(3, true, false, 20),
              (Calls{"begin 320", "perform 320 1", "end 320", "begin 220", "perform 220 0.25", "end 220",
                     "begin 16", "perform 16 0.5", "end 16"}));
    // An id of no row writes nothing.
    FakeHost host;
    const std::vector<LinkRecord> rows{{"Row", "Group", 1, 2, 3}};
    set_link(rows, kMode, host.context(), 99, true, false);
    EXPECT_TRUE(host.calls.empty());
}

// A link is on strictly above 0.5: 0.51 links, 0.5 does not. The link parameter belongs to its row
// and so reports the row's state, but it has no partner, as it is neither left nor right.
TEST(StereoLink, PartnersAndLinkStateComeFromTheRow) {
    FakeHost host;
    const orvel::EditorContext context = host.context();
    const TestLink link;
    EXPECT_FALSE(link.is_linked(context, kGainL));
    EXPECT_FALSE(link.linked_partner(context, kGainL));
    host.values[kLink] = 0.51;
    EXPECT_TRUE(link.is_linked(context, kGainR));
    EXPECT_TRUE(link.is_linked(context, kLink));
    EXPECT_EQ(link.linked_partner(context, kGainL), kGainR);
    EXPECT_EQ(link.linked_partner(context, kGainR), kGainL);
    EXPECT_FALSE(link.linked_partner(context, kLink));
    EXPECT_FALSE(link.is_linked(context, 999));
    host.values[kLink] = 0.5;
    EXPECT_FALSE(link.is_linked(context, kGainL));
}

TEST(LinkContextMenu, ASecondSecondaryClickClosesIt) {
    Sheet s;
    bool open = false;
    const auto pot = s.pot(kGainL);
    const auto body = [&] {
        pot();
        // The popup's id is hashed with the pot's id as seed, and last.id is valid once pot() has
        // run. It has to be asked inside the frame, where the ImGui context is current.
        open = ImGui::IsPopupOpen(ImHashStr("link_context_menu", 0, s.last.id), ImGuiPopupFlags_None);
    };
    s.ui.click(body, kX, kY, 1);
    EXPECT_TRUE(open);
    // An idle frame in between shows that the menu stays open by itself and that the next click is
    // what closes it.
    s.ui.frame(body);
    EXPECT_TRUE(open);
    s.ui.click(body, kX, kY, 1);
    EXPECT_FALSE(open);
    s.ui.click(body, kX, kY, 1);
    EXPECT_TRUE(open);
    // A primary click elsewhere closes it by the toolkit's rules.
    s.ui.click(body, 500.0f, 350.0f);
    EXPECT_FALSE(open);
    EXPECT_TRUE(s.host.calls.empty());
}

// Draws the menu's contents in a plain window instead of the popup, so the check box can be
// clicked without opening anything first.
TEST(LinkContextMenu, TheCheckBoxLinksFromTheClickedSide) {
    Sheet s;
    s.host.values = {{kGainL, 0.2}, {kGainR, 0.7}, {kLink, 0.0}, {kMode, 1.0}};
    ImRect box;
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f));
        ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
        s.link.link_context_menu(s.context, kGainR);
        box = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());  // the check box is the last item
        ImGui::End();
    };
    // An auto-sized window measures its contents in its first frame and takes that size in the
    // next, so the check box's rectangle is reliable after two.
    s.ui.frame(body);
    s.ui.frame(body);
    // Stops here if the box was not laid out; the click below would miss and fail for a misleading
    // reason.
    ASSERT_GT(box.GetWidth(), 10.0f);
    s.ui.click(body, box.GetCenter().x, box.GetCenter().y);
    // From the right: the right value goes left; the only row linked is all rows.
    EXPECT_EQ(s.host.calls, (Calls{"begin 15", "perform 15 1", "end 15", "begin 11", "perform 11 0.7", "end 11",
                                   "begin 16", "perform 16 0", "end 16"}));
    s.host.calls.clear();
    s.ui.click(body, box.GetCenter().x, box.GetCenter().y);
    // Unlinking copies no value, so kGainL keeps the 0.7 it got before; just the link and the mode
    // are written.
    EXPECT_EQ(s.host.calls, (Calls{"begin 15", "perform 15 0", "end 15", "begin 16", "perform 16 1", "end 16"}));
    // An id of no row shows an empty menu.
    s.ui.frame([&] {
        ImGui::Begin("menu");
        const float before = ImGui::GetCurrentWindow()->DC.CursorPos.y;
        s.link.link_context_menu(s.context, 999);
        // The layout cursor has not moved, so no item was added.
        EXPECT_EQ(ImGui::GetCurrentWindow()->DC.CursorPos.y, before);
        ImGui::End();
    });
}

// The pots (by centre x) with an outline ring of r 31.25 in the pot's
// outline grey.
std::vector<float> outlined_pots(const orvel::canvas::FrameOutput& out) {
    std::vector<float> xs;
    for (const float x : {kX, kPartnerX}) {
        int n = 0;
        for (const ImDrawVert& v : out.primitives.vertices) {
            // Adds 1 for each grey vertex between 29.75 and 32.75 from this pot's centre, which
            // leaves room for the line's width.
            n += v.col == IM_COL32(140, 140, 140, 255) && std::abs(std::hypot(v.pos.x - x, v.pos.y - kY) - 31.25f) < 1.5f;
        }
        if (n > 20) {
            xs.push_back(x);
        }
    }
    // Always in the order kX, kPartnerX, so callers can compare with a plain list.
    return xs;
}

// A ring marks the hovered or held control, and its partner while the link is on. One frame passes
// after each pointer move before the rings are checked, since hover follows the layout of earlier
// frames.
TEST(LinkHighlights, RingsUnderTheActiveControlAndItsLinkedPartner) {
    Sheet s;
    const auto body = s.pot(kGainL);
    const auto pots = [](const orvel::canvas::FrameOutput& out) { return outlined_pots(out); };
    s.ui.move(kX, kY);
    s.ui.frame(body);
    EXPECT_EQ(pots(s.ui.frame(body)), std::vector<float>{kX});
    s.host.values[kLink] = 1.0;
    const orvel::canvas::FrameOutput linked = s.ui.frame(body);
    EXPECT_EQ(pots(linked), (std::vector<float>{kX, kPartnerX}));
    EXPECT_EQ(linked.repaint_delay, std::chrono::milliseconds(33));
    // Pressed and dragged out of the pot: the rings stay until the release.
    s.host.values[kLink] = 0.0;
    s.ui.button(kX, kY, true);
    s.ui.frame(body);
    // This point is over neither pot, so the ring below can come only from the control still being
    // held.
    s.ui.move(kX + 150.0f, kY + 150.0f);
    EXPECT_EQ(pots(s.ui.frame(body)), std::vector<float>{kX});
    s.ui.button(kX + 150.0f, kY + 150.0f, false);
    s.ui.frame(body);
    EXPECT_TRUE(pots(s.ui.frame(body)).empty());
    // Hovering the partner outlines only the partner while unlinked.
    s.ui.move(kPartnerX, kY);
    s.ui.frame(body);
    EXPECT_EQ(pots(s.ui.frame(body)), std::vector<float>{kPartnerX});
}

// Levels are clamped to -60 and 0 dB, so 1e-4, which is -80 dB, prints as -60. Halves round away
// from zero: -6.5 gives -7. The fraction is linear in dB over that range: (-12 + 60) / 60 = 0.8.
TEST(Meter, TextsAndColoursOfTheLevels) {
    EXPECT_EQ(hold_text(meter_db(0.0f)), "-60 ");
    EXPECT_EQ(hold_text(meter_db(1e-4f)), "-60 ");
    EXPECT_EQ(hold_text(meter_db(1.0f)), "0 ");
    EXPECT_EQ(hold_text(meter_db(5.0f)), "0 ");  // clamped to 0 dB
    EXPECT_EQ(hold_text(-6.4f), "-6 ");
    EXPECT_EQ(hold_text(-6.5f), "-7 ");
    EXPECT_EQ(hold_text(-59.49f), "-59 ");
    EXPECT_EQ(hold_text(-59.5f), "-60 ");
    EXPECT_FLOAT_EQ(meter_fraction(-12.0f), 0.8f);

    // A hold of -6.4 dB on the first bar's column: its number and marker in
    // amber, nothing in orange; the empty rails show no marker.
    Sheet s;
    // In pairs for the two bars: rails, rail holds, columns, column holds. kMeter + 6 below is
    // therefore the first bar's column hold.
    const std::array<std::uint32_t, 8> ids{kMeter, kMeter + 1, kMeter + 2, kMeter + 3,
                                           kMeter + 4, kMeter + 5, kMeter + 6, kMeter + 7};
    s.host.meters[kMeter + 6] = std::pow(10.0f, -6.4f / 20.0f);
    const orvel::canvas::FrameOutput out =
        s.ui.frame([&] { Meter::show(s.context, ids, 200.0f, "Input", {"L", "R"}); });
    int amber = 0;
    int orange = 0;
    for (const ImDrawVert& v : out.primitives.vertices) {
        amber += v.col == IM_COL32(255, 173, 0, 255);
        orange += v.col == IM_COL32(255, 91, 0, 255);
    }
    EXPECT_GT(amber, 8);
    EXPECT_EQ(orange, 0);
    EXPECT_EQ(out.repaint_delay, std::chrono::milliseconds(33));
}

TEST(Meter, FullScaleFillsTheThreeZones) {
    Ui ui;
    ui.frame([] {
        // A private draw list, so the vertices checked are just those of paint_zone_rects. It
        // borrows the shared data of the running frame, and needs the reset and a clip rectangle
        // before anything is added.
        ImDrawList list(ImGui::GetDrawListSharedData());
        list._ResetForNewFrame();
        list.PushClipRectFullScreen();
        // Anti-aliased fills add fringe vertices outside the shape, which would widen the spans
        // below.
        list.Flags = ImDrawListFlags_None;  // exact rectangles
        const ImU32 low = IM_COL32(0, 0, 255, 255);
        const ImU32 mid = IM_COL32(0, 255, 0, 255);
        const ImU32 high = IM_COL32(255, 0, 0, 255);
        // A bar of height 100 from 0 (top) to 100: zones at 80 % and 90 %.
        paint_zone_rects(list, 0.0f, 6.0f, 0.0f, 100.0f, 20.0f, 10.0f, low, mid, high);
        std::map<ImU32, std::pair<float, float>> spans;
        for (const ImDrawVert& v : list.VtxBuffer) {
            // The first vertex of a colour sets both ends of its span, so the minimum and maximum
            // start from a real position and not from 0.
            auto [it, fresh] = spans.try_emplace(v.col, v.pos.y, v.pos.y);
            it->second.first = std::min(it->second.first, v.pos.y);
            it->second.second = std::max(it->second.second, v.pos.y);
        }
        EXPECT_EQ(spans[low], std::make_pair(20.0f, 100.0f));
        EXPECT_EQ(spans[mid], std::make_pair(10.0f, 20.0f));
        EXPECT_EQ(spans[high], std::make_pair(0.0f, 10.0f));
        // A level below -12 dB shows only the low zone.
        list._ResetForNewFrame();
        list.PushClipRectFullScreen();
        // The level's top is at 50, half of the bar or -30 dB, so neither upper zone is reached
        // and one rectangle of four vertices remains.
        paint_zone_rects(list, 0.0f, 6.0f, 50.0f, 100.0f, 20.0f, 10.0f, low, mid, high);
        EXPECT_EQ(list.VtxBuffer.Size, 4);
    });
}

}  // namespace
