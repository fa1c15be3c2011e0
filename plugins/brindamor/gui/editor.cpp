/*
 * Creates the editor and draws all of it each frame. create_editor sizes a canvas editor from the
 * zoom percent and fold flag and gives it a BrindamorUi, whose ui() runs draw_editor. That settles
 * the zoom first, then draws the header and below it the main panel with the module strips and, if
 * unfolded, the utilities area. The zoom percent and fold flag are atomics in the shared
 * BrindamorParams, which EditorWrapper reads too when it answers size questions. A settle counter
 * and the last window width pass from frame to frame through keyed memory.
 */
#include "plugins/brindamor/gui/editor.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "orvel/canvas/canvas_editor.hpp"
#include "orvel/canvas/ui_context.hpp"
#include "orvel/gui/platform.hpp"
#include "orvel/params/numeric.hpp"
#include "plugins/brindamor/gui/gain_graph/gain_graph.hpp"
#include "plugins/brindamor/gui/header.hpp"
#include "plugins/brindamor/gui/images/images.hpp"
#include "plugins/brindamor/gui/module_linking.hpp"
#include "plugins/brindamor/gui/module_strips.hpp"
#include "plugins/brindamor/gui/ui_memory.hpp"
#include "plugins/brindamor/gui/utility_columns.hpp"
#include "plugins/brindamor/gui/widgets.hpp"
#include "src/gui/meter.hpp"
#include "src/gui/textures.hpp"

