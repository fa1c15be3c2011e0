// The canvas window handler's logic with a fake window and a render thread on
// a fake renderer: size, wheel and deadline arithmetic, the frame decision,
// bounded input while nothing is drawn, device-loss recovery and links.

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvel/canvas/window_handler.hpp"
#include "orvel/core/log.hpp"

namespace {

using namespace std::chrono_literals;
using namespace orvel::canvas;
using orvel::EditorContext;
using orvel::EditorSize;
namespace fo = fenestra;

// Stands in for the shell window. Tests set the public fields to steer what the handler sees and
// read back the calls it made.
class FakeWindow final : public HandlerWindow {
public:
    // Records how much input was queued at the moment of the call, which lets a test check that
    // focus is requested before the click is queued. Without a callback it records 0.
    void focus() override { focus_calls.push_back(pending_at_call ? pending_at_call() : 0); }
    void resize(double w, double h) override { resizes.emplace_back(w, h); }
    bool has_focus() const override { return focused; }
    void* native_handle() const override { return native; }
    bool hidden_or_minimized() const override { return hidden; }

    bool focused = true;
    bool hidden = false;
    // Non-null so that the handler starts a render thread; the fake spawn service ignores the
    // value.
    void* native = reinterpret_cast<void*>(0x1234);
    // Set by Fixture::build once the handler exists. Tests that construct the handler themselves
    // leave it empty.
    std::function<std::size_t()> pending_at_call;
    std::vector<std::size_t> focus_calls;  // the pending input's size at each call
    std::vector<std::pair<double, double>> resizes;
};

// What the fake renderers saw: "setup WxH", "resize WxH", "present".
struct Seen {
    // Guards calls, which the render thread appends to while the test thread reads it.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> calls;
    // Read during renderer setup without the mutex, so a test sets it before the handler is built.
    bool fail_setup = false;

    void add(std::string call) {
        {
            const std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
        }
        // Notifies after the lock is released, so that a woken waiter does not run straight into a
        // held mutex.
        cv.notify_all();
    }
    std::vector<std::string> snapshot() {
        const std::lock_guard lock(mutex);
        return calls;
    }
    std::size_t count(const std::string& call) {
        const std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // Counts from the start of the test, not from this call: after a restart the second setup is
    // awaited with n = 2. Returns false if the count is not reached within ten seconds.
    bool wait_count(const std::string& call, std::size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, [&] {
            return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call)) >= n;
        });
    }
};

