#include "plugins/brindamor/gui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace brindamor::gui {

ImVec4 rgb_vec(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return ImGui::ColorConvertU32ToFloat4(rgb(r, g, b));
}

ImU32 fade(ImU32 colour, float f) {
    const float alpha = static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFFu) * f + 0.5f;
    const float limited = std::clamp(alpha, 0.0f, 255.0f);  // NaN stays and becomes 0 below
    const auto a = limited >= 0.0f ? static_cast<ImU32>(limited) : 0u;
    return (colour & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
}

Row::Row(float left, float top, float height, bool centred, float spacing)
    : left_(left), top_(top), height_(height), centred_(centred), spacing_(spacing), x_(left), extent_(left) {}

void Row::space(float amount) {
    x_ += amount;
    extent_ = std::max(extent_, x_);
}

ImVec2 Row::place(ImVec2 size) {
    const float y = centred_ ? top_ + (height_ - size.y) * 0.5f : top_;
    const ImVec2 at(x_, y);
    ImGui::SetCursorScreenPos(at);
    extent_ = std::max(extent_, x_ + size.x);
    x_ += size.x + spacing_;
    return at;
}

void Row::advance_past_last_item() {
    const float right = ImGui::GetItemRectMax().x;
    extent_ = std::max(extent_, right);
    x_ = std::max(x_, right + spacing_);
}

Stack::Stack(float left, float top, float width, float spacing)
    : left_(left), width_(width), spacing_(spacing), y_(top), bottom_(top) {}

ImVec2 Stack::place(float height) {
    const ImVec2 at(left_, y_);
    ImGui::SetCursorScreenPos(at);
    bottom_ = std::max(bottom_, y_ + height);
    y_ += height + spacing_;
    return at;
}

ImVec2 text_size(std::string_view text, float size) {
    return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

namespace {

// Lays out a text item at the cursor; answers its box, or none when the item
// is clipped away.
std::optional<ImRect> text_item(ImGuiID id, std::string_view text, float size, ImU32 colour) {
    ImGuiWindow* const window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return std::nullopt;
    }
    const ImVec2 extent = text_size(text, size);
    const ImRect box(window->DC.CursorPos, window->DC.CursorPos + extent);
    ImGui::ItemSize(extent);
    if (!ImGui::ItemAdd(box, id)) {
        return std::nullopt;
    }
    window->DrawList->AddText(ImGui::GetFont(), size, box.Min, colour, text.data(), text.data() + text.size());
    return box;
}

}  // namespace

void sized_label(std::string_view text, float size, ImU32 colour) { (void)text_item(0, text, size, colour); }

bool clickable_label(const char* id, std::string_view text, float size, ImU32 colour) {
    const ImGuiID item = ImGui::GetCurrentWindow()->GetID(id);
    const std::optional<ImRect> box = text_item(item, text, size, colour);
    if (!box) {
        return false;
    }
    bool hovered = false;
    bool held = false;
    return ImGui::ButtonBehavior(*box, item, &hovered, &held);
}

void anchored_text(ImDrawList* draw, ImVec2 pos, ImVec2 anchor, std::string_view text, float size, ImU32 colour) {
    const ImVec2 extent = text_size(text, size);
    const ImVec2 at(pos.x - extent.x * anchor.x, pos.y - extent.y * anchor.y);
    draw->AddText(ImGui::GetFont(), size, at, colour, text.data(), text.data() + text.size());
}

bool begin_combo_box(const char* id) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImGui::GetStyle().Colors[ImGuiCol_Button]);
    const bool open = ImGui::BeginCombo(id, "", ImGuiComboFlags_CustomPreview);
    ImGui::PopStyleColor();
    return open;
}

