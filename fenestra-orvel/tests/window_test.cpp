// The shell's window under Wine: lifecycle, frame clock, sizes and DPI.

#include <shellscalingapi.h>

#include <atomic>
#include <regex>
#include <thread>

#include "fenestra-orvel/src/win/hook.hpp"
#include "fenestra-orvel/src/win/testing.hpp"
#include "fenestra-orvel/tests/shell_fixture.hpp"
#include "fenestra/error.hpp"

namespace fenestra::test {
namespace {

// Must equal the message that the window's frame clock posts: the tests count it in the queue and
// also post it themselves.
constexpr UINT kFrameMessage = WM_USER + 2;

// Cuts each wide character down to a char, which is enough for the ASCII class names compared
// here.
std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

bool dead(const WindowHandle& handle) { return !handle.is_alive(); }

// --- Lifecycle ---------------------------------------------------------------

// Every message still queued for `hwnd` (taken off the queue, others
// dispatched).
int messages_left_for(HWND hwnd) {
    int left = 0;
    MSG msg{};
    // Reads the whole thread's queue, since a window already destroyed cannot serve as the filter.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.hwnd == hwnd) {
            ++left;
        } else {
            DispatchMessageW(&msg);
        }
    }
    return left;
}

// Two windows are open at once and close one after the other, which shows that they share neither
// class nor handler: closing `a` must leave b's class registered and its handler in place.
TEST(Lifecycle, EachWindowHasItsOwnClassUnregisteredWithIt) {
    ParentWindow parent;
    auto log_a = std::make_shared<HandlerLog>();
    auto log_b = std::make_shared<HandlerLog>();
    WindowHandle a = open_recorded(parent, log_a);
    WindowHandle b = open_recorded(parent, log_b);
    // The names are read while the windows live, because GetClassNameW finds nothing for a
    // destroyed one.
    const std::wstring class_a = class_name(hwnd_of(a));
    const std::wstring class_b = class_name(hwnd_of(b));
    // The form is a fixed prefix and a GUID in groups of 8-4-4-4-12 digits; lower-case hex digits
    // would not match.
    const std::regex form("Fenestra-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(narrow(class_a), form)) << narrow(class_a);
    EXPECT_TRUE(std::regex_match(narrow(class_b), form)) << narrow(class_b);
    EXPECT_NE(class_a, class_b);
    EXPECT_EQ(GetParent(hwnd_of(a)), parent.hwnd());
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(hwnd_of(a), GWL_STYLE)) & (WS_CHILD | WS_VISIBLE),
              static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
    EXPECT_EQ(GetClassLongPtrW(hwnd_of(a), GCL_STYLE) & CS_OWNDC, static_cast<ULONG_PTR>(CS_OWNDC));
    EXPECT_FALSE(window_hidden_or_minimized(a.raw_window_handle()));

    a.close();
    EXPECT_TRUE(dead(a));
    EXPECT_TRUE(log_a->dropped);
    EXPECT_FALSE(IsWindow(hwnd_of(a)));
    EXPECT_FALSE(class_registered(class_a));
    EXPECT_TRUE(class_registered(class_b));
    EXPECT_FALSE(log_b->dropped);

    b.close();
    EXPECT_TRUE(dead(b));
    EXPECT_FALSE(class_registered(class_b));
}

// A host may unload the module right after its close call: the window, its
// handler and its class are gone by then, and nothing is left queued for it
// (the frame clock's message, WM_SHOWWINDOW, anything posted to it).
TEST(Lifecycle, CloseDestroysTheWindowBeforeReturning) {
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log);
    HWND hwnd = hwnd_of(handle);
    const std::wstring name = class_name(hwnd);
    // Waiting for a frame makes sure that the clock is running when the window closes.
    ASSERT_TRUE(pump_until([&] { return log->frames > 0; }));
    // Two messages are put in the queue on purpose, one of them a frame, so that the count of zero
    // below has something to prove.
    PostMessageW(hwnd, WM_USER + 7, 0, 0);
    PostMessageW(hwnd, kFrameMessage, 0, 0);
    handle.close();
    EXPECT_FALSE(handle.is_open());
    EXPECT_TRUE(dead(handle));
    EXPECT_TRUE(log->dropped);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(GetWindow(parent.hwnd(), GW_CHILD), nullptr);
    EXPECT_FALSE(class_registered(name));
    EXPECT_EQ(messages_left_for(hwnd), 0);
    handle.close();  // closed already: nothing happens
    EXPECT_FALSE(handle.is_open());
}

