/*
 * Draws three immediate-mode columns that show plug-in parameters and turn clicks into host edits.
 * On a frame, a column reads normalised values, rounds them to indices that pick labels and
 * branches, then takes rows from a Stack and fills them with combos, drags, knobs or selectable
 * texts. Clicked combo entries and selectable texts go to the host through one begin, perform and
 * end sequence, while knobs and drags are handed the context and a parameter id. The rectangles of
 * the controls go into one ColumnPlaces record kept in the toolkit context's memory, which
 * column_places() hands out for reading. A toolkit context must therefore be current, with a
 * window open, whenever a column is drawn.
 */
#include "plugins/brindamor/gui/utility_columns.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "orvel/params/numeric.hpp"
#include "plugins/brindamor/gui/module_linking.hpp"
#include "plugins/brindamor/gui/ui_memory.hpp"
#include "plugins/brindamor/gui/widgets.hpp"
#include "src/dsp/division.hpp"
#include "src/gui/knob.hpp"
#include "src/gui/stereo_link.hpp"
#include "src/gui/textures.hpp"

namespace brindamor::gui {

namespace {

namespace dsp = vantrel::dsp;
namespace kit = vantrel::gui;

constexpr float kTitleSize = 11.0f;
constexpr float kRowLabelSize = 10.5f;
constexpr float kValueSize = 10.0f;
constexpr float kRowHeight = 20.0f;
constexpr float kTitleRowHeight = 18.0f;  // a row of text, as tall as an interactive item
constexpr float kDragHeight = 18.0f;
// The right cell starts after two gaps, but column_widths shares out the full width without them.
// With a gap of 2 the right cell would end 4 points past the column's edge.
constexpr float kCellGap = 0.0f;  // the horizontal item spacing inside a row

// Computed once, when the module's statics are initialised. The key belongs to ColumnPlaces alone:
// find_value and store_value treat a second type under the same key as a fatal error.
const ImGuiID kPlacesKey = memory_key("brindamor:utility_columns:places");

// Finds the record or creates an empty one on first use in a context. The value sits in its own
// shared allocation and is looked up rather than rebuilt, so the reference a column holds as `at`
// stays good while nested calls such as fdbk_time_knob and Entries write to the same record.
ColumnPlaces& places() {
    if (ColumnPlaces* found = find_value<ColumnPlaces>(kPlacesKey)) {
        return *found;
    }
    return store_value(kPlacesKey, ColumnPlaces{});
}

// Has to be called straight after the item it measures, because the next submitted item replaces
// the rectangle.
ImRect last_item() { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

ImU32 strong_colour() { return kit::active_foreground_colour(); }
ImU32 weak_text_colour() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }

// One complete gesture for a choice made in a single click. `value` is on the parameter's
// normalised scale, such as 0.4 for entry 2 of the modes, not an index.
void edit(const orvel::HostContext& host, std::uint32_t id, double value) {
    host.begin_edit(id);
    host.perform_edit(id, value);
    host.end_edit(id);
}

// The normalised value of a parameter in single precision.
float normalized(const orvel::EditorContext& context, std::uint32_t id) {
    return static_cast<float>(context.host->get_normalized(id));
}

// A title row: 11-point text in "Roboto Bold" when that family is in place,
// at the row's top, in line with the module-linking column's title.
void section_title(Stack& stack, std::string_view text) {
    // The text goes straight to the draw list, which doesn't move the layout, so a Dummy of the
    // measured size stands in for it as an item.
    const ImVec2 at = stack.place(kTitleRowHeight);
    ImFont* const bold = kit::find_font("Roboto Bold");
    // A missing bold family falls back to the proportional font. Measuring and drawing must use
    // the same font, or the reserved item would not match the text.
    ImFont* const font = bold != nullptr ? bold : kit::proportional_font();
    const ImVec2 extent = font->CalcTextSizeA(kTitleSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(extent);
    // GetItemRectMin refers to the Dummy above, so no other item may be submitted in between.
    ImGui::GetWindowDrawList()->AddText(font, kTitleSize, ImGui::GetItemRectMin(), ImGui::GetColorU32(ImGuiCol_Text),
                                        text.data(), text.data() + text.size());
}

// The three cells of a column row.
struct RowCells {
    // `left` and `right` hold the two channels' controls and are equally wide; `caption` is the
    // shared text between them.
    ImRect left, caption, right;
};

// Takes one 20-point row from the stack and cuts it up. With the row at x = 10, controls of 62 and
// a caption of 46, the cells span 10 to 72, 72 to 118 and 118 to 180.
RowCells column_row(Stack& stack, const ColumnWidths& widths) {
    const ImVec2 at = stack.place(kRowHeight);
    const float x1 = at.x + widths.control + kCellGap;
    const float x2 = x1 + widths.caption + kCellGap;
    return RowCells{ImRect(at, ImVec2(at.x + widths.control, at.y + kRowHeight)),
                    ImRect(ImVec2(x1, at.y), ImVec2(x1 + widths.caption, at.y + kRowHeight)),
                    ImRect(ImVec2(x2, at.y), ImVec2(x2 + widths.control, at.y + kRowHeight))};
}

// The caption of a row: strong text centred in its cell, with a tooltip.
ImRect row_label(const ImRect& cell, std::string_view text, const char* tip) {
    // Measured at the size it is drawn with, then shifted back by half its extent, so the text's
    // middle falls on the cell's middle.
    const ImVec2 extent = text_size(text, kRowLabelSize);
    const ImVec2 centre = cell.GetCenter();
    ImGui::SetCursorScreenPos(ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f));
    sized_label(text, kRowLabelSize, strong_colour());
    // The tip goes through "%s" because several tips contain percent signs, as in "-100% reduces
    // delay time", which would otherwise be read as format specifiers. The tooltip belongs to the
    // item submitted last, the label.
    ImGui::SetItemTooltip("%s", tip);
    // The rectangle is that of the text, not of the whole cell.
    return last_item();
}

// Puts the cursor where an item of this height is centred in the cell.
void centre_in(const ImRect& cell, float height) {
    // An 18-point drag in a 20-point cell starts 1 point below the cell's top. An item taller than
    // the cell would stick out equally above and below.
    ImGui::SetCursorScreenPos(ImVec2(cell.Min.x, cell.Min.y + (cell.GetHeight() - height) * 0.5f));
}

// Selectable entries of a combo pop-up; a click edits even the selected one.
class Entries {
public:
    // Starts the list of places afresh, so an Entries object is built inside the pop-up's
    // callback, once per drawn pop-up. Building one elsewhere would throw away the places recorded
    // for the pop-up.
    Entries() { places().entries.clear(); }
    bool entry(std::string_view label, bool selected, bool strong = false) {
        // Selectable needs a terminated C string, which a string_view does not promise. Reusing
        // one member string saves an allocation for most entries of a long list.
        label_.assign(label);
        if (strong) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_SliderGrabActive]);
        }
        // The label also serves as the item's ID, so the labels within one pop-up have to differ.
        const bool clicked = ImGui::Selectable(label_.c_str(), selected);
        // Limited to the frame in which the pop-up appears; scrolling here on later frames would
        // pull the list back while the user scrolls. The 0.5 puts the entry in the middle of the
        // view.
        if (selected && ImGui::IsWindowAppearing()) {
            ImGui::SetScrollHereY(0.5f);  // long lists open at the current entry
        }
        if (strong) {
            ImGui::PopStyleColor();
        }
        // Pushed for unselected and unclicked entries too, so position i in the list is the i-th
        // entry drawn.
        places().entries.push_back(last_item());
        return clicked;
    }

