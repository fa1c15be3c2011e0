// Keyboard translation against a scripted platform: layouts, waiting messages
// and key states are the test's own, so AltGr and dead-key layouts can be
// exercised without a system that has them.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <tuple>

#include "fenestra-orvel/src/key_tables.hpp"
#include "fenestra-orvel/src/keyboard.hpp"

namespace fenestra {
namespace {

// The low word of a Windows layout handle is its language identifier, here 0x0409, 0x0407 and
// 0x0412. The scripted platform uses the handles only as map keys, so none of these layouts has to
// be installed.
constexpr std::uintptr_t kUs = 0x04090409;
constexpr std::uintptr_t kGerman = 0x04070407;
constexpr std::uintptr_t kKorean = 0x04120412;

constexpr std::uint32_t kVkOem5 = 0xDC;  // the dead circumflex of the German layout

// lParam of a key message: repeat count 1, scan code, extended flag, previous
// key state (bit 30).
constexpr std::uintptr_t key_lparam(std::uint32_t scan, bool extended = false, bool previous = false) {
    // For example, key_lparam(0x1C, true) is 0x011C0001. The scan code is cut to eight bits so
    // that it cannot spill into the extended flag at bit 24.
    return 1u | (static_cast<std::uintptr_t>(scan & 0xFF) << 16) | (extended ? (1u << 24) : 0u) |
           (previous ? (1u << 30) : 0u);
}

// wParam is left out because a look-ahead through waiting_message hands back only the lParam.
struct Waiting {
    std::uint32_t message;
    std::uintptr_t lparam;
};

// Answers the platform calls from public maps that a test may change at any time. A missing entry
// reads as key up, no text, no mapping or no waiting message, so a test fills in only what it
// needs.
class ScriptedPlatform final : public KeyboardPlatform {
public:
    // (layout, vk, modifier state) -> units; a unit string starting with '\0' is a dead key.
    std::map<std::tuple<std::uintptr_t, std::uint32_t, unsigned>, std::u16string> layout_texts;
    // Values follow the Windows key state format: the sign bit means held down and the lowest bit
    // means toggled on.
    std::map<std::uint32_t, std::int16_t> key_states;
    std::deque<Waiting> queue;  // messages posted after the one being translated
    std::map<std::uint32_t, std::uint32_t> vk_to_char;
    int dead_key_calls = 0;

    std::int16_t key_state(std::uint32_t virtual_key) override {
        const auto it = key_states.find(virtual_key);
        return it != key_states.end() ? it->second : 0;
    }

    int to_unicode(std::uint32_t virtual_key, const KeyStateArray& keys, char16_t* out, int capacity,
                   std::uintptr_t layout) override {
        // The state is 0 for plain, 1 for Shift, 2 for right Alt and 3 for both. Control is not
        // looked at, so holding it alone still selects the plain text.
        const unsigned state = ((keys[vk::kShift] & 0x80) ? 1u : 0u) + ((keys[vk::kRMenu] & 0x80) ? 2u : 0u);
        const auto it = layout_texts.find({layout, virtual_key, state});
        if (it == layout_texts.end()) {
            return 0;
        }
        // An empty string is not a dead key; it falls through and returns 0 units. The emptiness
        // check also has to come before the first unit is read.
        if (!it->second.empty() && it->second[0] == u'\0') {
            ++dead_key_calls;
            // A negative result is how ToUnicode reports a dead key. Nothing is written to the
            // output buffer in this case.
            return -1;
        }
        const int n = std::min<int>(static_cast<int>(it->second.size()), capacity);
        std::copy_n(it->second.begin(), n, out);
        return n;
    }