// Inside the window's own message (a host closing the view from a call the
// handler made) the handler is on the stack: the window goes when that
// message returns, before anything else is dispatched.
TEST(Lifecycle, CloseFromInsideTheHandlerWaitsForItsMessageToReturn) {
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log);
    HWND hwnd = hwnd_of(handle);
    // Both flags start at the value the test rejects, so a callback that did not run cannot pass.
    bool alive_after_close = false;
    bool dropped_after_close = true;
    // The check of is_open() keeps a later frame from closing a second time and overwriting the
    // two results.
    log->on_frame = [&](Window&) {
        if (handle.is_open()) {
            handle.close();
            alive_after_close = handle.is_alive();
            dropped_after_close = log->dropped;
        }
    };
    // The pump tests its condition right after each dispatch, so it returns as soon as the closing
    // frame message is done. The checks below then show that the window went without a further
    // message.
    ASSERT_TRUE(pump_until([&] { return !handle.is_open(); }));
    EXPECT_TRUE(alive_after_close);
    EXPECT_FALSE(dropped_after_close);
    EXPECT_TRUE(dead(handle));
    EXPECT_TRUE(log->dropped);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(messages_left_for(hwnd), 0);
}

// Only the owning thread can destroy a window: a close from another thread
// has it do so, and returns once it has.
TEST(Lifecycle, CloseFromAnotherThreadWaitsForTheOwner) {
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log);
    std::atomic<bool> closed{false};
    std::atomic<bool> alive_when_returned{true};
    std::thread other([&] {
        handle.close();
        alive_when_returned = handle.is_alive();
        closed = true;
    });
    // The pump has to come before the join: the close waits for this thread, and joining first
    // would leave the two threads waiting for each other. A failure here must not return early
    // either, as destroying a joinable std::thread ends the process.
    EXPECT_TRUE(pump_until([&] { return closed.load(); }));
    other.join();
    EXPECT_FALSE(alive_when_returned.load());
    EXPECT_TRUE(log->dropped);
}

TEST(Lifecycle, CloseAllWindowsClosesEveryOpenWindow) {
    ParentWindow parent;
    auto log_a = std::make_shared<HandlerLog>();
    auto log_b = std::make_shared<HandlerLog>();
    WindowHandle a = open_recorded(parent, log_a);
    WindowHandle b = open_recorded(parent, log_b);
    const std::wstring class_a = class_name(hwnd_of(a));
    // Called on the thread that owns both windows, so the results can be checked at once, without
    // pumping.
    close_all_windows();
    EXPECT_TRUE(dead(a));
    EXPECT_TRUE(dead(b));
    EXPECT_TRUE(log_a->dropped);
    EXPECT_TRUE(log_b->dropped);
    EXPECT_FALSE(class_registered(class_a));
    EXPECT_EQ(GetWindow(parent.hwnd(), GW_CHILD), nullptr);
    a.close();  // gone already: nothing happens
    // With no window left open, a repeated call must also be harmless.
    close_all_windows();
}

TEST(Lifecycle, HostDestroyingTheParentTearsTheWindowDown) {
    // Kept outside the block, since the name is checked after its window is gone and another has
    // been opened.
    std::wstring first_class;
    {
        ParentWindow parent;
        auto log = std::make_shared<HandlerLog>();
        WindowHandle handle = open_recorded(parent, log);
        first_class = class_name(hwnd_of(handle));
        ASSERT_TRUE(pump_until([&] { return log->frames > 0; }));
        // DestroyWindow takes the children down before it returns, so the checks that follow need
        // no pump.
        parent.destroy();
        EXPECT_TRUE(dead(handle));
        EXPECT_TRUE(log->dropped);
        // The only open window is gone, and the keyboard hook must have gone with it.
        EXPECT_FALSE(KeyboardHook::instance().installed());
        handle.close();  // the window is gone: nothing happens
    }
    // The system refuses to unregister a class during its window's own
    // destruction; it goes with the next registration.
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle next = open_recorded(parent, log);
    EXPECT_FALSE(class_registered(first_class));
    next.close();
    EXPECT_TRUE(dead(next));
}

