#pragma once
// Small layout and widget helpers of the editor panels over the UI toolkit:
// a row that places items left to right, text in a given size and colour,
// and the combo box of the panels.

#include <imgui.h>

#include <cstdint>
#include <string_view>

namespace brindamor::gui {

// An opaque colour from 8-bit red, green and blue.
constexpr ImU32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return IM_COL32(r, g, b, 255); }
ImVec4 rgb_vec(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// `colour` with its alpha multiplied by f (the colours are straight alpha,
// so this is the premultiplied colour times f): alpha * f + 0.5, clamped
// into 0..255 and truncated.
ImU32 fade(ImU32 colour, float f);

// Items placed left to right from `left`. Centred: each item centred on the
// row's middle line; otherwise aligned to the row's top. After each item the
// toolkit's horizontal item spacing follows; space() adds extra space.
class Row {
public:
    Row(float left, float top, float height, bool centred, float spacing);

    void space(float amount);
    // Moves the toolkit's cursor to the place of an item of this size and
    // advances past it and the spacing; answers its top-left corner.
    ImVec2 place(ImVec2 size);
    // Advances past the toolkit's last item (when its width was not known
    // before it was drawn) from where it was placed.
    void advance_past_last_item();

    float x() const noexcept { return x_; }
    float left() const noexcept { return left_; }
    float top() const noexcept { return top_; }
    float height() const noexcept { return height_; }
    // The right edge of everything placed or spaced so far.
    float extent() const noexcept { return extent_; }

private:
    float left_;
    float top_;
    float height_;
    bool centred_;
    float spacing_;
    float x_;
    float extent_;
};

// Items placed top to bottom from `top`, each at `left`. After each item the
// vertical spacing follows; space() adds extra space.
class Stack {
public:
    Stack(float left, float top, float width, float spacing);

    void space(float amount) { y_ += amount; }
    // Moves the toolkit's cursor to the place of an item of this height and
    // advances past it and the spacing; answers its top-left corner.
    ImVec2 place(float height);

    float left() const noexcept { return left_; }
    float width() const noexcept { return width_; }
    float y() const noexcept { return y_; }
    // The bottom of everything placed so far.
    float bottom() const noexcept { return bottom_; }

private:
    float left_;
    float width_;
    float spacing_;
    float y_;
    float bottom_;
};

// The size of a text in the current font at `size` points, without wrapping.
ImVec2 text_size(std::string_view text, float size);

// A label item in the current font at `size` points: drawn at the cursor and
// laid out as an item (hover queries and tooltips apply to it).
void sized_label(std::string_view text, float size, ImU32 colour);
// The same, sensing clicks under the identity `id`; true on a primary click.
bool clickable_label(const char* id, std::string_view text, float size, ImU32 colour);

// A text drawn with its anchor (0..1 in each direction of the text's box:
// 0.5, 0.5 is its centre) at `pos`.
void anchored_text(ImDrawList* draw, ImVec2 pos, ImVec2 anchor, std::string_view text, float size, ImU32 colour);

// The toolkit's combo box with a custom preview (BeginComboPreview draws
// it) at the next item width, its preview filled as the arrow beside it and
// every other button (the inactive widget fill), so that the whole box reads
// as one control on any background. True while its pop-up is open: the
// caller lists the entries and calls ImGui::EndCombo.
bool begin_combo_box(const char* id);

}  // namespace brindamor::gui