    std::uint32_t map_virtual_key(std::uint32_t code, std::uint32_t map_type, std::uintptr_t) override {
        // Scan codes of extended keys carry the prefix 0xE0 in this mapping, so 0x1D is left
        // Control and 0xE01D is right Control. The two Shift keys need no prefix because their
        // scan codes differ. The layout argument is ignored, which makes the mapping the same for
        // all layouts.
        if (map_type == kMapVscToVkEx) {
            switch (code) {
                case 0x2A: return vk::kLShift;
                case 0x36: return vk::kRShift;
                case 0x1D: return vk::kLControl;
                case 0xE01D: return vk::kRControl;
                case 0x38: return vk::kLMenu;
                case 0xE038: return vk::kRMenu;
                case 0x1C: return vk::kReturn;
                case 0x1E: return 0x41;
                default: return 0;
            }
        }
        // Any other map type is treated as virtual key to character. The top bit of the result
        // marks a dead key.
        const auto it = vk_to_char.find(code);
        return it != vk_to_char.end() ? it->second : 0;
    }

    std::optional<std::uintptr_t> waiting_message(std::uint32_t message) override {
        // Gives the first waiting message of the requested kind, even if others stand before it,
        // and leaves the queue as it was, like a peek.
        for (const Waiting& w : queue) {
            if (w.message == message) {
                return w.lparam;
            }
        }
        return std::nullopt;
    }