TEST(Lifecycle, WmCloseSendsWillCloseAndDestroys) {
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log);
    // SendMessageW runs the window procedure directly: the event is logged and the window
    // destroyed by the time it returns.
    SendMessageW(hwnd_of(handle), WM_CLOSE, 0, 0);
    EXPECT_EQ(log->window<window::WillClose>().size(), 1u);
    EXPECT_TRUE(dead(handle));
}

TEST(Lifecycle, BuildFailureReachesTheOpenerAndLeavesNothingBehind) {
    ParentWindow parent;
    try {
        // The exception starts in the build function and must come out of open_child as a
        // ShellError with its text unchanged.
        Window::open_child(parent.handle(), options(), [](Window&) -> std::unique_ptr<WindowHandler> {
            fail("no handler today");
        });
        // Without this, an open_child that returned normally would skip the catch block and the
        // test would pass.
        ADD_FAILURE() << "open_child returned";
    } catch (const ShellError& e) {
        EXPECT_STREQ(e.what(), "no handler today");
    }
    // With null for the class and the title this matches any child, so it shows that no half-built
    // window stayed under the parent.
    EXPECT_EQ(FindWindowExW(parent.hwnd(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(KeyboardHook::instance().installed());
}

TEST(Lifecycle, UnsupportedParentHandleIsFatal) {
    try {
        // Neither a supported kind nor a real window: the message must give both values back, 5
        // and 0x1234.
        Window::open_child(RawWindowHandle{5, reinterpret_cast<void*>(0x1234)}, options(),
                           [](Window&) -> std::unique_ptr<WindowHandler> { return nullptr; });
        ADD_FAILURE() << "open_child returned";
    } catch (const ShellError& e) {
        EXPECT_STREQ(e.what(), "unsupported parent handle RawWindowHandle { kind: 5, handle: 0x1234 }");
    }
}

TEST(Lifecycle, OpeningLeavesTheHostsDpiAwarenessAlone) {
    // Wine gives a child window its parent's awareness and runs its window
    // procedure in that context, so only the host's side can be seen here;
    // fenestra-orvel-no-process-dpi checks that no process-wide call exists.
    PROCESS_DPI_AWARENESS process_before{};
    ASSERT_EQ(GetProcessDpiAwareness(nullptr, &process_before), S_OK);
    // Switched before the parent is created, because a window takes its DPI awareness from the
    // thread at creation. The old context is put back at the end for the tests that follow on this
    // thread.
    const DPI_AWARENESS_CONTEXT previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
    ASSERT_NE(previous, nullptr);
    ParentWindow parent;

    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log);
    // The host's thread must still be system aware after the opening, whatever context the shell
    // used meanwhile.
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_SYSTEM_AWARE);
    PROCESS_DPI_AWARENESS process_after{};
    ASSERT_EQ(GetProcessDpiAwareness(nullptr, &process_after), S_OK);
    EXPECT_EQ(process_after, process_before);

    handle.close();
    ASSERT_TRUE(dead(handle));
    SetThreadDpiAwarenessContext(previous);
}

// Focus starts a handler call, and a pump inside that call brings in a size, a wheel and two frame
// messages. The window procedure gets them while the handler is busy and must discard them rather
// than call it again.
TEST(Lifecycle, MessagesDuringAHandlerCallDoNotReachIt) {
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log);
    HWND hwnd = hwnd_of(handle);
    int nested_frames = 0;
    log->on_event = [&](Window&, const ShellEvent& event) {
        if (std::holds_alternative<WindowEvent>(event) &&
            std::holds_alternative<window::Focused>(std::get<WindowEvent>(event))) {
            // A modal loop inside the handler: sent and posted messages come in.
            SendMessageW(hwnd, WM_SIZE, 0, MAKELPARAM(10, 10));
            PostMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
            // The messages are counted by the observer, since the handler's own frame count must
            // not move here. The condition is tested after the dispatch, so both frame messages
            // have reached the window when the pump ends.
            pump_until([&] { return nested_frames >= 2; }, 10s, [&](const MSG& m) {
                nested_frames += m.message == kFrameMessage && m.hwnd == hwnd ? 1 : 0;
            });
        }
        return EventStatus::Captured;
    };
    // Nothing is dispatched between this line and the send, so a difference afterwards can only
    // come from the nested pump.
    const int frames_before = log->frames;
    SendMessageW(hwnd, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(nested_frames, 2);
    EXPECT_EQ(log->reentered, 0);
    EXPECT_EQ(log->frames, frames_before);
    ASSERT_EQ(log->events.size(), 1u);  // Focused only: the nested size and wheel were discarded
    log->on_event = nullptr;

    // The same wheel message gets through now that the handler is idle, so the first one was lost
    // to the nesting and not to its contents.
    PostMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_TRUE(pump_until([&] { return log->mouse<mouse::WheelScrolled>().size() == 1; }));
    handle.close();
    ASSERT_TRUE(dead(handle));
}

// Throws once from on_event, through a sent message, and once from on_frame, through a posted one.
// Both exceptions must end in the window procedure as a report, without unwinding through the
// system's dispatch code.
TEST(Lifecycle, HandlerFailuresAreCaughtAtTheWindowProcedure) {
    ReportCapture reports;
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log);
    HWND hwnd = hwnd_of(handle);
    log->on_event = [](Window&, const ShellEvent&) -> EventStatus { throw std::runtime_error("event failed"); };
    // The sender still gets the ordinary result 0, although the handler threw.
    EXPECT_EQ(SendMessageW(hwnd, WM_SETFOCUS, 0, 0), 0);
    EXPECT_NE(reports.text().find("[fenestra] panic in window procedure: event failed"), std::string::npos)
        << reports.text();

    log->on_event = nullptr;
    log->on_frame = [](Window&) { throw ShellError("frame failed"); };
    // The frame comes from the clock, so the test pumps until its report turns up.
    ASSERT_TRUE(pump_until([&] { return reports.text().find("frame failed") != std::string::npos; }));
    log->on_frame = nullptr;

    // Neither failure left the handler marked busy.
    const int frames = log->frames;
    // A handler still marked busy would have this message and the frames below discarded, as
    // nested calls are.
    SendMessageW(hwnd, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(log->window<window::Unfocused>().size(), 1u);
    // Asks for at least two more frames, which shows that the clock goes on and did not just
    // deliver one that was waiting.
    EXPECT_TRUE(pump_until([&] { return log->frames > frames + 1; }));
    handle.close();
    ASSERT_TRUE(dead(handle));
}

TEST(Lifecycle, HiddenOrMinimized) {
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log);
    EXPECT_FALSE(window_hidden_or_minimized(handle.raw_window_handle()));
    ShowWindow(hwnd_of(handle), SW_HIDE);
    EXPECT_TRUE(window_hidden_or_minimized(handle.raw_window_handle()));
    // A null window counts as hidden, but a handle of another kind does not, even when its pointer
    // is null.
    EXPECT_TRUE(window_hidden_or_minimized(RawWindowHandle::win32(nullptr)));
    EXPECT_FALSE(window_hidden_or_minimized(RawWindowHandle{7, nullptr}));
    handle.close();
    ASSERT_TRUE(dead(handle));
}

