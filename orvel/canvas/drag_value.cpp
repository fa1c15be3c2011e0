/*
 * Runs a number field that is changed by dragging or by typing, called once per frame with the
 * caller's value. What must last between frames is a DragState in the context memory under the
 * widget's id: a press creates it, a drag or a text edit uses it, and the end of either removes
 * it. Each call serves a running text edit first, then a double click, then the press and drag,
 * and draws the field only if no text edit took over. Typed and dragged results are clamped to the
 * range before they reach the value.
 */
#include "orvel/canvas/drag_value.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "orvel/canvas/ui_context.hpp"
#include "orvel/params/number_text.hpp"

namespace orvel::canvas {

namespace {

// The field's state while it is dragged or typed into.
struct DragState {
    bool dragging = false;
    double precise = 0.0;  // the unrounded dragged value
    bool typing = false;
    std::array<char, 64> text{};
    // The text as first put in the buffer; comparing against it tells whether the user edited
    // anything.
    std::string initial;

    // Cuts the text to 63 characters so that a terminating zero remains. `initial` gets the same
    // cut text, otherwise an untouched long number would look edited.
    void show(std::string_view shown) {
        const std::size_t n = std::min(shown.size(), text.size() - 1);
        text.fill('\0');
        std::memcpy(text.data(), shown.data(), n);
        initial.assign(shown.substr(0, n));
    }
};

double round_to(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    // A product too large for a double leaves the value unrounded rather than turning it into
    // infinity.
    if (!std::isfinite(scaled)) {
        return value;
    }
    // Rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3 at no decimals. The constant
    // is the largest double below 0.5; adding 0.5 itself would carry 0.49999999999999994 up to 1.
    return std::trunc(scaled + std::copysign(0.49999999999999994, scaled)) / scale;
}

// Leaves out the prefix and suffix, so the text edit starts from the bare number.
std::string shown_number(const DragValueOptions& options, double value) {
    if (options.format) {
        return options.format(value);
    }
    return format_drag_number(value, drag_decimals(options.speed));
}

// A frame border of 1 point for the toolkit's frames drawn in the scope
// (none added when not `framed`).
class FrameBorderScope {
public:
    explicit FrameBorderScope(bool framed) : pushed_(framed) {
        if (pushed_) {
            ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        }
    }
    ~FrameBorderScope() {
        if (pushed_) {
            ImGui::PopStyleVar();
        }
    }
    FrameBorderScope(const FrameBorderScope&) = delete;
    FrameBorderScope& operator=(const FrameBorderScope&) = delete;

private:
    bool pushed_;
};

}  // namespace

// Picks enough decimals for the speed's leading digit: 0.05 gives -log10 of about 1.3, hence 2,
// and 5 gives 0. Zero, NaN and infinite speeds give 0 too. Subtracting 1e-9 keeps a logarithm that
// lands a hair above a whole number, as 0.001 might, from costing an extra decimal.
int drag_decimals(double speed) noexcept {
    const double s = std::abs(speed);
    if (!(s > 0.0) || !std::isfinite(s)) {
        return 0;
    }
    return std::clamp(static_cast<int>(std::ceil(-std::log10(s) - 1e-9)), 0, 6);
}

std::string format_drag_number(double value, int decimals) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
    }
    decimals = std::clamp(decimals, 0, 15);
    double rounded = round_to(value, decimals);
    // Negative zero compares equal to zero, so -0.001 at two decimals ends up as "0".
    if (rounded == 0.0) {
        rounded = 0.0;  // no "-0"
    }
    // The largest double has 309 digits before the point; with a sign, the point and 15 decimals
    // it still fits, so the conversion can't run out of room.
    std::array<char, 400> buf{};
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), rounded, std::chars_format::fixed, decimals);
    std::string out(buf.data(), result.ptr);
    // Zeros are stripped only behind a point: "1.50" becomes "1.5" and "2.00" becomes "2", but
    // "100" stays.
    if (out.find('.') != std::string::npos) {
        while (!out.empty() && out.back() == '0') {
            out.pop_back();
        }
        if (!out.empty() && out.back() == '.') {
            out.pop_back();
        }
    }
    if (out == "-0") {
        out = "0";
    }
    return out;
}

std::optional<double> parse_plain_number(std::string_view text) { return parse_number(text, kPlainNumber); }