    // 0xFF80 sets the sign bit and leaves the lowest bit clear: held, but not toggled. Only the
    // given key changes, so pressing kRMenu does not press kMenu; tests set both when they need
    // both.
    void press(std::uint32_t virtual_key) { key_states[virtual_key] = static_cast<std::int16_t>(0xFF80); }
};

// A small US layout and a German one with AltGr texts and a dead key.
std::unique_ptr<ScriptedPlatform> make_platform() {
    auto p = std::make_unique<ScriptedPlatform>();
    for (char c = 'A'; c <= 'Z'; ++c) {
        const auto vk = static_cast<std::uint32_t>(c);
        // Letters get texts for the plain and Shift states only. Right Alt with a letter therefore
        // has no text unless an entry is added below.
        for (const std::uintptr_t layout : {kUs, kGerman, kKorean}) {
            p->layout_texts[{layout, vk, 0}] = std::u16string(1, static_cast<char16_t>(c - 'A' + 'a'));
            p->layout_texts[{layout, vk, 1}] = std::u16string(1, static_cast<char16_t>(c));
        }
    }
    p->layout_texts[{kUs, '2', 0}] = u"2";
    p->layout_texts[{kUs, '2', 1}] = u"@";
    p->layout_texts[{kUs, vk::kSpace, 0}] = u" ";
    p->layout_texts[{kUs, vk::kNumpad0 + 7, 0}] = u"7";
    // These two right Alt texts are what makes the German layout count as one with AltGr.
    p->layout_texts[{kGerman, 'Q', 2}] = u"@";
    p->layout_texts[{kGerman, 'E', 2}] = u"\u20AC";
    // The length has to be given explicitly. Built from a literal, the string would end at the
    // null character, come out empty and no longer stand for a dead key.
    p->layout_texts[{kGerman, kVkOem5, 0}] = std::u16string(1, u'\0');  // dead ^
    p->layout_texts[{kGerman, '2', 1}] = u"\"";
    p->vk_to_char[kVkOem5] = 0x8000005E;
    return p;
}

// Joins a keyboard to its scripted platform and plays the message queue. Tests post messages in
// the order the system would deliver them, then call next() once for each message to translate.
struct Fixture {
    explicit Fixture(std::uintptr_t layout) {
        auto owned = make_platform();
        // The raw pointer is taken before ownership moves into the keyboard. It lets tests script
        // the platform later and must not be used once the keyboard is gone.
        platform = owned.get();
        keyboard = std::make_unique<KeyboardState>(std::move(owned), layout);
    }
    // Translates the first queued message, as the window procedure would get it.
    std::optional<KeyboardEvent> next() {
        // At least one message must be pending, since front() on an empty deque is undefined. The
        // tuple is copied, so its parts stay valid after pop_front().
        const auto [message, wparam, lparam] = pending.front();
        pending.pop_front();
        // The platform's queue is rebuilt from what is still pending, so the message being
        // translated never finds itself when the keyboard looks ahead.
        platform->queue.clear();
        for (const auto& [m, w, l] : pending) {
            platform->queue.push_back(Waiting{m, l});
        }
        return keyboard->translate(message, wparam, lparam);
    }
    void post(std::uint32_t message, std::uintptr_t wparam, std::uintptr_t lparam) {
        pending.emplace_back(message, wparam, lparam);
    }
    ScriptedPlatform* platform = nullptr;
    std::unique_ptr<KeyboardState> keyboard;
    std::deque<std::tuple<std::uint32_t, std::uintptr_t, std::uintptr_t>> pending;
};

TEST(LayoutCache, TextsPerModifierStateAndAltGrDetection) {
    Fixture us(kUs);
    EXPECT_FALSE(us.keyboard->has_altgr());
    EXPECT_EQ(us.keyboard->text('A', 0), "a");
    EXPECT_EQ(us.keyboard->text('A', 1), "A");
    EXPECT_EQ(us.keyboard->text('2', 1), "@");
    EXPECT_EQ(us.keyboard->text('Q', 2), "");

    Fixture de(kGerman);
    EXPECT_TRUE(de.keyboard->has_altgr());
    EXPECT_EQ(de.keyboard->text('Q', 2), "@");
    EXPECT_EQ(de.keyboard->text('E', 2), "\xE2\x82\xAC");
    EXPECT_EQ(de.keyboard->text(kVkOem5, 0), "");  // dead keys have no text
    // Each dead key is asked a second time to clear the pending dead key.
    EXPECT_EQ(de.platform->dead_key_calls, 2);
}

TEST(LayoutCache, InvalidUtf16IsNotStoredAndInputLanguageChangeReloads) {
    Fixture f(kUs);
    // Replaces the valid "x" with a lone high surrogate, which has no UTF-8 form. The fixture
    // started on the US layout, so the German texts are wanted only after the language change.
    f.platform->layout_texts[{kGerman, 'X', 0}] = std::u16string(1, char16_t{0xD800});
    f.post(msg::kInputLangChange, 0, kGerman);
    EXPECT_EQ(f.next(), std::nullopt);
    EXPECT_EQ(f.keyboard->layout(), kGerman);
    EXPECT_TRUE(f.keyboard->has_altgr());
    EXPECT_EQ(f.keyboard->text('X', 0), "");
    // The US layout has "@" here, so the quotation mark shows that the old texts were replaced.
    EXPECT_EQ(f.keyboard->text('2', 1), "\"");
}

TEST(KeyMessages, KeyDownWithItsCharacterGivesOneEvent) {
    Fixture f(kUs);
    f.post(msg::kKeyDown, 'A', key_lparam(0x1E));
    f.post(msg::kChar, 'a', key_lparam(0x1E));
    // The key down is held back because a character with the same scan code is waiting. Reporting
    // both would give two events for one press.
    EXPECT_EQ(f.next(), std::nullopt);
    const auto e = f.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, KeyState::Down);
    EXPECT_EQ(e->key, Key::character("a"));
    EXPECT_EQ(e->code, "KeyA");
    EXPECT_EQ(e->location, KeyLocation::Standard);
    EXPECT_FALSE(e->repeat);
    EXPECT_FALSE(e->is_composing);
}

TEST(KeyMessages, CharacterOfAnotherKeyDoesNotHoldTheKeyDown) {
    Fixture f(kUs);
    f.post(msg::kKeyDown, vk::kLShift, key_lparam(0x2A));
    // The scan codes differ, 0x2A against 0x1E, so this character belongs to another key and Shift
    // has to be reported at once.
    f.post(msg::kChar, 'a', key_lparam(0x1E));
    const auto down = f.next();
    ASSERT_TRUE(down);
    EXPECT_TRUE(down->key.is_named("Shift"));
    EXPECT_EQ(down->code, "ShiftLeft");
    EXPECT_EQ(down->location, KeyLocation::Left);
}

TEST(KeyMessages, KeysWithoutCharacterMessages) {
    struct Case {
        const char* what;
        std::uint32_t message;
        std::uint32_t vk;
        std::uintptr_t lparam;
        Key key;
        std::string_view code;
        KeyLocation location;
        bool repeat;
    };
    // No character message follows in any row, so each event must come straight from the key
    // message. kShift, kControl and kMenu do not tell the side; it is recovered from the scan code
    // and extended flag. For Shift only the scan code helps, 0x2A being left and 0x36 right. The
    // numpad arrow shows that key and code are independent: ArrowLeft pressed on Numpad4.
    const Case cases[] = {
        {"numpad Enter", msg::kKeyDown, vk::kReturn, key_lparam(0x1C, true), Key::named("Enter"), "NumpadEnter",
         KeyLocation::Numpad, false},
        {"main Enter", msg::kKeyDown, vk::kReturn, key_lparam(0x1C), Key::named("Enter"), "Enter",
         KeyLocation::Standard, false},
        {"right Shift from the scan code", msg::kKeyDown, vk::kShift, key_lparam(0x36), Key::named("Shift"),
         "ShiftRight", KeyLocation::Right, false},
        {"right Control from the extended flag", msg::kKeyDown, vk::kControl, key_lparam(0x1D, true),
         Key::named("Control"), "ControlRight", KeyLocation::Right, false},
        {"left Alt as a system key", msg::kSysKeyDown, vk::kMenu, key_lparam(0x38), Key::named("Alt"), "AltLeft",
         KeyLocation::Left, false},
        {"auto-repeat", msg::kKeyDown, 0x25, key_lparam(0x4B, true, true), Key::named("ArrowLeft"), "ArrowLeft",
         KeyLocation::Standard, true},
        {"numpad arrow", msg::kKeyDown, 0x25, key_lparam(0x4B), Key::named("ArrowLeft"), "Numpad4",
         KeyLocation::Numpad, false},
        {"digit from the layout", msg::kKeyDown, '2', key_lparam(0x03), Key::character("2"), "Digit2",
         KeyLocation::Standard, false},
        {"numpad digit from the layout", msg::kKeyDown, vk::kNumpad0 + 7, key_lparam(0x47), Key::character("7"),
         "Numpad7", KeyLocation::Numpad, false},
        {"key up never repeats", msg::kKeyUp, 'A', key_lparam(0x1E, false, true), Key::character("a"), "KeyA",
         KeyLocation::Standard, false},
        {"system key up", msg::kSysKeyUp, vk::kMenu, key_lparam(0x38, true, true), Key::named("Alt"), "AltRight",
         KeyLocation::Right, false},
    };
    for (const Case& c : cases) {
        // A new fixture for each row keeps a key down held in one case from reaching the next.
        Fixture f(kUs);
        f.post(c.message, c.vk, c.lparam);
        const auto e = f.next();
        ASSERT_TRUE(e) << c.what;
        EXPECT_EQ(e->state, c.message == msg::kKeyUp || c.message == msg::kSysKeyUp ? KeyState::Up : KeyState::Down)
            << c.what;
        EXPECT_EQ(e->key, c.key) << c.what;
        EXPECT_EQ(e->code, c.code) << c.what;
        EXPECT_EQ(e->location, c.location) << c.what;
        EXPECT_EQ(e->repeat, c.repeat) << c.what;
    }
}

TEST(KeyMessages, ShiftPicksTheShiftedTextAndReportsTheModifier) {
    Fixture f(kUs);
    f.platform->press(vk::kShift);
    f.post(msg::kKeyDown, '2', key_lparam(0x03));
    const auto e = f.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->key, Key::character("@"));
    EXPECT_EQ(e->modifiers, Modifiers::Shift);
}