// --- Frame clock ---------------------------------------------------------------

TEST(FrameClock, FramesComeThroughTheFrameMessage) {
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log);
    HWND hwnd = hwnd_of(handle);
    int frame_messages = 0;
    int window_timers = 0;
    // The observer counts a message before its dispatch and the pump stops right after the fifth
    // frame, so the two counts can be compared exactly. A frame that came by another way than the
    // message would make them differ.
    ASSERT_TRUE(pump_until([&] { return log->frames >= 5; }, 10s, [&](const MSG& m) {
        frame_messages += m.message == kFrameMessage && m.hwnd == hwnd ? 1 : 0;
        window_timers += m.message == WM_TIMER && m.hwnd == hwnd ? 1 : 0;
    }));
    EXPECT_EQ(frame_messages, log->frames);
    EXPECT_EQ(window_timers, 0);
    handle.close();
    ASSERT_TRUE(dead(handle));
}

TEST(FrameClock, SlowHandlerLeavesAtMostOneFrameMessageWaiting) {
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log);
    HWND hwnd = hwnd_of(handle);
    std::vector<int> waiting;
    log->on_frame = [&](Window&) {
        std::this_thread::sleep_for(200ms);  // about 13 ticks of the clock
        int n = 0;
        MSG m{};
        // The filter takes only this window's frame messages, so the count leaves the rest of the
        // queue as it was.
        while (PeekMessageW(&m, hwnd, kFrameMessage, kFrameMessage, PM_REMOVE)) {
            ++n;
        }
        waiting.push_back(n);
        if (n > 0) {
            PostMessageW(hwnd, kFrameMessage, 0, 0);  // put the one back
        }
    };
    ASSERT_TRUE(pump_until([&] { return waiting.size() >= 3; }, 20s));
    // Makes the handler fast again and drops the callback's reference to `waiting`.
    log->on_frame = nullptr;
    for (const int n : waiting) {
        // Zero would mean that the clock stood still during the sleep; more than one, that ticks
        // pile up behind a slow handler.
        EXPECT_EQ(n, 1);
    }
    // The clock goes on once the handler is fast again.
    const int frames = log->frames;
    EXPECT_TRUE(pump_until([&] { return log->frames >= frames + 3; }));
    handle.close();
    ASSERT_TRUE(dead(handle));
}

