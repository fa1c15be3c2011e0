#include "fenestra-orvel/src/keyboard.hpp"

#include <algorithm>
#include <utility>

#include "fenestra-orvel/src/key_tables.hpp"
#include "fenestra/utf.hpp"

namespace fenestra {

namespace {

constexpr std::uint32_t kMkShift = 0x4;
constexpr std::uint32_t kMkControl = 0x8;

struct VkRange {
    std::uint32_t first;
    std::uint32_t last;
};

// The keys whose texts the cache holds.
constexpr VkRange kTextKeys[] = {
    {0x20, 0x20}, {0x30, 0x39}, {0x41, 0x5A}, {0x60, 0x6B}, {0x6D, 0x6F},
    {0xBA, 0xC2}, {0xDB, 0xDF}, {0xE1, 0xE4},
};

constexpr std::uint16_t kLangKorean = 0x12;

bool repeat_bit(std::uintptr_t lparam) { return ((lparam >> 30) & 1) != 0; }

std::size_t slot(std::uint32_t virtual_key, unsigned state) {
    return static_cast<std::size_t>(virtual_key & 0xFF) * 4 + (state & 3);
}

}  // namespace

KeyboardState::KeyboardState(std::unique_ptr<KeyboardPlatform> platform, std::uintptr_t layout)
    : platform_(std::move(platform)), layout_(layout), texts_(256 * 4) {
    load_layout();
}

const std::string& KeyboardState::text(std::uint32_t virtual_key, unsigned state) const {
    return texts_[slot(virtual_key, state)];
}

void KeyboardState::load_layout() {
    std::fill(texts_.begin(), texts_.end(), std::string());
    has_altgr_ = false;
    for (unsigned s = 0; s < 4; ++s) {
        KeyStateArray keys{};
        if ((s & 1) != 0) {
            keys[vk::kShift] = 0x80;
        }
        if (s >= 2) {
            keys[vk::kControl] = 0x80;
            keys[vk::kLControl] = 0x80;
            keys[vk::kMenu] = 0x80;
            keys[vk::kRMenu] = 0x80;
        }
        for (const VkRange& range : kTextKeys) {
            for (std::uint32_t code = range.first; code <= range.last; ++code) {
                char16_t units[5] = {};
                const int n = platform_->to_unicode(code, keys, units, 5, layout_);
                if (n < 0) {
                    // A dead key: a second call clears the pending dead key.
                    platform_->to_unicode(code, keys, units, 5, layout_);
                    continue;
                }
                if (n == 0) {
                    continue;
                }
                const std::size_t count = static_cast<std::size_t>(std::min(n, 5));
                if (auto text = try_utf16_to_utf8(std::u16string_view(units, count))) {
                    texts_[slot(code, s)] = std::move(*text);
                }
                if (s >= 2 && !has_altgr_ && texts_[slot(code, s)] != texts_[slot(code, s - 2)]) {
                    has_altgr_ = true;
                }
            }
        }
    }
}

bool KeyboardState::down(std::uint32_t virtual_key) {
    return (platform_->key_state(virtual_key) & 0x8080) != 0;
}

bool KeyboardState::toggled(std::uint32_t virtual_key) { return (platform_->key_state(virtual_key) & 1) != 0; }

Modifiers KeyboardState::keyboard_modifiers() {
    ModifierKeys keys;
    keys.alt = down(vk::kMenu);
    keys.control = down(vk::kControl);
    keys.shift = down(vk::kShift);
    keys.right_alt = down(vk::kRMenu);
    keys.caps_lock = toggled(vk::kCapital);
    keys.num_lock = toggled(vk::kNumLock);
    keys.scroll_lock = toggled(vk::kScroll);
    return modifiers_of(keys, has_altgr_);
}

Modifiers KeyboardState::mouse_modifiers(std::uint32_t mk_flags) {
    ModifierKeys keys;
    keys.alt = down(vk::kMenu);
    keys.control = (mk_flags & kMkControl) != 0;
    keys.shift = (mk_flags & kMkShift) != 0;
    keys.right_alt = down(vk::kRMenu);
    keys.caps_lock = toggled(vk::kCapital);
    keys.num_lock = toggled(vk::kNumLock);
    keys.scroll_lock = toggled(vk::kScroll);
    return modifiers_of(keys, has_altgr_);
}

Key KeyboardState::vk_to_key(std::uint32_t virtual_key, Modifiers modifiers) {
    const bool korean = (layout_ & 0x3FF) == kLangKorean;
    if (const std::string_view name = fixed_key_name(virtual_key, korean); !name.empty()) {
        return Key::named(name);
    }
    const unsigned state = (has(modifiers, Modifiers::Shift) ? 1u : 0u) + (has(modifiers, Modifiers::AltGraph) ? 2u : 0u);
    if (virtual_key < 256) {
        if (const std::string& t = texts_[slot(virtual_key, state)]; !t.empty()) {
            return Key::character(t);
        }
    }
    const std::uint32_t c = platform_->map_virtual_key(virtual_key, kMapVkToChar, layout_);
    if ((c & 0x80000000u) != 0) {
        return Key::named("Dead");
    }
    switch (c) {
        case 8:
        case 127:
            return Key::named("Backspace");
        case 9:
            return Key::named("Tab");
        case 10:
        case 13:
            return Key::named("Enter");
        case 27:
            return Key::named("Escape");
        default:
            break;
    }
    if (c > 31) {
        if (auto text = scalar_to_utf8(static_cast<char32_t>(c))) {
            return Key::character(std::move(*text));
        }
    }
    return Key::named("Unidentified");
}

std::uint32_t KeyboardState::sided(std::uint32_t virtual_key, std::uintptr_t lparam) {
    if (virtual_key != 0 && virtual_key != vk::kShift && virtual_key != vk::kControl && virtual_key != vk::kMenu) {
        return virtual_key;
    }
    std::uint32_t scan = static_cast<std::uint32_t>((lparam >> 16) & 0xFF);
    if (is_extended(lparam)) {
        scan |= 0xE000;
    }
    const std::uint32_t mapped = platform_->map_virtual_key(scan, kMapVscToVkEx, layout_);
    return mapped != 0 ? mapped & 0xFF : virtual_key;
}

KeyboardEvent KeyboardState::event(KeyState state, Key key, std::uint32_t virtual_key, std::uintptr_t lparam,
                                   Modifiers m, bool repeat) const {
    KeyboardEvent e;
    e.state = state;
    e.key = std::move(key);
    e.code = scan_code_to_code(scan_code_bits(lparam));
    e.location = key_location(virtual_key, is_extended(lparam));
    e.modifiers = m;
    e.repeat = repeat;
    e.is_composing = false;
    return e;
}

std::optional<KeyboardEvent> KeyboardState::translate(std::uint32_t message, std::uintptr_t wparam,
                                                      std::uintptr_t lparam) {
    switch (message) {
        case msg::kKeyDown:
        case msg::kSysKeyDown: {
            const std::uint32_t virtual_key = sided(static_cast<std::uint32_t>(wparam & 0xFF), lparam);
            const std::uint32_t char_message = message == msg::kKeyDown ? msg::kChar : msg::kSysChar;
            if (const auto waiting = platform_->waiting_message(char_message);
                waiting && scan_code_bits(*waiting) == scan_code_bits(lparam)) {
                stashed_vk_ = virtual_key;  // the character message reports the key
                return std::nullopt;
            }
            const Modifiers m = keyboard_modifiers();
            return event(KeyState::Down, vk_to_key(virtual_key, m), virtual_key, lparam, m, repeat_bit(lparam));
        }
        case msg::kKeyUp:
        case msg::kSysKeyUp: {
            const std::uint32_t virtual_key = sided(static_cast<std::uint32_t>(wparam & 0xFF), lparam);
            const Modifiers m = keyboard_modifiers();
            return event(KeyState::Up, vk_to_key(virtual_key, m), virtual_key, lparam, m, false);
        }
        case msg::kChar:
        case msg::kSysChar: {
            const auto unit = static_cast<char16_t>(wparam & 0xFFFF);
            if (const auto waiting = platform_->waiting_message(message);
                waiting && scan_code_bits(*waiting) == scan_code_bits(lparam)) {
                pending_.push_back(unit);  // a surrogate's first half or part of a dead-key sequence
                return std::nullopt;
            }
            const std::uint32_t virtual_key = sided(stashed_vk_.value_or(0), lparam);
            const Modifiers m = keyboard_modifiers();
            Key key;
            if (unit > 31 || !pending_.empty()) {
                pending_.push_back(unit);
                if (auto text = try_utf16_to_utf8(pending_)) {
                    key = Key::character(std::move(*text));
                } else {
                    key = Key::named("Unidentified");
                }
            } else {
                key = vk_to_key(virtual_key, m);
            }
            pending_.clear();
            stashed_vk_.reset();
            return event(KeyState::Down, std::move(key), virtual_key, lparam, m, repeat_bit(lparam));
        }
        case msg::kInputLangChange:
            layout_ = lparam;
            load_layout();
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace fenestra
