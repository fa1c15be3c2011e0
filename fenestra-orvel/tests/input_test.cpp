// Mouse, keyboard and the keyboard hook under Wine (US layout of the X server).

#include "fenestra-orvel/src/win/hook.hpp"
#include "fenestra-orvel/tests/shell_fixture.hpp"

namespace fenestra::test {
namespace {

bool dead(const WindowHandle& handle) { return !handle.is_alive(); }

// Builds the lParam of a fresh key press: repeat count 1 in the low word, the scan code from bit
// 16 and the extended flag in bit 24. Scan code 0x1C with the flag gives 0x011C0001. Bits 29 to 31
// stay clear, and tests that need Alt or a key release add them.
LPARAM key_lparam(UINT scan, bool extended = false) {
    return static_cast<LPARAM>(1u | (scan << 16) | (extended ? (1u << 24) : 0u));
}

// Holds keys down in the thread's keyboard state for a scope.
class HeldKeys {
public:
    explicit HeldKeys(std::initializer_list<int> keys) {
        // The whole table is saved first, so the destructor puts back exactly what was there. The
        // state belongs to the calling thread, which must therefore be the one that handles the
        // messages.
        GetKeyboardState(saved_);
        BYTE state[256];
        std::copy(std::begin(saved_), std::end(saved_), state);
        for (const int k : keys) {
            // The high bit of an entry marks the key as down.
            state[k] = 0x80;
        }
        SetKeyboardState(state);
    }
    ~HeldKeys() { SetKeyboardState(saved_); }

private:
    BYTE saved_[256] = {};
};

// Holds one recorded window under a parent. Opening is left to each test instead of SetUp, because
// some need their own options or scale.
class InputTest : public ::testing::Test {
protected:
    void open(WindowOptions opts = options()) {
        handle = open_recorded(parent, log, std::move(opts));
        hwnd = hwnd_of(handle);
    }
    void TearDown() override {
        if (handle.is_alive()) {
            handle.close();
            EXPECT_TRUE(dead(handle));
        }
    }
    // Posts and pumps until the handler saw `count` more events.
    void post_and_wait(UINT message, WPARAM wparam, LPARAM lparam, std::size_t count = 1) {
        // The goal is counted from the events already logged, so earlier ones cannot satisfy the
        // wait.
        const std::size_t target = log->events.size() + count;
        // A posted message passes through the message loop and so through a hook on it, whereas
        // SendMessageW calls the window procedure directly. Tests use the latter when they expect
        // no event or need the effect at once.
        PostMessageW(hwnd, message, wparam, lparam);
        EXPECT_TRUE(pump_until([&] { return log->events.size() >= target; })) << "message " << message;
    }
    KeyboardEvent last_key() const {
        const auto keys = log->keys();
        // Without any key event a default one is returned, so the caller's expectation fails
        // instead of back() being called on an empty vector.
        return keys.empty() ? KeyboardEvent{} : keys.back();
    }