private:
    std::string label_;
};

// A combo box of the cell's control width at the cursor showing `shown` in
// 10-point text; its pop-up lists `items`. Answers the box's response.
template <class Items>
kit::Response column_combo(const char* salt, float width, std::string_view shown, ImU32 colour, Items&& items) {
    // Applies to the next item alone, so it must directly precede the combo box.
    ImGui::SetNextItemWidth(width);
    // The callback runs just while the pop-up is open, and EndCombo may be called only in that
    // case.
    if (begin_combo_box(salt)) {
        items();
        ImGui::EndCombo();
    }
    // Taken while the box is still the last item, before the preview is drawn into it.
    // BeginComboPreview below depends on that same last item.
    const kit::Response response = kit::last_item_response();
    // Answers false when the box is clipped out of view; then no text is drawn and EndComboPreview
    // must not be called.
    if (ImGui::BeginComboPreview()) {
        const ImRect& preview = GImGui->ComboPreviewData.PreviewRect;
        const ImVec2 extent = text_size(shown, kValueSize);
        // Left-aligned behind the frame padding and centred vertically: a preview from y = 100 to
        // 120 with text 10 high puts the text at y = 105.
        const ImVec2 at(preview.Min.x + ImGui::GetStyle().FramePadding.x,
                        (preview.Min.y + preview.Max.y - extent.y) * 0.5f);
        ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), kValueSize, at, colour, shown.data(),
                                            shown.data() + shown.size());
        ImGui::EndComboPreview();
    }
    return response;
}

// Gives a combo that is already drawn its right-click Stereo Link menu, tied to parameter `id`.
// Knobs and percent drags receive link_provider() directly instead.
void link_menu(const kit::Response& response, const orvel::EditorContext& context, std::uint32_t id) {
    kit::LinkContextMenu::show(response, context, link_provider(), id);
}