TEST(KeyMessages, ControlAReportsTheLetterNotTheControlCharacter) {
    Fixture f(kUs);
    f.platform->press(vk::kControl);
    f.post(msg::kKeyDown, 'A', key_lparam(0x1E));
    // With Control held, the system sends the control character 0x01 for A. The event has to carry
    // the layout's plain letter instead.
    f.post(msg::kChar, 0x01, key_lparam(0x1E));
    EXPECT_EQ(f.next(), std::nullopt);
    const auto e = f.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->key, Key::character("a"));
    EXPECT_EQ(e->code, "KeyA");
    EXPECT_EQ(e->modifiers, Modifiers::Control);
}

TEST(KeyMessages, LoneControlCharacterTakesItsKeyFromTheScanCode) {
    Fixture f(kUs);
    // No key down came before, so the scan code is the only clue. 0x1C maps to kReturn, which has
    // the fixed name Enter.
    f.post(msg::kChar, 0x0D, key_lparam(0x1C));
    const auto e = f.next();
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->key.is_named("Enter"));
    EXPECT_EQ(e->code, "Enter");
}

TEST(KeyMessages, SurrogatePairArrivesAsOneCharacter) {
    Fixture f(kUs);
    // 0xD83D and 0xDE00 together encode U+1F600. The first half is stored without an event, and
    // the second completes the character, reported as four UTF-8 bytes. Scan code 0 has no entry,
    // hence the code Unidentified.
    f.post(msg::kChar, 0xD83D, key_lparam(0x00));
    f.post(msg::kChar, 0xDE00, key_lparam(0x00));
    EXPECT_EQ(f.next(), std::nullopt);
    const auto e = f.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->key, Key::character("\xF0\x9F\x98\x80"));
    EXPECT_EQ(e->code, "Unidentified");
}

