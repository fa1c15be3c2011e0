/*
 * Keeps the left and right parameters of linked rows equal and draws the column where the user
 * switches linking. One table ties each row's two sides to its link parameter, and the sync, the
 * mode switches and the drawing walk it by index. sync_link_mode compares the host's values with
 * those it stored on its last call, so it has to run regularly for a moved side to be noticed. The
 * column writes links and mode to the host, and the next sync that finds a new stored mode applies
 * it again. Both share the saved mixed link set, kept in the UI memory under fixed keys.
 */
#include "plugins/brindamor/gui/module_linking.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "plugins/brindamor/gui/ui_memory.hpp"
#include "plugins/brindamor/gui/widgets.hpp"
#include "src/gui/textures.hpp"

namespace brindamor::gui {

namespace {

using vantrel::gui::LinkRecord;

// Builds the three ids from one stem: ratio_pct gives ratio_pct_l, ratio_pct_r and link_ratio_pct.
// A parameter that breaks this naming pattern does not compile here.
#define BRINDAMOR_LINK_ROW(label, group, stem) \
    LinkRecord { label, group, param_ids::stem##_l, param_ids::stem##_r, param_ids::link_##stem }

// Rows of one group must stay next to each other, because the grid starts a new header whenever
// the group changes. The position in this table is also the index into the stored state and the
// places.
const std::array<LinkRecord, kLinkRowCount> kLinkTable{{
    BRINDAMOR_LINK_ROW("Input Gain", "Input", input_gain_db),
    BRINDAMOR_LINK_ROW("Filter Func", "Input", filter_function),
    BRINDAMOR_LINK_ROW("Filter Resp", "Input", filter_response),
    BRINDAMOR_LINK_ROW("Filter Freq", "Input", filter_freq_hz),
    BRINDAMOR_LINK_ROW("Filter Note", "Input", filter_note),
    BRINDAMOR_LINK_ROW("RMS Time", "Input", rms_time_ms),
    BRINDAMOR_LINK_ROW("Feed Mix", "Input", feed_mix_pct),
    BRINDAMOR_LINK_ROW("Threshold", "Dynamics", threshold_db),
    BRINDAMOR_LINK_ROW("GC Input", "Dynamics", gain_computer_input),
    BRINDAMOR_LINK_ROW("Up/Down", "Dynamics", upward_downward),
    BRINDAMOR_LINK_ROW("Ratio", "Dynamics", ratio_pct),
    BRINDAMOR_LINK_ROW("Ratio Pol", "Dynamics", ratio_polarity),
    BRINDAMOR_LINK_ROW("Exp/Comp", "Dynamics", expand_compress),
    BRINDAMOR_LINK_ROW("Knee dB", "Dynamics", knee_db),
    BRINDAMOR_LINK_ROW("Knee Mode", "Dynamics", knee_mode),
    BRINDAMOR_LINK_ROW("Auto Knee", "Dynamics", auto_knee_time_s),
    BRINDAMOR_LINK_ROW("Attack", "Envelope", attack_time_ms),
    BRINDAMOR_LINK_ROW("Attack Mode", "Envelope", attack_mode),
    BRINDAMOR_LINK_ROW("Release", "Envelope", release_time_ms),
    BRINDAMOR_LINK_ROW("Release Mode", "Envelope", release_mode),
    BRINDAMOR_LINK_ROW("Auto Attack", "Envelope", auto_attack_pct),
    BRINDAMOR_LINK_ROW("Auto Release", "Envelope", auto_release_pct),
    BRINDAMOR_LINK_ROW("Output Gain", "Output", output_gain_db),
    BRINDAMOR_LINK_ROW("Out Gain Mode", "Output", output_gain_mode),
    BRINDAMOR_LINK_ROW("Stereo CV", "Output", stereo_mode),
    BRINDAMOR_LINK_ROW("Warm Gain", "Output", warm_gain_db),
    BRINDAMOR_LINK_ROW("Warm Mode", "Output", warm_mode),
    BRINDAMOR_LINK_ROW("Warm Blend", "Output", warm_blend),
    BRINDAMOR_LINK_ROW("Diff Mix", "Output", diff_mix_pct),
    BRINDAMOR_LINK_ROW("Diff Mode", "Output", diff_mix_mode),
    BRINDAMOR_LINK_ROW("Wet Gain", "Output", wet_gain_db),
    BRINDAMOR_LINK_ROW("Feedback Mode", "Feedback Delay", feedback_delay_mode),
    BRINDAMOR_LINK_ROW("Feedback Auto Mod", "Feedback Delay", feedback_auto_mod_pct),
    BRINDAMOR_LINK_ROW("Feedback Sync", "Feedback Delay", feedback_delay_sync),
    BRINDAMOR_LINK_ROW("Feedback Sync Mode", "Feedback Delay", feedback_delay_sync_mode),
    BRINDAMOR_LINK_ROW("Feedback Division", "Feedback Delay", feedback_delay_division),
    BRINDAMOR_LINK_ROW("Feedback Pitch Note", "Feedback Delay", feedback_delay_pitch),
    BRINDAMOR_LINK_ROW("Feedback Delay Time", "Feedback Delay", feedback_delay_time_ms),
    BRINDAMOR_LINK_ROW("Feedback Pitch", "Feedback Delay", feedback_pitch_amount),
    BRINDAMOR_LINK_ROW("Filter Mod Mode", "Filter Mod", filter_freq_mod_mode),
    BRINDAMOR_LINK_ROW("Filter Mod Amount", "Filter Mod", filter_freq_mod_pct),
}};

#undef BRINDAMOR_LINK_ROW

// Hands the table and the mode parameter to the widget kit. It holds no state of its own.
class BrindamorLinkProvider final : public vantrel::gui::StereoLinkProvider {
public:
    std::span<const LinkRecord> link_rows() const override { return kLinkTable; }
    std::uint32_t link_mode_id() const override { return kStereoLinkId; }
};

// What the sync saw at the end of the previous frame, per row in table order.
struct LinkModeState {
    LinkMode last_mode = LinkMode::Linked;
    // Empty until a mixed set has been seen. Every assignment is guarded by is_mixed, so a stored
    // set has at least one link on and at least one off.
    std::optional<std::vector<std::uint32_t>> saved_links;  // the last mixed set
    // Normalized values. The sync finds out which side moved by comparing the host with these.
    std::array<float, kLinkRowCount> last_left{};
    std::array<float, kLinkRowCount> last_right{};
    std::array<bool, kLinkRowCount> link_states{};
};

const ImGuiID kLinkModeStateKey = memory_key("brindamor:link_mode_state");
const ImGuiID kPlacesKey = memory_key("brindamor:link_column_places");
const ImGuiID kMatrixLinesKey = memory_key("brindamor:link_matrix_lines");

// The bottoms of the grid's lines (group headers and rows) below the top of
// its first line, as the last frame laid them out.
struct MatrixLines {
    std::vector<float> bottoms;
};

// The height of the grid's view: the bottom of its last line that fits in
// `limit`, so that the view ends on a whole line; `limit` itself before the
// grid was laid out once.
float whole_lines_height(float limit) {
    // With bottoms at 20, 40 and 60 and a limit of 52 the view is 40 high. The early break relies
    // on the bottoms being in rising order. If even the first line is too tall, the limit is used.
    float height = 0.0f;
    if (const MatrixLines* const lines = find_value<MatrixLines>(kMatrixLinesKey)) {
        for (const float bottom : lines->bottoms) {
            if (bottom > limit) {
                break;
            }
            height = bottom;
        }
    }
    return height > 0.0f ? height : limit;
}

// Creates the places on first use, which is why link_column_places answers null until the selector
// has been drawn once.
LinkColumnPlaces& places() {
    if (LinkColumnPlaces* const found = find_value<LinkColumnPlaces>(kPlacesKey)) {
        return *found;
    }
    return store_value(kPlacesKey, LinkColumnPlaces{});
}

// In normalized units. Smaller differences count as rounding and not as a move, so they do not set
// off a write to the other side.
constexpr float kMirrorTolerance = 1e-6f;

float read(const orvel::HostContext& host, std::uint32_t id) { return static_cast<float>(host.get_normalized(id)); }

// Exactly 0.5 counts as off.
bool link_is_on(const orvel::HostContext& host, const LinkRecord& row) { return read(host, row.link) > 0.5f; }

// Each value goes out as a complete edit of its own, so a begin is always paired with its end even
// when a loop writes the whole table.
void write(const orvel::HostContext& host, std::uint32_t id, double value) {
    host.begin_edit(id);
    host.perform_edit(id, value);
    host.end_edit(id);
}

// The mode index stored in the parameter set: 1 Adjustable, 2 Unlinked,
// anything else Linked.
LinkMode stored_mode(const orvel::EditorContext& context) {
    // A missing value also reads as Linked. The comparisons are exact, so only the whole numbers
    // 1.0 and 2.0 select the other modes.
    const std::optional<double> plain = context.params->get_plain(kStereoLinkId);
    if (plain && *plain == 1.0) {
        return LinkMode::Adjustable;
    }
    if (plain && *plain == 2.0) {
        return LinkMode::Unlinked;
    }
    return LinkMode::Linked;
}

// The ids of the links that are on, in table order.
std::vector<std::uint32_t> links_on(const orvel::HostContext& host) {
    std::vector<std::uint32_t> on;
    for (const LinkRecord& row : kLinkTable) {
        if (link_is_on(host, row)) {
            on.push_back(row.link);
        }
    }
    return on;
}

// All on and all off are what the Linked and Unlinked modes themselves produce, so only a set in
// between is a choice worth remembering.
bool is_mixed(const std::vector<std::uint32_t>& on) { return !on.empty() && on.size() < kLinkRowCount; }

bool saved_contains(const std::vector<std::uint32_t>& saved, std::uint32_t link) {
    return std::find(saved.begin(), saved.end(), link) != saved.end();
}

// Entering Adjustable. Links that are all on or all off (the mode selector's
// own switch from Linked or Unlinked) get the saved mixed set back; links
// that are mixed already (a single link edit moved the mode here, or a
// loaded state) stay as they are and become the saved set.
void enter_adjustable(const orvel::HostContext& host, LinkModeState& state) {
    const std::vector<std::uint32_t> on = links_on(host);
    if (is_mixed(on)) {
        state.saved_links = on;
        return;
    }
    // Nothing to restore yet, so the links stay all on or all off.
    if (!state.saved_links) {
        return;
    }
    for (std::size_t i = 0; i < kLinkRowCount; ++i) {
        const LinkRecord& row = kLinkTable[i];
        const bool linked = saved_contains(*state.saved_links, row.link);
        write(host, row.link, linked ? 1.0 : 0.0);
        // Recording the link as already on keeps sync_link_mode from taking it for a new link and
        // copying left over right. A restored link therefore keeps two different sides until one
        // of them moves.
        state.link_states[i] = linked;
        state.last_left[i] = read(host, row.left);
        state.last_right[i] = read(host, row.right);
    }
}

// Takes a snapshot and writes nothing to the host, so a loaded state with linked but unequal sides
// is left as it is.
LinkModeState initial_state(const orvel::HostContext& host, LinkMode mode) {
    LinkModeState state;
    state.last_mode = mode;
    for (std::size_t i = 0; i < kLinkRowCount; ++i) {
        state.last_left[i] = read(host, kLinkTable[i].left);
        state.last_right[i] = read(host, kLinkTable[i].right);
        state.link_states[i] = link_is_on(host, kLinkTable[i]);
    }
    if (std::vector<std::uint32_t> on = links_on(host); is_mixed(on)) {
        state.saved_links = std::move(on);
    }
    return state;
}

void apply_mode_change(const orvel::HostContext& host, LinkModeState& state, LinkMode mode) {
    // Last chance to keep the user's set before the switch below overwrites the links. If the
    // selector has already set them all, the set is no longer mixed and the one saved earlier
    // stands.
    if (state.last_mode == LinkMode::Adjustable) {
        if (std::vector<std::uint32_t> on = links_on(host); is_mixed(on)) {
            state.saved_links = std::move(on);
        }
    }
    switch (mode) {
        case LinkMode::Linked:
            for (std::size_t i = 0; i < kLinkRowCount; ++i) {
                const LinkRecord& row = kLinkTable[i];
                write(host, row.link, 1.0);
                // The left side wins: left 0.3 and right 0.7 both end at 0.3. Storing the same
                // value for both sides lets the later steps of the sync see no move.
                const float v = read(host, row.left);
                write(host, row.right, static_cast<double>(v));
                state.last_left[i] = v;
                state.last_right[i] = v;
                state.link_states[i] = true;
            }
            break;
        case LinkMode::Adjustable:
            enter_adjustable(host, state);
            break;
        case LinkMode::Unlinked:
            // Only the links are cleared; both sides keep their values.
            for (std::size_t i = 0; i < kLinkRowCount; ++i) {
                write(host, kLinkTable[i].link, 0.0);
                state.link_states[i] = false;
            }
            break;
    }
    // Set last, because the test at the top needs the mode that is being left.
    state.last_mode = mode;
}

// Saves the current links as the mixed set when they are mixed.
void save_mixed_set(const orvel::HostContext& host) {
    // There is no state before the first sync, and then nothing is saved.
    if (LinkModeState* const state = find_value<LinkModeState>(kLinkModeStateKey)) {
        if (std::vector<std::uint32_t> on = links_on(host); is_mixed(on)) {
            state->saved_links = std::move(on);
        }
    }
}

// A label in a font family when it is installed (else the current font).
void family_label(std::string_view family, std::string_view text, float size, ImU32 colour) {
    ImFont* const font = vantrel::gui::find_font(family);
    // Push and pop hang on the same test, so the font stack stays balanced when the family is
    // missing.
    if (font != nullptr) {
        ImGui::PushFont(font);
    }
    sized_label(text, size, colour);
    if (font != nullptr) {
        ImGui::PopFont();
    }
}

void title_module_linking() { family_label("Roboto Bold", "MODULE LINKING", 11.0f, ImGui::GetColorU32(ImGuiCol_Text)); }

// Answers the new mode when one of the three labels was clicked.
void link_mode_selector(LinkMode& mode, const orvel::EditorContext& context) {
    const orvel::HostContext& host = *context.host;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3.0f, ImGui::GetStyle().ItemSpacing.y));
    const auto item = [&](const char* label, LinkMode which) {
        // The explicit size keeps each label as wide as its text. Without it a Selectable fills
        // the remaining width and leaves no room for the next one.
        const bool clicked = ImGui::Selectable(label, mode == which, ImGuiSelectableFlags_None,
                                               ImGui::CalcTextSize(label));
        const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        // Records where the label was drawn, for readers of link_column_places.
        LinkColumnPlaces& p = places();
        (which == LinkMode::Linked ? p.linked : which == LinkMode::Adjustable ? p.adjustable : p.unlinked) = rect;
        ImGui::SameLine();
        return clicked;
    };
    if (item("Linked", LinkMode::Linked)) {
        mode = LinkMode::Linked;
        // Must come before the loop, which turns every link on and so destroys the mixed set. The
        // links are written right here, and the caller writes the mode only if it changed, so
        // clicking the current mode still rewrites all rows.
        save_mixed_set(host);
        for (const LinkRecord& row : kLinkTable) {
            write(host, row.link, 1.0);
            write(host, row.right, static_cast<double>(read(host, row.left)));
        }
    }
    if (item("Adjustable", LinkMode::Adjustable)) {
        mode = LinkMode::Adjustable;
        // Restores the saved set at once. When the sync later sees the new mode, it finds mixed
        // links and leaves them alone.
        if (LinkModeState* const state = find_value<LinkModeState>(kLinkModeStateKey)) {
            enter_adjustable(host, *state);
        }
    }
    if (item("Unlinked", LinkMode::Unlinked)) {
        mode = LinkMode::Unlinked;
        save_mixed_set(host);
        for (const LinkRecord& row : kLinkTable) {
            write(host, row.link, 0.0);
        }
    }
    // Each item ends with SameLine, the last one too, so the line has to be closed here.
    ImGui::NewLine();
    ImGui::PopStyleVar();
}

// Both boxes show the one link state, and clicking either flips it. They differ only in the side
// they pass to set_link. The local bools are thrown away, since the state is read from the host
// again on the next pass.
void link_side_toggles(std::size_t index, bool linked, std::span<const LinkRecord> rows, std::uint32_t mode_id,
                       const orvel::EditorContext& context) {
    const LinkRecord& row = rows[index];
    // The rows come from the caller and may outnumber the table, so the index is checked before it
    // is used on the places.
    const bool placed = index < kLinkRowCount;
    bool left = linked;
    if (ImGui::Checkbox("L", &left)) {
        vantrel::gui::set_link(rows, mode_id, context, row.left, !linked, false);
    }
    // These queries refer to the last item, so the left box must be read before the right one is
    // drawn.
    const bool left_visible = ImGui::IsItemVisible();
    const ImRect left_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::SameLine(0.0f, 2.0f);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0.0f, 2.0f);
    bool right = linked;
    if (ImGui::Checkbox("R", &right)) {
        vantrel::gui::set_link(rows, mode_id, context, row.right, !linked, true);
    }
    if (placed) {
        // A box scrolled out of view gets an empty rectangle, so no stale position remains.
        places().left[index] = left_visible ? left_rect : ImRect();
        places().right[index] =
            ImGui::IsItemVisible() ? ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()) : ImRect();
    }
}