// A mode and modulation source combo (Off .. Envelope).
ImRect mode_combo(const orvel::EditorContext& context, const ImRect& cell, const char* salt, std::uint32_t id,
                  std::uint32_t index, float x) {
    // `index` picks the shown text and must come from mode_index_of, as it is used on the label
    // table unchecked. `x` decides the marked entry, and the two may disagree: at x = 0.5 a label
    // is shown but no entry is marked, since 0.4 and 0.6 are both 0.1 away.
    centre_in(cell, ImGui::GetFrameHeight());
    const kit::Response r =
        column_combo(salt, cell.GetWidth(), ModSource::kLabels[index], ImGui::GetColorU32(ImGuiCol_Text), [&] {
            Entries entries;
            for (std::uint32_t i = 0; i < ModSource::kLabels.size(); ++i) {
                if (entries.entry(ModSource::kLabels[i], mode_entry_selected(x, i))) {
                    // Divided in single precision, like the comparison in mode_entry_selected, so
                    // a chosen entry is matched by its own mark. Entry 3 writes 0.6.
                    edit(*context.host, id, static_cast<double>(static_cast<float>(i) / 5.0f));
                }
            }
        });
    link_menu(r, context, id);
    return r.rect;
}

// `min` and `max` are in percent: -100 to 100 for the modulation amounts, 0 to 100 for the pitch
// glide.
ImRect percent_drag(const orvel::EditorContext& context, const ImRect& cell, std::uint32_t id, float min,
                    float max) {
    centre_in(cell, kDragHeight);
    return kit::param_percent_drag(context, &link_provider(), id, min, max, cell.GetWidth(), kValueSize).rect;
}

// One side's parameters and texts of the feedback-delay column.
struct FeedbackSide {
    // `sync_mode` is the three-way choice and `sync` the on/off switch written along with it.
    // `time`, `division` and `pitch` are the parameters the one time knob can stand for, and
    // `meter` carries the delay time in ms for the live arc.
    std::uint32_t mode, auto_mod, sync, sync_mode, time, division, pitch, pitch_shift, meter;
    const char* knob_caption;
    // The salts start with "##", so they show no text, and they differ between the sides, which
    // keeps the left and right combos from sharing an ID.
    const char* mode_salt;
    const char* sync_salt;
    const char* division_salt;
    const char* pitch_salt;
};

// Index 0 is the left channel and 1 the right, the same order as in FeedbackValues and
// ColumnPlaces; the column code relies on it when it indexes all three with one number.
constexpr std::array<FeedbackSide, 2> kFeedbackSides{{
    {param_ids::feedback_delay_mode_l, param_ids::feedback_auto_mod_pct_l, param_ids::feedback_delay_sync_l,
     param_ids::feedback_delay_sync_mode_l, param_ids::feedback_delay_time_ms_l,
     param_ids::feedback_delay_division_l, param_ids::feedback_delay_pitch_l, param_ids::feedback_pitch_amount_l,
     meter_ids::feedback_time, "Time L", "##fdbk_mode_l_combo", "##fdbk_sync_mode_l_combo", "##fdbk_div_l_combo",
     "##fdbk_pitch_l_combo"},
    {param_ids::feedback_delay_mode_r, param_ids::feedback_auto_mod_pct_r, param_ids::feedback_delay_sync_r,
     param_ids::feedback_delay_sync_mode_r, param_ids::feedback_delay_time_ms_r,
     param_ids::feedback_delay_division_r, param_ids::feedback_delay_pitch_r, param_ids::feedback_pitch_amount_r,
     meter_ids::of(meter_ids::feedback_time, 1), "Time R", "##fdbk_mode_r_combo", "##fdbk_sync_mode_r_combo", "##fdbk_div_r_combo",
     "##fdbk_pitch_r_combo"},
}};

// One channel of the filter modulation column: its source, its amount and the ID salt of the
// source combo.
struct FilterModSide {
    std::uint32_t mode, amount;
    const char* mode_salt;
};

constexpr std::array<FilterModSide, 2> kFilterModSides{{
    {param_ids::filter_freq_mod_mode_l, param_ids::filter_freq_mod_pct_l, "##flt_mod_mode_l_combo"},
    {param_ids::filter_freq_mod_mode_r, param_ids::filter_freq_mod_pct_r, "##flt_mod_mode_r_combo"},
}};

// What the feedback-delay column reads at the start of a frame, per side.
struct FeedbackValues {
    // The raw positions are kept beside the indices because the selection marks compare positions,
    // while labels and branches use indices.
    std::array<float, 2> mode_x{}, sync_x{}, division_x{}, pitch_x{};
    std::array<std::uint32_t, 2> mode{}, sync{};
    double tuning = 440.0;
};

