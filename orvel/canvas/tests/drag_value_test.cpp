// The drag field driven with pointer and keyboard input: how each option
// turns a drag into a value, which ends of a typing take the typed text, and
// that a typed number that is not finite changes nothing.

#include <gtest/gtest.h>

#include <imgui.h>

#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "orvel/canvas/drag_value.hpp"
#include "orvel/canvas/ui_context.hpp"

namespace {

using namespace orvel::canvas;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The field is 60 x 20 points at (10, 10).
constexpr ImVec2 kCentre{40.0f, 20.0f};
constexpr ImVec2 kElsewhere{150.0f, 80.0f};

// A field over a value of 10 in 0..100, one frame per call.
class Field {
public:
    explicit Field(DragValueOptions options) : options_(std::move(options)) {
        options_.min = 0.0;
        options_.max = 100.0;
        options_.size = ImVec2(60.0f, 20.0f);
        frame({});
        frame({});  // a new toolkit window takes input from its third frame on
    }

    double value = 10.0;
    bool changed = false;  // in any frame
    UiModifiers modifiers;
    float pixels_per_point = 1.0f;

    void frame(std::vector<UiInput> events) {
        FrameInput in;
        in.width = 200.0f;
        in.height = 100.0f;
        in.time = time_;
        time_ += 1.0 / 60.0;
        in.events = std::move(events);
        in.modifiers = modifiers;
        in.pixels_per_point = pixels_per_point;
        context_.run_frame(in, [&] {
            ImGui::SetCursorScreenPos(ImVec2(10.0f, 10.0f));
            changed = drag_value("field", value, options_) || changed;
        });
    }
    void move(ImVec2 at) { frame({input::PointerMoved{at.x, at.y}}); }
    void button(ImVec2 at, bool pressed) { frame({input::PointerButton{at.x, at.y, 0, pressed, modifiers}}); }
    void click(ImVec2 at) {
        move(at);
        button(at, true);
        button(at, false);
    }
    // Pressed at the centre, moved to each offset in turn, released.
    void drag(const std::vector<ImVec2>& offsets) {
        move(kCentre);
        button(kCentre, true);
        for (const ImVec2& d : offsets) {
            move(ImVec2(kCentre.x + d.x, kCentre.y + d.y));
        }
        const ImVec2 last = offsets.empty() ? ImVec2(0.0f, 0.0f) : offsets.back();
        button(ImVec2(kCentre.x + last.x, kCentre.y + last.y), false);
    }
    void type(std::string_view text) {
        std::vector<UiInput> events;
        for (const char c : text) {
            events.emplace_back(input::Text{static_cast<char32_t>(c)});
        }
        frame(std::move(events));
    }
    void key(ImGuiKey k) {
        frame({input::Key{k, true, false, modifiers}});
        frame({input::Key{k, false, false, modifiers}});
    }

private:
    UiContext context_;
    DragValueOptions options_;
    double time_ = 0.0;
};

// Steps of 2 points along a direction: the toolkit's drag threshold of 6
// points is passed at the third.
std::vector<ImVec2> steps(ImVec2 direction) {
    std::vector<ImVec2> out;
    for (int i = 1; i <= 5; ++i) {
        out.emplace_back(direction.x * 2.0f * static_cast<float>(i), direction.y * 2.0f * static_cast<float>(i));
    }
    return out;
}

TEST(DragValueField, DragsFollowTheAxesAndMotionOfTheOptions) {
    struct Case {
        DragAxes axes;
        DragMotion motion;
        ImVec2 direction;
        double want;
    };
    const Case cases[] = {
        // Rounded: the motion from the threshold on (6 of the 10 points).
        {DragAxes::both, DragMotion::rounded, {1.0f, 0.0f}, 16.0},
        {DragAxes::both, DragMotion::rounded, {0.0f, -1.0f}, 16.0},  // up raises
        {DragAxes::both, DragMotion::rounded, {-1.0f, 0.0f}, 4.0},
        // Direct: all the motion since the press.
        {DragAxes::both, DragMotion::direct, {1.0f, 0.0f}, 20.0},
        {DragAxes::both, DragMotion::direct, {0.0f, 1.0f}, 0.0},
        {DragAxes::horizontal, DragMotion::direct, {1.0f, 0.0f}, 20.0},
        {DragAxes::horizontal, DragMotion::direct, {0.0f, -1.0f}, 10.0},  // vertical motion is ignored
        {DragAxes::horizontal, DragMotion::rounded, {0.0f, 1.0f}, 10.0},
    };
    for (const Case& c : cases) {
        DragValueOptions options;
        options.axes = c.axes;
        options.motion = c.motion;
        Field f(options);
        f.drag(steps(c.direction));
        EXPECT_EQ(f.value, c.want) << static_cast<int>(c.axes) << " " << static_cast<int>(c.motion) << " "
                                   << c.direction.x << "," << c.direction.y;
        EXPECT_EQ(f.changed, c.want != 10.0);
    }
}

// A drag that changes the scale (the editor's size field) goes on from where
// it stands: the pointer still on the same pixel is at other points, which is
// no motion.
TEST(DragValueField, AScaleChangeUnderADragIsNoMotion) {
    for (const DragMotion motion : {DragMotion::rounded, DragMotion::direct}) {
        DragValueOptions options;
        options.motion = motion;
        Field f(options);
        f.move(kCentre);
        f.button(kCentre, true);
        for (const ImVec2& d : steps({1.0f, 0.0f})) {
            f.move(ImVec2(kCentre.x + d.x, kCentre.y));
        }
        const double before = f.value;
        // Twice the pixels per point: the pixel under the pointer is at half
        // its points, and 2 more pixels are 1 point.
        f.pixels_per_point = 2.0f;
        f.frame({});
        EXPECT_EQ(f.value, before) << static_cast<int>(motion);
        const ImVec2 at((kCentre.x + 12.0f) / 2.0f, kCentre.y / 2.0f);
        f.move(at);
        f.button(at, false);
        EXPECT_EQ(f.value, before + 1.0) << static_cast<int>(motion);
    }
}

TEST(DragValueField, TheCommitOptionSaysWhichEndOfATypingTakesTheText) {
    struct Case {
        TypedCommit commit;
        ImGuiKey end;  // ImGuiKey_None: a click elsewhere
        double want;
    };
    const Case cases[] = {
        {TypedCommit::enter_or_leave, ImGuiKey_Enter, 42.0},
        {TypedCommit::enter_or_leave, ImGuiKey_None, 42.0},
        {TypedCommit::enter_or_leave, ImGuiKey_Escape, 10.0},
        {TypedCommit::enter, ImGuiKey_Enter, 42.0},
        {TypedCommit::enter, ImGuiKey_None, 10.0},
        {TypedCommit::enter, ImGuiKey_Escape, 10.0},
    };
    for (const Case& c : cases) {
        DragValueOptions options;
        options.commit = c.commit;
        Field f(options);
        f.click(kCentre);  // a click without a drag types, the shown text selected
        f.type("42");
        if (c.end == ImGuiKey_None) {
            f.click(kElsewhere);
        } else {
            f.key(c.end);
        }
        f.frame({});
        EXPECT_EQ(f.value, c.want) << static_cast<int>(c.commit) << " " << static_cast<int>(c.end);
    }
}

// With type_on_double_click a Ctrl+press types at once: the motion after it
// drags nothing.
TEST(DragValueField, ACtrlPressTypesWhenTheOptionSaysSo) {
    for (const bool option : {false, true}) {
        DragValueOptions options;
        options.motion = DragMotion::direct;
        options.type_on_double_click = option;
        Field f(options);
        f.modifiers.ctrl = true;
        f.drag(steps(ImVec2(1.0f, 0.0f)));
        f.modifiers.ctrl = false;
        f.frame({});  // Ctrl up before the text, which Ctrl would keep out
        EXPECT_EQ(f.value, option ? 10.0 : 20.0) << option;
        f.type("42");
        f.key(ImGuiKey_Enter);
        f.frame({});
        EXPECT_EQ(f.value, option ? 42.0 : 20.0) << option;
    }
}

TEST(DragValueField, ATypedNumberThatIsNotFiniteChangesNothing) {
    for (const TypedCommit commit : {TypedCommit::enter_or_leave, TypedCommit::enter}) {
        for (const double typed : {kInf, -kInf, kNaN, 42.0}) {
            DragValueOptions options;
            options.commit = commit;
            options.parse = [typed](std::string_view) -> std::optional<double> { return typed; };
            Field f(options);
            f.click(kCentre);
            f.type("1");
            f.key(ImGuiKey_Enter);
            f.frame({});
            const bool finite = typed == 42.0;
            EXPECT_EQ(f.value, finite ? 42.0 : 10.0) << static_cast<int>(commit) << " " << typed;
            EXPECT_EQ(f.changed, finite) << static_cast<int>(commit) << " " << typed;
        }
    }
}

}  // namespace
