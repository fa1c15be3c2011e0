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
    std::string initial;
};

double round_to(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    if (!std::isfinite(scaled)) {
        return value;
    }
    return std::trunc(scaled + std::copysign(0.49999999999999994, scaled)) / scale;
}

std::string shown_number(const DragValueOptions& options, double value) {
    if (options.format) {
        return options.format(value);
    }
    return format_drag_number(value, drag_decimals(options.speed));
}

}  // namespace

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
    if (rounded == 0.0) {
        rounded = 0.0;  // no "-0"
    }
    std::array<char, 400> buf{};
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), rounded, std::chars_format::fixed, decimals);
    std::string out(buf.data(), result.ptr);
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
    if (font != nullptr) {
        ImGui::PushFont(font);
        pushed_ = true;
    }
    ImGuiWindow* const window = ImGui::GetCurrentWindow();
    old_scale_ = window->FontWindowScale;
    if (size > 0.0f && ImGui::GetFontSize() > 0.0f) {
        ImGui::SetWindowFontScale(old_scale_ * size / ImGui::GetFontSize());
    }
}

FontSizeScope::~FontSizeScope() {
    ImGui::SetWindowFontScale(old_scale_);
    if (pushed_) {
        ImGui::PopFont();
    }
}

bool drag_value(const char* str_id, double& value, const DragValueOptions& options) {
    ImGuiWindow* const window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return false;
    }
    ImGuiContext& g = *GImGui;
    const ImGuiID id = window->GetID(str_id);
    const FontSizeScope font(options.font, options.font_size);
    const float width = options.size.x > 0.0f ? options.size.x : ImGui::CalcItemWidth();
    const float height = options.size.y > 0.0f ? options.size.y : ImGui::GetFrameHeight();
    const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + ImVec2(width, height));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_Inputable)) {
        return false;
    }
    const double lo = std::min(options.min, options.max);
    const double hi = std::max(options.min, options.max);
    ContextMemory& memory = context_memory();
    bool changed = false;

    const auto type_into = [&](DragState& state) {
        ImGui::TempInputText(bb, id, str_id, state.text.data(), static_cast<int>(state.text.size()),
                             static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_AutoSelectAll) |
                                 static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_NoMarkEdited));
        if (ImGui::TempInputIsActive(id)) {
            return;
        }
        // The typing ended: Enter, a click elsewhere or Escape (which put the
        // first text back).
        const std::string typed(state.text.data());
        if (typed != state.initial) {
            const std::optional<double> parsed = options.parse ? options.parse(typed) : parse_plain_number(typed);
            if (parsed && std::isfinite(*parsed)) {
                const double next = std::clamp(*parsed, lo, hi);
                if (next != value) {
                    value = next;
                    changed = true;
                }
            }
        }
        memory.remove<DragState>(id);
    };

    if (DragState* state = memory.find<DragState>(id); state != nullptr && state->typing) {
        type_into(*state);
        if (changed) {
            ImGui::MarkItemEdited(id);
        }
        return changed;
    }

    bool hovered = false;
    bool held = false;
    const bool released_on = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    DragState* state = memory.find<DragState>(id);
    const bool was_dragging = state != nullptr && state->dragging;
    if (held) {
        if (state == nullptr) {
            state = &memory.insert(id, DragState{});
            state->precise = value;
        }
        if (!state->dragging && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left)) {
            state->dragging = true;
            state->precise = value;
        }
        if (state->dragging) {
            const double delta = static_cast<double>(g.IO.MouseDelta.x) - static_cast<double>(g.IO.MouseDelta.y);
            if (delta != 0.0 && std::isfinite(delta)) {
                state->precise = std::clamp(state->precise + delta * options.speed, lo, hi);
                const double next = std::clamp(round_to(state->precise, drag_decimals(options.speed)), lo, hi);
                if (next != value) {
                    value = next;
                    changed = true;
                }
            }
        }
    } else if (state != nullptr) {
        memory.remove<DragState>(id);
        state = nullptr;
    }

    if (released_on && !was_dragging) {
        DragState typing;
        typing.typing = true;
        const std::string text = shown_number(options, value);
        const std::size_t n = std::min(text.size(), typing.text.size() - 1);
        std::memcpy(typing.text.data(), text.data(), n);
        typing.initial.assign(text, 0, n);
        DragState& stored = memory.insert(id, std::move(typing));
        g.NavActivateId = id;
        g.NavActivateFlags = ImGuiActivateFlags_PreferInput;
        type_into(stored);
        return changed;
    }

    const ImU32 fill = ImGui::GetColorU32(g.ActiveId == id ? ImGuiCol_FrameBgActive
                                          : hovered        ? ImGuiCol_FrameBgHovered
                                                           : ImGuiCol_FrameBg);
    ImGui::RenderFrame(bb.Min, bb.Max, fill, true, g.Style.FrameRounding);
    const std::string text = options.prefix + shown_number(options, value) + options.suffix;
    ImGui::RenderTextClipped(bb.Min, bb.Max, text.data(), text.data() + text.size(), nullptr, ImVec2(0.5f, 0.5f));
    if (changed) {
        ImGui::MarkItemEdited(id);
    }
    return changed;
}

}  // namespace orvel::canvas