// Read once before any control is drawn, so the sync index stays the same for the knob, the sync
// combo and the step row. A choice made in a pop-up during this frame changes those branches on
// the next one.
FeedbackValues read_feedback_values(const orvel::EditorContext& context) {
    FeedbackValues v;
    for (std::size_t s = 0; s < 2; ++s) {
        const FeedbackSide& side = kFeedbackSides[s];
        v.mode_x[s] = normalized(context, side.mode);
        v.sync_x[s] = normalized(context, side.sync_mode);
        v.division_x[s] = normalized(context, side.division);
        v.pitch_x[s] = normalized(context, side.pitch);
        v.mode[s] = mode_index_of(v.mode_x[s]);
        v.sync[s] = sync_index_of(v.sync_x[s]);
    }
    v.tuning = context.host->get_plain(param_ids::master_tuning_hz);
    return v;
}

// The time knob of a side: the delay time, the tempo division or the delay
// note by the side's sync, greyed and without input while the delay is off.
void fdbk_time_knob(const orvel::EditorContext& context, const FeedbackValues& v, std::size_t s) {
    const FeedbackSide& side = kFeedbackSides[s];
    // A free-running side keeps the plain time parameter and leaves both overrides empty.
    std::uint32_t id = side.time;
    std::optional<double> display;
    std::optional<float> live;
    // The knob now edits the division. The shown time comes from the parameter, while the live arc
    // comes from the metered delay converted back to a position on the same 0 to 148 scale.
    if (v.sync[s] == kSyncHost) {
        id = side.division;
        display = host_display_ms(division_index_of(v.division_x[s]));
        live = host_live_position(context.host->meter_value(side.meter));
    } else if (v.sync[s] == kSyncPitch) {
        // The same arrangement with notes; the tuning is needed both ways, from note to
        // milliseconds and back.
        id = side.pitch;
        display = pitch_display_ms(note_index_of(v.pitch_x[s]), v.tuning);
        live = pitch_live_position(context.host->meter_value(side.meter), v.tuning);
    }
    const bool off = v.mode[s] == ModSource::Off;
    ImGui::BeginGroup();
    // Called with false as well, so the EndDisabled below is matched in both cases.
    ImGui::BeginDisabled(off);
    const kit::Response r =
        kit::Knob::show(context, id, side.meter, display, live, side.knob_caption, &link_provider());
    ImGui::EndDisabled();
    ImGui::EndGroup();
    places().time_knob[s] = r.rect;
    places().time_disabled[s] = off;
}

void fdbk_time_row(Stack& stack, const orvel::EditorContext& context, const FeedbackValues& v) {
    const ImVec2 at = stack.place(kit::kKnobSize.y);
    Row row(at.x, at.y, kit::kKnobSize.y, false, ImGui::GetStyle().ItemSpacing.x);
    row.place(kit::kKnobSize);
    fdbk_time_knob(context, v, 0);
    // What remains to the right of the first knob, up to the column's right edge.
    const float available = stack.left() + stack.width() - row.x();
    // The gap pushes the second knob to the right edge. It is rounded to 1/32 point: 50.02 * 32 =
    // 1600.64 becomes 1601, or 50.03125. In a column too narrow for both knobs it is held at 0, so
    // the second is not drawn back over the first.
    row.space(static_cast<float>(
        orvel::round_half_away(static_cast<double>(std::max(available - kit::kKnobSize.x, 0.0f)) * 32.0) / 32.0));
    row.place(kit::kKnobSize);
    fdbk_time_knob(context, v, 1);
}

// The sync combo of a side: Free, Host or Pitch, each also setting the
// Feedback Delay Sync switch (on exactly for Host).
ImRect fdbk_sync_mode_combo(const orvel::EditorContext& context, const ImRect& cell, const FeedbackValues& v,
                            std::size_t s) {
    const FeedbackSide& side = kFeedbackSides[s];
    centre_in(cell, ImGui::GetFrameHeight());
    const float x = v.sync_x[s];
    const kit::Response r = column_combo(
        side.sync_salt, cell.GetWidth(), DelaySyncMode::kLabels[v.sync[s]], ImGui::GetColorU32(ImGuiCol_Text), [&] {
            // Per entry, the normalised sync mode and the switch: Free writes 0 and 0, Host 0.5
            // and 1, Pitch 1 and 0.
            static constexpr std::array<std::array<double, 2>, 3> kEdits{{{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}}};
            Entries entries;
            for (std::uint32_t k = 0; k < 3; ++k) {
                if (entries.entry(DelaySyncMode::kLabels[k], sync_entry_selected(x, k))) {
                    // Two separate gestures, mode first. Leaving out the second would let the
                    // switch contradict the mode.
                    edit(*context.host, side.sync_mode, kEdits[k][0]);
                    edit(*context.host, side.sync, kEdits[k][1]);
                }
            }
        });
    link_menu(r, context, side.sync_mode);
    return r.rect;
}