void link_matrix_rows(std::span<const LinkRecord> rows, std::uint32_t mode_id, const orvel::EditorContext& context,
                      float second_column) {
    std::string_view previous;
    const ImU32 header_colour = rgb(130, 180, 230);
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const float left = ImGui::GetCursorPosX();
    // Taken in screen space at the first line, so it scrolls along with the rows and the bottoms
    // stored below do not depend on the scroll position.
    const float top = ImGui::GetCursorScreenPos().y;
    MatrixLines* lines = find_value<MatrixLines>(kMatrixLinesKey);
    if (lines == nullptr) {
        lines = &store_value(kMatrixLinesKey, MatrixLines{});
    }
    // Rebuilt on each pass. whole_lines_height runs before the grid is drawn, so it works with the
    // lines of the pass before.
    lines->bottoms.clear();
    const auto line_done = [&] { lines->bottoms.push_back(ImGui::GetItemRectMax().y - top); };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const LinkRecord& row = rows[i];
        if (row.group != previous) {
            family_label("Roboto Bold", link_group_header(row.group), 10.5f, header_colour);
            line_done();
            previous = row.group;
        }
        // All rows use the labels L and R, so the row index is what keeps their ids apart.
        ImGui::PushID(static_cast<int>(i));
        const bool linked = static_cast<float>(context.host->get_normalized(row.link)) > 0.5f;
        // The label centred on the check boxes' line.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 extent = text_size(row.label, 11.0f);
        const float line = ImGui::GetFrameHeight();
        // Reserves the label's cell at check box height. AddText only paints and does not move the
        // cursor. In a line of 15, text 11 high starts 2 below the top.
        ImGui::Dummy(ImVec2(extent.x, line));
        ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), 11.0f, ImVec2(at.x, at.y + (line - extent.y) * 0.5f),
                                            text, row.label.data(), row.label.data() + row.label.size());
        // The offset counts from the window's left edge, hence the starting cursor position is
        // added.
        ImGui::SameLine(left + second_column);
        link_side_toggles(i, linked, rows, mode_id, context);
        line_done();
        ImGui::PopID();
    }
}

