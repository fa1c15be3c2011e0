#pragma once
// Keyboard translation: Win32 key and character messages to KeyboardEvents,
// with a cache of the texts the active layout gives each key. The few system
// queries it needs go through KeyboardPlatform, so the rules run (and are
// tested) without a window.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fenestra/events.hpp"

namespace fenestra {

// Win32 message numbers the translation handles.
namespace msg {
inline constexpr std::uint32_t kInputLangChange = 0x0051;
inline constexpr std::uint32_t kKeyDown = 0x0100;
inline constexpr std::uint32_t kKeyUp = 0x0101;
inline constexpr std::uint32_t kChar = 0x0102;
inline constexpr std::uint32_t kSysKeyDown = 0x0104;
inline constexpr std::uint32_t kSysKeyUp = 0x0105;
inline constexpr std::uint32_t kSysChar = 0x0106;
}  // namespace msg

// MapVirtualKeyExW translation types.
inline constexpr std::uint32_t kMapVkToChar = 2;
inline constexpr std::uint32_t kMapVscToVkEx = 3;

using KeyStateArray = std::array<std::uint8_t, 256>;

class KeyboardPlatform {
public:
    virtual ~KeyboardPlatform() = default;

    // GetKeyState: bit 7 down, bit 0 toggled.
    virtual std::int16_t key_state(std::uint32_t virtual_key) = 0;
    // ToUnicodeEx (scan code 0, flags 0): units written to `out`, n < 0 for a dead key.
    virtual int to_unicode(std::uint32_t virtual_key, const KeyStateArray& keys, char16_t* out, int capacity,
                           std::uintptr_t layout) = 0;
    // MapVirtualKeyExW.
    virtual std::uint32_t map_virtual_key(std::uint32_t code, std::uint32_t map_type, std::uintptr_t layout) = 0;
    // The lParam of the first waiting `message` of the window (PM_NOREMOVE), if any.
    virtual std::optional<std::uintptr_t> waiting_message(std::uint32_t message) = 0;
};

class KeyboardState {
public:
    // Loads the layout cache of `layout` (GetKeyboardLayout (0) for a window).
    KeyboardState(std::unique_ptr<KeyboardPlatform> platform, std::uintptr_t layout);

    // For WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR
    // and WM_INPUTLANGCHANGE; other messages give nothing.
    std::optional<KeyboardEvent> translate(std::uint32_t message, std::uintptr_t wparam, std::uintptr_t lparam);

    // Rebuilds the text cache and the has-AltGr flag for the current layout.
    void load_layout();

    Modifiers keyboard_modifiers();
    // Control and Shift from the MK_CONTROL / MK_SHIFT bits of `mk_flags`.
    Modifiers mouse_modifiers(std::uint32_t mk_flags);

    Key vk_to_key(std::uint32_t virtual_key, Modifiers modifiers);

    bool has_altgr() const { return has_altgr_; }
    std::uintptr_t layout() const { return layout_; }
    // The cached text of a key in modifier state 0 to 3 (empty: none).
    const std::string& text(std::uint32_t virtual_key, unsigned state) const;

private:
    std::uint32_t sided(std::uint32_t virtual_key, std::uintptr_t lparam);
    bool down(std::uint32_t virtual_key);
    bool toggled(std::uint32_t virtual_key);
    KeyboardEvent event(KeyState state, Key key, std::uint32_t virtual_key, std::uintptr_t lparam, Modifiers m,
                        bool repeat) const;

    std::unique_ptr<KeyboardPlatform> platform_;
    std::uintptr_t layout_ = 0;
    std::vector<std::string> texts_;  // [virtual key * 4 + state]
    bool has_altgr_ = false;
    std::u16string pending_;
    std::optional<std::uint32_t> stashed_vk_;
};

}  // namespace fenestra