// The step cell of a side: the tempo division (Host) or the delay note
// (Pitch) to choose from, "---" while the side runs free.
ImRect fdbk_step_combo(const orvel::EditorContext& context, const ImRect& cell, const FeedbackValues& v,
                       std::size_t s) {
    const FeedbackSide& side = kFeedbackSides[s];
    if (v.sync[s] == kSyncHost) {
        const float x = v.division_x[s];
        // Not clamped, unlike division_index_of, so the range test on the next line must come
        // before division_from_index. For example x = 0.5 gives 74, which is in range.
        const std::int64_t i = orvel::round_to<std::int64_t>(static_cast<double>(x * 148.0f));
        const bool common = i >= 0 && i < 149 && dsp::is_common_division(dsp::division_from_index(
                                                    static_cast<std::uint64_t>(i)));
        centre_in(cell, ImGui::GetFrameHeight());
        const std::string shown = context.host->format_value(side.division);
        const kit::Response r = column_combo(
            side.division_salt, cell.GetWidth(), shown,
            common ? strong_colour() : ImGui::GetColorU32(ImGuiCol_Text), [&] {
                Entries entries;
                for (const dsp::Division d : dsp::division_all()) {
                    // Common divisions are drawn in the accent colour through `strong`. The mark
                    // needs x to be practically on the entry's step of 1/148.
                    if (entries.entry(dsp::division_label(d), step_entry_selected(x, d.value, 148),
                                      dsp::is_common_division(d))) {
                        // The same single-precision quotient that step_entry_selected computes, so
                        // the entry just chosen is the one marked afterwards.
                        edit(*context.host, side.division, static_cast<double>(static_cast<float>(d.value) / 148.0f));
                    }
                }
            });
        link_menu(r, context, side.division);
        return r.rect;
    }
    if (v.sync[s] == kSyncPitch) {
        const float x = v.pitch_x[s];
        centre_in(cell, ImGui::GetFrameHeight());
        const std::string shown = context.host->format_value(side.pitch);
        const kit::Response r =
            column_combo(side.pitch_salt, cell.GetWidth(), shown, ImGui::GetColorU32(ImGuiCol_Text), [&] {
                Entries entries;
                for (const dsp::DelayNote n : dsp::delay_note_all()) {
                    // Notes run from 0 to 144, hence 144 as the last step here and as the divisor
                    // in the edit below.
                    if (entries.entry(dsp::delay_note_label(n), step_entry_selected(x, n.value, 144))) {
                        edit(*context.host, side.pitch, static_cast<double>(static_cast<float>(n.value) / 144.0f));
                    }
                }
            });
        link_menu(r, context, side.pitch);
        return r.rect;
    }
    // The free side still fills its cell when the other side needs the row. The Dummy takes no
    // input, and the dashes are painted over its middle.
    centre_in(cell, kDragHeight);
    // Read before the Dummy, which moves the cursor on.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(cell.GetWidth(), kDragHeight);
    ImGui::Dummy(size);
    kit::paint_text(*ImGui::GetWindowDrawList(), ImGui::GetFont(), kValueSize, at + size * 0.5f, ImVec2(0.5f, 0.5f),
                    weak_text_colour(), "---");
    return ImRect(at, at + size);
}

// Text sheared to the right as an italic.
void italic_label(std::string_view text, float size, ImU32 colour) {
    const ImVec2 extent = text_size(text, size);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Widened by the amount the tops of the letters lean over: 2 points for 10-point text.
    ImGui::Dummy(ImVec2(extent.x + size * 0.2f, extent.y));
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // Remembers where this text's vertices begin, so the loop below leaves everything drawn
    // earlier in the list untouched.
    const int first = list.VtxBuffer.Size;
    list.AddText(ImGui::GetFont(), size, pos, colour, text.data(), text.data() + text.size());
    const float baseline = pos.y + extent.y;
    for (int i = first; i < list.VtxBuffer.Size; ++i) {
        // Shifts a vertex by a fifth of its height above the text's bottom: one 10 points up moves
        // 2 to the right, one at the bottom stays put.
        list.VtxBuffer[i].pos.x += (baseline - list.VtxBuffer[i].pos.y) * 0.2f;
    }
}

// A label in the default text style, placed in a row.
void row_text(Row& row, std::string_view text) {
    // The row needs the size to set the cursor, so the text is measured before it is drawn.
    row.place(text_size(text, ImGui::GetFontSize()));
    sized_label(text, ImGui::GetFontSize(), ImGui::GetColorU32(ImGuiCol_Text));
}

// A selectable item in a row; true when clicked.
bool row_selectable(Row& row, const char* label, bool selected, ImRect& place) {
    // The last argument leaves out the part from "##" on, so "Stereo##routing_stereo" is measured
    // as "Stereo" while the full label still forms the ID.
    const ImVec2 size = ImGui::CalcTextSize(label, nullptr, true);
    row.place(size);
    // The explicit size keeps the item as wide as its text; a width of 0 would stretch it across
    // the rest of the window.
    const bool clicked = ImGui::Selectable(label, selected, ImGuiSelectableFlags_None, size);
    place = last_item();
    return clicked;
}

}  // namespace