// Has the signature of timeSetEvent and returns 0, which is how that function reports failure.
UINT WINAPI no_multimedia_timer(UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT) { return 0; }

TEST(FrameClock, WindowTimerWhenTheMultimediaTimerIsUnavailable) {
    // The override has to be in place while the window opens, as that is when its clock starts. It
    // is undone right after, before an assertion can leave the test, so that later windows get the
    // real timer.
    testing::set_multimedia_timer_start(&no_multimedia_timer);
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log);
    testing::set_multimedia_timer_start(nullptr);
    HWND hwnd = hwnd_of(handle);
    int frame_messages = 0;
    int fallback_timers = 0;
    ASSERT_TRUE(pump_until([&] { return log->frames >= 5; }, 10s, [&](const MSG& m) {
        frame_messages += m.message == kFrameMessage && m.hwnd == hwnd ? 1 : 0;
        // Only the timer with id 4242 counts as the clock's. The two checks below want one such
        // message for each frame and no frame message at all.
        fallback_timers += m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == 4242 ? 1 : 0;
    }));
    EXPECT_EQ(frame_messages, 0);
    EXPECT_EQ(fallback_timers, log->frames);
    // A timer of another id is not a frame.
    const int frames = log->frames;
    // With id 77 the message must not reach on_frame; it is sent, so the frame count can be
    // compared straight away.
    SendMessageW(hwnd, WM_TIMER, 77, 0);
    EXPECT_EQ(log->frames, frames);
    handle.close();
    ASSERT_TRUE(dead(handle));
    EXPECT_TRUE(log->dropped);
}

