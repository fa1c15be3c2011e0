#pragma once
// A numeric drag field of the framework: dragging moves the value by `speed`
// per point, a click without a drag opens the field for typing, and the typed
// text is read by the caller's parser when the typing ends. How the drag
// moves and how the typing ends are options. Formatting and parsing never go
// through the C library's locale-dependent printf and scanf.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::canvas {

// The pointer motion a drag follows.
enum class DragAxes : std::uint8_t {
    both,        // right or up raises the value
    horizontal,  // right raises it; vertical motion is ignored
};

// How the motion becomes the value.
enum class DragMotion : std::uint8_t {
    // An unrounded position starts at the value where the drag passes the
    // toolkit's threshold and moves by each later frame's motion; the value
    // is that position rounded to drag_decimals(speed) decimals.
    rounded,
    // Each frame's motion is added to the current value as it is; the first
    // frame past the threshold adds all the motion since the press.
    direct,
};

// What ends a typing with the typed value.
enum class TypedCommit : std::uint8_t {
    // Enter, or the field losing the keyboard, when the text was changed;
    // Escape keeps the value.
    enter_or_leave,
    // Enter only, with the text as it stands; anything else drops the text.
    enter,
};

struct DragValueOptions {
    double min = 0.0;  // the value is kept in [min, max]; min <= max
    double max = 1.0;
    double speed = 1.0;  // value per point of drag
    std::string prefix;
    std::string suffix;
    // The shown number (without prefix and suffix); when empty, the value
    // with drag_decimals(speed) decimals and trailing zeros dropped.
    std::function<std::string(double)> format;
    // The number of a typed text (prefix and suffix are not removed); when
    // empty, the text read by parse_plain_number.
    std::function<std::optional<double>(std::string_view)> parse;
    // The field's exact size in points; a side of 0 or less takes the
    // toolkit's item width or frame height.
    ImVec2 size{0.0f, 0.0f};
    // The text's font and size (null and 0: the current ones).
    ImFont* font = nullptr;
    float font_size = 0.0f;
    DragAxes axes = DragAxes::both;
    DragMotion motion = DragMotion::rounded;
    TypedCommit commit = TypedCommit::enter_or_leave;
    // A double click or a Ctrl+click opens the field for typing at the press.
    bool type_on_double_click = false;
    // The field and its text edit framed in the toolkit's border colour (for
    // a field filled as the panel it sits on).
    bool framed = false;
};

// Decimals that resolve one point of drag: ceil(-log10(speed)) in 0..6.
int drag_decimals(double speed) noexcept;
// `value` rounded half away from zero to `decimals` decimals, in fixed
// notation with trailing zeros (and a trailing full stop) dropped; "-0"
// never appears.
std::string format_drag_number(double value, int decimals);
// A decimal number with optional sign, digits and full stop, surrounded by
// blanks at most; none for anything else.
std::optional<double> parse_plain_number(std::string_view text);

// The field as one toolkit item of id `str_id`; true when the value changed
// this frame (a drag step or a committed text). A typed number that is not
// finite changes nothing. The toolkit's last-item queries answer for the
// field afterwards.
bool drag_value(const char* str_id, double& value, const DragValueOptions& options);

// The current font at a given size for the scope: the font is pushed and the
// window's font scale set so that the toolkit's font size is `size`.
class FontSizeScope {
public:
    FontSizeScope(ImFont* font, float size);
    ~FontSizeScope();
    FontSizeScope(const FontSizeScope&) = delete;
    FontSizeScope& operator=(const FontSizeScope&) = delete;

private:
    bool pushed_ = false;
    float old_scale_ = 1.0f;
};

}  // namespace orvel::canvas
