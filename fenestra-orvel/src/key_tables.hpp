#pragma once
// Windows virtual-key and scan codes mapped to W3C UI Events key values, code
// values and key locations, and the modifier rules of the shell.

#include <cstdint>
#include <string_view>

#include "fenestra/events.hpp"

namespace fenestra {

// The virtual-key codes the shell names (Win32 values).
namespace vk {
inline constexpr std::uint32_t kCancel = 0x03;
inline constexpr std::uint32_t kBack = 0x08;
inline constexpr std::uint32_t kTab = 0x09;
inline constexpr std::uint32_t kClear = 0x0C;
inline constexpr std::uint32_t kReturn = 0x0D;
inline constexpr std::uint32_t kShift = 0x10;
inline constexpr std::uint32_t kControl = 0x11;
inline constexpr std::uint32_t kMenu = 0x12;
inline constexpr std::uint32_t kCapital = 0x14;
inline constexpr std::uint32_t kKana = 0x15;
inline constexpr std::uint32_t kHanja = 0x19;
inline constexpr std::uint32_t kEscape = 0x1B;
inline constexpr std::uint32_t kSpace = 0x20;
inline constexpr std::uint32_t kPrior = 0x21;
inline constexpr std::uint32_t kDown = 0x28;
inline constexpr std::uint32_t kInsert = 0x2D;
inline constexpr std::uint32_t kDelete = 0x2E;
inline constexpr std::uint32_t kLWin = 0x5B;
inline constexpr std::uint32_t kRWin = 0x5C;
inline constexpr std::uint32_t kNumpad0 = 0x60;
inline constexpr std::uint32_t kNumpad9 = 0x69;
inline constexpr std::uint32_t kMultiply = 0x6A;
inline constexpr std::uint32_t kAdd = 0x6B;
inline constexpr std::uint32_t kSubtract = 0x6D;
inline constexpr std::uint32_t kDecimal = 0x6E;
inline constexpr std::uint32_t kDivide = 0x6F;
inline constexpr std::uint32_t kF1 = 0x70;
inline constexpr std::uint32_t kNumLock = 0x90;
inline constexpr std::uint32_t kScroll = 0x91;
inline constexpr std::uint32_t kLShift = 0xA0;
inline constexpr std::uint32_t kRShift = 0xA1;
inline constexpr std::uint32_t kLControl = 0xA2;
inline constexpr std::uint32_t kRControl = 0xA3;
inline constexpr std::uint32_t kLMenu = 0xA4;
inline constexpr std::uint32_t kRMenu = 0xA5;
inline constexpr std::uint32_t kAbntC2 = 0xC2;
inline constexpr std::uint32_t kOemClear = 0xFE;
}  // namespace vk

// The named key of a virtual-key code with a fixed meaning; empty for codes
// whose key depends on the layout. `korean` picks HangulMode / HanjaMode over
// KanaMode / KanjiMode for the codes they share.
std::string_view fixed_key_name(std::uint32_t virtual_key, bool korean);

// The 9-bit scan code of a key message's lParam: bits 16 to 23, plus 0x100
// when the extended flag (bit 24) is set.
constexpr std::uint32_t scan_code_bits(std::uintptr_t lparam) {
    return static_cast<std::uint32_t>((lparam >> 16) & 0x1FF);
}
constexpr bool is_extended(std::uintptr_t lparam) { return ((lparam >> 24) & 1) != 0; }

// The W3C code value of a 9-bit scan code (extended keys are the 0xE0-prefixed
// codes); "Unidentified" when it has none.
std::string_view scan_code_to_code(std::uint32_t scan);

KeyLocation key_location(std::uint32_t virtual_key, bool extended);

// The keys behind the modifier bits, as the system reports them.
struct ModifierKeys {
    bool alt = false;        // VK_MENU down
    bool control = false;    // VK_CONTROL down (MK_CONTROL for the mouse)
    bool shift = false;      // VK_SHIFT down (MK_SHIFT for the mouse)
    bool right_alt = false;  // VK_RMENU down
    bool caps_lock = false;  // toggled
    bool num_lock = false;
    bool scroll_lock = false;
};

// With an AltGr layout, a held right Alt is AltGraph instead of Alt and Control.
Modifiers modifiers_of(const ModifierKeys& keys, bool layout_has_altgr);

}  // namespace fenestra