// Marks WM_DESTROY of one window before its window procedure sees it.
HWND g_watched = nullptr;
// Global because a hook procedure gets no argument for a context; each round of the test sets it
// back to false.
bool g_destroy_seen = false;
LRESULT CALLBACK watch_destroy(int code, WPARAM wparam, LPARAM lparam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
    // The code is tested first, since lparam is known to point to a CWPSTRUCT only for HC_ACTION.
    if (code == HC_ACTION && message->hwnd == g_watched && message->message == WM_DESTROY) {
        g_destroy_seen = true;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(FrameClock, NoFrameAfterDestroy) {
    // This kind of hook runs before the window procedure gets a sent message, so the flag is
    // already set when the window handles its WM_DESTROY. Limited to this thread, it needs no
    // module handle.
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, &watch_destroy, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    // Even rounds close the handle, odd ones destroy the parent. The frames awaited go 1, 2, 3, 1,
    // 2, 3, 1, 2, so both ways of closing are tried after one, two and three frames.
    for (int round = 0; round < 8; ++round) {
        ParentWindow parent;
        auto log = std::make_shared<HandlerLog>();
        int frames_after_destroy = 0;
        g_destroy_seen = false;
        log->on_frame = [&](Window&) { frames_after_destroy += g_destroy_seen ? 1 : 0; };
        WindowHandle handle = open_recorded(parent, log);
        g_watched = hwnd_of(handle);
        ASSERT_TRUE(pump_until([&] { return log->frames >= 1 + round % 3; }));
        if (round % 2 == 0) {
            handle.close();
            ASSERT_TRUE(dead(handle));
        } else {
            parent.destroy();
            EXPECT_TRUE(dead(handle));
        }
        EXPECT_TRUE(g_destroy_seen);
        EXPECT_TRUE(log->dropped);
        const int frames = log->frames;
        log->on_frame = nullptr;  // must never be called again either way
        // Leaves time for a late tick: at about 13 ticks in 200 ms, this is around four of them.
        pump_for(60ms);
        EXPECT_EQ(frames_after_destroy, 0);
        EXPECT_EQ(log->frames, frames);
    }
    UnhookWindowsHookEx(hook);
    g_watched = nullptr;
}

// --- Sizes and scale ---------------------------------------------------------------

TEST(Sizes, ResizeAtTheWindowScale) {
    ParentWindow parent(1400, 900);
    auto log = std::make_shared<HandlerLog>();
    bool asked = false;
    log->on_frame = [&](Window& window) {
        // Only the first frame asks; the clock goes on, and later frames must not resize again.
        if (!asked) {
            asked = true;
            window.resize(761, 338);
        }
    };
    WindowHandle handle = open_recorded(parent, log, options(400, 300, ScalePolicy::fixed(1.25)));
    HWND hwnd = hwnd_of(handle);
    // The size in the options is logical: 400 * 1.25 = 500 and 300 * 1.25 = 375.
    EXPECT_EQ(client_size(hwnd).cx, 500);
    EXPECT_EQ(client_size(hwnd).cy, 375);
    ASSERT_TRUE(pump_until([&] { return !log->window<window::Resized>().empty(); }));
    const SIZE size = client_size(hwnd);
    // The request of 761 by 338 is multiplied by 1.25 and rounded to the nearest pixel, with a
    // half going up.
    EXPECT_EQ(size.cx, 951);  // 951.25
    EXPECT_EQ(size.cy, 423);  // 422.5
    const auto resized = log->window<window::Resized>();
    ASSERT_EQ(resized.size(), 1u);
    const WindowMetrics& m = resized[0].metrics;
    EXPECT_EQ(m.physical_width, 951u);
    EXPECT_EQ(m.physical_height, 423u);
    EXPECT_EQ(m.scale, 1.25);
    EXPECT_EQ(m.scale_recip, 1.0 / 1.25);
    // The logical size is worked out from the rounded pixels, so it is about 760.8 and not the 761
    // asked for. The expected value multiplies by the reciprocal as the comparison is exact, and a
    // division could differ in the last bit.
    EXPECT_EQ(m.logical_width, 951.0 * (1.0 / 1.25));
    EXPECT_EQ(m.logical_height, 423.0 * (1.0 / 1.25));
    handle.close();
    ASSERT_TRUE(dead(handle));
}

TEST(Sizes, UnchangedWmSizeSendsNothing) {
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log, options(400, 300));
    HWND hwnd = hwnd_of(handle);
    // Repeats the size the window already has, taking the system scale to be 1, so that 400 by 300
    // is also its size in pixels.
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300));
    EXPECT_TRUE(log->window<window::Resized>().empty());
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(410, 300));
    // The second message with 410 adds nothing, which is why one event is expected: each size is
    // compared with the last one reported.
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(410, 300));
    const auto resized = log->window<window::Resized>();
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0].metrics.physical_width, 410u);
    EXPECT_EQ(resized[0].metrics.logical_width, 410.0);
    handle.close();
    ASSERT_TRUE(dead(handle));
}

TEST(Sizes, FixedScaleKeepsItsScaleOnDpiChange) {
    ParentWindow parent(1400, 900);
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log, options(400, 300, ScalePolicy::fixed(1.25)));
    HWND hwnd = hwnd_of(handle);
    // The window's present size, 400 * 1.25 by 300 * 1.25. With the scale fixed, the new DPI then
    // changes nothing and no event is due.
    RECT same{0, 0, 500, 375};
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&same));
    EXPECT_TRUE(log->window<window::Resized>().empty());

    RECT suggested{0, 0, 600, 450};
    // The suggested size is taken over, but 144 / 96 = 1.5 is not: the scale stays 1.25, so 600
    // pixels are 480 logical units.
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(client_size(hwnd).cx, 600);
    EXPECT_EQ(client_size(hwnd).cy, 450);
    const auto resized = log->window<window::Resized>();
    ASSERT_FALSE(resized.empty());
    // The number of events is left open; what matters is that none of them carries another scale.
    for (const auto& r : resized) {
        EXPECT_EQ(r.metrics.scale, 1.25);
        EXPECT_EQ(r.metrics.physical_width, 600u);
        EXPECT_EQ(r.metrics.logical_width, 600.0 * (1.0 / 1.25));
    }
    handle.close();
    ASSERT_TRUE(dead(handle));
}