namespace brindamor::gui {

namespace {

// Counts the frames in which a new width is not taken for a resize by the host. follow_host_width
// counts it down, and the header receives the key through HeaderValues.
const ImGuiID kSettleKey = memory_key("brindamor:resize_settle_frames");
// Holds logical pixels rather than points, so that a change of zoom alone does not look like a
// change of width.
const ImGuiID kLastWidthKey = memory_key("brindamor:last_window_width");

// Below this height of the main panel (points) the utilities area is not
// drawn, so that a window on its way to the folded size shows no cut area.
constexpr float kUtilitiesMinBottom = 714.5f;
// The area from here to kUtilitiesBottom is 300 points high. Less the margin of 8 at top and
// bottom that leaves 284, which equals both kColumnSlotHeight and the meter slot's 234 + 50, so
// these constants have to change together.
constexpr float kStripsBottom = 674.5f;
constexpr float kUtilitiesBottom = 974.5f;
constexpr float kUtilitiesMargin = 8.0f;
constexpr float kMeterSlotWidth = 56.5f;
constexpr float kColumnSlotWidth = 190.0f;
constexpr float kColumnSlotHeight = 284.0f;
constexpr float kMeterHeight = 234.0f;
constexpr float kFrameMargin = 6.0f;

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

// Shares ownership of the parameters, so they live at least as long as the UI object that draws
// from them.
class BrindamorUi final : public orvel::canvas::EditorUi {
public:
    explicit BrindamorUi(std::shared_ptr<BrindamorParams> params) : params_(std::move(params)) {}
    void ui(const orvel::EditorContext& context) override { draw_editor(context, *params_); }

private:
    std::shared_ptr<BrindamorParams> params_;
};

// Turns a missing toolkit context into an exception at the start of the frame, before any drawing
// call relies on one.
orvel::canvas::UiContext& ui_context() {
    orvel::canvas::UiContext* const ui = orvel::canvas::UiContext::current();
    if (ui == nullptr) {
        throw std::logic_error("draw_editor runs outside a canvas toolkit context");
    }
    return *ui;
}

// The channel labels are worked out anew on each call, so they follow a change of the mono flag or
// the routing mode by the next frame. Relaxed loads are enough, as the flag only picks what is
// shown.
void show_meter(const orvel::EditorContext& context, const BrindamorParams& params, const UtilityMeter& meter) {
    vantrel::gui::Meter::show(context, meter_group_ids(meter.group), kMeterHeight, meter.caption,
                              meter_channel_labels(meter, params.input_is_mono.load(std::memory_order_relaxed),
                                                   params.routing_mode.index()));
}

// The two "Sum/Diff" meters, greyed out in their own scope for a mono input.
void sum_diff_meter_cell(const orvel::EditorContext& context, const BrindamorParams& params,
                         const UtilityMeter& meter) {
    // The disabled scope closes inside the group, so the greying ends with this cell and does not
    // reach the meters after it.
    ImGui::BeginGroup();
    ImGui::BeginDisabled(params.input_is_mono.load(std::memory_order_relaxed));
    show_meter(context, params, meter);
    ImGui::EndDisabled();
    ImGui::EndGroup();
}
void utilities_meter_cell_a(const orvel::EditorContext& context, const BrindamorParams& params) {
    sum_diff_meter_cell(context, params, kUtilityMeters[1]);
}
void utilities_meter_cell_b(const orvel::EditorContext& context, const BrindamorParams& params) {
    sum_diff_meter_cell(context, params, kUtilityMeters[5]);
}

// The place of one of the seven level meters: 56.5 points wide and its
// height plus 50 high.
void utilities_meter_slot(Row& row, const orvel::EditorContext& context, const BrindamorParams& params,
                          std::size_t position) {
    row.place(ImVec2(kMeterSlotWidth, kMeterHeight + 50.0f));
    // Positions count from 1 but kUtilityMeters from 0: position 2 is element 1 and position 6 is
    // element 5, the two that the cells above draw.
    if (position == 2) {
        utilities_meter_cell_a(context, params);
    } else if (position == 6) {
        utilities_meter_cell_b(context, params);
    } else {
        show_meter(context, params, kUtilityMeters[position - 1]);
    }
}

// A frame around a column: an inner margin of 6 points, the stroke and
// corner radius of the toolkit's non-interactive frames and no fill. The
// body draws from the top-left corner of the margin over the width left
// inside it and answers its bottom; the frame answers its own.
template <class Body>
float group_frame(float left, float top, float width, Body&& body) {
    // The body runs first because its answer sets the frame's height. With left 0, top 0 and width
    // 190 it draws from (6, 6) over 178 points; if it answers 200, the frame ends at 206.
    const float bottom = body(left + kFrameMargin, top + kFrameMargin, width - 2.0f * kFrameMargin);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 max(left + width, bottom + kFrameMargin);
    ImGui::GetWindowDrawList()->AddRect(ImVec2(left, top), max, ImGui::GetColorU32(ImGuiCol_Border),
                                        style.ChildRounding, ImDrawFlags_None, style.ChildBorderSize);
    return max.y;
}

// The three framed columns, each in a slot 190 points wide. The module
// linking column draws into a framed child of the slot's whole height, as
// its list scrolls within the height it is given.
void module_linking_slot(Row& row, const orvel::EditorContext& context) {
    row.place(ImVec2(kColumnSlotWidth, kColumnSlotHeight));
    // BeginChild picks up the padding and background when it is called, so both are popped
    // straight after it and do not pass on to child windows opened by the list. The clear fill
    // lets the area's colour show through.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kFrameMargin, kFrameMargin));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    const bool visible = ImGui::BeginChild("##module_linking_slot", ImVec2(kColumnSlotWidth, kColumnSlotHeight),
                                           ImGuiChildFlags_Border | ImGuiChildFlags_AlwaysUseWindowPadding,
                                           kPanelFlags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (visible) {
        module_linking_frame(context);
    }
    // ImGui requires EndChild even when BeginChild answered false, so it stays outside the
    // visibility test.
    ImGui::EndChild();
}

void feedback_delay_slot(Row& row, const orvel::EditorContext& context) {
    const ImVec2 at = row.place(ImVec2(kColumnSlotWidth, kColumnSlotHeight));
    group_frame(at.x, at.y, kColumnSlotWidth, [&](float left, float top, float width) {
        return feedback_delay_column(context, left, top, width);
    });
}

void filter_mod_and_routing_slot(Row& row, const orvel::EditorContext& context, const BrindamorParams& params) {
    const ImVec2 at = row.place(ImVec2(kColumnSlotWidth, kColumnSlotHeight));
    const float bottom = group_frame(at.x, at.y, kColumnSlotWidth, [&](float left, float top, float width) {
        return filter_mod_column(context, left, top, width);
    });
    // Starts 4 points below wherever the first frame ended, so the routing frame moves down when
    // the filter column grows.
    group_frame(at.x, bottom + 4.0f, kColumnSlotWidth, [&](float left, float top, float width) {
        return routing_column(context, params, left, top, width);
    });
}

// The content of the meters-and-utilities area, left to right and aligned
// to the top: seven meters, the two gain graphs, and the three columns
// pushed to the right edge.
void utilities_panel(const orvel::EditorContext& context, BrindamorParams& params) {
    // With zero spacing ImGui adds nothing to the distances given to the row. The setting also
    // reaches everything drawn before the pop, the columns' contents included.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const float right = origin.x + available.x;
    Row row(origin.x, origin.y, available.y, false, 0.0f);
    row.space(2.0f);
    for (std::size_t position = 1; position <= kUtilityMeters.size(); ++position) {
        utilities_meter_slot(row, context, params, position);
    }
    row.place(ImVec2(GainGraph::kBlockWidth, available.y));
    GainGraph::show(context, params, 0);
    row.space(2.0f);
    row.place(ImVec2(GainGraph::kBlockWidth, available.y));
    GainGraph::show(context, params, 1);
    // 578 is the width of the right-hand block: three slots of 190 and two gaps of 4. When the row
    // is too narrow the gap stays at 2, so the columns run past the right edge instead of covering
    // the second graph.
    const float gap = std::max(right - row.x() - 578.0f, 2.0f);
    // Snaps the gap to steps of 1/32 point: 10.04 * 32 = 321.28 rounds to 321, which gives
    // 10.03125.
    row.space(static_cast<float>(orvel::round_half_away(static_cast<double>(gap) * 32.0) / 32.0));
    module_linking_slot(row, context);
    row.space(4.0f);
    feedback_delay_slot(row, context);
    row.space(4.0f);
    filter_mod_and_routing_slot(row, context, params);
    ImGui::PopStyleVar();
}

void utilities_area(const orvel::EditorContext& context, BrindamorParams& params) {
    const ImVec4 fill = rgb_vec(43, 44, 43);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, fill);
    // Popups have a colour of their own in ImGui, so it is set as well to make those opened from
    // this area match its fill. The pop below must count both.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, fill);
    utilities_panel(context, params);
    ImGui::PopStyleColor(2);
}

// bottom is the height of the whole window in points, header included, which is why it can be
// compared with design heights.
void main_area(const orvel::EditorContext& context, BrindamorParams& params, const vantrel::gui::UiTextures& textures,
               bool shown, float bottom) {
    ImGui::SetCursorScreenPos(ImVec2(0.0f, kHeaderHeight));
    (void)show_module_strips(context, params, textures);
    // At rest the height is about 675 folded and 975 shown, on either side of the 714.5 limit. The
    // flag can already say shown while the window is still at 675, so both conditions are needed.
    if (shown && bottom > kUtilitiesMinBottom) {
        ImGui::SetCursorScreenPos(ImVec2(0.0f, kStripsBottom));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, rgb_vec(43, 44, 43));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kUtilitiesMargin, kUtilitiesMargin));
        const bool visible = ImGui::BeginChild(
            "##brindamor_utilities",
            ImVec2(static_cast<float>(kDesignWidth), kUtilitiesBottom - kStripsBottom),
            ImGuiChildFlags_AlwaysUseWindowPadding, kPanelFlags);
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        if (visible) {
            utilities_area(context, params);
        }
        ImGui::EndChild();
    }
}

