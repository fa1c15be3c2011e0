#pragma once
// The shell's events, the handler's answer and the modifier bits. Positions
// are logical pixels (client pixels / scale).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fenestra {

enum class Modifiers : std::uint16_t {
    None = 0,
    Alt = 0x1,
    AltGraph = 0x2,
    CapsLock = 0x4,
    Control = 0x8,
    NumLock = 0x80,
    ScrollLock = 0x100,
    Shift = 0x200,
};

constexpr Modifiers operator|(Modifiers a, Modifiers b) {
    return static_cast<Modifiers>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}
constexpr Modifiers operator&(Modifiers a, Modifiers b) {
    return static_cast<Modifiers>(static_cast<std::uint16_t>(a) & static_cast<std::uint16_t>(b));
}
constexpr Modifiers operator~(Modifiers a) { return static_cast<Modifiers>(~static_cast<std::uint16_t>(a)); }
constexpr Modifiers& operator|=(Modifiers& a, Modifiers b) { return a = a | b; }
constexpr Modifiers& operator&=(Modifiers& a, Modifiers b) { return a = a & b; }
constexpr bool has(Modifiers set, Modifiers bit) { return (set & bit) != Modifiers::None; }

struct Point {
    double x = 0.0;
    double y = 0.0;

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

enum class MouseButton : std::uint8_t { Left = 0, Middle = 1, Right = 2, Back = 3, Forward = 4 };

struct ScrollDelta {
    enum class Unit : std::uint8_t { Lines = 0, Pixels = 1 };
    Unit unit = Unit::Lines;
    float x = 0.0f;
    float y = 0.0f;

    static constexpr ScrollDelta lines(float x, float y) { return ScrollDelta{Unit::Lines, x, y}; }
    static constexpr ScrollDelta pixels(float x, float y) { return ScrollDelta{Unit::Pixels, x, y}; }
    friend constexpr bool operator==(const ScrollDelta&, const ScrollDelta&) = default;
};

// No files (has_files false), or the dropped file-system paths in UTF-8, in order.
struct DropData {
    bool has_files = false;
    std::vector<std::string> files;

    static DropData none() { return DropData{}; }
    static DropData with_files(std::vector<std::string> paths) { return DropData{true, std::move(paths)}; }
    friend bool operator==(const DropData&, const DropData&) = default;
};

namespace mouse {

struct CursorMoved {
    Point position;
    Modifiers modifiers = Modifiers::None;
    friend bool operator==(const CursorMoved&, const CursorMoved&) = default;
};
struct ButtonPressed {
    MouseButton button = MouseButton::Left;
    Modifiers modifiers = Modifiers::None;
    friend bool operator==(const ButtonPressed&, const ButtonPressed&) = default;
};
struct ButtonReleased {
    MouseButton button = MouseButton::Left;
    Modifiers modifiers = Modifiers::None;
    friend bool operator==(const ButtonReleased&, const ButtonReleased&) = default;
};
struct WheelScrolled {
    ScrollDelta delta;
    Modifiers modifiers = Modifiers::None;
    friend bool operator==(const WheelScrolled&, const WheelScrolled&) = default;
};
struct CursorEntered {
    friend bool operator==(const CursorEntered&, const CursorEntered&) = default;
};
struct CursorLeft {
    friend bool operator==(const CursorLeft&, const CursorLeft&) = default;
};
struct DragEntered {
    Point position;
    Modifiers modifiers = Modifiers::None;
    DropData data;
    friend bool operator==(const DragEntered&, const DragEntered&) = default;
};
struct DragMoved {
    Point position;
    Modifiers modifiers = Modifiers::None;
    DropData data;
    friend bool operator==(const DragMoved&, const DragMoved&) = default;
};
struct DragLeft {
    friend bool operator==(const DragLeft&, const DragLeft&) = default;
};
struct DragDropped {
    Point position;
    Modifiers modifiers = Modifiers::None;
    DropData data;
    friend bool operator==(const DragDropped&, const DragDropped&) = default;
};

}  // namespace mouse

// The alternative's index is the event's tag (0 CursorMoved ... 9 DragDropped).
using MouseEvent = std::variant<mouse::CursorMoved, mouse::ButtonPressed, mouse::ButtonReleased, mouse::WheelScrolled,
                                mouse::CursorEntered, mouse::CursorLeft, mouse::DragEntered, mouse::DragMoved,
                                mouse::DragLeft, mouse::DragDropped>;

enum class KeyState : std::uint8_t { Down = 0, Up = 1 };

enum class KeyLocation : std::uint8_t { Standard = 0, Left = 1, Right = 2, Numpad = 3 };

// A key value: a character string, or a named key value of the W3C UI Events
// key values ("Enter", "Dead", "Unidentified", ...).
struct Key {
    enum class Kind : std::uint8_t { Character, Named };
    Kind kind = Kind::Named;
    std::string text;  // the characters, or the key's name