// For example 0.4 gives 2 and 1.0 gives 5. A value of 1.2 rounds to 6 and falls back to Off
// instead of being held at the last mode.
std::uint32_t mode_index_of(float normalized) {
    const auto index = orvel::round_to<std::uint32_t>(static_cast<double>(normalized * 5.0f));
    return index >= 6 ? 0 : index;
}

// 0.5 gives Host, and 0.2 rounds from 0.4 down to Free. An out-of-range 1.5 gives 3 and becomes
// Free as well, not Pitch.
std::uint32_t sync_index_of(float normalized) {
    const auto index = orvel::round_to<std::uint32_t>(static_cast<double>(normalized * 2.0f));
    return index == kSyncHost || index == kSyncPitch ? index : kSyncFree;
}

// Clamped at the top rather than reset: 0.5 gives 74, and 1.1 rounds to 163 and ends as 148.
std::uint32_t division_index_of(float normalized) {
    return std::min(orvel::round_to<std::uint32_t>(static_cast<double>(normalized * 148.0f)), 148u);
}

// 0.5 gives 72 on the note scale.
std::uint32_t note_index_of(float normalized) {
    return std::min(orvel::round_to<std::uint32_t>(static_cast<double>(normalized * 144.0f)), 144u);
}

// The tempo is fixed, whatever the host plays at, and host_live_position uses the same 120, so the
// knob's value and its live arc share one scale. At this tempo a quarter note lasts 500 ms. The
// index is expected within 0 to 148, as division_index_of delivers it.
double host_display_ms(std::uint32_t division_index) {
    return dsp::division_to_ms(dsp::division_from_index(division_index), 120.0);
}

double pitch_display_ms(std::uint32_t note_index, double tuning_hz) {
    // Index 39 is the tuning pitch itself, and a higher index means a lower note and a longer
    // delay. At 440 Hz, index 39 gives about 2.27 ms, and index 51, an octave lower, 220 Hz and
    // about 4.55 ms.
    const double f = tuning_hz * std::exp2((39.0 - static_cast<double>(note_index)) / 12.0);
    // The test also fails for a frequency that is not a number, so the fallback covers that case
    // and a zero tuning without a division by zero.
    return f > 0.0 ? 1000.0 / f : 20.0;
}

std::optional<float> host_live_position(float delay_ms) {
    // Written as a negated comparison so that a value that is not a number also yields no
    // position.
    if (!(delay_ms > 0.001f)) {
        return std::nullopt;
    }
    // Goes from milliseconds to the nearest division and then to a knob position: index 74 becomes
    // 0.5.
    return static_cast<float>(dsp::nearest_division(static_cast<double>(delay_ms), 120.0).value) / 148.0f;
}

std::optional<float> pitch_live_position(float delay_ms, double tuning_hz) {
    if (!(delay_ms > 0.001f)) {
        return std::nullopt;
    }
    // Note index 36, for instance, becomes position 0.25.
    return static_cast<float>(dsp::note_from_delay_ms(static_cast<double>(delay_ms), tuning_hz).value) / 144.0f;
}

// Entries lie 0.2 apart and the tolerance is below half of that, so two can't be marked at once. x
// = 0.45 marks entry 2, and x = 0.5 marks none.
bool mode_entry_selected(float x, std::uint32_t i) { return std::abs(x - static_cast<float>(i) / 5.0f) < 0.08f; }

// Entries lie 0.5 apart, which leaves unmarked stretches between them: x = 0.3 marks none,
// although sync_index_of already rounds it to Host.
bool sync_entry_selected(float x, std::uint32_t k) { return std::abs(x - static_cast<float>(k) / 2.0f) < 0.15f; }

bool step_entry_selected(float x, std::uint32_t i, std::uint32_t last) {
    // Neighbouring steps are about 0.0068 apart for 148 and 0.0069 for 144, so the tolerance
    // absorbs rounding errors but rejects positions between steps. `last` must not be 0.
    return std::abs(x - static_cast<float>(i) / static_cast<float>(last)) < 0.0001f;
}

std::string_view step_caption(std::uint32_t sync_l, std::uint32_t sync_r) {
    // One caption serves both sides, so Pitch wins over Host. Both results are string literals,
    // which lets ColumnPlaces keep the view beyond the call.
    return sync_l == kSyncPitch || sync_r == kSyncPitch ? "Pitch Note" : "Div";
}

ColumnWidths column_widths(float available) {
    // The caption gets 46 points first and the controls split the rest, up to 62 each. A width of
    // 150 gives controls of 52 and a caption of 46; 200 gives 62 and a caption of 76. Widths below
    // 46 would make the controls negative.
    const float control = std::min((available - 46.0f) * 0.5f, 62.0f);
    return ColumnWidths{control, std::max(available - 2.0f * control, 40.0f)};
}