    ParentWindow parent;
    std::shared_ptr<HandlerLog> log = std::make_shared<HandlerLog>();
    WindowHandle handle;
    HWND hwnd = nullptr;
};

// --- Mouse ---------------------------------------------------------------

TEST_F(InputTest, CaptureIsKeptWhileAnyButtonIsDown) {
    open();
    post_and_wait(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(GetCapture(), hwnd);
    // The flags in wParam name the buttons that are down after the message: both here, and only
    // the right one once the left is up.
    post_and_wait(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(10, 10));
    post_and_wait(WM_LBUTTONUP, MK_RBUTTON, MAKELPARAM(10, 10));
    // The left button is up but the right one is still down, so the capture must stay until the
    // last release.
    EXPECT_EQ(GetCapture(), hwnd);
    post_and_wait(WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(GetCapture(), nullptr);

    const auto pressed = log->mouse<mouse::ButtonPressed>();
    const auto released = log->mouse<mouse::ButtonReleased>();
    ASSERT_EQ(pressed.size(), 2u);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(pressed[0].button, MouseButton::Left);
    EXPECT_EQ(pressed[1].button, MouseButton::Right);
    EXPECT_EQ(released[0].button, MouseButton::Left);
    EXPECT_EQ(released[1].button, MouseButton::Right);
}

TEST_F(InputTest, ButtonsAndTheirModifiers) {
    open();
    struct Case {
        UINT down;
        UINT up;
        WPARAM wparam;
        MouseButton button;
    };
    // The number of an X button sits in the high word of wParam and the key flags in the low word,
    // so the flags can be combined with it below without disturbing it.
    const Case cases[] = {
        {WM_MBUTTONDOWN, WM_MBUTTONUP, 0, MouseButton::Middle},
        {WM_XBUTTONDOWN, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), MouseButton::Back},
        {WM_XBUTTONDOWN, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), MouseButton::Forward},
    };
    for (const Case& c : cases) {
        log->events.clear();
        post_and_wait(c.down, c.wparam | MK_SHIFT | MK_CONTROL, MAKELPARAM(1, 1));
        post_and_wait(c.up, c.wparam, MAKELPARAM(1, 1));
        const auto pressed = log->mouse<mouse::ButtonPressed>();
        const auto released = log->mouse<mouse::ButtonReleased>();
        ASSERT_EQ(pressed.size(), 1u);
        ASSERT_EQ(released.size(), 1u);
        EXPECT_EQ(pressed[0].button, c.button);
        EXPECT_EQ(pressed[0].modifiers & (Modifiers::Shift | Modifiers::Control), Modifiers::Shift | Modifiers::Control);
        EXPECT_EQ(released[0].button, c.button);
        // The release was posted without key flags, so the modifiers must come from each message
        // and not be kept from the press.
        EXPECT_EQ(released[0].modifiers & (Modifiers::Shift | Modifiers::Control), Modifiers::None);
    }
    // An X button of another number gives nothing.
    log->events.clear();
    // Sent, not posted, since there is no event to wait for. The check of the capture shows that
    // the unknown button was not counted as pressed either.
    SendMessageW(hwnd, WM_XBUTTONDOWN, MAKEWPARAM(0, 3), 0);
    EXPECT_TRUE(log->events.empty());
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputTest, LostCaptureReleasesThePressedButtons) {
    open();
    post_and_wait(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    post_and_wait(WM_MBUTTONDOWN, MK_LBUTTON | MK_MBUTTON, MAKELPARAM(10, 10));
    ASSERT_EQ(GetCapture(), hwnd);
    // The system tells the window that loses the capture before SetCapture returns, so the
    // releases are already in the log on the next line without pumping.
    SetCapture(parent.hwnd());  // a host's modal dialog takes the mouse
    EXPECT_EQ(log->mouse_kinds(), (std::vector<std::string>{"Pressed", "Pressed", "Released", "Released"}));
    const auto released = log->mouse<mouse::ButtonReleased>();
    ASSERT_EQ(released.size(), 2u);
    // The lost buttons are released one by one, left before middle.
    EXPECT_EQ(released[0].button, MouseButton::Left);
    EXPECT_EQ(released[1].button, MouseButton::Middle);

    // The real release comes late: nothing is reported twice and the other
    // window keeps its capture.
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    // Still the two releases from the lost capture: a button that is no longer counted as down
    // gives no second one.
    EXPECT_EQ(log->mouse<mouse::ButtonReleased>().size(), 2u);
    EXPECT_EQ(GetCapture(), parent.hwnd());
    // Gives up the parent's capture so that the next press starts with no window holding the
    // mouse.
    ReleaseCapture();

    // A fresh press starts a fresh count.
    post_and_wait(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(GetCapture(), hwnd);
    post_and_wait(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputTest, CancelModeReleasesThePressedButtons) {
    open();
    post_and_wait(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
    // The system sends this message when a window must drop its mouse mode, for instance when it
    // is disabled. The window has to let go of the capture and report the button as released.
    SendMessageW(hwnd, WM_CANCELMODE, 0, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    const auto released = log->mouse<mouse::ButtonReleased>();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].button, MouseButton::Right);
    SendMessageW(hwnd, WM_CANCELMODE, 0, 0);  // nothing left to release
    EXPECT_EQ(log->mouse<mouse::ButtonReleased>().size(), 1u);
}

TEST_F(InputTest, CaptureLostInsideTheHandlerIsReportedAfterTheCall) {
    open();
    // Taking the capture away here makes the loss arrive while the handler is still busy with the
    // press. The release has to wait until this call returns, or the handler would be entered a
    // second time.
    log->on_event = [&](Window&, const ShellEvent& event) {
        if (std::holds_alternative<MouseEvent>(event) &&
            std::holds_alternative<mouse::ButtonPressed>(std::get<MouseEvent>(event))) {
            SetCapture(parent.hwnd());  // e.g. the handler runs a modal dialog
            ReleaseCapture();
        }
        return EventStatus::Captured;
    };
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    // The release is already logged when SendMessageW returns, so it was delivered within the same
    // message and did not wait for a later one.
    EXPECT_EQ(log->mouse_kinds(), (std::vector<std::string>{"Pressed", "Released"}));
    EXPECT_EQ(log->reentered, 0);
}

TEST_F(InputTest, WheelNotchesAreLines) {
    open();
    // The wheel distance is the high word of wParam, with 120 for one notch, so this is one line
    // up.
    post_and_wait(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    // -240 / 120 gives -2 on the horizontal axis. The cast to WORD keeps the 16-bit pattern of the
    // negative number so that it does not spill into the low word.
    post_and_wait(WM_MOUSEHWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-240)), 0);
    // Half a notch must survive as -60 / 120 = -0.5 and not be rounded to a whole line.
    post_and_wait(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-60)), 0);
    const auto wheel = log->mouse<mouse::WheelScrolled>();
    ASSERT_EQ(wheel.size(), 3u);
    EXPECT_EQ(wheel[0].delta, ScrollDelta::lines(0.0f, 1.0f));
    EXPECT_EQ(wheel[1].delta, ScrollDelta::lines(-2.0f, 0.0f));
    EXPECT_TRUE(has(wheel[1].modifiers, Modifiers::Control));
    EXPECT_EQ(wheel[2].delta, ScrollDelta::lines(0.0f, -0.5f));
}

TEST_F(InputTest, CursorPositionsAreLogicalAndSigned) {
    open(options(400, 300, ScalePolicy::fixed(2.0)));
    // The low word holds -10 as 0xFFF6. Read as signed and divided by the scale of 2 it gives -5;
    // read as unsigned it would land far to the right, at 32763. Such positions are normal while
    // the mouse is captured.
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(static_cast<WORD>(-10), 30));
    const auto moved = log->mouse<mouse::CursorMoved>();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].position, (Point{-5.0, 15.0}));
    EXPECT_TRUE(has(moved[0].modifiers, Modifiers::Shift));
}