    static Key character(std::string s) { return Key{Kind::Character, std::move(s)}; }
    static Key named(std::string_view name) { return Key{Kind::Named, std::string(name)}; }
    bool is_character() const { return kind == Kind::Character; }
    bool is_named(std::string_view name) const { return kind == Kind::Named && text == name; }
    friend bool operator==(const Key&, const Key&) = default;
};

struct KeyboardEvent {
    KeyState state = KeyState::Down;
    Key key;
    std::string_view code = "Unidentified";  // W3C UI Events code value (static text)
    KeyLocation location = KeyLocation::Standard;
    Modifiers modifiers = Modifiers::None;
    bool repeat = false;
    bool is_composing = false;
    friend bool operator==(const KeyboardEvent&, const KeyboardEvent&) = default;
};

struct WindowMetrics {
    double logical_width = 0.0;
    double logical_height = 0.0;
    std::uint32_t physical_width = 0;
    std::uint32_t physical_height = 0;
    double scale = 1.0;
    double scale_recip = 1.0;
    friend constexpr bool operator==(const WindowMetrics&, const WindowMetrics&) = default;
};

namespace window {

struct Resized {
    WindowMetrics metrics;
    friend constexpr bool operator==(const Resized&, const Resized&) = default;
};
struct Focused {
    friend constexpr bool operator==(const Focused&, const Focused&) = default;
};
struct Unfocused {
    friend constexpr bool operator==(const Unfocused&, const Unfocused&) = default;
};
struct WillClose {
    friend constexpr bool operator==(const WillClose&, const WillClose&) = default;
};

}  // namespace window

// Tags: 0 Resized, 1 Focused, 2 Unfocused, 3 WillClose.
using WindowEvent = std::variant<window::Resized, window::Focused, window::Unfocused, window::WillClose>;

// Tags: 0 Mouse, 1 Keyboard, 2 Window.
using ShellEvent = std::variant<MouseEvent, KeyboardEvent, WindowEvent>;

enum class DropEffect : std::uint8_t { Copy = 0, Move = 1, Link = 2, Scroll = 3 };

// AcceptDrop(effect) 0 to 3, Captured 4, Ignored 5.
enum class EventStatus : std::uint8_t {
    AcceptDropCopy = 0,
    AcceptDropMove = 1,
    AcceptDropLink = 2,
    AcceptDropScroll = 3,
    Captured = 4,
    Ignored = 5,
};

constexpr EventStatus accept_drop(DropEffect effect) { return static_cast<EventStatus>(effect); }

// The OLE drop-effect word a status stands for: Copy 1, Move 2, Link 4,
// Scroll 0x80000000; everything else none (0).
constexpr std::uint32_t drop_effect_word(EventStatus status) {
    switch (status) {
        case EventStatus::AcceptDropCopy: return 1;
        case EventStatus::AcceptDropMove: return 2;
        case EventStatus::AcceptDropLink: return 4;
        case EventStatus::AcceptDropScroll: return 0x80000000u;
        default: return 0;
    }
}

}  // namespace fenestra