std::array<std::uint32_t, 8> meter_group_ids(std::uint32_t group) {
    std::array<std::uint32_t, 8> ids{};
    for (std::uint32_t k = 0; k < 8; ++k) {
        // Eight consecutive ids per group, so group 2 covers offsets 16 to 23 by the numbering
        // given for UtilityMeter.
        ids[k] = meter_ids::level_group(group) + k;
    }
    return ids;
}

std::array<std::string_view, 2> meter_channel_labels(const UtilityMeter& meter, bool mono, std::uint32_t routing) {
    // A fixed SumDiff meter keeps "S" and "D" even for a mono input. A ByRouting meter shows them
    // for routing 1 alone and goes back to "L" and "R" when the input is mono.
    const bool sum_diff = meter.labels == UtilityMeter::Labels::SumDiff ||
                          (meter.labels == UtilityMeter::Labels::ByRouting && !mono && routing == 1);
    return sum_diff ? std::array<std::string_view, 2>{"S", "D"} : std::array<std::string_view, 2>{"L", "R"};
}

float feedback_delay_column(const orvel::EditorContext& context, float left, float top, float width) {
    // Tightens the vertical spacing to 1 point and keeps the horizontal one. The matching pop
    // stands at the end, so an early return in between would leave the style changed for whatever
    // is drawn next.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1.0f));
    Stack stack(left, top, width, 1.0f);
    section_title(stack, "WET FEEDBACK DELAY");
    stack.space(1.0f);
    const FeedbackValues v = read_feedback_values(context);
    fdbk_time_row(stack, context, v);
    stack.space(2.0f);
    const ColumnWidths widths = column_widths(width);
    ColumnPlaces& at = places();

    RowCells cells = column_row(stack, widths);
    at.fdbk_mode[0] = mode_combo(context, cells.left, kFeedbackSides[0].mode_salt, kFeedbackSides[0].mode, v.mode[0],
                                 v.mode_x[0]);
    row_label(cells.caption, "Source",
              "Feedback delay operating mode & modulation source (Right-click controls to toggle Stereo Link)");
    at.fdbk_mode[1] = mode_combo(context, cells.right, kFeedbackSides[1].mode_salt, kFeedbackSides[1].mode,
                                 v.mode[1], v.mode_x[1]);
    stack.space(1.0f);

    cells = column_row(stack, widths);
    at.fdbk_amount[0] = percent_drag(context, cells.left, kFeedbackSides[0].auto_mod, -100.0f, 100.0f);
    row_label(cells.caption, "Amount",
              "Auto modulation amount: -100% reduces delay time, +100% increases delay time");
    at.fdbk_amount[1] = percent_drag(context, cells.right, kFeedbackSides[1].auto_mod, -100.0f, 100.0f);
    stack.space(2.0f);

    cells = column_row(stack, widths);
    at.fdbk_pitch[0] = percent_drag(context, cells.left, kFeedbackSides[0].pitch_shift, 0.0f, 100.0f);
    row_label(cells.caption, "Pitch", "Pitch glide slew intensity: 0% = instant snap, 100% = full analog tape glide");
    at.fdbk_pitch[1] = percent_drag(context, cells.right, kFeedbackSides[1].pitch_shift, 0.0f, 100.0f);
    stack.space(1.0f);

    cells = column_row(stack, widths);
    at.fdbk_sync[0] = fdbk_sync_mode_combo(context, cells.left, v, 0);
    row_label(cells.caption, "Sync", "Delay sync mode: Free running ms, host tempo-sync, or musical pitch notes");
    at.fdbk_sync[1] = fdbk_sync_mode_combo(context, cells.right, v, 1);

    // The row appears as soon as one side is synced, so the column's height, and with it the
    // returned bottom, changes with the sync modes.
    at.step_row = v.sync[0] != kSyncFree || v.sync[1] != kSyncFree;
    if (at.step_row) {
        stack.space(1.0f);
        cells = column_row(stack, widths);
        at.step[0] = fdbk_step_combo(context, cells.left, v, 0);
        // The other step fields are written inside this branch too and keep older values while the
        // row is hidden, so a reader has to check step_row first.
        at.step_combo = {v.sync[0] != kSyncFree, v.sync[1] != kSyncFree};
        at.step_caption = step_caption(v.sync[0], v.sync[1]);
        at.step_caption_box =
            row_label(cells.caption, at.step_caption, "Stepped division or musical pitch note tuning for delay time");
        at.step[1] = fdbk_step_combo(context, cells.right, v, 1);
    }
    ImGui::PopStyleVar();
    return stack.bottom();
}