TEST_F(InputTest, EnterAndLeaveTracking) {
    open();
    POINT inside{200, 150};
    ClientToScreen(hwnd, &inside);
    POINT outside{600, 450};  // in the parent, beside the child
    ClientToScreen(parent.hwnd(), &outside);

    // Moves the real cursor, because the system itself has to produce the move and leave messages;
    // posted ones would not test the tracking request.
    SetCursorPos(inside.x, inside.y);
    ASSERT_TRUE(pump_until([&] { return !log->mouse<mouse::CursorMoved>().empty(); }));
    // TME_QUERY starts no tracking: it fills the structure with the request now in force, which
    // shows that the window asked for a leave message.
    TRACKMOUSEEVENT query{sizeof(query), TME_QUERY, nullptr, 0};
    ASSERT_TRUE(TrackMouseEvent(&query));
    EXPECT_EQ(query.hwndTrack, hwnd);
    EXPECT_TRUE((query.dwFlags & TME_LEAVE) != 0);

    SetCursorPos(outside.x, outside.y);
    ASSERT_TRUE(pump_until([&] { return !log->mouse<mouse::CursorLeft>().empty(); }));
    // The system drops a leave request once the leave message has been delivered, so the window
    // has to notice this return as a new stay.
    SetCursorPos(inside.x + 5, inside.y);
    // Two in total: one from the first stay and one from this return.
    ASSERT_TRUE(pump_until([&] { return log->mouse<mouse::CursorEntered>().size() == 2; }));
    ASSERT_TRUE(pump_until([&] { return log->mouse_kinds().back() == "Moved"; }));

    // Entered opens each stay, Left closes it; moves come only inside.
    std::vector<std::string> kinds = log->mouse_kinds();
    // How many moves the system reports per stay is not fixed, so runs of equal kinds are
    // collapsed before the order is compared.
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"Entered", "Moved", "Left", "Entered", "Moved"}));
    const auto first = log->mouse<mouse::CursorMoved>().front();
    EXPECT_EQ(first.position, (Point{200.0, 150.0}));
}