TEST(Sizes, SystemScaleFollowsTheDpi) {
    ParentWindow parent(1400, 900);
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log, options(400, 300));
    HWND hwnd = hwnd_of(handle);
    const double start_scale = GetDpiForWindow(hwnd) / 96.0;
    // Adding 0.5 before the cast rounds to the nearest pixel, so the check holds at whatever DPI
    // the test starts with.
    EXPECT_EQ(client_size(hwnd).cx, static_cast<LONG>(400 * start_scale + 0.5));

    RECT suggested{0, 0, 600, 450};
    // The new scale is 144 / 96 = 1.5, which makes 600 by 450 pixels the same 400 by 300 logical
    // units as before.
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    auto resized = log->window<window::Resized>();
    // The nested WM_SIZE already carries the new scale, and so does the DPI message's own event.
    ASSERT_GE(resized.size(), 1u);
    for (const auto& r : resized) {
        EXPECT_EQ(r.metrics.scale, 1.5);
        EXPECT_EQ(r.metrics.physical_width, 600u);
        EXPECT_EQ(r.metrics.physical_height, 450u);
        EXPECT_EQ(r.metrics.logical_width, 600.0 * (1.0 / 1.5));
        EXPECT_EQ(r.metrics.logical_height, 450.0 * (1.0 / 1.5));
    }
    EXPECT_EQ(client_size(hwnd).cx, 600);

    // A new DPI with the same size still reports the new scale.
    log->events.clear();
    // The scale becomes 192 / 96 = 2, and the unchanged 600 pixels now make 300 logical units. As
    // the size stays the same, the one event expected is due to the scale alone.
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    resized = log->window<window::Resized>();
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0].metrics.scale, 2.0);
    EXPECT_EQ(resized[0].metrics.logical_width, 300.0);

    // Later resizes use the new scale.
    log->on_event = [](Window& window, const ShellEvent& event) {
        if (std::holds_alternative<WindowEvent>(event) &&
            std::holds_alternative<window::Focused>(std::get<WindowEvent>(event))) {
            window.resize(100, 50);
        }
        return EventStatus::Captured;
    };
    // Focus is just a way to get into the handler, which then asks for 100 by 50; at scale 2 that
    // is 200 by 100 pixels.
    SendMessageW(hwnd, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(client_size(hwnd).cx, 200);
    EXPECT_EQ(client_size(hwnd).cy, 100);
    handle.close();
    ASSERT_TRUE(dead(handle));
}

// --- Cursor and focus ---------------------------------------------------------------

TEST(Cursor, ClientAreaIsOursNonClientIsTheSystems) {
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log);
    HWND hwnd = hwnd_of(handle);
    // Drops what the parent recorded during the opening, so the counts below cover only the two
    // messages sent here.
    parent.received.clear();
    // The result 1 says that the message was dealt with. The shell sets the arrow itself and does
    // not ask the parent, whose count stays 0.
    EXPECT_EQ(SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
    // System cursors are shared, so loading the arrow again gives the same handle and the two can
    // be compared.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(parent.count(WM_SETCURSOR), 0);
    SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCAPTION, WM_MOUSEMOVE));
    EXPECT_EQ(parent.count(WM_SETCURSOR), 1);  // DefWindowProcW asked the parent first
    handle.close();
    ASSERT_TRUE(dead(handle));
}

TEST(Focus, FocusTaskRunsAfterTheCurrentMessage) {
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle = open_recorded(parent, log);
    HWND hwnd = hwnd_of(handle);
    // Puts the focus elsewhere first, so that the later gain is a real change and brings a Focused
    // event.
    SetFocus(parent.hwnd());
    // Starts as true, so the test fails if the button press does not reach the handler.
    bool had_focus_in_call = true;
    log->on_event = [&](Window& window, const ShellEvent& event) {
        if (std::holds_alternative<MouseEvent>(event) &&
            std::holds_alternative<mouse::ButtonPressed>(std::get<MouseEvent>(event))) {
            window.focus();
            had_focus_in_call = window.has_focus();  // not yet: the task waits for the message to end
        }
        return EventStatus::Captured;
    };
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_FALSE(had_focus_in_call);
    // No pump runs in between: the focus task must have been carried out by the time the sent
    // message returned.
    EXPECT_EQ(GetFocus(), hwnd);
    EXPECT_EQ(log->window<window::Focused>().size(), 1u);
    // Ends the press begun above before the window is closed.
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    handle.close();
    ASSERT_TRUE(dead(handle));
}

}  // namespace
}  // namespace fenestra::test