FontSizeScope::FontSizeScope(ImFont* font, float size) {
    // The font goes first because the size read below must be that of the pushed font.
    if (font != nullptr) {
        ImGui::PushFont(font);
        pushed_ = true;
    }
    ImGuiWindow* const window = ImGui::GetCurrentWindow();
    old_scale_ = window->FontWindowScale;
    if (size > 0.0f && ImGui::GetFontSize() > 0.0f) {
        // GetFontSize() already includes the window's present scale, so the new scale is a
        // correction of the old one: at scale 0.5 and size 6.5, asking for 26 gives 0.5 * 26 / 6.5
        // = 2.
        ImGui::SetWindowFontScale(old_scale_ * size / ImGui::GetFontSize());
    }
}

FontSizeScope::~FontSizeScope() {
    ImGui::SetWindowFontScale(old_scale_);
    if (pushed_) {
        ImGui::PopFont();
    }
}

// Returns true only when this call changed `value`. A value that starts outside the range is left
// alone until the user edits it.
bool drag_value(const char* str_id, double& value, const DragValueOptions& options) {
    ImGuiWindow* const window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return false;
    }
    ImGuiContext& g = *GImGui;
    const ImGuiID id = window->GetID(str_id);
    // Both scopes precede the measuring, since the default height depends on the font size, and
    // their destructors restore the toolkit's state on every return below.
    const FontSizeScope font(options.font, options.font_size);
    const FrameBorderScope border(options.framed);
    const float width = options.size.x > 0.0f ? options.size.x : ImGui::CalcItemWidth();
    const float height = options.size.y > 0.0f ? options.size.y : ImGui::GetFrameHeight();
    const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + ImVec2(width, height));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_Inputable)) {
        return false;
    }
    // Limits given in reverse are put in order, as std::clamp requires: 10 and 2 become 2 and 10.
    const double lo = std::min(options.min, options.max);
    const double hi = std::max(options.min, options.max);
    const bool enter_only = options.commit == TypedCommit::enter;
    ContextMemory& memory = context_memory();
    bool changed = false;

    // Text that doesn't parse, or parses to a non-finite number, leaves the value as it was. A
    // number out of range is clamped, so 150 in a range of 0 to 100 gives 100.
    const auto commit = [&](std::string_view typed) {
        const std::optional<double> parsed = options.parse ? options.parse(typed) : parse_plain_number(typed);
        if (parsed && std::isfinite(*parsed)) {
            const double next = std::clamp(*parsed, lo, hi);
            if (next != value) {
                value = next;
                changed = true;
            }
        }
    };
    const auto type_into = [&](DragState& state) {
        if (enter_only) {
            // The text edit holds the typed text; the buffer it reports into
            // starts every frame from the value's text.
            state.show(shown_number(options, value));
        }
        ImGuiInputTextFlags flags = ImGuiInputTextFlags_AutoSelectAll;
        flags |= enter_only ? static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_EnterReturnsTrue)
                            : static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_NoMarkEdited);
        const int size = static_cast<int>(state.text.size());
        const bool entered = ImGui::TempInputText(bb, id, str_id, state.text.data(), size, flags);
        if (enter_only && entered) {
            commit(state.text.data());
        }
        if (ImGui::TempInputIsActive(id)) {
            return;
        }
        // The typing ended: Enter, a click elsewhere or Escape (which put the
        // first text back).
        if (!enter_only && state.initial != state.text.data()) {
            // Only edited text is committed. A value of 0.1234 shown as "0.12" thus keeps its
            // hidden digits when the field is opened and left untouched.
            commit(state.text.data());
        }
        // Destroys the object `state` refers to, so neither this lambda nor its callers may use it
        // afterwards.
        memory.remove<DragState>(id);
    };
    const auto start_typing = [&](bool from_release) {
        DragState typing;
        typing.typing = true;
        typing.show(shown_number(options, value));
        // Replaces the state of a press under the same id, which also resets `dragging`.
        DragState& stored = memory.insert(id, std::move(typing));
        if (from_release) {
            // No click of this frame activates the text edit.
            g.NavActivateId = id;
            g.NavActivateFlags = ImGuiActivateFlags_PreferInput;
        }
        type_into(stored);
        if (changed) {
            ImGui::MarkItemEdited(id);
        }
        return changed;
    };

    if (DragState* state = memory.find<DragState>(id); state != nullptr && state->typing) {
        if (enter_only && !ImGui::TempInputIsActive(id)) {
            // The call then goes on below and treats the field as an ordinary one in the same
            // frame.
            memory.remove<DragState>(id);  // ended before this frame reached the field: dropped
        } else {
            type_into(*state);
            if (changed) {
                ImGui::MarkItemEdited(id);
            }
            return changed;
        }
    }

    if (options.type_on_double_click) {
        // At the press, before the press can begin a drag.
        const bool hovered = ImGui::ItemHoverable(bb, id, g.LastItemData.InFlags);
        const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left, id);
        const bool double_clicked =
            hovered && g.IO.MouseClickedCount[0] == 2 && ImGui::TestKeyOwner(ImGuiKey_MouseLeft, id);
        // Ctrl with a single click starts typing as well. Returning from here keeps
        // ButtonBehavior() from taking the same press as the start of a drag.
        if (double_clicked || (clicked && g.IO.KeyCtrl)) {
            ImGui::SetKeyOwner(ImGuiKey_MouseLeft, id);
            return start_typing(false);
        }
    }

    bool hovered = false;
    bool held = false;
    const bool released_on = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    DragState* state = memory.find<DragState>(id);
    // Read before the release removes the state, because the click test further down needs it.
    const bool was_dragging = state != nullptr && state->dragging;
    if (held) {
        if (state == nullptr) {
            state = &memory.insert(id, DragState{});
            state->precise = value;
        }
        bool first = false;
        // Until the pointer passes the toolkit's drag threshold the press still counts as a click,
        // and its release opens the text edit.
        if (!state->dragging && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left)) {
            state->dragging = true;
            state->precise = value;
            first = true;
        }
        const auto along = [&](ImVec2 motion) {
            const double x = static_cast<double>(motion.x);
            // Screen y grows downwards, so subtracting it makes upward motion raise the value: a
            // motion of (3, -2) counts as 5.
            return options.axes == DragAxes::horizontal ? x : x - static_cast<double>(motion.y);
        };
        if (state->dragging && options.motion == DragMotion::rounded) {
            const double delta = along(g.IO.MouseDelta);
            if (delta != 0.0 && std::isfinite(delta)) {
                // Motion adds up in the unrounded value so that rounding errors don't. At speed
                // 0.25 from 0, three one-point moves make `precise` 0.25, 0.5 and 0.75 and the
                // value 0.3, 0.5 and 0.8.
                state->precise = std::clamp(state->precise + delta * options.speed, lo, hi);
                // Clamped again since rounding can leave the range: with a maximum of 0.25 and
                // speed 0.1, 0.25 rounds to 0.3 and is brought back.
                const double next = std::clamp(round_to(state->precise, drag_decimals(options.speed)), lo, hi);
                if (next != value) {
                    value = next;
                    changed = true;
                }
            }
        } else if (state->dragging) {
            // The first dragging frame takes the whole distance since the press, so the motion
            // spent on reaching the threshold counts; later frames add only their own.
            const double delta =
                along(first ? ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f) : g.IO.MouseDelta);
            const double next = std::clamp(value + delta * options.speed, lo, hi);
            if (next != value) {
                value = next;
                changed = true;
            }
        }
    } else if (state != nullptr) {
        memory.remove<DragState>(id);
        state = nullptr;
    }

    if (released_on && !was_dragging) {
        return start_typing(true);
    }

    const ImU32 fill = ImGui::GetColorU32(g.ActiveId == id ? ImGuiCol_FrameBgActive
                                          : hovered        ? ImGuiCol_FrameBgHovered
                                                           : ImGuiCol_FrameBg);
    ImGui::RenderFrame(bb.Min, bb.Max, fill, true, g.Style.FrameRounding);
    // Built after the drag was applied, so the field shows this frame's value.
    const std::string text = options.prefix + shown_number(options, value) + options.suffix;
    ImGui::RenderTextClipped(bb.Min, bb.Max, text.data(), text.data() + text.size(), nullptr, ImVec2(0.5f, 0.5f));
    if (changed) {
        ImGui::MarkItemEdited(id);
    }
    return changed;
}

}  // namespace orvel::canvas