// --- Keyboard ---------------------------------------------------------------

TEST_F(InputTest, KeyDownWithItsCharacterIsOneEvent) {
    open();
    // Posted without pumping, so that its character is already waiting in the queue when the key
    // down is handled.
    PostMessageW(hwnd, WM_KEYDOWN, 'A', key_lparam(0x1E));
    post_and_wait(WM_CHAR, 'a', key_lparam(0x1E));
    // Waiting for one event would not notice a second one, so the queue is pumped a little longer
    // before counting.
    pump_for(30ms);
    const auto keys = log->keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].state, KeyState::Down);
    EXPECT_EQ(keys[0].key, Key::character("a"));
    EXPECT_EQ(keys[0].code, "KeyA");
    EXPECT_EQ(keys[0].location, KeyLocation::Standard);
}

TEST_F(InputTest, RepresentativeKeysOfTheLayout) {
    // Wine's layout gives numpad digits no text without NumLock and its
    // MapVirtualKeyExW ignores the 0xE0 prefix of right Control and Alt; those
    // rows are in the portable keyboard tests.
    open();
    struct Case {
        const char* what;
        UINT message;
        WPARAM vk;
        LPARAM lparam;
        Key key;
        std::string_view code;
        KeyLocation location;
    };
    // Several rows differ only in lParam. Scan code 0x1C is the main Enter, or the numpad's with
    // the extended flag, and 0x36 and 0x2A tell the right Shift from the left under one virtual
    // key. The key up row sets bit 30, the key was down before, and bit 31, it is being released.
    const Case cases[] = {
        {"letter", WM_KEYDOWN, 'Q', key_lparam(0x10), Key::character("q"), "KeyQ", KeyLocation::Standard},
        {"digit", WM_KEYDOWN, '7', key_lparam(0x08), Key::character("7"), "Digit7", KeyLocation::Standard},
        {"numpad decimal", WM_KEYDOWN, VK_DECIMAL, key_lparam(0x53), Key::character("."), "NumpadDecimal",
         KeyLocation::Numpad},
        {"numpad Enter", WM_KEYDOWN, VK_RETURN, key_lparam(0x1C, true), Key::named("Enter"), "NumpadEnter",
         KeyLocation::Numpad},
        {"main Enter", WM_KEYDOWN, VK_RETURN, key_lparam(0x1C), Key::named("Enter"), "Enter",
         KeyLocation::Standard},
        {"escape", WM_KEYDOWN, VK_ESCAPE, key_lparam(0x01), Key::named("Escape"), "Escape", KeyLocation::Standard},
        {"right Shift", WM_KEYDOWN, VK_SHIFT, key_lparam(0x36), Key::named("Shift"), "ShiftRight",
         KeyLocation::Right},
        {"left Shift", WM_KEYDOWN, VK_SHIFT, key_lparam(0x2A), Key::named("Shift"), "ShiftLeft", KeyLocation::Left},
        {"F5", WM_KEYDOWN, VK_F5, key_lparam(0x3F), Key::named("F5"), "F5", KeyLocation::Standard},
        {"delete", WM_KEYDOWN, VK_DELETE, key_lparam(0x53, true), Key::named("Delete"), "Delete",
         KeyLocation::Standard},
        {"space", WM_KEYDOWN, VK_SPACE, key_lparam(0x39), Key::character(" "), "Space", KeyLocation::Standard},
        {"key up", WM_KEYUP, 'Q', key_lparam(0x10) | (1 << 30) | (1u << 31), Key::character("q"), "KeyQ",
         KeyLocation::Standard},
    };
    for (const Case& c : cases) {
        // The test posts no character message here, so the expected text has to come from the key
        // and the layout.
        post_and_wait(c.message, c.vk, c.lparam);
        const KeyboardEvent e = last_key();
        EXPECT_EQ(e.state, c.message == WM_KEYUP ? KeyState::Up : KeyState::Down) << c.what;
        EXPECT_EQ(e.key, c.key) << c.what << ": " << e.key.text;
        EXPECT_EQ(e.code, c.code) << c.what;
        EXPECT_EQ(e.location, c.location) << c.what;
        // Bit 30 means a repeat only on a key down. The key up row has it set and must still not
        // count as one.
        EXPECT_FALSE(e.repeat) << c.what;
    }
}

