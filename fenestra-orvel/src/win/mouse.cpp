// Mouse messages: capture while buttons are down, enter/leave tracking, wheel.

#include <bit>

#include "fenestra-orvel/src/win/window_state.hpp"

namespace fenestra::detail {

namespace {

// One bit per button, so the enumerator values must stay below 8 to fit the byte.
constexpr std::uint8_t bit_of(MouseButton button) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(button));
}

// The order in which flush_unreported_releases reports owed releases.
constexpr MouseButton kButtons[] = {MouseButton::Left, MouseButton::Middle, MouseButton::Right, MouseButton::Back,
                                    MouseButton::Forward};

// Capture keeps mouse messages coming when the pointer leaves the window, so the matching release
// is seen. An owed release of the same button is dropped, as it would otherwise arrive after this
// new press and make the button look up.
void press(WindowState& state, MouseButton button, Modifiers modifiers) {
    SetCapture(state.hwnd);
    state.pressed_buttons |= bit_of(button);  // a button is counted once while it is down
    state.pressed_count = static_cast<std::uint32_t>(std::popcount(state.pressed_buttons));
    state.unreported_releases &= static_cast<std::uint8_t>(~bit_of(button));
    state.send(MouseEvent{mouse::ButtonPressed{button, modifiers}});
}

void release(WindowState& state, MouseButton button, Modifiers modifiers) {
    if ((state.pressed_buttons & bit_of(button)) == 0) {
        return;  // never pressed here, or already reported released with a lost capture
    }
    // Taken before the bit is cleared: a count of 1 means this is the only button down, while at 2
    // the other button still needs the capture.
    const bool last = state.pressed_count < 2;
    // Counted down before ReleaseCapture, whose WM_CAPTURECHANGED then finds
    // nothing to release.
    state.pressed_buttons &= static_cast<std::uint8_t>(~bit_of(button));
    state.pressed_count = static_cast<std::uint32_t>(std::popcount(state.pressed_buttons));
    // ReleaseCapture does not ask which window holds the capture, hence the check.
    if (last && GetCapture() == state.hwnd) {
        ReleaseCapture();
    }
    state.send(MouseEvent{mouse::ButtonReleased{button, modifiers}});
}

// The high word tells which extra button it is; other values give nothing and the message is
// dropped.
std::optional<MouseButton> x_button(WPARAM wparam) {
    switch (HIWORD(wparam)) {
        case XBUTTON1: return MouseButton::Back;
        case XBUTTON2: return MouseButton::Forward;
        default: return std::nullopt;
    }
}

// MK_CONTROL / MK_SHIFT as the keyboard has them now (no mouse message at hand).
std::uint32_t current_mk_flags() {
    std::uint32_t flags = 0;
    if ((GetKeyState(VK_CONTROL) & 0x8080) != 0) {
        flags |= MK_CONTROL;
    }
    if ((GetKeyState(VK_SHIFT) & 0x8080) != 0) {
        flags |= MK_SHIFT;
    }
    return flags;
}

}  // namespace

void handle_mouse_message(WindowState& state, UINT message, WPARAM wparam, LPARAM lparam) {
    // The low word of wParam holds the MK_ flags in the messages handled here; the high word is
    // left for the wheel delta or extra button.
    const Modifiers modifiers = state.keyboard->mouse_modifiers(LOWORD(wparam));
    switch (message) {
        case WM_MOUSEMOVE: {
            // A TME_LEAVE request ends once the leave message is sent, so tracking is requested
            // again on each entry.
            if (state.mouse_outside) {
                TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, state.hwnd, HOVER_DEFAULT};
                TrackMouseEvent(&track);
                // Cleared before sending, so a move handled during the send does not announce the
                // entry again.
                state.mouse_outside = false;
                state.send(MouseEvent{mouse::CursorEntered{}});
            }
            // Physical to logical: at scale 1.5, x = 300 becomes 200.
            const double recip = 1.0 / state.scale;
            // Signed, because a captured pointer can lie left of or above the client area: 0xFFF6
            // is -10, not 65526.
            const auto x = static_cast<std::int16_t>(LOWORD(lparam));
            const auto y = static_cast<std::int16_t>(HIWORD(lparam));
            state.send(MouseEvent{mouse::CursorMoved{Point{x * recip, y * recip}, modifiers}});
            return;
        }
        case WM_LBUTTONDOWN: press(state, MouseButton::Left, modifiers); return;
        case WM_LBUTTONUP: release(state, MouseButton::Left, modifiers); return;
        case WM_MBUTTONDOWN: press(state, MouseButton::Middle, modifiers); return;
        case WM_MBUTTONUP: release(state, MouseButton::Middle, modifiers); return;
        case WM_RBUTTONDOWN: press(state, MouseButton::Right, modifiers); return;
        case WM_RBUTTONUP: release(state, MouseButton::Right, modifiers); return;
        case WM_XBUTTONDOWN:
            if (const auto button = x_button(wparam)) {
                press(state, *button, modifiers);
            }
            return;
        case WM_XBUTTONUP:
            if (const auto button = x_button(wparam)) {
                release(state, *button, modifiers);
            }
            return;
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL: {
            // One wheel notch is 120, so 0xFF88 is -120 and gives -1.0, while a finer step of 60
            // gives 0.5.
            const float delta = static_cast<float>(static_cast<std::int16_t>(HIWORD(wparam))) / 120.0f;
            const ScrollDelta scroll =
                message == WM_MOUSEWHEEL ? ScrollDelta::lines(0.0f, delta) : ScrollDelta::lines(delta, 0.0f);
            state.send(MouseEvent{mouse::WheelScrolled{scroll, modifiers}});
            return;
        }
        default:
            return;
    }
}

void release_pressed_buttons(WindowState& state) {
    if (state.pressed_buttons == 0) {
        return;
    }
    // Recorded as owed before the pressed state is emptied, since the flush may have to wait.
    // Button-up messages that come later find no pressed bit and are ignored by release().
    state.unreported_releases |= state.pressed_buttons;
    state.pressed_buttons = 0;
    state.pressed_count = 0;
    // The pressed state is already empty here, so a nested call caused by the capture change
    // returns at once.
    if (GetCapture() == state.hwnd) {
        ReleaseCapture();
    }
    flush_unreported_releases(state);
}

// Does nothing while there is no handler or it is in use; the bits stay set, so a later call can
// still report them.
void flush_unreported_releases(WindowState& state) {
    if (state.unreported_releases == 0 || !state.handler || state.handler_in_use) {
        return;
    }
    const Modifiers modifiers = state.keyboard->mouse_modifiers(current_mk_flags());
    for (const MouseButton button : kButtons) {
        // Tested afresh for each button, since a press handled during an earlier send withdraws
        // the owed release.
        if ((state.unreported_releases & bit_of(button)) != 0) {
            // Cleared before sending, so a nested flush cannot report the same release twice.
            state.unreported_releases &= static_cast<std::uint8_t>(~bit_of(button));
            state.send(MouseEvent{mouse::ButtonReleased{button, modifiers}});
        }
    }
}

}  // namespace fenestra::detail
