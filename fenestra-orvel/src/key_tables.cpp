#include "fenestra-orvel/src/key_tables.hpp"

#include <array>
#include <utility>

namespace fenestra {

namespace {

struct NamedVk {
    std::uint8_t virtual_key;
    std::string_view name;
};

// VK_KANA / VK_HANGUL (0x15) and VK_HANJA / VK_KANJI (0x19) are resolved by
// the caller.
constexpr NamedVk kNamedKeys[] = {
    {0x03, "Cancel"},
    {0x08, "Backspace"},
    {0x09, "Tab"},
    {0x0C, "Clear"},
    {0x0D, "Enter"},
    {0x10, "Shift"},
    {0x11, "Control"},
    {0x12, "Alt"},
    {0x13, "Pause"},
    {0x14, "CapsLock"},
    {0x17, "JunjaMode"},
    {0x18, "FinalMode"},
    {0x1B, "Escape"},
    {0x1C, "Convert"},
    {0x1D, "NonConvert"},
    {0x1E, "Accept"},
    {0x1F, "ModeChange"},
    {0x21, "PageUp"},
    {0x22, "PageDown"},
    {0x23, "End"},
    {0x24, "Home"},
    {0x25, "ArrowLeft"},
    {0x26, "ArrowUp"},
    {0x27, "ArrowRight"},
    {0x28, "ArrowDown"},
    {0x29, "Select"},
    {0x2A, "Print"},
    {0x2B, "Execute"},
    {0x2C, "PrintScreen"},
    {0x2D, "Insert"},
    {0x2E, "Delete"},
    {0x2F, "Help"},
    {0x5B, "Meta"},
    {0x5C, "Meta"},
    {0x5D, "ContextMenu"},
    {0x5F, "Standby"},
    {0x70, "F1"},
    {0x71, "F2"},
    {0x72, "F3"},
    {0x73, "F4"},
    {0x74, "F5"},
    {0x75, "F6"},
    {0x76, "F7"},
    {0x77, "F8"},
    {0x78, "F9"},
    {0x79, "F10"},
    {0x7A, "F11"},
    {0x7B, "F12"},
    {0x90, "NumLock"},
    {0x91, "ScrollLock"},
    {0xA0, "Shift"},
    {0xA1, "Shift"},
    {0xA2, "Control"},
    {0xA3, "Control"},
    {0xA4, "Alt"},
    {0xA5, "Alt"},
    {0xA6, "BrowserBack"},
    {0xA7, "BrowserForward"},
    {0xA8, "BrowserRefresh"},
    {0xA9, "BrowserStop"},
    {0xAA, "BrowserSearch"},
    {0xAB, "BrowserFavorites"},
    {0xAC, "BrowserHome"},
    {0xAD, "AudioVolumeMute"},
    {0xAE, "AudioVolumeDown"},
    {0xAF, "AudioVolumeUp"},
    {0xB0, "MediaTrackNext"},
    {0xB1, "MediaTrackPrevious"},
    {0xB2, "MediaStop"},
    {0xB3, "MediaPlayPause"},
    {0xB4, "LaunchMail"},
    {0xB5, "LaunchMediaPlayer"},
    {0xB6, "LaunchApplication1"},
    {0xB7, "LaunchApplication2"},
    {0xE5, "Process"},
    {0xF0, "Alphanumeric"},
    {0xF1, "Katakana"},
    {0xF2, "Hiragana"},
    {0xF3, "Hankaku"},
    {0xF4, "Zenkaku"},
    {0xF5, "Romaji"},
    {0xF6, "Attn"},
    {0xF7, "CrSel"},
    {0xF8, "ExSel"},
    {0xF9, "EraseEof"},
    {0xFA, "Play"},
    {0xFB, "ZoomToggle"},
    {0xFE, "Clear"},
};

constexpr std::array<std::string_view, 256> make_key_table() {
    std::array<std::string_view, 256> table{};
    for (const NamedVk& entry : kNamedKeys) {
        table[entry.virtual_key] = entry.name;
    }
    return table;
}

constexpr std::array<std::string_view, 256> kKeyTable = make_key_table();

struct ScanEntry {
    std::uint16_t scan;
    std::string_view code;
};

constexpr ScanEntry kScanCodes[] = {
    {0x001, "Escape"},
    {0x002, "Digit1"},
    {0x003, "Digit2"},
    {0x004, "Digit3"},
    {0x005, "Digit4"},
    {0x006, "Digit5"},
    {0x007, "Digit6"},
    {0x008, "Digit7"},
    {0x009, "Digit8"},
    {0x00A, "Digit9"},
    {0x00B, "Digit0"},
    {0x00C, "Minus"},
    {0x00D, "Equal"},
    {0x00E, "Backspace"},
    {0x00F, "Tab"},
    {0x010, "KeyQ"},
    {0x011, "KeyW"},
    {0x012, "KeyE"},
    {0x013, "KeyR"},
    {0x014, "KeyT"},
    {0x015, "KeyY"},
    {0x016, "KeyU"},
    {0x017, "KeyI"},
    {0x018, "KeyO"},
    {0x019, "KeyP"},
    {0x01A, "BracketLeft"},
    {0x01B, "BracketRight"},
    {0x01C, "Enter"},
    {0x01D, "ControlLeft"},
    {0x01E, "KeyA"},
    {0x01F, "KeyS"},
    {0x020, "KeyD"},
    {0x021, "KeyF"},
    {0x022, "KeyG"},
    {0x023, "KeyH"},
    {0x024, "KeyJ"},
    {0x025, "KeyK"},
    {0x026, "KeyL"},
    {0x027, "Semicolon"},
    {0x028, "Quote"},
    {0x029, "Backquote"},
    {0x02A, "ShiftLeft"},
    {0x02B, "Backslash"},
    {0x02C, "KeyZ"},
    {0x02D, "KeyX"},
    {0x02E, "KeyC"},
    {0x02F, "KeyV"},
    {0x030, "KeyB"},
    {0x031, "KeyN"},
    {0x032, "KeyM"},
    {0x033, "Comma"},
    {0x034, "Period"},
    {0x035, "Slash"},
    {0x036, "ShiftRight"},
    {0x037, "NumpadMultiply"},
    {0x038, "AltLeft"},
    {0x039, "Space"},
    {0x03A, "CapsLock"},
    {0x03B, "F1"},
    {0x03C, "F2"},
    {0x03D, "F3"},
    {0x03E, "F4"},
    {0x03F, "F5"},
    {0x040, "F6"},
    {0x041, "F7"},
    {0x042, "F8"},
    {0x043, "F9"},
    {0x044, "F10"},
    {0x045, "Pause"},
    {0x046, "ScrollLock"},
    {0x047, "Numpad7"},
    {0x048, "Numpad8"},
    {0x049, "Numpad9"},
    {0x04A, "NumpadSubtract"},
    {0x04B, "Numpad4"},
    {0x04C, "Numpad5"},
    {0x04D, "Numpad6"},
    {0x04E, "NumpadAdd"},
    {0x04F, "Numpad1"},
    {0x050, "Numpad2"},
    {0x051, "Numpad3"},
    {0x052, "Numpad0"},
    {0x053, "NumpadDecimal"},
    {0x054, "PrintScreen"},
    {0x056, "IntlBackslash"},
    {0x057, "F11"},
    {0x058, "F12"},
    {0x059, "NumpadEqual"},
    {0x064, "F13"},
    {0x065, "F14"},
    {0x066, "F15"},
    {0x067, "F16"},
    {0x068, "F17"},
    {0x069, "F18"},
    {0x06A, "F19"},
    {0x06B, "F20"},
    {0x06C, "F21"},
    {0x06D, "F22"},
    {0x06E, "F23"},
    {0x070, "KanaMode"},
    {0x071, "Lang2"},
    {0x072, "Lang1"},
    {0x073, "IntlRo"},
    {0x076, "F24"},
    {0x079, "Convert"},
    {0x07B, "NonConvert"},
    {0x07D, "IntlYen"},
    {0x07E, "NumpadComma"},
    {0x110, "MediaTrackPrevious"},
    {0x119, "MediaTrackNext"},
    {0x11C, "NumpadEnter"},
    {0x11D, "ControlRight"},
    {0x120, "AudioVolumeMute"},
    {0x121, "LaunchApp2"},
    {0x122, "MediaPlayPause"},
    {0x124, "MediaStop"},
    {0x12E, "AudioVolumeDown"},
    {0x130, "AudioVolumeUp"},
    {0x132, "BrowserHome"},
    {0x135, "NumpadDivide"},
    {0x137, "PrintScreen"},
    {0x138, "AltRight"},
    {0x145, "NumLock"},
    {0x146, "Pause"},
    {0x147, "Home"},
    {0x148, "ArrowUp"},
    {0x149, "PageUp"},
    {0x14B, "ArrowLeft"},
    {0x14D, "ArrowRight"},
    {0x14F, "End"},
    {0x150, "ArrowDown"},
    {0x151, "PageDown"},
    {0x152, "Insert"},
    {0x153, "Delete"},
    {0x15B, "MetaLeft"},
    {0x15C, "MetaRight"},
    {0x15D, "ContextMenu"},
    {0x15E, "Power"},
    {0x15F, "Sleep"},
    {0x163, "WakeUp"},
    {0x165, "BrowserSearch"},
    {0x166, "BrowserFavorites"},
    {0x167, "BrowserRefresh"},
    {0x168, "BrowserStop"},
    {0x169, "BrowserForward"},
    {0x16A, "BrowserBack"},
    {0x16B, "LaunchApp1"},
    {0x16C, "LaunchMail"},
    {0x16D, "MediaSelect"},
    {0x1F1, "Lang2"},
    {0x1F2, "Lang1"},
};

// Index = scan code; entries 1 to 498, index 0 unused.
inline constexpr std::size_t kScanTableSize = 499;

constexpr std::array<std::string_view, kScanTableSize> make_scan_table() {
    std::array<std::string_view, kScanTableSize> table{};
    for (const ScanEntry& entry : kScanCodes) {
        table[entry.scan] = entry.code;
    }
    return table;
}

constexpr std::array<std::string_view, kScanTableSize> kScanTable = make_scan_table();

}  // namespace

std::string_view fixed_key_name(std::uint32_t virtual_key, bool korean) {
    if (virtual_key == vk::kKana) {
        return korean ? "HangulMode" : "KanaMode";
    }
    if (virtual_key == vk::kHanja) {
        return korean ? "HanjaMode" : "KanjiMode";
    }
    if (virtual_key >= kKeyTable.size()) {
        return {};
    }
    return kKeyTable[virtual_key];
}

std::string_view scan_code_to_code(std::uint32_t scan) {
    if (scan == 0 || scan >= kScanTableSize || kScanTable[scan].empty()) {
        return "Unidentified";
    }
    return kScanTable[scan];
}

KeyLocation key_location(std::uint32_t virtual_key, bool extended) {
    switch (virtual_key) {
        case vk::kLShift:
        case vk::kLControl:
        case vk::kLMenu:
        case vk::kLWin:
            return KeyLocation::Left;
        case vk::kRShift:
        case vk::kRControl:
        case vk::kRMenu:
        case vk::kRWin:
            return KeyLocation::Right;
        case vk::kMultiply:
        case vk::kAdd:
        case vk::kSubtract:
        case vk::kDecimal:
        case vk::kDivide:
        case vk::kAbntC2:
            return KeyLocation::Numpad;
        case vk::kReturn:
            return extended ? KeyLocation::Numpad : KeyLocation::Standard;
        case vk::kClear:
        case vk::kInsert:
        case vk::kDelete:
            return extended ? KeyLocation::Standard : KeyLocation::Numpad;
        default:
            break;
    }
    if (virtual_key >= vk::kNumpad0 && virtual_key <= vk::kNumpad9) {
        return KeyLocation::Numpad;
    }
    if (virtual_key >= vk::kPrior && virtual_key <= vk::kDown) {
        return extended ? KeyLocation::Standard : KeyLocation::Numpad;
    }
    return KeyLocation::Standard;
}

Modifiers modifiers_of(const ModifierKeys& keys, bool layout_has_altgr) {
    Modifiers m = Modifiers::None;
    if (keys.alt) {
        m |= Modifiers::Alt;
    }
    if (keys.caps_lock) {
        m |= Modifiers::CapsLock;
    }
    if (keys.control) {
        m |= Modifiers::Control;
    }
    if (keys.num_lock) {
        m |= Modifiers::NumLock;
    }
    if (keys.scroll_lock) {
        m |= Modifiers::ScrollLock;
    }
    if (keys.shift) {
        m |= Modifiers::Shift;
    }
    if (layout_has_altgr && keys.right_alt) {
        m &= ~(Modifiers::Alt | Modifiers::Control);
        m |= Modifiers::AltGraph;
    }
    return m;
}

}  // namespace fenestra