// Keeps the zoom in step with the window width the host gives: outside the
// settle frames after the editor's own resize requests, a change of more
// than 2 logical pixels moves the zoom to the width's.
void follow_host_width(orvel::canvas::UiContext& ui, BrindamorParams& params, std::uint32_t& percent, float& zoom) {
    // DisplaySize is in points, so the zoom turns it back into logical pixels: 1521 points at zoom
    // 1.5 are 2281.5.
    const float width = ui.zoom() * ImGui::GetIO().DisplaySize.x;
    const std::uint8_t* const settle = find_value<std::uint8_t>(kSettleKey);
    const std::uint8_t frames = settle != nullptr ? *settle : std::uint8_t{0};
    const float* const stored = find_value<float>(kLastWidthKey);
    // On the first frame nothing is stored yet, so the current width becomes the reference and no
    // change is seen.
    const float last = stored != nullptr ? *stored : store_value<float>(kLastWidthKey, width);
    // While settling, each frame takes the width as the new reference. Without that, the first
    // frame after the countdown would compare against the width from before the editor's own
    // resize and change the zoom again.
    if (frames > 0) {
        store_value<std::uint8_t>(kSettleKey, static_cast<std::uint8_t>(frames - 1));
        store_value<float>(kLastWidthKey, width);
        return;
    }
    // The reference moves only when the percent does, so a slow drag in steps under 2 pixels adds
    // up until it counts. A width of 1673 gives 1673 / 1521 = 1.0999, which becomes 110 %.
    if (std::abs(width - last) > 2.0f) {
        const float followed = std::clamp(width / static_cast<float>(kDesignWidth), 0.5f, 2.0f);
        const std::uint32_t followed_percent = orvel::round_to<std::uint32_t>(static_cast<double>(followed * 100.0f));
        if (followed_percent != percent) {
            zoom = followed;
            percent = followed_percent;
            // Written back because the next frame, and the wrapper after a state load, start from
            // this percent. Otherwise the zoom would jump back.
            params.ui_zoom_percent.store(followed_percent, std::memory_order_relaxed);
            store_value<float>(kLastWidthKey, width);
        }
    }
}

}  // namespace

