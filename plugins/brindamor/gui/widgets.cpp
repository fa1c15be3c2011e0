/*
 * Computes positions for panel items and draws text at explicit font sizes on top of Dear ImGui.
 * Row and Stack keep their own running position and move the ImGui cursor to it, so the caller
 * places first and submits the item next. The two label functions share one helper that measures,
 * reserves layout space and draws, while anchored text goes straight to a draw list and leaves
 * layout untouched.
 */
#include "plugins/brindamor/gui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <optional>

namespace brindamor::gui {

ImVec4 rgb_vec(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return ImGui::ColorConvertU32ToFloat4(rgb(r, g, b));
}

ImU32 fade(ImU32 colour, float f) {
    // Adding 0.5 makes the later truncation round to nearest: alpha 255 with f 0.5 gives 128.
    const float alpha = static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFFu) * f + 0.5f;
    const float limited = std::clamp(alpha, 0.0f, 255.0f);  // NaN stays and becomes 0 below
    // The comparison is false for NaN, which keeps it out of the integer cast, where it would be
    // undefined.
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
    // With top 10, height 20 and an item 12 high, y is 14; an item taller than the row starts
    // above its top.
    const float y = centred_ ? top_ + (height_ - size.y) * 0.5f : top_;
    const ImVec2 at(x_, y);
    ImGui::SetCursorScreenPos(at);
    // Taken before the spacing is added, so the extent excludes the gap after the last item.
    extent_ = std::max(extent_, x_ + size.x);
    x_ += size.x + spacing_;
    return at;
}

void Row::advance_past_last_item() {
    const float right = ImGui::GetItemRectMax().x;
    extent_ = std::max(extent_, right);
    // The maximum keeps the position from moving back when place() already advanced further.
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
    // Runs before the clipping test so that a clipped label still takes up its space; box is built
    // first because this call moves the cursor.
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
    // An anchor of (1, 0.5) puts a 40 by 10 text for pos (100, 50) at (60, 45).
    const ImVec2 at(pos.x - extent.x * anchor.x, pos.y - extent.y * anchor.y);
    draw->AddText(ImGui::GetFont(), size, at, colour, text.data(), text.data() + text.size());
}

bool begin_combo_box(const char* id) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImGui::GetStyle().Colors[ImGuiCol_Button]);
    const bool open = ImGui::BeginCombo(id, "", ImGuiComboFlags_CustomPreview);
    // Popped whether or not the combo opened, and before the caller submits entries, so they keep
    // the normal frame colour.
    ImGui::PopStyleColor();
    return open;
}

}  // namespace brindamor::gui