// Writes the calls that the tests look at into the shared Seen and ignores the rest. It runs on
// the render thread, so tests wait for its entries instead of reading them right after a tick.
class FakeRenderer final : public FrameRenderer {
public:
    explicit FakeRenderer(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    std::uint32_t max_dimension() const override { return 16384; }
    void resize(std::uint32_t w, std::uint32_t h) override {
        seen_->add("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
    void begin_frame() override {}
    void set_textures(std::span<const std::pair<TextureId, ImageDelta>>) override {}
    bool present(const UiPrimitives&, float) override {
        seen_->add("present");
        return true;
    }
    void free_textures(std::span<const TextureId>) override {}
    void end_frame() override {}

private:
    std::shared_ptr<Seen> seen_;
};

class CallUi final : public EditorUi {
public:
    explicit CallUi(std::function<void()> body) : body_(std::move(body)) {}
    void ui(const EditorContext&) override {
        // Counted before the body runs, so a call that throws is counted too.
        ++calls;
        if (body_) {
            body_();
        }
    }
    int calls = 0;

private:
    std::function<void()> body_;
};

// Holds all that a handler needs. The handler is the last member and so is destroyed first, while
// the window, clock and values it refers to still exist. The callbacks capture this, so a Fixture
// must stay where it was made.
struct Fixture {
    FakeWindow window;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    int spawns = 0;
    bool spawn_fails = false;
    std::vector<double> values{0.0};
    std::vector<std::string> opened;
    // The handler's time stands still until a test moves it, which lets deadlines be checked to
    // the nanosecond.
    Clock::time_point clock = Clock::time_point{} + 100h;
    std::function<void()> ui_body;
    // Set by record() and not owned here; the object belongs to the record and then to the handler
    // that takes it.
    CallUi* ui = nullptr;
    std::unique_ptr<CanvasWindowHandler> handler;

    // Describes an editor with one parameter, id 7. The values vector is both the starting
    // snapshot and what the host callback reads later, so a test changes the parameter by writing
    // values[0] after the build.
    EditorBuildRecord record(EditorSize size = {400, 300}, double scale = 1.0) {
        EditorBuildRecord r;
        r.param_ids = {7};
        r.param_values = values;
        orvel::HostCallables host;
        host.get_normalized = [this](std::uint32_t) { return values[0]; };
        r.context = orvel::box_gui_context(std::move(host), nullptr);
        // Looks at ui_body on each call, so a test may set it before or after the record is made.
        auto object = std::make_unique<CallUi>([this] {
            if (ui_body) {
                ui_body();
            }
        });
        ui = object.get();
        r.ui = SharedEditorUi(std::move(object));
        r.ui_context = new_editor_ui_context(r.visuals, {});
        r.scale = orvel::gui::EditorScale(scale);
        r.scale_value = scale;
        r.logical_size = size;
        // Wide enough that the sizes used here are not clamped; the clamping test sets its own
        // limits.
        r.limits = orvel::EditorSizeLimits{{1, 1}, {100000, 100000}};
        return r;
    }

    HandlerServices services() {
        HandlerServices s;
        s.spawn_render_thread = [this](void*, std::uint32_t w, std::uint32_t h, DeviceLostFlag flag) {
            // Counted before the failure check, so failed attempts count as spawns as well.
            ++spawns;
            if (spawn_fails) {
                return std::optional<RenderThread>{};
            }
            // The factory gets its own shared pointer instead of this, so the render thread does
            // not reach into the Fixture.
            auto seen_here = seen;
            return RenderThread::spawn_with(
                [seen_here](std::uint32_t fw, std::uint32_t fh) -> std::unique_ptr<FrameRenderer> {
                    if (seen_here->fail_setup) {
                        // Makes the setup fail inside a thread that did start, unlike spawn_fails,
                        // where there is no thread at all.
                        throw std::runtime_error("no device");
                    }
                    seen_here->add("setup " + std::to_string(fw) + "x" + std::to_string(fh));
                    return std::make_unique<FakeRenderer>(seen_here);
                },
                w, h, std::move(flag));
        };
        s.open_link = [this](std::string link) { opened.push_back(std::move(link)); };
        s.now = [this] { return clock; };
        return s;
    }

    CanvasWindowHandler& build(EditorSize size = {400, 300}, double scale = 1.0) {
        handler = std::make_unique<CanvasWindowHandler>(record(size, scale), window, services());
        // Can be hooked up only now, since it asks the finished handler for its queue.
        window.pending_at_call = [this] { return handler->pending_input().size(); };
        return *handler;
    }

    void tick() { handler->on_frame(window); }

    // Waits for the render thread to come up, then ticks once: the ready
    // latch draws a frame. (Ticking while it comes up could draw one frame
    // before the latch and one at it.)
    bool tick_until_drawn() {
        // Waits up to about ten seconds, 5000 rounds of 2 ms, without ticking.
        for (int i = 0; i < 5000 && !handler->render_thread_ready(); ++i) {
            std::this_thread::sleep_for(2ms);
        }
        const std::uint64_t before = handler->frames_posted();
        tick();
        // True only if this one tick posted exactly one frame; none or two both count as failure.
        return handler->frames_posted() == before + 1;
    }

    fo::EventStatus send(const fo::ShellEvent& event) { return handler->on_event(window, event); }
};

fo::ShellEvent mouse(fo::MouseEvent event) { return fo::ShellEvent{std::move(event)}; }
// Takes the physical size and derives the logical one, as in 1521 / 1.5 = 1014. The logical size
// stays unrounded, so the handler has to do the rounding.
fo::ShellEvent resized(std::uint32_t w, std::uint32_t h, double scale) {
    return fo::ShellEvent{fo::WindowEvent{fo::window::Resized{fo::WindowMetrics{
        w / scale, h / scale, w, h, scale, 1.0 / scale}}}};
}
fo::ShellEvent key(fo::Key k, fo::Modifiers modifiers = fo::Modifiers::None, fo::KeyState state = fo::KeyState::Down) {
    fo::KeyboardEvent event;
    event.key = std::move(k);
    event.state = state;
    event.modifiers = modifiers;
    return fo::ShellEvent{event};
}

TEST(WindowHandlerArithmetic, PhysicalAndLogicalSizes) {
    struct Case {
        EditorSize logical;
        double scale;
        PhysicalPixels physical;
    };
    const Case cases[] = {
        {{1014, 650}, 1.5, {1521, 975}},
        {{667, 501}, 1.5, {1001, 752}},   // 1000.5 and 751.5 round away from zero
        {{0, 0}, 1.5, {2, 2}},            // 0 counts as 1
        {{10, 10}, 0.01, {1, 1}},         // at least 1
        {{4000000000u, 1}, 2.0, {4294967295u, 2}},  // clamped into u32
    };
    for (const Case& c : cases) {
        // The scale is printed as well, since several cases share it and differ only in how they
        // round or clamp.
        EXPECT_EQ(physical_size_at(c.logical, c.scale), c.physical) << c.logical.width << " @" << c.scale;
    }
    EXPECT_EQ(logical_size_of(1521, 975, 1.5), (EditorSize{1014, 650}));
    // 1001 / 1.5 = 667.33 goes down to 667 and 751 / 1.5 = 500.67 up to 501. A height of 752 gives
    // 501 too, so a physical size cannot be recovered from the logical one.
    EXPECT_EQ(logical_size_of(1001, 751, 1.5), (EditorSize{667, 501}));
    EXPECT_EQ(logical_size_of(3, 5, 2.0), (EditorSize{2, 3}));  // 1.5 and 2.5 round up
    // A scale that is not a number gives zero on both axes.
    EXPECT_EQ(logical_size_of(10, 10, std::numeric_limits<double>::quiet_NaN()), (EditorSize{0, 0}));
}

TEST(WindowHandlerArithmetic, RedrawDeadline) {
    const Clock::time_point now = Clock::time_point{} + 5h;
    // One hour is the longest delay that still gets a deadline; a single nanosecond more means no
    // deadline, not a shortened one.
    EXPECT_EQ(redraw_deadline_for(now, 3600s), now + 3600s);
    EXPECT_EQ(redraw_deadline_for(now, 3600s + 1ns), std::nullopt);
    EXPECT_EQ(redraw_deadline_for(now, 33ms), now + 33ms);
    // A zero delay is due at once, which is different from no delay below.
    EXPECT_EQ(redraw_deadline_for(now, 0ns), now);
    EXPECT_EQ(redraw_deadline_for(now, std::nullopt), std::nullopt);
}

TEST(WindowHandlerEvents, ResizedWritesTheLogicalSizeIntoTheSizeCell) {
    Fixture f;
    // Event handling needs no render thread, so none is started.
    f.spawn_fails = true;
    EditorBuildRecord r = f.record();
    // Copied before the record is moved away. The copy and the handler share one cell, which is
    // how the test sees what the handler writes.
    const SizeCell cell = r.size_cell;
    CanvasWindowHandler handler(std::move(r), f.window, f.services());
    // The event is reported as ignored although the handler has used it.
    EXPECT_EQ(handler.on_event(f.window, resized(1521, 975, 1.5)), fo::EventStatus::Ignored);
    EXPECT_EQ(unpack_size(cell->load()), (EditorSize{1014, 650}));
    // The width sits in the upper 32 bits and the height in the lower ones, so one atomic load
    // gives a matching pair.
    EXPECT_EQ(cell->load(), (std::uint64_t{1014} << 32) | 650);
}

TEST(WindowHandlerEvents, ResizedIsClampedToTheLimits) {
    Fixture f;
    f.spawn_fails = true;
    EditorBuildRecord r = f.record();
    r.limits = orvel::EditorSizeLimits{{500, 400}, {800, 600}};
    const SizeCell cell = r.size_cell;
    CanvasWindowHandler handler(std::move(r), f.window, f.services());
    // Each axis is clamped by itself: 3000 comes down to the maximum of 800, 300 goes up to the
    // minimum of 400.
    handler.on_event(f.window, resized(3000, 300, 1.0));
    EXPECT_EQ(unpack_size(cell->load()), (EditorSize{800, 400}));
}

TEST(WindowHandlerEvents, WheelDeltas) {
    struct Case {
        fo::ScrollDelta delta;
        float zoom;
        float x, y;
    };
    // A line counts as 20 units whatever the zoom. Pixels are divided by the zoom, so 30 / 2 = 15,
    // and with the floor 3 / 0.1 = 30.
    const Case cases[] = {
        {fo::ScrollDelta::lines(0.0f, 1.0f), 1.0f, 0.0f, 20.0f},
        {fo::ScrollDelta::lines(1.0f, -2.0f), 2.0f, 20.0f, -40.0f},  // lines ignore the zoom
        {fo::ScrollDelta::pixels(30.0f, 60.0f), 2.0f, 15.0f, 30.0f},
        {fo::ScrollDelta::pixels(3.0f, 6.0f), 0.01f, 30.0f, 60.0f},  // zoom floored at 0.1
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, so the queue holds exactly the one wheel input.
        Fixture f;
        f.spawn_fails = true;
        CanvasWindowHandler& h = f.build();
        h.ui_context().set_zoom(c.zoom);
        EXPECT_EQ(f.send(mouse(fo::mouse::WheelScrolled{c.delta, fo::Modifiers::Shift})), fo::EventStatus::Captured);
        ASSERT_EQ(h.pending_input().size(), 1u);
        UiModifiers shift;
        shift.shift = true;
        EXPECT_EQ(h.pending_input()[0], UiInput(input::Wheel{c.x, c.y, shift})) << c.delta.x << "," << c.delta.y;
    }
}

TEST(WindowHandlerEvents, PointerButtonsAndFocus) {
    Fixture f;
    f.spawn_fails = true;
    CanvasWindowHandler& h = f.build();
    // Positions are divided by the zoom: (100, 50) arrives as (50, 25).
    h.ui_context().set_zoom(2.0f);
    f.window.focused = false;
    EXPECT_EQ(f.send(mouse(fo::mouse::CursorMoved{{100.0, 50.0}, fo::Modifiers::None})), fo::EventStatus::Captured);
    // Button events carry no position; the queued input takes the one of the last move.
    EXPECT_EQ(f.send(mouse(fo::mouse::ButtonPressed{fo::MouseButton::Right, fo::Modifiers::Control})),
              fo::EventStatus::Captured);
    // The window was asked for focus before the button input was queued.
    EXPECT_EQ(f.window.focus_calls, (std::vector<std::size_t>{1}));
    f.send(mouse(fo::mouse::ButtonReleased{fo::MouseButton::Forward, fo::Modifiers::None}));
    // Leaving queues PointerGone, while the entering and drag events below are ignored and queue
    // nothing.
    EXPECT_EQ(f.send(mouse(fo::mouse::CursorLeft{})), fo::EventStatus::Captured);
    EXPECT_EQ(f.send(mouse(fo::mouse::CursorEntered{})), fo::EventStatus::Ignored);
    EXPECT_EQ(f.send(mouse(fo::mouse::DragLeft{})), fo::EventStatus::Ignored);
    // The Control key sets both ctrl and command in the toolkit's modifiers.
    UiModifiers ctrl;
    ctrl.ctrl = true;
    ctrl.command = true;
    // The third value is the toolkit's button number: 1 for the right button, 4 for Forward. The
    // order is that of the events.
    const std::vector<UiInput> expected{input::PointerMoved{50.0f, 25.0f},
                                        input::PointerButton{50.0f, 25.0f, 1, true, ctrl},
                                        input::PointerButton{50.0f, 25.0f, 4, false, {}}, input::PointerGone{}};
    EXPECT_EQ(h.pending_input(), expected);

    f.window.focused = true;
    f.send(mouse(fo::mouse::ButtonPressed{fo::MouseButton::Left, fo::Modifiers::None}));
    EXPECT_EQ(f.window.focus_calls.size(), 1u);  // focused windows are not asked again
}

TEST(WindowHandlerEvents, KeysAndText) {
    Fixture f;
    f.spawn_fails = true;
    CanvasWindowHandler& h = f.build();
    // Control held: a key input, no text.
    EXPECT_EQ(f.send(key(fo::Key::character("a"), fo::Modifiers::Control)), fo::EventStatus::Captured);
    UiModifiers ctrl;
    ctrl.ctrl = true;
    ctrl.command = true;
    // Exactly one input: with Control held, the letter must not be typed as well.
    EXPECT_EQ(h.pending_input(), (std::vector<UiInput>{input::Key{ImGuiKey_A, true, false, ctrl}}));

    // A second fixture, so that the queue starts empty.
    Fixture g;
    g.spawn_fails = true;
    CanvasWindowHandler& k = g.build();
    // "é", a tab, DEL and a C1 control: only the printable one is text; no
    // single-key mapping for a multi-byte string.
    g.send(key(fo::Key::character("\xC3\xA9\t\x7F\xC2\x85")));
    g.send(key(fo::Key::character("b"), fo::Modifiers::None, fo::KeyState::Up));  // releases give no text
    g.send(key(fo::Key::named("Enter")));
    g.send(key(fo::Key::named("F13")));  // no mapping
    // Five characters and keys are reduced to three inputs: the accented letter as text, the
    // release of B as a key alone, and Enter as a key without text.
    const std::vector<UiInput> expected{input::Text{U'\u00E9'}, input::Key{ImGuiKey_B, false, false, {}},
                                        input::Key{ImGuiKey_Enter, true, false, {}}};
    EXPECT_EQ(k.pending_input(), expected);
}

// Mend: without a drawable render thread the pending input does not grow for
// the life of the window.
TEST(WindowHandlerFrames, InputIsDroppedWhileNothingCanBeDrawn) {
    // Covers both ways of having nothing to draw with: no thread at all, and a thread whose
    // renderer setup throws.
    for (const bool spawn_fails : {true, false}) {
        Fixture f;
        f.spawn_fails = spawn_fails;
        f.seen->fail_setup = true;  // a thread that never becomes ready
        CanvasWindowHandler& h = f.build();
        // A thread that started but failed its setup still counts as present, so its presence does
        // not mean that frames can be drawn.
        EXPECT_EQ(h.has_render_thread(), !spawn_fails);
        for (int round = 0; round < 200; ++round) {
            for (int i = 0; i < 50; ++i) {
                f.send(mouse(fo::mouse::CursorMoved{{1.0 * i, 2.0}, fo::Modifiers::None}));
            }
            // Exactly this round's 50 moves: moves are not merged, and nothing is left over from
            // the round before.
            EXPECT_EQ(h.pending_input().size(), 50u);
            f.tick();
            // The tick empties the queue although it draws nothing. Stopping at the first failing
            // round keeps the output short.
            ASSERT_TRUE(h.pending_input().empty()) << "round " << round;
        }
        EXPECT_EQ(h.frames_posted(), 0u);
        // The dropped input leaves no redraw request behind, and the editor's UI was not called
        // for it.
        EXPECT_FALSE(h.redraw_requested());
        EXPECT_EQ(f.ui->calls, 0);
    }
}

// Counts the handler's "render thread is ready" lines while alive.
struct ReadyLines {
    // The sink is a plain function without an object, so the count has to be static. The
    // constructor resets it for each use.
    static inline std::atomic<int> count{0};
    orvel::log::Sink previous;
    ReadyLines() : previous(orvel::log::set_sink(&sink)) { count = 0; }
    // Puts the earlier sink back, so that later tests log as before.
    ~ReadyLines() { orvel::log::set_sink(previous); }
    static void sink(orvel::log::Level, std::string_view, std::string_view message) {
        if (message.find("render thread is ready") != std::string_view::npos) {
            ++count;
        }
    }
};

TEST(WindowHandlerFrames, ReadyLatchDrawsOnceAndStaticEditorsStayIdle) {
    // Declared before the fixture, so it is in place when the handler is built and outlives it.
    const ReadyLines lines;
    Fixture f;
    CanvasWindowHandler& h = f.build({400, 300}, 1.5);
    // 400 x 300 at scale 1.5 is 600 x 450: the render thread is started with physical pixels.
    ASSERT_TRUE(f.seen->wait_count("setup 600x450", 1));
    ASSERT_TRUE(f.tick_until_drawn());
    EXPECT_EQ(f.ui->calls, 1);
    // Nothing changes between these ticks, so they must not post a frame; the count below stays at
    // 1.
    for (int i = 0; i < 20; ++i) {
        f.tick();
    }
    EXPECT_EQ(h.frames_posted(), 1u);
    EXPECT_EQ(f.spawns, 1);
    EXPECT_EQ(ReadyLines::count.load(), 1);
    // Posting happens on this thread and presenting on the render thread, so the present has to be
    // waited for.
    EXPECT_TRUE(f.seen->wait_count("present", 1));
}

TEST(WindowHandlerFrames, ParameterChangesBeyondTheToleranceDraw) {
    Fixture f;
    CanvasWindowHandler& h = f.build();
    ASSERT_TRUE(f.tick_until_drawn());
    struct Step {
        double value;
        bool draws;
    };
    // Each value is compared with the snapshot of the last drawn frame, not with the previous
    // tick. 1e-10 does not draw and leaves the snapshot at 0, so 2.5e-10 is measured from 0. From
    // that new snapshot 3e-10 is only 0.5e-10 away. The value that is not a number does not stop
    // 0.75 from drawing later.
    const Step steps[] = {
        {1e-10, false},    // exactly the tolerance
        {1e-10, false},    // unchanged
        {2.5e-10, true},   // beyond it (from 0)
        {std::numeric_limits<double>::quiet_NaN(), false},  // not a number
        {3e-10, false},    // within it of the new snapshot
        {0.75, true},
    };
    for (const Step& s : steps) {
        // The handler reads this through get_normalized during the tick.
        f.values[0] = s.value;
        const std::uint64_t before = h.frames_posted();
        f.tick();
        EXPECT_EQ(h.frames_posted() - before, s.draws ? 1u : 0u) << s.value;
    }
}

TEST(WindowHandlerFrames, InputDrawsAFrameAndIsTakenByIt) {
    Fixture f;
    CanvasWindowHandler& h = f.build();
    ASSERT_TRUE(f.tick_until_drawn());
    f.send(mouse(fo::mouse::CursorMoved{{10.0, 10.0}, fo::Modifiers::None}));
    f.tick();
    // One frame came from the ready latch and one from the pointer move.
    EXPECT_EQ(h.frames_posted(), 2u);
    EXPECT_TRUE(h.pending_input().empty());
}

// The queued input reaches the toolkit: a click on a button and typed text,
// with the frames the toolkit asks for to take input it spreads out.
TEST(WindowHandlerFrames, QueuedInputReachesTheToolkit) {
    Fixture f;
    int clicks = 0;
    std::string typed;
    f.ui_body = [&] {
        ImGui::SetCursorPos(ImVec2(10.0f, 10.0f));
        if (ImGui::Button("Hit", ImVec2(100.0f, 40.0f))) {
            ++clicks;
        }
        // Dear ImGui holds a typed character only during the frame that delivers it, so reading
        // the queue in each frame collects each character once.
        for (const ImWchar c : ImGui::GetIO().InputQueueCharacters) {
            typed.push_back(static_cast<char>(c));
        }
    };
    CanvasWindowHandler& h = f.build();
    ASSERT_TRUE(f.tick_until_drawn());
    // The toolkit takes clicks once the pointer is in the window: it enters
    // in an earlier frame.
    f.send(mouse(fo::mouse::CursorMoved{{5.0, 5.0}, fo::Modifiers::None}));
    // A frame of its own for the entering move; the click must not share it.
    f.tick();
    f.send(mouse(fo::mouse::CursorMoved{{50.0, 30.0}, fo::Modifiers::None}));
    f.send(mouse(fo::mouse::ButtonPressed{fo::MouseButton::Left, fo::Modifiers::None}));
    // Press and release are queued together. Dear ImGui spreads such events over several frames,
    // so a single tick would not complete the click.
    f.send(mouse(fo::mouse::ButtonReleased{fo::MouseButton::Left, fo::Modifiers::None}));
    f.send(key(fo::Key::character("o")));
    f.send(key(fo::Key::character("k")));
    // More ticks than needed; those after the last requested frame draw nothing.
    for (int i = 0; i < 10; ++i) {
        f.tick();
    }
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(typed, "ok");
    // Once the toolkit took everything, nothing more is drawn.
    const std::uint64_t settled = h.frames_posted();
    for (int i = 0; i < 5; ++i) {
        f.tick();
    }
    // Guards against an endless loop in which each frame asks for another.
    EXPECT_EQ(h.frames_posted(), settled);

    // A click outside the button does not press it.
    f.send(mouse(fo::mouse::CursorMoved{{300.0, 200.0}, fo::Modifiers::None}));
    f.send(mouse(fo::mouse::ButtonPressed{fo::MouseButton::Left, fo::Modifiers::None}));
    f.send(mouse(fo::mouse::ButtonReleased{fo::MouseButton::Left, fo::Modifiers::None}));
    for (int i = 0; i < 10; ++i) {
        f.tick();
    }
    // Still 1: the click at (300, 200) misses the button, which covers (10, 10) to (110, 50).
    EXPECT_EQ(clicks, 1);
}

TEST(WindowHandlerFrames, RequestedRedrawDelays) {
    struct Case {
        std::chrono::nanoseconds delay;
        bool deadline;
    };
    const Case cases[] = {{3600s, true}, {3600s + 1ns, false}, {33ms, true}};
    for (const Case& c : cases) {
        Fixture f;
        // Asks again in each drawn frame, through the context that is current while the UI runs.
        f.ui_body = [&] { UiContext::current()->request_repaint_after(c.delay); };
        CanvasWindowHandler& h = f.build();
        ASSERT_TRUE(f.tick_until_drawn());
        if (c.deadline) {
            // The deadline counts from the handler's clock, which has not moved since the frame
            // was drawn.
            EXPECT_EQ(h.redraw_deadline(), f.clock + c.delay);
            // Not before the deadline; at it a frame is drawn.
            f.clock += c.delay - 1ns;
            f.tick();
            EXPECT_EQ(h.frames_posted(), 1u);
            f.clock += 1ns;
            f.tick();
            EXPECT_EQ(h.frames_posted(), 2u);
        } else {
            EXPECT_EQ(h.redraw_deadline(), std::nullopt);
            // Far beyond the requested delay, and still no frame, because a delay over one hour is
            // dropped.
            f.clock += 7200s;
            f.tick();
            EXPECT_EQ(h.frames_posted(), 1u);
        }
    }
}

TEST(WindowHandlerFrames, SizeRequestsReachWindowAndRenderThread) {
    Fixture f;
    EditorBuildRecord r = f.record({400, 300}, 1.5);
    const SizeCell cell = r.size_cell;
    // Built by hand, since the size cell must be copied out before the record is moved.
    f.handler = std::make_unique<CanvasWindowHandler>(std::move(r), f.window, f.services());
    CanvasWindowHandler& h = *f.handler;
    ASSERT_TRUE(f.tick_until_drawn());

    // A zero width asks for nothing.
    cell->store(pack_size(0, 500));
    f.tick();
    // A zero on one axis voids the whole request, even though the height of 500 is usable.
    EXPECT_TRUE(f.window.resizes.empty());
    EXPECT_EQ(h.logical_size(), (EditorSize{400, 300}));

    // A host request: the physical size at the scale.
    cell->store(pack_size(667, 501));
    f.tick();
    // The window is given the logical size and the render thread the physical one: 667 x 1.5 =
    // 1000.5 becomes 1001, and 501 x 1.5 = 751.5 becomes 752.
    EXPECT_EQ(f.window.resizes, (std::vector<std::pair<double, double>>{{667.0, 501.0}}));
    EXPECT_EQ(h.logical_size(), (EditorSize{667, 501}));
    EXPECT_TRUE(f.seen->wait_count("resize 1001x752", 1));

    // A system resize: the event's own physical size, not one recomputed.
    f.send(resized(1001, 751, 1.5));
    cell->store(pack_size(600, 400));  // host request in between replaces it
    f.tick();
    // 600 x 400 at 1.5. The later request wins, so the size from the event before it is not used.
    EXPECT_TRUE(f.seen->wait_count("resize 900x600", 1));
    f.send(resized(1001, 751, 1.5));
    f.tick();
    EXPECT_TRUE(f.seen->wait_count("resize 1001x751", 1));
    // 751 / 1.5 rounds to 501, from which 752 would be computed. The target of 1001 x 751
    // therefore shows that the event's own pixels were kept.
    EXPECT_EQ(h.logical_size(), (EditorSize{667, 501}));
    // The one entry is from the host request above; the system resizes added none.
    EXPECT_EQ(f.seen->count("resize 1001x752"), 1u);
}

TEST(WindowHandlerFrames, ScaleChangeResizesAndDraws) {
    Fixture f;
    EditorBuildRecord r = f.record({400, 300}, 1.0);
    // Copies of the scale share one value, so setting it through this copy reaches the handler
    // after the record is moved.
    const orvel::gui::EditorScale scale = r.scale;
    f.handler = std::make_unique<CanvasWindowHandler>(std::move(r), f.window, f.services());
    ASSERT_TRUE(f.tick_until_drawn());
    // The named copy is const, so the change goes through a temporary copy of it.
    orvel::gui::EditorScale(scale).set(2.0);
    f.tick();
    EXPECT_EQ(f.handler->frames_posted(), 2u);
    EXPECT_TRUE(f.seen->wait_count("resize 800x600", 1));
    f.tick();
    // The new scale has been taken over, so the next tick finds no change and draws nothing.
    EXPECT_EQ(f.handler->frames_posted(), 2u);
}

TEST(WindowHandlerFrames, HiddenWindowsDrawNothing) {
    Fixture f;
    CanvasWindowHandler& h = f.build();
    f.window.hidden = true;
    // The pauses give the render thread time to become ready while the window is hidden, so it is
    // the hidden state that holds the frames back.
    for (int i = 0; i < 100; ++i) {
        f.tick();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(h.frames_posted(), 0u);
    f.window.hidden = false;
    EXPECT_TRUE(f.tick_until_drawn());  // the latched redraw survives
}

TEST(WindowHandlerFrames, DeviceLossRebuildsRenderThreadAndContext) {
    Fixture f;
    CanvasWindowHandler& h = f.build({400, 300}, 1.5);
    ASSERT_TRUE(f.tick_until_drawn());
    // Kept only to compare addresses; the context behind it is replaced by the recovery.
    const UiContext* old_context = &h.ui_context();
    // A copy, so the old flag stays alive and its address cannot be reused for the new one.
    const DeviceLostFlag old_flag = h.device_lost_flag();
    old_flag->store(true);
    f.tick();
    EXPECT_EQ(f.spawns, 2);
    EXPECT_NE(&h.ui_context(), old_context);
    // The new render thread gets its own flag, still unset, so the loss is handled once and not
    // again on the next tick.
    EXPECT_NE(h.device_lost_flag(), old_flag);
    EXPECT_FALSE(h.device_lost_flag()->load());
    EXPECT_EQ(h.frames_posted(), 1u);  // the recovery tick draws nothing
    // The second setup in total, at the same physical size as the first.
    EXPECT_TRUE(f.seen->wait_count("setup 600x450", 2));
    EXPECT_TRUE(f.tick_until_drawn());
}

TEST(WindowHandlerFrames, FailingUiFlagsADeviceLossAndIsCalledAgain) {
    Fixture f;
    // Captured by reference, so clearing it later mends the UI without a rebuild.
    bool fail = true;
    f.ui_body = [&] {
        if (fail) {
            throw std::runtime_error("plug-in UI broke");
        }
    };
    CanvasWindowHandler& h = f.build();
    // Stops as soon as the flag is up, since one more tick would already start the recovery. Gives
    // up after 2000 rounds.
    for (int i = 0; i < 2000 && !h.device_lost_flag()->load(); ++i) {
        f.tick();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(h.device_lost_flag()->load());
    // The ticks before the render thread was ready did not call the UI, and the first call that
    // threw ended the loop.
    EXPECT_EQ(f.ui->calls, 1);
    fail = false;
    f.tick();  // recovery
    // An exception from the UI takes the same path as a lost device, so a second render thread is
    // started.
    EXPECT_EQ(f.spawns, 2);
    EXPECT_TRUE(f.tick_until_drawn());
    // The recovery tick did not call the UI; the second call belongs to the frame drawn after it.
    EXPECT_EQ(f.ui->calls, 2);
}

TEST(WindowHandlerFrames, OnlyWebLinksAreOpened) {
    Fixture f;
    f.ui_body = [] {
        for (const char* link : {"  https://x  ", "ftp://x", "HTTP://x", "http://y"}) {
            UiContext::current()->open_url(link);
        }
    };
    f.build();
    ASSERT_TRUE(f.tick_until_drawn());
    // The links that pass are opened in the order in which the UI asked for them.
    EXPECT_EQ(f.opened, (std::vector<std::string>{"https://x", "http://y"}));
}

TEST(WindowHandlerFrames, WithoutNativeHandleNoRenderThreadIsStarted) {
    Fixture f;
    f.window.native = nullptr;
    CanvasWindowHandler& h = f.build();
    EXPECT_FALSE(h.has_render_thread());
    // The spawn service is not even called, so this differs from a spawn that fails, which would
    // count as 1.
    EXPECT_EQ(f.spawns, 0);
}

}  // namespace