TEST_F(InputTest, ShiftedTextAndControlA) {
    open();
    {
        // Both the general and the left-hand code are set, as with a real key, because code may
        // look at either. The braces end the hold before Control is tried.
        const HeldKeys shift{VK_SHIFT, VK_LSHIFT};
        post_and_wait(WM_KEYDOWN, '2', key_lparam(0x03));
        // Shift with 2 gives @ on the US layout.
        EXPECT_EQ(last_key().key, Key::character("@"));
        EXPECT_EQ(last_key().modifiers & Modifiers::Shift, Modifiers::Shift);
    }
    {
        const HeldKeys control{VK_CONTROL, VK_LCONTROL};
        PostMessageW(hwnd, WM_KEYDOWN, 'A', key_lparam(0x1E));
        // With Control held the character for A is the control code 0x01. The event must still
        // carry the letter as its key, with Control in the modifiers.
        post_and_wait(WM_CHAR, 0x01, key_lparam(0x1E));
        const KeyboardEvent e = last_key();
        // One event from the shifted digit and one from this key; the control character adds none
        // of its own.
        EXPECT_EQ(log->keys().size(), 2u);
        EXPECT_EQ(e.key, Key::character("a"));
        EXPECT_EQ(e.code, "KeyA");
        EXPECT_TRUE(has(e.modifiers, Modifiers::Control));
        EXPECT_FALSE(has(e.modifiers, Modifiers::Alt));
    }
}

TEST_F(InputTest, RightAltOnALayoutWithoutAltGrIsAltAndControl) {
    // The X server's US layout has no AltGr; the AltGr rule itself is covered
    // by the portable keyboard tests with a scripted AltGr layout.
    open();
    // The combination Windows reports for AltGr: the right Alt together with a left Control. On a
    // layout without AltGr the two must stay ordinary modifiers.
    const HeldKeys alt_gr{VK_MENU, VK_RMENU, VK_CONTROL, VK_LCONTROL};
    post_and_wait(WM_KEYDOWN, 'Q', key_lparam(0x10));
    EXPECT_EQ(last_key().modifiers & (Modifiers::Alt | Modifiers::Control | Modifiers::AltGraph),
              Modifiers::Alt | Modifiers::Control);
}

TEST_F(InputTest, SystemKeysStillReachTheSystem) {
    open();
    const HeldKeys alt{VK_MENU, VK_LMENU};
    // Drops what the parent received while the window was opened, so a close command found below
    // comes from this key.
    parent.received.clear();
    // Bit 29 says that Alt is held while the key goes down.
    post_and_wait(WM_SYSKEYDOWN, VK_F4, key_lparam(0x3E) | (1 << 29));
    EXPECT_TRUE(last_key().key.is_named("F4"));
    EXPECT_TRUE(has(last_key().modifiers, Modifiers::Alt));
    // DefWindowProcW turned Alt+F4 into the top-level window's close command.
    ASSERT_TRUE(pump_until([&] { return parent.count(WM_SYSCOMMAND) > 0; }));
    bool close_command = false;
    for (const MSG& m : parent.received) {
        // The system uses the low four bits of this wParam for itself, so they are masked off
        // before the comparison.
        close_command = close_command || (m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0) == SC_CLOSE);
    }
    EXPECT_TRUE(close_command);
}

TEST_F(InputTest, InputLanguageChangeIsHandledWithoutAnEvent) {
    open();
    // Sent directly because the return value is what shows that the window handled the message.
    EXPECT_EQ(SendMessageW(hwnd, WM_INPUTLANGCHANGE, 0, reinterpret_cast<LPARAM>(GetKeyboardLayout(0))), 1);
    EXPECT_TRUE(log->keys().empty());
    // A key after the change must still be translated with the current layout.
    post_and_wait(WM_KEYDOWN, 'Z', key_lparam(0x2C));
    EXPECT_EQ(last_key().key, Key::character("z"));
}

// --- Keyboard hook ---------------------------------------------------------------

