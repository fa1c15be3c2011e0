/*
 * Lays out the editor's top line from left to right and turns clicks, drags and typed values into
 * parameter edits, a zoom change or a fold of the meters area. header_top_row places the title and
 * the zoom field, then pushes the settings row to the right edge using the width that row had in
 * the previous frame. Parameter values are read from the host in each frame and go back through
 * edit, while zoom and fold are written through the references in HeaderValues and end in a window
 * resize request. The controls' rectangles are collected on the way and stored at the end for
 * header_places.
 */
#include "plugins/brindamor/gui/header.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "orvel/canvas/drag_value.hpp"
#include "orvel/canvas/ui_context.hpp"
#include "orvel/params/numeric.hpp"
#include "plugins/brindamor/gui/ui_memory.hpp"
#include "plugins/brindamor/gui/widgets.hpp"
#include "src/dsp/math.hpp"
#include "src/gui/widget_support.hpp"

namespace brindamor::gui {

namespace {

constexpr ImU32 kLabelColour = rgb(191, 191, 200);
constexpr double kTuningSpeed = 0.1;  // Hz per point of drag
constexpr double kZoomSpeed = 0.5;  // percent per point of drag

// Carries the settings row's width from one frame to the next; the row can be measured only after
// it is drawn, but its position is needed before.
const ImGuiID kSettingsRowWidthKey = memory_key("brindamor:header:settings_row_width");
const ImGuiID kPlacesKey = memory_key("brindamor:header:places");

// Refers to whichever item was submitted last, so call it directly after the control it should
// measure.
ImRect last_item() { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

// The text goes in as an argument to "%s", not as the format itself, because tips contain percent
// signs, such as "50% to 200%" on the zoom field.
void tooltip(const char* text) { ImGui::SetItemTooltip("%s", text); }

// A caption in the header's label style.
void caption(Row& row, const char* text, const char* tip) {
    // The row is given the size before the label is drawn, as place settles where the next item
    // goes. The same pairing of place and draw is used for each control in the header.
    row.place(text_size(text, kHeaderLabelSize));
    sized_label(text, kHeaderLabelSize, kLabelColour);
    if (tip != nullptr) {
        tooltip(tip);
    }
}

using vantrel::gui::edit;

// Reads zoom and expanded from values, so callers must update those first. The frame counter is
// stored before the resize is requested, with its type spelled out so that the entry is a
// std::uint8_t.
void request_window(HeaderValues& values) {
    store_value<std::uint8_t>(values.settle_key, kResizeSettleFrames);
    const std::uint32_t height = values.expanded ? values.expanded_height : values.folded_height;
    values.context.host->request_resize(window_side(1521, values.zoom), window_side(height, values.zoom));
}

// Keeps the copies of the zoom in step: the parameter, the root's percentage, the factor and the
// canvas. A field of 149.6 becomes 150 percent and a factor of 1.5; 230 is held at 200. The window
// request comes last because it computes its size from the new factor.
void zoom_change(HeaderValues& values, double field) {
    const std::uint32_t percent = std::clamp(orvel::round_to<std::uint32_t>(field), 50u, 200u);
    values.params.ui_zoom_percent.store(percent, std::memory_order_relaxed);
    values.zoom_percent = percent;
    values.zoom = static_cast<float>(percent) / 100.0f;
    if (orvel::canvas::UiContext* const ui = orvel::canvas::UiContext::current()) {
        ui->set_zoom(values.zoom);
        ui->request_repaint();
    }
    request_window(values);
}

// The parameter holds the opposite of expanded: an area that was expanded is now collapsed, so the
// old value is stored as it is. The flip has to precede request_window, which picks the height by
// the new state.
void fold_change(HeaderValues& values) {
    const bool was_expanded = values.expanded;
    values.expanded = !was_expanded;
    values.params.meters_collapsed.store(was_expanded, std::memory_order_relaxed);
    request_window(values);
}

// Draws the entries of one open pop-up and records their rectangles. It keeps references to the
// host and the places, so it is meant to live as a local within one items function.
class Entries {
public:
    Entries(const orvel::HostContext& host, std::uint32_t id, HeaderPlaces& places)
        : host_(host), id_(id), places_(places) {
        // Restarts the list for this pop-up. When no pop-up is open no Entries is built, and the
        // count stays at the 0 of the frame's new HeaderPlaces.
        places_.entry_count = 0;
    }
    // A selectable entry; a click edits the parameter to `value`, selected
    // or not.
    void entry(const char* label, bool selected, double value) {
        if (ImGui::Selectable(label, selected)) {
            edit(host_, id_, value);
        }
        // The array holds seven rectangles. An entry beyond that is still drawn and can be
        // clicked, but its place is not recorded.
        if (places_.entry_count < static_cast<int>(places_.entries.size())) {
            places_.entries[static_cast<std::size_t>(places_.entry_count++)] = last_item();
        }
    }

private:
    const orvel::HostContext& host_;
    std::uint32_t id_;
    HeaderPlaces& places_;
};

// The switch is split at the middle of the normalised range, and exactly 0.5 counts as AC. The
// settings row uses the same test for the text it shows, so the two must change together.
void coupling_items(double v, const orvel::EditorContext& context, HeaderPlaces& places) {
    Entries entries(*context.host, param_ids::dc_coupling, places);
    entries.entry("AC", v <= 0.5, 0.0);
    entries.entry("DC", v > 0.5, 1.0);
}

// Split like the coupling: exactly 0.5 counts as Off, which agrees with pitch_on in the settings
// row.
void pitch_track_items(double v, const orvel::EditorContext& context, HeaderPlaces& places) {
    Entries entries(*context.host, param_ids::filter_pitch_track, places);
    entries.entry("Off", v <= 0.5, 0.0);
    entries.entry("On", v > 0.5, 1.0);
}

// Entry i of n labels stands for i / (n - 1).
template <std::size_t N>
void stepped_items(const std::array<std::string_view, N>& labels, std::uint32_t id, double v,
                   const orvel::EditorContext& context, HeaderPlaces& places) {
    // N must be at least 2, since the step divides by N - 1. Five labels stand for 0, 0.25, 0.5,
    // 0.75 and 1.
    Entries entries(*context.host, id, places);
    for (std::size_t i = 0; i < N; ++i) {
        const double value = static_cast<double>(i) / static_cast<double>(N - 1);
        // Copied into a string because Selectable needs a terminated C string, which a string_view
        // does not promise.
        const std::string label(labels[i]);
        // The tolerance lets a value match its step despite rounding: 0.3333 still selects the
        // second of four entries, at 1/3. Steps must stay well over 0.0001 apart for the selection
        // to be unique.
        entries.entry(label.c_str(), std::abs(v - value) < 0.0001, value);
    }
}

void lookahead_items(double v, const orvel::EditorContext& context, HeaderPlaces& places) {
    stepped_items(LookaheadTime::kLabels, param_ids::lookahead, v, context, places);
}

void oversampling_items(double v, const orvel::EditorContext& context, HeaderPlaces& places) {
    stepped_items(OversamplingFactor::kLabels, param_ids::oversampling, v, context, places);
}

void oversampling_quality_items(double v, const orvel::EditorContext& context, HeaderPlaces& places) {
    stepped_items(OversamplingQuality::kLabels, param_ids::oversampling_quality, v, context, places);
}

using Items = void (*)(double, const orvel::EditorContext&, HeaderPlaces&);

// A combo box of the given width showing `shown` in the label style; its
// entries come from `items` over the parameter's normalised value `v`.
ImRect header_combo(Row& row, const char* id, float width, std::string_view shown, Items items, double v,
                    const orvel::EditorContext& context, HeaderPlaces& places, const char* tip) {
    row.place(ImVec2(width, ImGui::GetFrameHeight()));
    // Applies to the next item only, so it has to stand directly before the combo box.
    ImGui::SetNextItemWidth(width);
    if (begin_combo_box(id)) {
        // Runs only while the pop-up is open, which is also the only case in which EndCombo may be
        // called.
        items(v, context, places);
        ImGui::EndCombo();
    }
    const ImRect box = last_item();
    // The preview belongs to the combo that was submitted last, so no other item may come between
    // them. The text is drawn here by hand to get the header's label size and colour.
    if (ImGui::BeginComboPreview()) {
        const ImRect& preview = GImGui->ComboPreviewData.PreviewRect;
        const ImVec2 extent = text_size(shown, kHeaderLabelSize);
        // Left-aligned at the frame padding and centred in height: a preview from y = 4 to 24 with
        // text 11 high puts the text at (4 + 24 - 11) / 2 = 8.5.
        const ImVec2 at(preview.Min.x + ImGui::GetStyle().FramePadding.x,
                        (preview.Min.y + preview.Max.y - extent.y) * 0.5f);
        // The end pointer is passed along because `shown` need not be terminated.
        ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), kHeaderLabelSize, at, kLabelColour, shown.data(),
                                            shown.data() + shown.size());
        ImGui::EndComboPreview();
    }
    tooltip(tip);
    return box;
}

// The header's drag fields: framed, as they are filled as the bar they sit
// on; dragged sideways, each frame's motion added to the value; typed text
// taken on Enter, and a double click or Ctrl+click types at once.
orvel::canvas::DragValueOptions header_field(double min, double max, double speed, std::string (*format)(double),
                                             ImVec2 size, float font_size) {
    orvel::canvas::DragValueOptions options;
    options.min = min;
    // Value units per point of motion: with kTuningSpeed, a drag of 25 points changes the tuning
    // by 2.5 Hz.
    options.max = max;
    options.speed = speed;
    options.format = format;
    options.parse = &parse_typed_number;
    options.size = size;
    options.font_size = font_size;
    options.axes = orvel::canvas::DragAxes::horizontal;
    options.motion = orvel::canvas::DragMotion::direct;
    options.commit = orvel::canvas::TypedCommit::enter;
    options.type_on_double_click = true;
    options.framed = true;
    return options;
}

bool tuning_drag_value(double& tuning, float width, float height, float font_size) {
    return orvel::canvas::drag_value(
        "##header_tuning", tuning,
        header_field(400.0, 480.0, kTuningSpeed, &tuning_value_text, ImVec2(width, height), font_size));
}

// The master tuning field, wide enough for any tuning's text in its font.
bool tuning_field(Row& row, double& tuning) {
    // Measured on a sample with as many characters as any value from 400 to 480 prints, such as
    // A=440.00Hz, so the field keeps its width while the value changes and the controls after it
    // do not shift.
    const float width =
        std::ceil(text_size("A=488.88Hz", kHeaderLabelSize).x + 2.0f * ImGui::GetStyle().FramePadding.x + 4.0f);
    const float height = ImGui::GetFrameHeight();
    row.place(ImVec2(width, height));
    return tuning_drag_value(tuning, width, height, kHeaderLabelSize);
}

// Places the controls from left to right; each spacing and width moves everything after it and
// changes the row's total width, which header_top_row measures for the next frame. Each control's
// rectangle is taken right after it is drawn.
void header_settings_row(Row& row, HeaderValues& values, HeaderPlaces& places) {
    const orvel::EditorContext& context = values.context;
    const orvel::HostContext& host = *context.host;

    caption(row, "COUPLING", "AC/DC coupling switch: toggle 1.6 Hz DC blocking filters");
    row.space(3.0f);
    // Read once, so the shown text and the selected entry come from the same value.
    const double coupling = host.get_normalized(param_ids::dc_coupling);
    places.coupling = header_combo(row, "##header_coupling_dropdown", 48.0f, coupling > 0.5 ? "DC" : "AC",
                                   &coupling_items, coupling, context, places,
                                   "DC Coupling: AC engages 1.6 Hz DC blocking filters; DC allows direct DC "
                                   "pass-through");

    row.space(14.0f);
    caption(row, "LOOKAHEAD", "Discrete transient-catch lookahead with host delay compensation (PDC)");
    row.space(3.0f);
    places.lookahead = header_combo(row, "##header_lookahead_dropdown", 62.0f,
                                    host.format_value(param_ids::lookahead), &lookahead_items,
                                    host.get_normalized(param_ids::lookahead), context, places,
                                    "Main audio lookahead: delays VCA & dry path to catch fast peaks early (PDC "
                                    "enabled)");

    row.space(14.0f);
    // One reading serves the caption's click, the shown text and the entries.
    const double pitch = host.get_normalized(param_ids::filter_pitch_track);
    const bool pitch_on = pitch > 0.5;
    row.place(text_size("FILTER PITCH TRACK", kHeaderLabelSize));
    if (clickable_label("##header_pitch_track_caption", "FILTER PITCH TRACK", kHeaderLabelSize, kLabelColour)) {
        // Clicking the caption sets the opposite of the state read above. The combo after it still
        // shows that earlier reading in this frame.
        edit(host, param_ids::filter_pitch_track, pitch_on ? 0.0 : 1.0);
    }
    places.pitch_caption = last_item();
    tooltip("Enable discrete half-note note stepping on the filter knob and keyboard MIDI tracking");
    row.space(3.0f);
    places.pitch_track = header_combo(row, "##header_pitch_track_dropdown", 44.0f, pitch_on ? "On" : "Off",
                                      &pitch_track_items, pitch, context, places,
                                      "Filter pitch tracking: Off (continuous Hz) / On (discrete half-note steps & "
                                      "MIDI tracking)");

    row.space(3.0f);
    // Normalised 0..1 stands for 400..480 Hz, so 0.5 is 440 Hz.
    double tuning = host.get_normalized(param_ids::master_tuning_hz) * 80.0 + 400.0;
    if (tuning_field(row, tuning)) {
        // The inverse of the mapping above: 442 Hz becomes 42 / 80 = 0.525. The inner clamp holds
        // the frequency in range and the outer one the normalised result.
        edit(host, param_ids::master_tuning_hz, std::clamp((std::clamp(tuning, 400.0, 480.0) - 400.0) / 80.0, 0.0, 1.0));
    }
    places.tuning = last_item();
    tooltip("Master reference tuning (default A=440 Hz)");

    row.space(14.0f);
    caption(row, "OVERSAMPLING", "Low-latency polyphase IIR oversampling (its few samples of delay are reported to the host)");
    row.space(3.0f);
    places.oversampling = header_combo(row, "##header_oversampling_dropdown", 58.0f,
                                       host.format_value(param_ids::oversampling), &oversampling_items,
                                       host.get_normalized(param_ids::oversampling), context, places,
                                       "Internal oversampling processing rate");
    row.space(3.0f);
    places.quality = header_combo(row, "##header_oversampling_quality_dropdown", 68.0f,
                                  host.format_value(param_ids::oversampling_quality), &oversampling_quality_items,
                                  host.get_normalized(param_ids::oversampling_quality), context, places,
                                  "Oversampling filter poles: Economy (6-pole, low CPU), Standard (8-pole), Ultra "
                                  "(10-pole >125dB)");

    row.space(14.0f);
    // Dear ImGui takes the identity from the part after ### and does not display it, so the button
    // remains the same item when its text changes between the two states.
    const char* const fold = values.expanded ? "v METERS & UTILITIES###header_fold" : "^ METERS & UTILITIES###header_fold";
    // The true argument leaves the hidden id part out of the measured width; without it the
    // button's place would be far too wide.
    row.place(ImVec2(ImGui::CalcTextSize(fold, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x,
                     ImGui::GetFrameHeight()));
    if (ImGui::Button(fold)) {
        // The label was chosen before the click was handled, so the new arrow appears in the next
        // frame.
        fold_change(values);
    }
    places.fold = last_item();
    row.space(6.0f);
}

}  // namespace

// A design width of 1521 at zoom 1.5 is 2281.5, which rounds to 2282.
std::uint32_t window_side(std::uint32_t design, float zoom) {
    const float side = static_cast<float>(design) * zoom;
    return orvel::round_to<std::uint32_t>(static_cast<double>(side));
}

std::string zoom_value_text(double value) { return fmt::format("{}%", orvel::round_to<std::int32_t>(value)); }

std::string tuning_value_text(double value) { return fmt::format("A={:.2f}Hz", value); }

std::optional<double> parse_typed_number(std::string_view text) { return vantrel::dsp::parse_first_number(text); }

// Null until header_top_row has stored its first frame. Later it describes the last completed
// header, not one still being drawn.
const HeaderPlaces* header_places() { return find_value<HeaderPlaces>(kPlacesKey); }

// Takes position and size from the current window, so it must be called between that window's
// Begin and End.
void header_panel(HeaderValues& values) {
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    header_top_row(values, origin.x, origin.y, size.y);
}

void header_top_row(HeaderValues& values, float left, float top, float height) {
    // Adds the window's full width to left, so left should be the window's own left edge for the
    // settings row to end at the right one.
    const float right = left + ImGui::GetWindowWidth();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    HeaderPlaces places;
    Row row(left, top, height, true, spacing);

    row.space(8.0f);
    row.place(text_size(kTitle, kTitleSize));
    sized_label(kTitle, kTitleSize, kLabelColour);
    places.title = last_item();

    row.space(14.0f);
    const char* const zoom_tip = "Drag or click to type UI zoom size (50% to 200%)";
    caption(row, "SIZE", zoom_tip);
    row.space(3.0f);
    const ImVec2 zoom_size(46.0f, 18.0f);
    row.place(zoom_size);
    // A working copy in double, since the field edits fractions of a percent; the integer
    // percentage changes only when drag_value reports a change.
    double field = values.zoom_percent;
    if (orvel::canvas::drag_value("##header_zoom", field,
                                  header_field(50.0, 200.0, kZoomSpeed, &zoom_value_text, zoom_size, 0.0f))) {
        zoom_change(values, field);
    }
    places.zoom_field = last_item();
    tooltip(zoom_tip);

    // The width comes from the previous frame, so a settings row that changes width is aligned
    // correctly one frame later. The first frame uses the assumed 820 points.
    const float* const measured = find_value<float>(kSettingsRowWidthKey);
    const float last_width = measured != nullptr ? *measured : kSettingsRowFirstWidth;
    // Leaves 10 points free at the right. With right = 1521, row.x() = 300 and a width of 820 the
    // gap is 391. In a narrow window it stops at 0, and the settings row then runs past the right
    // edge instead of over the zoom field.
    const float gap = std::max(right - row.x() - last_width - 10.0f, 0.0f);
    // Rounds the gap to steps of 1/32 point: 100.02 becomes 3201 / 32 = 100.03125.
    row.space(static_cast<float>(orvel::round_half_away(static_cast<double>(gap) * 32.0) / 32.0));

    // A second Row starting at the current x, so that its extent minus its left is the width of
    // the settings alone.
    Row settings(row.x(), top, height, true, spacing);
    header_settings_row(settings, values, places);
    store_value<float>(kSettingsRowWidthKey, settings.extent() - settings.left());
    places.settings_row = ImRect(settings.left(), top, settings.extent(), top + height);
    // Stored last, once every rectangle is filled in, so header_places does not hand out a
    // half-filled frame.
    store_value(kPlacesKey, places);
}

}  // namespace brindamor::gui