std::uint32_t zoom_percent_of(std::uint32_t percent) noexcept {
    // Zero is tested before the clamp, which would otherwise turn it into 50.
    return percent == 0 ? 100u : std::clamp(percent, 50u, 200u);
}

float zoom_of(std::uint32_t percent) noexcept { return static_cast<float>(zoom_percent_of(percent)) / 100.0f; }

std::uint32_t design_height(bool folded) noexcept { return folded ? kFoldedHeight : kShownHeight; }

orvel::EditorSize window_size(float zoom, bool folded) noexcept {
    return orvel::EditorSize{window_side(kDesignWidth, zoom), window_side(design_height(folded), zoom)};
}

EditorWrapper::EditorWrapper(std::unique_ptr<orvel::Editor> inner, std::shared_ptr<BrindamorParams> params)
    : inner_(std::move(inner)), params_(std::move(params)) {}

void EditorWrapper::open(orvel::ParentWindow parent, orvel::EditorContext context) {
    inner_->open(parent, std::move(context));
}

// Read at each question rather than cached, so the size limits and the ratio change as soon as the
// area is folded or unfolded.
bool EditorWrapper::folded() const noexcept { return params_->meters_collapsed.load(std::memory_order_relaxed); }

// Half the design size (rounded up) and twice it.
orvel::EditorSize EditorWrapper::min_size() const {
    // Gives 761 by 488 when shown and 761 by 338 when folded. Adding 1 before the division rounds
    // the odd design sides up.
    return orvel::EditorSize{(kDesignWidth + 1) / 2, (design_height(folded()) + 1) / 2};
}

orvel::EditorSize EditorWrapper::max_size() const {
    return orvel::EditorSize{kDesignWidth * 2, design_height(folded()) * 2};
}

std::optional<orvel::AspectRatio> EditorWrapper::aspect_ratio() const {
    // Folding changes the height but not the design width, so the ratio is 1521:975 or 1521:675
    // depending on the state.
    return orvel::AspectRatio{kDesignWidth, design_height(folded())};
}

// Loaded state can bring another zoom or fold flag, so the window is brought to the matching size
// before the inner editor hears of the load. The comparison avoids a resize request when the size
// already fits.
void EditorWrapper::state_loaded() {
    const orvel::EditorSize target =
        window_size(zoom_of(params_->ui_zoom_percent.load(std::memory_order_relaxed)), folded());
    if (inner_->size() != target) {
        inner_->set_size(target.width, target.height);
    }
    inner_->state_loaded();
}

