/*
 * Pins down the lookup functions that turn the numbers of a key message into the strings and flags
 * of a keyboard event. Scan bits taken from lParam select a physical key code, while the virtual
 * key selects a name and, together with the extended flag, a location. Modifier flags come from a
 * plain struct plus one flag saying whether the layout has AltGr. Inputs and expected results are
 * literals or named constants held in tables, so the tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "fenestra-orvel/src/key_tables.hpp"

namespace fenestra {
namespace {

TEST(ScanCodeTable, RepresentativeCodes) {
    struct Case {
        std::uint32_t scan;
        std::string_view code;
    };
    // Bit 0x100 is the extended flag, and it can change the answer completely: 0x01C is Enter but
    // 0x11C is NumpadEnter. Pause and NumLock are the easy pair to swap, since plain 0x045 is
    // Pause and 0x145 is NumLock.
    const Case cases[] = {
        {0x001, "Escape"},     {0x002, "Digit1"},        {0x00B, "Digit0"},      {0x00E, "Backspace"},
        {0x00F, "Tab"},        {0x010, "KeyQ"},          {0x01C, "Enter"},       {0x11C, "NumpadEnter"},
        {0x01D, "ControlLeft"}, {0x11D, "ControlRight"}, {0x01E, "KeyA"},        {0x02A, "ShiftLeft"},
        {0x036, "ShiftRight"}, {0x038, "AltLeft"},       {0x138, "AltRight"},    {0x039, "Space"},
        {0x045, "Pause"},      {0x145, "NumLock"},       {0x047, "Numpad7"},     {0x147, "Home"},
        {0x053, "NumpadDecimal"}, {0x153, "Delete"},     {0x135, "NumpadDivide"}, {0x15B, "MetaLeft"},
        {0x056, "IntlBackslash"}, {0x064, "F13"},        {0x076, "F24"},         {0x1F2, "Lang1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scan_code_to_code(c.scan), c.code) << std::hex << c.scan;
    }
}

TEST(ScanCodeTable, CodesWithoutEntryAreUnidentified) {
    // 0x101 is the number of Escape with the extended bit added, so an entry must not leak into
    // the other half of the table. 0x200 and 0xFFFFFFFF lie beyond nine bits and must still give a
    // string rather than an out-of-range read.
    for (const std::uint32_t scan : {0x000u, 0x055u, 0x101u, 0x1F3u, 0x200u, 0xFFFFFFFFu}) {
        EXPECT_EQ(scan_code_to_code(scan), "Unidentified") << std::hex << scan;
    }
}

TEST(ScanCodeTable, NineBitsOfTheMessage) {
    // Numpad Enter: scan 0x1C with the extended flag; repeat count 1, bit 30 set.
    const std::uintptr_t lparam = 0x411C0001;
    // Shifting right by 16 leaves 0x411C, and keeping nine bits gives 0x11C. The 0x4000 left over
    // from bit 30 has to be masked off, or held keys would miss the table.
    EXPECT_EQ(scan_code_bits(lparam), 0x11Cu);
    EXPECT_TRUE(is_extended(lparam));
    EXPECT_EQ(scan_code_bits(0x001E0001), 0x1Eu);
    EXPECT_FALSE(is_extended(0x001E0001));
}

TEST(FixedKeyNames, NamedAndLayoutDependentCodes) {
    struct Case {
        std::uint32_t vk;
        std::string_view name;
    };
    // Sided and unsided virtual keys share one name, as 0x10 and 0xA1 are both Shift; the side is
    // reported by the location instead. An empty name means that the caller has to find the key
    // some other way.
    const Case cases[] = {
        {0x08, "Backspace"}, {0x09, "Tab"},       {0x0C, "Clear"},      {0xFE, "Clear"},     {0x0D, "Enter"},
        {0x10, "Shift"},     {0xA1, "Shift"},     {0xA2, "Control"},    {0x12, "Alt"},       {0xA5, "Alt"},
        {0x13, "Pause"},     {0x14, "CapsLock"},  {0x1B, "Escape"},     {0x21, "PageUp"},    {0x22, "PageDown"},
        {0x23, "End"},       {0x24, "Home"},      {0x25, "ArrowLeft"},  {0x26, "ArrowUp"},   {0x27, "ArrowRight"},
        {0x28, "ArrowDown"}, {0x2C, "PrintScreen"}, {0x2D, "Insert"},   {0x2E, "Delete"},    {0x2F, "Help"},
        {0x5B, "Meta"},      {0x5C, "Meta"},      {0x5D, "ContextMenu"}, {0x70, "F1"},       {0x7B, "F12"},
        {0x90, "NumLock"},   {0x91, "ScrollLock"}, {0xAD, "AudioVolumeMute"}, {0xB3, "MediaPlayPause"},
        {0xA6, "BrowserBack"}, {0xB6, "LaunchApplication1"}, {0x1C, "Convert"}, {0xE5, "Process"},
        // Layout-dependent or without fixed meaning here.
        {0x20, ""}, {0x41, ""}, {0x30, ""}, {0x60, ""}, {0xBA, ""}, {0x7C, ""}, {0x87, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixed_key_name(c.vk, false), c.name) << std::hex << c.vk;
    }
    // Virtual keys 0x15 and 0x19 have different names on Korean keyboards, and the second argument
    // selects them.
    EXPECT_EQ(fixed_key_name(0x15, false), "KanaMode");
    EXPECT_EQ(fixed_key_name(0x15, true), "HangulMode");
    EXPECT_EQ(fixed_key_name(0x19, false), "KanjiMode");
    EXPECT_EQ(fixed_key_name(0x19, true), "HanjaMode");
    EXPECT_EQ(fixed_key_name(0x1234, false), "");
}

TEST(KeyLocations, SidesNumpadAndExtendedFlag) {
    struct Case {
        std::uint32_t vk;
        bool extended;
        KeyLocation location;
    };
    // The extended flag works in opposite directions. Navigation keys such as 0x24 belong to the
    // numpad without it, while Return belongs to the numpad only with it. Divide is a numpad key
    // even though it is extended. The unsided kShift has no side to report and stays Standard, so
    // a left or right location needs the sided key.
    const Case cases[] = {
        {vk::kLShift, false, KeyLocation::Left},     {vk::kRShift, false, KeyLocation::Right},
        {vk::kLControl, false, KeyLocation::Left},   {vk::kRControl, true, KeyLocation::Right},
        {vk::kLMenu, false, KeyLocation::Left},      {vk::kRMenu, true, KeyLocation::Right},
        {vk::kLWin, true, KeyLocation::Left},        {vk::kRWin, true, KeyLocation::Right},
        {vk::kNumpad0, false, KeyLocation::Numpad},  {vk::kNumpad9, false, KeyLocation::Numpad},
        {vk::kMultiply, false, KeyLocation::Numpad}, {vk::kDivide, true, KeyLocation::Numpad},
        {vk::kDecimal, false, KeyLocation::Numpad},  {vk::kAbntC2, false, KeyLocation::Numpad},
        {vk::kReturn, true, KeyLocation::Numpad},    {vk::kReturn, false, KeyLocation::Standard},
        {0x24, false, KeyLocation::Numpad},          {0x24, true, KeyLocation::Standard},
        {vk::kPrior, false, KeyLocation::Numpad},    {vk::kDown, true, KeyLocation::Standard},
        {vk::kInsert, false, KeyLocation::Numpad},   {vk::kDelete, true, KeyLocation::Standard},
        {vk::kClear, false, KeyLocation::Numpad},    {vk::kClear, true, KeyLocation::Standard},
        {vk::kShift, false, KeyLocation::Standard},  {0x41, false, KeyLocation::Standard},
        {vk::kSpace, false, KeyLocation::Standard},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(key_location(c.vk, c.extended), c.location) << std::hex << c.vk << " ext " << c.extended;
    }
}

TEST(ModifierRules, AltGrLayoutTurnsRightAltIntoAltGraph) {
    ModifierKeys altgr;
    altgr.alt = true;
    altgr.control = true;  // the system reports AltGr as Control + Alt
    altgr.right_alt = true;
    // Alt and Control are both replaced by AltGraph, not reported beside it. Without an AltGr
    // layout the same keys remain an ordinary Alt and Control pair.
    EXPECT_EQ(modifiers_of(altgr, true), Modifiers::AltGraph);
    EXPECT_EQ(modifiers_of(altgr, false), Modifiers::Alt | Modifiers::Control);

    ModifierKeys left_alt_ctrl;
    left_alt_ctrl.alt = true;
    left_alt_ctrl.control = true;
    // With right_alt unset, Alt and Control held together stay as they are even on an AltGr
    // layout.
    EXPECT_EQ(modifiers_of(left_alt_ctrl, true), Modifiers::Alt | Modifiers::Control);

    ModifierKeys altgr_shift_locks = altgr;
    altgr_shift_locks.shift = true;
    altgr_shift_locks.caps_lock = true;
    altgr_shift_locks.num_lock = true;
    altgr_shift_locks.scroll_lock = true;
    // Only Alt and Control are folded into AltGraph; Shift and the three lock flags pass through
    // unchanged.
    EXPECT_EQ(modifiers_of(altgr_shift_locks, true),
              Modifiers::AltGraph | Modifiers::Shift | Modifiers::CapsLock | Modifiers::NumLock |
                  Modifiers::ScrollLock);
    EXPECT_EQ(modifiers_of(ModifierKeys{}, true), Modifiers::None);
}

}  // namespace
}  // namespace fenestra