namespace {

// The current window's font scale set so that its text is `size` points,
// restored at the end of the scope.
class FontSizeScope {
public:
    explicit FontSizeScope(float size) : window_(ImGui::GetCurrentWindow()), previous_(window_->FontWindowScale) {
        if (size > 0.0f && GImGui->FontBaseSize > 0.0f) {
            ImGui::SetWindowFontScale(size / GImGui->FontBaseSize);
        }
    }
    ~FontSizeScope() { ImGui::SetWindowFontScale(previous_); }
    FontSizeScope(const FontSizeScope&) = delete;
    FontSizeScope& operator=(const FontSizeScope&) = delete;

private:
    ImGuiWindow* window_;
    float previous_;
};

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

bool drag_value(const char* id_text, double& value, double min, double max, double speed,
                const std::function<std::string(double)>& format,
                const std::function<std::optional<double>(std::string_view)>& parse, const DragValueStyle& style) {
    ImGuiWindow* const window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return false;
    }
    ImGuiContext& g = *GImGui;
    const ImGuiID id = window->GetID(id_text);
    const ImRect box(window->DC.CursorPos, window->DC.CursorPos + style.size);
    ImGui::ItemSize(style.size);
    if (!ImGui::ItemAdd(box, id, nullptr, ImGuiItemFlags_Inputable)) {
        return false;
    }
    const bool hovered = ImGui::ItemHoverable(box, id, g.LastItemData.InFlags);
    bool typing = ImGui::TempInputIsActive(id);
    ImGuiStorage* const storage = ImGui::GetStateStorage();
    if (!typing) {
        const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left, id);
        const bool double_clicked =
            hovered && g.IO.MouseClickedCount[0] == 2 && ImGui::TestKeyOwner(ImGuiKey_MouseLeft, id);
        if (clicked || double_clicked) {
            ImGui::SetKeyOwner(ImGuiKey_MouseLeft, id);
        }
        if (double_clicked || (clicked && g.IO.KeyCtrl)) {
            typing = true;
        }
        // A click that did not become a drag types too.
        if (!typing && g.ActiveId == id && hovered && g.IO.MouseReleased[0] && !storage->GetBool(id, false)) {
            g.NavActivateId = id;
            g.NavActivateFlags = ImGuiActivateFlags_PreferInput;
            typing = true;
        }
        if (clicked && !typing) {
            ImGui::SetActiveID(id, window);
            ImGui::SetFocusID(id, window);
            ImGui::FocusWindow(window);
            storage->SetBool(id, false);  // not dragging yet
        }
    }

    const FontSizeScope font_size(style.font_size);
    const FrameBorderScope frame_border(style.framed);
    if (typing) {
        char text[64] = {};
        const std::string shown = format(value);
        std::memcpy(text, shown.data(), std::min(shown.size(), sizeof text - 1));
        if (ImGui::TempInputText(box, id, id_text, text, static_cast<int>(sizeof text),
                                 ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue)) {
            if (const std::optional<double> typed = parse(text)) {
                const double limited = std::clamp(*typed, min, max);
                if (limited != value) {
                    value = limited;
                    ImGui::MarkItemEdited(id);
                    return true;
                }
            }
        }
        return false;
    }

    bool changed = false;
    if (g.ActiveId == id) {
        if (!g.IO.MouseDown[0]) {
            ImGui::ClearActiveID();
        } else if (ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left)) {
            // The first frame past the threshold takes the whole way from the
            // press, later frames their own motion.
            const bool started = storage->GetBool(id, false);
            const float dx = started ? g.IO.MouseDelta.x : ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f).x;
            storage->SetBool(id, true);
            const double moved = std::clamp(value + static_cast<double>(dx) * speed, min, max);
            if (moved != value) {
                value = moved;
                changed = true;
                ImGui::MarkItemEdited(id);
            }
        }
    }

    const ImU32 fill = ImGui::GetColorU32(g.ActiveId == id ? ImGuiCol_FrameBgActive
                                          : hovered        ? ImGuiCol_FrameBgHovered
                                                           : ImGuiCol_FrameBg);
    ImGui::RenderFrame(box.Min, box.Max, fill, true, g.Style.FrameRounding);
    const std::string shown = format(value);
    ImGui::RenderTextClipped(box.Min, box.Max, shown.data(), shown.data() + shown.size(), nullptr,
                             ImVec2(0.5f, 0.5f));
    return changed;
}

}  // namespace brindamor::gui