TEST(KeyMessages, LoneSurrogateIsUnidentified) {
    Fixture f(kUs);
    // A low surrogate with no high one before it cannot form a character, yet the press is still
    // reported rather than dropped.
    f.post(msg::kChar, 0xDE00, key_lparam(0x00));
    const auto e = f.next();
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->key.is_named("Unidentified"));
}

TEST(KeyMessages, DeadKeyThenComposedCharacter) {
    Fixture f(kGerman);
    // The dead key's character comes as WM_DEADCHAR, which is not translated.
    f.post(msg::kKeyDown, kVkOem5, key_lparam(0x29));
    // With no kChar waiting, the key down is reported immediately. The layout has no text for it,
    // and the top bit of its mapped character gives the name Dead.
    const auto dead = f.next();
    ASSERT_TRUE(dead);
    EXPECT_TRUE(dead->key.is_named("Dead"));
    EXPECT_EQ(dead->code, "Backquote");

    f.post(msg::kKeyDown, 'E', key_lparam(0x12));
    // 0x00EA is the composed letter. The key must come from this message, because the layout alone
    // would give a plain "e"; the code still names the physical key.
    f.post(msg::kChar, 0x00EA, key_lparam(0x12));
    EXPECT_EQ(f.next(), std::nullopt);
    const auto composed = f.next();
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->key, Key::character("\xC3\xAA"));
    EXPECT_EQ(composed->code, "KeyE");
}

TEST(KeyMessages, AltGrReportsAltGraphWithoutAltAndControl) {
    Fixture f(kGerman);
    // AltGr shows up in the key states as Control plus Alt, both unsided and sided, so all four
    // entries are set.
    f.platform->press(vk::kMenu);
    f.platform->press(vk::kControl);
    f.platform->press(vk::kRMenu);
    f.platform->press(vk::kLControl);
    f.post(msg::kKeyDown, 'Q', key_lparam(0x10));
    const auto e = f.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->modifiers, Modifiers::AltGraph);
    EXPECT_EQ(e->key, Key::character("@"));

    // The same keys on a layout without AltGr are Alt and Control.
    Fixture us(kUs);
    us.platform->press(vk::kMenu);
    us.platform->press(vk::kControl);
    us.platform->press(vk::kRMenu);
    us.post(msg::kKeyDown, 'Q', key_lparam(0x10));
    const auto plain = us.next();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->modifiers, Modifiers::Alt | Modifiers::Control);
    // The US layout has no right Alt text for Q, so the key falls back to the plain letter.
    EXPECT_EQ(plain->key, Key::character("q"));
}