// A grid of two columns: the labels, then the check boxes 6 points after
// the widest label.
void link_matrix(std::span<const LinkRecord> rows, std::uint32_t mode_id, const orvel::EditorContext& context) {
    // Measured at the same size of 11 at which the rows draw their labels; change both together or
    // the check boxes may overlap the text.
    float widest = 0.0f;
    for (const LinkRecord& row : rows) {
        widest = std::max(widest, text_size(row.label, 11.0f).x);
    }
    ImGui::PushID("brindamor:link_matrix");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 3.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1.0f, 1.0f));  // compact check boxes
    link_matrix_rows(rows, mode_id, context, widest + 6.0f);
    // The count must match the two pushes above.
    ImGui::PopStyleVar(2);
    ImGui::PopID();
}

}  // namespace

// The mode index divided by its top value of 2, so 0, 1 and 2 become 0.0, 0.5 and 1.0. It is the
// counterpart of stored_mode, which reads the plain index.
double link_mode_normalized(LinkMode mode) noexcept {
    switch (mode) {
        case LinkMode::Adjustable:
            return 0.5;
        case LinkMode::Unlinked:
            return 1.0;
        case LinkMode::Linked:
            break;
    }
    return 0.0;
}

std::span<const LinkRecord> link_table() { return kLinkTable; }