TEST(KeyboardHookTest, ActsOnlyOnTheShellsWindowsAndGoesWithTheLast) {
    ParentWindow parent;
    // The hook is one shared instance, so this also requires that earlier tests left no window of
    // the shell open.
    EXPECT_FALSE(KeyboardHook::instance().installed());
    auto log_a = std::make_shared<HandlerLog>();
    auto log_b = std::make_shared<HandlerLog>();
    WindowHandle a = open_recorded(parent, log_a);
    EXPECT_TRUE(KeyboardHook::instance().installed());
    WindowHandle b = open_recorded(parent, log_b);

    // What the message loop gets back: key messages of the shell's windows
    // are blanked after the window procedure ran; others pass untouched.
    std::vector<MSG> seen;
    const auto observe = [&](const MSG& m) { seen.push_back(m); };
    // Both windows get the same key, so only the receiving window can explain a difference in
    // treatment.
    PostMessageW(parent.hwnd(), WM_KEYDOWN, 'K', key_lparam(0x25));
    PostMessageW(hwnd_of(a), WM_KEYDOWN, 'K', key_lparam(0x25));
    // Waits for both keys, since the order in which the two are looked at should not matter. The
    // observer collects the messages that the loop retrieved.
    ASSERT_TRUE(pump_until([&] { return log_a->keys().size() == 1 && parent.count(WM_KEYDOWN) == 1; }, 10s, observe));
    bool parent_key_untouched = false;
    bool shell_key_blanked = false;
    for (const MSG& m : seen) {
        parent_key_untouched = parent_key_untouched || (m.hwnd == parent.hwnd() && m.message == WM_KEYDOWN);
        // A blanked message has no window and is a plain WM_USER, so a host that goes on to
        // translate and dispatch it does not deliver the key a second time.
        shell_key_blanked = shell_key_blanked || (m.hwnd == nullptr && m.message == WM_USER && m.wParam == 0);
        EXPECT_FALSE(m.hwnd == hwnd_of(a) && m.message == WM_KEYDOWN);
    }
    EXPECT_TRUE(parent_key_untouched);
    EXPECT_TRUE(shell_key_blanked);
    // The key went to the first window alone, although the hook knows both.
    EXPECT_TRUE(log_b->keys().empty());

    a.close();
    ASSERT_TRUE(dead(a));
    // One window is left, so closing the first must only remove that window from the hook and not
    // the hook itself.
    EXPECT_TRUE(KeyboardHook::instance().installed());
    EXPECT_FALSE(KeyboardHook::instance().contains(hwnd_of(a)));
    EXPECT_TRUE(KeyboardHook::instance().contains(hwnd_of(b)));
    b.close();
    ASSERT_TRUE(dead(b));
    EXPECT_FALSE(KeyboardHook::instance().installed());

    // Installed again with the next window.
    auto log_c = std::make_shared<HandlerLog>();
    WindowHandle c = open_recorded(parent, log_c);
    EXPECT_TRUE(KeyboardHook::instance().installed());
    // Forgets the earlier messages, so the loop below judges only what comes after the hook was
    // installed again.
    seen.clear();
    // Checks a key release this time, with the bits for previously down and now released set.
    PostMessageW(hwnd_of(c), WM_KEYUP, 'K', key_lparam(0x25) | (1 << 30) | (1u << 31));
    ASSERT_TRUE(pump_until([&] { return log_c->keys().size() == 1; }, 10s, observe));
    for (const MSG& m : seen) {
        EXPECT_FALSE(m.hwnd == hwnd_of(c) && m.message == WM_KEYUP);
    }
    c.close();
    ASSERT_TRUE(dead(c));
}

TEST(KeyboardHookTest, KeyEventsMayCloseTheWindow) {
    // The hook's lock is not held while the window procedure runs.
    ParentWindow parent;
    auto log = std::make_shared<HandlerLog>();
    WindowHandle handle;
    log->on_event = [&](Window&, const ShellEvent& event) {
        // The handle is filled only after open_recorded returns, so events during opening must not
        // use it; a key event can come only from the message posted later.
        if (std::holds_alternative<KeyboardEvent>(event)) {
            // Destroys the window while its own key message is still being handled, with the hook
            // and the window procedure still on the call stack.
            DestroyWindow(hwnd_of(handle));
        }
        return EventStatus::Captured;
    };
    handle = open_recorded(parent, log);
    PostMessageW(hwnd_of(handle), WM_KEYDOWN, VK_ESCAPE, key_lparam(0x01));
    ASSERT_TRUE(pump_until([&] { return dead(handle); }));
    // The window was the last one, so the hook must be gone as well, even though the closing began
    // inside it.
    EXPECT_FALSE(KeyboardHook::instance().installed());
}

}  // namespace
}  // namespace fenestra::test