TEST(KeyMessages, LockKeysAreToggles) {
    Fixture f(kUs);
    // The value 1 means toggled on but not held. Lock modifiers follow this bit, unlike Shift or
    // Control, which count while they are down.
    f.platform->key_states[vk::kCapital] = 1;
    f.platform->key_states[vk::kNumLock] = 1;
    f.platform->key_states[vk::kScroll] = static_cast<std::int16_t>(0xFF80);  // down but not toggled
    EXPECT_EQ(f.keyboard->keyboard_modifiers(), Modifiers::CapsLock | Modifiers::NumLock);
}

TEST(KeyValues, FallbacksThroughTheVirtualKeyCharacter) {
    Fixture f(kUs);
    struct Case {
        std::uint32_t vk;
        std::uint32_t mapped;
        Key key;
    };
    // Virtual key 0x87 has neither a fixed name nor a layout text, so the mapped character
    // decides. Both 8 and 127 give Backspace, and 10 and 13 both give Enter. Other control
    // characters, a lone surrogate and 0 end as Unidentified. The dead key bit wins over the
    // character below it, so 0x80000060 is Dead and not a backquote.
    const Case cases[] = {
        {0x87, 0, Key::named("Unidentified")},         {0x87, 8, Key::named("Backspace")},
        {0x87, 127, Key::named("Backspace")},          {0x87, 9, Key::named("Tab")},
        {0x87, 10, Key::named("Enter")},               {0x87, 13, Key::named("Enter")},
        {0x87, 27, Key::named("Escape")},              {0x87, 0x7C, Key::character("|")},
        {0x87, 0x80000060, Key::named("Dead")},        {0x87, 0xD800, Key::named("Unidentified")},
        {0x87, 0x1F, Key::named("Unidentified")},      {0x7C, 0, Key::named("Unidentified")},  // F13
    };
    for (const Case& c : cases) {
        // Later rows overwrite the entry of the same virtual key, so the mapped character has to
        // be asked for on each call and not remembered.
        f.platform->vk_to_char[c.vk] = c.mapped;
        EXPECT_EQ(f.keyboard->vk_to_key(c.vk, Modifiers::None), c.key) << std::hex << c.vk << " " << c.mapped;
    }
    EXPECT_EQ(f.keyboard->vk_to_key(vk::kSpace, Modifiers::None), Key::character(" "));
}

TEST(KeyValues, KoreanLayoutNamesTheSharedImeKeys) {
    Fixture korean(kKorean);
    // The same virtual key is KanaMode on the US layout below; the active layout decides between
    // the two names.
    EXPECT_TRUE(korean.keyboard->vk_to_key(vk::kKana, Modifiers::None).is_named("HangulMode"));
    EXPECT_TRUE(korean.keyboard->vk_to_key(vk::kHanja, Modifiers::None).is_named("HanjaMode"));
    Fixture us(kUs);
    EXPECT_TRUE(us.keyboard->vk_to_key(vk::kKana, Modifiers::None).is_named("KanaMode"));
}

TEST(MouseModifiers, ControlAndShiftComeFromTheMessage) {
    Fixture f(kGerman);
    f.platform->press(vk::kControl);  // ignored for the mouse
    EXPECT_EQ(f.keyboard->mouse_modifiers(0), Modifiers::None);
    // In the wParam of a mouse message, 0x8 is the Control flag and 0x4 the Shift flag.
    EXPECT_EQ(f.keyboard->mouse_modifiers(0x8 | 0x4), Modifiers::Control | Modifiers::Shift);
    f.platform->press(vk::kMenu);
    f.platform->press(vk::kRMenu);
    // Control comes from the message and Alt from the key states. With right Alt down on a layout
    // with AltGr, the two are folded into AltGraph just as for keys.
    EXPECT_EQ(f.keyboard->mouse_modifiers(0x8), Modifiers::AltGraph);
}

}  // namespace
}  // namespace fenestra