std::unique_ptr<orvel::canvas::EditorUi> make_editor_ui(std::shared_ptr<BrindamorParams> params) {
    return std::make_unique<BrindamorUi>(std::move(params));
}

std::unique_ptr<orvel::Editor> create_editor(std::shared_ptr<BrindamorParams> params) {
    const orvel::EditorSize size = window_size(zoom_of(params->ui_zoom_percent.load(std::memory_order_relaxed)),
                                               params->meters_collapsed.load(std::memory_order_relaxed));
    // The parameters are copied into the canvas editor and the UI object, since they are needed
    // once more below, where the wrapper takes the last reference by move.
    auto canvas = std::make_unique<orvel::canvas::CanvasEditor>(params, size.width, size.height, make_editor_ui(params));
    canvas->visuals = orvel::gui::dark_visuals();
    canvas->font = orvel::gui::embedded_default_font();
    canvas->can_resize_setting = true;
    // These limits span both fold states: 338 is half the folded height rounded up, and 3150 lies
    // above the 1950 that the wrapper allows when shown. The tighter limits for the current state
    // come from EditorWrapper.
    canvas->min_size_setting = orvel::EditorSize{761, 338};
    canvas->max_size_setting = orvel::EditorSize{3042, 3150};
    // One fixed ratio could not fit both fold states, so the canvas editor gets none and the
    // wrapper answers instead.
    canvas->aspect_ratio_setting.reset();
    return std::make_unique<EditorWrapper>(std::move(canvas), std::move(params));
}

void draw_editor(const orvel::EditorContext& context, BrindamorParams& params) {
    orvel::canvas::UiContext& ui = ui_context();
    vantrel::gui::install_fonts(ui);
    sync_link_mode(context);
    // Holding the shared pointer in a local keeps the textures alive until the main panel has been
    // drawn.
    const std::shared_ptr<const vantrel::gui::UiTextures> textures =
        vantrel::gui::load_ui_texture(ui, "brindamor:bg", brindamor::gui::images::background());
    std::uint32_t percent = zoom_percent_of(params.ui_zoom_percent.load(std::memory_order_relaxed));
    float zoom = zoom_of(percent);
    // May change both locals, so a width set by the host takes effect in this very frame. It has
    // to run before the comparison below.
    follow_host_width(ui, params, percent, zoom);
    // Rounding to a whole percent shifts the factor by up to about 0.005. The tolerance keeps the
    // exact factor taken from the width in place when the next frame derives it from the percent
    // again.
    if (std::abs(ui.zoom() - zoom) > 0.005f) {
        ui.set_zoom(zoom);
        ui.request_repaint();
    }

    bool shown = !params.meters_collapsed.load(std::memory_order_relaxed);
    const ImVec2 screen = ImGui::GetIO().DisplaySize;

    ImGui::SetCursorScreenPos(ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, rgb_vec(20, 20, 26));
    const bool header_visible =
        ImGui::BeginChild("##brindamor_header", ImVec2(screen.x, kHeaderHeight), ImGuiChildFlags_None, kPanelFlags);
    ImGui::PopStyleColor();
    if (header_visible) {
        HeaderValues values{percent, context, params, zoom, shown, kShownHeight, kFoldedHeight, kSettleKey};
        header_panel(values);
    }
    ImGui::EndChild();

    ImGui::SetCursorScreenPos(ImVec2(0.0f, kHeaderHeight));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, rgb_vec(26, 26, 26));
    // The height is held to at least 1 because BeginChild reads zero or negative sizes as relative
    // to the space left. A window 20 points high would otherwise ask for 20 - 32 = -12.
    const bool main_visible = ImGui::BeginChild(
        "##brindamor_main", ImVec2(screen.x, std::max(screen.y - kHeaderHeight, 1.0f)), ImGuiChildFlags_None,
        kPanelFlags);
    ImGui::PopStyleColor();
    if (main_visible) {
        main_area(context, params, *textures, shown, screen.y);
    }
    ImGui::EndChild();
}

}  // namespace brindamor::gui
