#pragma once
// KeyboardPlatform on the Win32 API, for one window.

#include "fenestra-orvel/src/keyboard.hpp"
#include "fenestra-orvel/src/wrappers/win32/win32.hpp"

namespace fenestra {

class Win32KeyboardPlatform final : public KeyboardPlatform {
public:
    explicit Win32KeyboardPlatform(HWND hwnd) : hwnd_(hwnd) {}

    std::int16_t key_state(std::uint32_t virtual_key) override;
    int to_unicode(std::uint32_t virtual_key, const KeyStateArray& keys, char16_t* out, int capacity,
                   std::uintptr_t layout) override;
    std::uint32_t map_virtual_key(std::uint32_t code, std::uint32_t map_type, std::uintptr_t layout) override;
    std::optional<std::uintptr_t> waiting_message(std::uint32_t message) override;

private:
    // Not owned: nothing here destroys the window, and only waiting_message uses the handle.
    HWND hwnd_;
};

}  // namespace fenestra