float filter_mod_column(const orvel::EditorContext& context, float left, float top, float width) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1.0f));
    Stack stack(left, top, width, 1.0f);
    section_title(stack, "FILTER FREQ MODULATION");
    stack.space(1.0f);
    const ColumnWidths widths = column_widths(width);
    std::array<float, 2> x{};
    std::array<std::uint32_t, 2> mode{};
    // Both sides are read before either combo is drawn, so an edit from the left pop-up doesn't
    // alter the right side's picture in the same frame.
    for (std::size_t s = 0; s < 2; ++s) {
        x[s] = normalized(context, kFilterModSides[s].mode);
        mode[s] = mode_index_of(x[s]);
    }
    ColumnPlaces& at = places();

    RowCells cells = column_row(stack, widths);
    at.flt_mode[0] = mode_combo(context, cells.left, kFilterModSides[0].mode_salt, kFilterModSides[0].mode, mode[0],
                                x[0]);
    row_label(cells.caption, "Source",
              "Filter frequency modulation source (Right-click controls to toggle Stereo Link)");
    at.flt_mode[1] = mode_combo(context, cells.right, kFilterModSides[1].mode_salt, kFilterModSides[1].mode, mode[1],
                                x[1]);
    stack.space(1.0f);

    cells = column_row(stack, widths);
    at.flt_amount[0] = percent_drag(context, cells.left, kFilterModSides[0].amount, -100.0f, 100.0f);
    row_label(cells.caption, "Amount", "Filter frequency modulation amount: -100% lowers cutoff, +100% raises cutoff");
    at.flt_amount[1] = percent_drag(context, cells.right, kFilterModSides[1].amount, -100.0f, 100.0f);
    ImGui::PopStyleVar();
    return stack.bottom();
}

float routing_column(const orvel::EditorContext& context, const BrindamorParams& params, float left, float top,
                     float width) {
    // Loaded once so that the whole column sees a single value. Relaxed order is enough for a lone
    // flag that guards no other data here.
    const bool mono = params.input_is_mono.load(std::memory_order_relaxed);
    const std::uint32_t routing = params.routing_mode.index();
    const std::uint32_t feed = params.sidechain_feed_source.index();
    // Taken before the rows push their own spacing, which changes the horizontal part and passes
    // this one through.
    const float spacing_y = ImGui::GetStyle().ItemSpacing.y;
    Stack stack(left, top, width, spacing_y);
    ColumnPlaces& at = places();
    section_title(stack, "ROUTING & SCH");
    stack.space(4.0f);

    {
        const ImVec2 row_at = stack.place(kTitleRowHeight);
        ImGui::BeginGroup();
        // Greys out the row and blocks its clicks for a mono input.
        ImGui::BeginDisabled(mono);
        // Matches the gap given to Row. Selectable widens its hit box by the item spacing, so a
        // larger value here would make neighbouring choices overlap.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, spacing_y));
        Row row(row_at.x, row_at.y, kTitleRowHeight, true, 4.0f);
        row_text(row, "Mode:");
        // With a mono input neither choice is marked, whatever the stored routing is.
        if (row_selectable(row, "Stereo##routing_stereo", !mono && routing == 0, at.stereo)) {
            edit(*context.host, param_ids::routing_mode, 0.0);
        }
        if (row_selectable(row, "Sum/Diff##routing_sum_diff", !mono && routing == 1, at.sum_diff)) {
            edit(*context.host, param_ids::routing_mode, 1.0);
        }
        if (mono) {
            row.place(text_size("(Mono)", 10.0f));
            italic_label("(Mono)", 10.0f, weak_text_colour());
        }
        ImGui::PopStyleVar();
        ImGui::EndDisabled();
        ImGui::EndGroup();
    }
    stack.space(2.0f);
    {
        const ImVec2 row_at = stack.place(kTitleRowHeight);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3.0f, spacing_y));
        Row row(row_at.x, row_at.y, kTitleRowHeight, true, 3.0f);
        row_text(row, "Flt in:");
        // Anything but 1 counts as the wet feed, so exactly one of the two choices is marked. A
        // mono input does not disable this row.
        if (row_selectable(row, "Wet/FeedB##sidechain_wet", feed != 1, at.wet_feedback)) {
            edit(*context.host, param_ids::sidechain_feed_source, 0.0);
        }
        if (row_selectable(row, "Ext/SideCh##sidechain_ext", feed == 1, at.external)) {
            edit(*context.host, param_ids::sidechain_feed_source, 1.0);
        }
        ImGui::PopStyleVar();
    }
    return stack.bottom();
}

// Looks the record up without creating it, so the result is null until something has been recorded
// in the current context. The pointer leads to the live record, which later frames overwrite in
// place.
const ColumnPlaces* column_places() { return find_value<ColumnPlaces>(kPlacesKey); }

}  // namespace brindamor::gui