const LinkColumnPlaces* link_column_places() { return find_value<LinkColumnPlaces>(kPlacesKey); }

const vantrel::gui::StereoLinkProvider& link_provider() {
    static const BrindamorLinkProvider provider;
    return provider;
}

std::string link_group_header(std::string_view group) {
    // This group alone keeps its mixed case; "Filter Mod", for instance, becomes "-- FILTER MOD
    // --".
    if (group == "Feedback Delay") {
        return "-- Feedback Delay --";
    }
    std::string upper(group);
    // The lambda takes unsigned char because toupper is undefined for negative values other than
    // EOF.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "-- " + upper + " --";
}

void sync_link_mode(const orvel::EditorContext& context) {
    const orvel::HostContext& host = *context.host;
    const LinkMode mode = stored_mode(context);
    LinkModeState* const found = find_value<LinkModeState>(kLinkModeStateKey);
    if (found == nullptr) {
        // The first call only records, as there is nothing earlier to compare with.
        store_value(kLinkModeStateKey, initial_state(host, mode));
        return;
    }
    LinkModeState& state = *found;
    // Comes first, because it updates the link states and last values that both loops below rely
    // on.
    if (mode != state.last_mode) {
        apply_mode_change(host, state, mode);
    }
    if (mode == LinkMode::Adjustable) {
        // Keeps the saved set up to date with single link edits made while in Adjustable.
        if (std::vector<std::uint32_t> on = links_on(host); is_mixed(on)) {
            state.saved_links = std::move(on);
        }
    }
    // Links switched on from outside take the left side's value.
    for (std::size_t i = 0; i < kLinkRowCount; ++i) {
        const LinkRecord& row = kLinkTable[i];
        const bool on = link_is_on(host, row);
        if (!state.link_states[i] && on) {
            const float v = read(host, row.left);
            write(host, row.right, static_cast<double>(v));
            state.last_left[i] = v;
            state.last_right[i] = v;
        }
        state.link_states[i] = on;
    }
    // A linked row follows the side that moved alone.
    for (std::size_t i = 0; i < kLinkRowCount; ++i) {
        const LinkRecord& row = kLinkTable[i];
        float m = read(host, row.left);
        float t = read(host, row.right);
        if (state.link_states[i]) {
            // If both sides were at 0.40 and left goes to 0.55, right is written as 0.55. When
            // both moved since the last call, neither is written and each keeps its new value.
            const bool left_moved = std::abs(m - state.last_left[i]) > kMirrorTolerance;
            const bool right_moved = std::abs(t - state.last_right[i]) > kMirrorTolerance;
            if (left_moved && !right_moved) {
                write(host, row.right, static_cast<double>(m));
                t = m;
            } else if (right_moved && !left_moved) {
                write(host, row.left, static_cast<double>(t));
                m = t;
            }
        }
        // Stored for unlinked rows too, so a row linked later is not compared with old values.
        state.last_left[i] = m;
        state.last_right[i] = t;
    }
}

