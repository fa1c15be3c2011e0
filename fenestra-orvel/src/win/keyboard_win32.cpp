/*
 * Answers the keyboard queries by direct Win32 calls, casting the integer layout back to the HKL
 * it stands for.
 */
#include "fenestra-orvel/src/win/keyboard_win32.hpp"

namespace fenestra {

std::int16_t Win32KeyboardPlatform::key_state(std::uint32_t virtual_key) {
    return GetKeyState(static_cast<int>(virtual_key));
}

int Win32KeyboardPlatform::to_unicode(std::uint32_t virtual_key, const KeyStateArray& keys, char16_t* out,
                                      int capacity, std::uintptr_t layout) {
    BYTE state[256];
    for (std::size_t i = 0; i < keys.size(); ++i) {
        state[i] = keys[i];
    }
    // With flags 0 the call may change the system's keyboard state: a dead key stays pending
    // afterwards, which is why load_layout calls twice for one.
    return ToUnicodeEx(virtual_key, 0, state, reinterpret_cast<LPWSTR>(out), capacity, 0,
                       reinterpret_cast<HKL>(layout));
}

std::uint32_t Win32KeyboardPlatform::map_virtual_key(std::uint32_t code, std::uint32_t map_type,
                                                     std::uintptr_t layout) {
    return MapVirtualKeyExW(code, map_type, reinterpret_cast<HKL>(layout));
}

std::optional<std::uintptr_t> Win32KeyboardPlatform::waiting_message(std::uint32_t message) {
    // Posted messages only: peeking must not run sent messages inside a translation.
    MSG waiting{};
    // Equal bounds restrict the peek to this one message number, and the message stays queued for
    // the window's own loop.
    if (PeekMessageW(&waiting, hwnd_, message, message, PM_NOREMOVE | PM_QS_POSTMESSAGE)) {
        return static_cast<std::uintptr_t>(waiting.lParam);
    }
    return std::nullopt;
}

}  // namespace fenestra