void module_linking_column(LinkMode mode, std::span<const LinkRecord> rows, std::uint32_t mode_id,
                           const orvel::EditorContext& context) {
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    // Takes no height but makes the group span the full width, however short its contents are.
    ImGui::Dummy(ImVec2(width, 0.0f));
    title_module_linking();
    ImGui::Dummy(ImVec2(0.0f, 3.0f));
    LinkMode chosen = mode;
    link_mode_selector(chosen, context);
    if (chosen != mode) {
        // Only the mode is written here; the selector has already written the links that go with
        // it.
        write(*context.host, mode_id, link_mode_normalized(chosen));
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    // Leaves 8 points free at the bottom but offers at least 52: with 300 available the limit is
    // 292, with 40 it is 52. The result is then cut back to a whole line.
    const float height = whole_lines_height(std::max(ImGui::GetContentRegionAvail().y - 8.0f, 52.0f));
    if (ImGui::BeginChild("##brindamor_link_matrix", ImVec2(width, height), ImGuiChildFlags_None)) {
        link_matrix(rows, mode_id, context);
    }
    // ImGui wants EndChild whatever BeginChild answered, so it stands outside the if.
    ImGui::EndChild();
    ImGui::EndGroup();
}

void module_linking_frame(const orvel::EditorContext& context) {
    ImGui::PushID("brindamor:module_linking");
    module_linking_column(stored_mode(context), kLinkTable, kStereoLinkId, context);
    ImGui::PopID();
}

}  // namespace brindamor::gui
