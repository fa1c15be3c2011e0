// The link table, the link-mode sync over a recording host, and the edits of
// the module strips' controls reaching the host with their linked partners.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "plugins/brindamor/gui/module_linking.hpp"
#include "plugins/brindamor/gui/module_strips.hpp"
#include "plugins/brindamor/gui/tests/editor_frames.hpp"
#include "src/gui/stereo_link.hpp"

namespace {

using brindamor::gui::link_table;
using brindamor_gui_test::EditorFrames;
namespace ids = brindamor::param_ids;

constexpr std::size_t kRows = 41;

TEST(LinkTable, RowsPairTheLeftAndRightParametersWithTheirLink) {
    const auto rows = link_table();
    ASSERT_EQ(rows.size(), kRows);
    EXPECT_EQ(brindamor::gui::kStereoLinkId, 16048076u);
    std::map<std::uint32_t, std::string> names;
    for (const orvel::ParamInfo& info : brindamor::static_param_infos()) {
        names[info.id] = info.name;
    }
    std::set<std::uint32_t> seen;
    for (const auto& row : rows) {
        ASSERT_TRUE(names.count(row.left) && names.count(row.right) && names.count(row.link)) << row.label;
        const std::string& left = names[row.left];
        EXPECT_TRUE(left.ends_with(" L")) << left;
        EXPECT_EQ(names[row.right], left.substr(0, left.size() - 2) + " R");
        EXPECT_TRUE(names[row.link].starts_with("Link ")) << names[row.link];
        EXPECT_TRUE(seen.insert(row.link).second);
    }
    // Rows whose order differs from the declaration order of the pairs.
    EXPECT_EQ(names[rows[35].link], "Link Feedback Delay Time Div");
    EXPECT_EQ(names[rows[37].link], "Link Feedback Delay Time ms");
    EXPECT_EQ(rows[37].label, "Feedback Delay Time");
}

TEST(LinkTable, SixGroupHeadersTheFifthInMixedCase) {
    std::vector<std::string> headers;
    std::string_view previous;
    for (const auto& row : link_table()) {
        if (row.group != previous) {
            headers.push_back(brindamor::gui::link_group_header(row.group));
            previous = row.group;
        }
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"-- INPUT --", "-- DYNAMICS --", "-- ENVELOPE --", "-- OUTPUT --",
                                                 "-- Feedback Delay --", "-- FILTER MOD --"}));
}

// The sync alone, one toolkit frame per call, over a host whose edits set
// the parameters.
class LinkSync : public EditorFrames {
protected:
    void sync() {
        orvel::canvas::FrameInput input;
        input.width = 400.0f;
        input.height = 300.0f;
        time_ += 1.0 / 60.0;
        input.time = time_;
        ui_.run_frame(input, [this] { brindamor::gui::sync_link_mode(context_); });
    }
    // A change made outside the editor (automation, a loaded state): no edits.
    void set(std::uint32_t id, double normalized) { params_->set_normalized(id, normalized); }
    double get(std::uint32_t id) const { return params_->get_normalized(id).value_or(-1.0); }
    void set_mode(double normalized) { set(brindamor::gui::kStereoLinkId, normalized); }
    // The rows whose link is on.
    std::vector<std::size_t> linked_rows() const {
        std::vector<std::size_t> on;
        for (std::size_t i = 0; i < kRows; ++i) {
            if (get(link_table()[i].link) > 0.5) {
                on.push_back(i);
            }
        }
        return on;
    }
    static std::vector<std::size_t> all_but(std::vector<std::size_t> out) {
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < kRows; ++i) {
            if (std::find(out.begin(), out.end(), i) == out.end()) {
                rows.push_back(i);
            }
        }
        return rows;
    }
    // The link check box of a row (as the column's L box does).
    void set_link(std::size_t row, bool on) {
        vantrel::gui::set_link(link_table(), brindamor::gui::kStereoLinkId, context_, link_table()[row].left, on,
                               false);
    }
    // Adjustable with links of rows 0 to 4 off, then Linked: the saved set
    // is that mixed set.
    void save_mixed_set_then(double mode) {
        sync();
        set_mode(0.5);
        for (std::size_t i = 0; i < 5; ++i) {
            set(link_table()[i].link, 0.0);
        }
        sync();
        set_mode(mode);
        sync();
        ASSERT_EQ(linked_rows(), mode == 0.0 ? all_but({}) : std::vector<std::size_t>{});
        host_->edits.clear();
    }
    std::vector<std::string> edits_of(std::uint32_t id) const {
        std::vector<std::string> out;
        const std::string tag = fmt::format("({:#x}", id);
        for (const std::string& e : host_->edits) {
            if (e.find(tag) != std::string::npos) {
                out.push_back(e);
            }
        }
        return out;
    }
};

TEST_F(LinkSync, TheFirstFrameWritesNothingEvenWithLinkedSidesApart) {
    set(ids::ratio_pct_l, 0.2);
    set(ids::ratio_pct_r, 0.9);
    sync();
    EXPECT_TRUE(host_->edits.empty());
    EXPECT_DOUBLE_EQ(get(ids::ratio_pct_r), 0.9);
}

// One frame of changes from outside on a linked row: only one side moved is
// copied to the other, both moved copies nothing; an unlinked row is never
// copied.
TEST_F(LinkSync, MirroringTable) {
    const struct {
        const char* name;
        bool linked;
        double left, right;  // set before the frame (negative: unchanged)
        double want_left, want_right;
        std::size_t edits;  // one write is three calls
    } cases[] = {
        {"only left", true, 0.25, -1, 0.25, 0.25, 3},
        {"only right", true, -1, 0.8, 0.8, 0.8, 3},
        {"both", true, 0.1, 0.9, 0.1, 0.9, 0},
        {"unlinked", false, 0.3, -1, 0.3, 0.75, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(ids::ratio_pct_l, 0.75);
        set(ids::ratio_pct_r, 0.75);
        set(ids::link_ratio_pct, c.linked ? 1.0 : 0.0);
        sync();
        sync();
        host_->edits.clear();
        if (c.left >= 0) {
            set(ids::ratio_pct_l, c.left);
        }
        if (c.right >= 0) {
            set(ids::ratio_pct_r, c.right);
        }
        sync();
        EXPECT_NEAR(get(ids::ratio_pct_l), c.want_left, 1e-6);
        EXPECT_NEAR(get(ids::ratio_pct_r), c.want_right, 1e-6);
        EXPECT_EQ(host_->edits.size(), c.edits) << brindamor_gui_test::joined(host_->edits);
    }
}

TEST_F(LinkSync, ALinkSwitchedOnFromTheHostCopiesLeftToRight) {
    set(ids::link_ratio_pct, 0.0);
    set(ids::ratio_pct_l, 0.25);
    set(ids::ratio_pct_r, 0.5);
    sync();
    set(ids::link_ratio_pct, 1.0);
    sync();
    EXPECT_EQ(brindamor_gui_test::joined(host_->edits),
              brindamor_gui_test::begin_perform_end(ids::ratio_pct_r, 0.25));
    sync();
    EXPECT_EQ(host_->edits.size(), 3u);  // and nothing more
}

TEST_F(LinkSync, ModeChangesSwitchAllLinksAndAdjustableRestoresTheSavedSet) {
    save_mixed_set_then(1.0);  // Unlinked
    set_mode(0.5);             // the selector's Adjustable
    sync();
    EXPECT_EQ(linked_rows(), all_but({0, 1, 2, 3, 4}));
    set(ids::input_gain_db_r, 0.9);  // rows apart keep their values: nothing copied
    EXPECT_TRUE(edits_of(ids::input_gain_db_l).empty());

    set_mode(0.0);  // Linked copies every left to its right
    set(ids::input_gain_db_l, 0.3);
    sync();
    EXPECT_EQ(linked_rows(), all_but({}));
    EXPECT_NEAR(get(ids::input_gain_db_r), 0.3, 1e-6);
}

TEST_F(LinkSync, AdjustableWithoutASavedSetChangesNoLink) {
    set_mode(1.0);
    for (const auto& row : link_table()) {
        set(row.link, 0.0);
    }
    sync();
    set_mode(0.5);
    sync();
    EXPECT_TRUE(linked_rows().empty());
    EXPECT_TRUE(host_->edits.empty());
}

// A single link edit moves the mode to Adjustable; the next frames keep
// exactly that edit, and the edit becomes the saved set.
TEST_F(LinkSync, UnlinkingOneRowWhileLinkedKeepsExactlyThatEdit) {
    save_mixed_set_then(0.0);
    set_link(10, false);
    EXPECT_DOUBLE_EQ(get(brindamor::gui::kStereoLinkId), 0.5);
    host_->edits.clear();
    sync();
    sync();
    EXPECT_EQ(linked_rows(), all_but({10}));
    EXPECT_TRUE(host_->edits.empty()) << brindamor_gui_test::joined(host_->edits);
    // Leaving and coming back through the selector restores this set.
    set_mode(1.0);
    sync();
    set_mode(0.5);
    sync();
    EXPECT_EQ(linked_rows(), all_but({10}));
}

TEST_F(LinkSync, LinkingOneRowWhileUnlinkedKeepsExactlyThatEdit) {
    save_mixed_set_then(1.0);
    set(ids::threshold_db_l, 0.2);
    set(ids::threshold_db_r, 0.6);
    sync();
    set_link(7, true);  // Threshold, from the left
    EXPECT_NEAR(get(ids::threshold_db_r), 0.2, 1e-6);
    host_->edits.clear();
    sync();
    sync();
    EXPECT_EQ(linked_rows(), std::vector<std::size_t>{7});
    EXPECT_NEAR(get(ids::threshold_db_l), 0.2, 1e-6);
    EXPECT_NEAR(get(ids::threshold_db_r), 0.2, 1e-6);
    for (const auto& row : link_table()) {
        EXPECT_TRUE(edits_of(row.link).empty()) << row.label;
    }
}

// A state saved in Adjustable, loaded while the editor last saw Linked or
// Unlinked, keeps its links.
TEST_F(LinkSync, ALoadedMixedStateKeepsItsLinks) {
    for (const double seen : {0.0, 1.0}) {
        SCOPED_TRACE(seen);
        save_mixed_set_then(seen);  // saved set: rows 0..4 off
        set_mode(0.5);
        for (std::size_t i = 0; i < kRows; ++i) {
            set(link_table()[i].link, i % 3 == 0 ? 1.0 : 0.0);
        }
        sync();
        sync();
        std::vector<std::size_t> want;
        for (std::size_t i = 0; i < kRows; i += 3) {
            want.push_back(i);
        }
        EXPECT_EQ(linked_rows(), want);
        for (const auto& row : link_table()) {
            EXPECT_TRUE(edits_of(row.link).empty()) << row.label;
        }
    }
}

// The strips' controls edit through the host, a linked control repeating
// each edit on its partner.
class StripEdits : public EditorFrames {
protected:
    static constexpr float kTop = 32.0f;  // the strips start below the header
    ImVec2 pot(int i, bool a) const {
        return {(a ? 0.0f : brindamor::gui::kStripWidth) + brindamor::gui::kPotCentres[i].x,
                kTop + brindamor::gui::kPotCentres[i].y};
    }
    ImVec2 toggle(int i, bool a) const {
        return {(a ? 0.0f : brindamor::gui::kStripWidth) + brindamor::gui::kToggleCentres[i].x,
                kTop + brindamor::gui::kToggleCentres[i].y};
    }
    std::vector<std::string> edits_of_any(std::uint32_t id) const {
        std::vector<std::string> out;
        for (const std::string& e : host_->edits) {
            if (e.find(fmt::format("({:#x}", id)) != std::string::npos) {
                out.push_back(e);
            }
        }
        return out;
    }
    std::vector<std::string> edits_without(std::uint32_t id) const {
        std::vector<std::string> out;
        for (const std::string& e : host_->edits) {
            if (e.find(fmt::format("({:#x}", id)) == std::string::npos) {
                out.push_back(e);
            }
        }
        return out;
    }
};

TEST_F(StripEdits, DraggingALinkedPotUpWritesItAndItsPartner) {
    frames(3);
    host_->edits.clear();
    const double before = params_->get_normalized(ids::threshold_db_l).value();
    const ImVec2 at = pot(4, true);  // Threshold L
    drag(at, ImVec2(at.x, at.y - 40.0f));
    const double after = params_->get_normalized(ids::threshold_db_l).value();
    EXPECT_NEAR(after, before + 0.2 - 3.0 / 200.0, 0.03);  // 40 points up, less the drag threshold
    EXPECT_NEAR(params_->get_normalized(ids::threshold_db_r).value(), after, 1e-6);
    ASSERT_GE(host_->edits.size(), 6u);
    EXPECT_EQ(host_->edits[0], fmt::format("begin({:#x})", ids::threshold_db_l));
    EXPECT_EQ(host_->edits[1], fmt::format("begin({:#x})", ids::threshold_db_r));
    EXPECT_EQ(host_->edits[host_->edits.size() - 2], fmt::format("end({:#x})", ids::threshold_db_l));
    EXPECT_EQ(host_->edits.back(), fmt::format("end({:#x})", ids::threshold_db_r));
}

TEST_F(StripEdits, ClickingAToggleWritesItAndItsLinkedPartner) {
    frames(3);
    host_->edits.clear();
    click(toggle(3, false));  // Ratio Polarity R, two positions: toggles at its centre
    const double v = params_->get_normalized(ids::ratio_polarity_r).value();
    EXPECT_EQ(brindamor_gui_test::joined(edits_without(brindamor::gui::kStereoLinkId)),
              brindamor_gui_test::begin_perform_end(ids::ratio_polarity_r, 1.0) + " " +
                  brindamor_gui_test::begin_perform_end(ids::ratio_polarity_l, 1.0));
    EXPECT_DOUBLE_EQ(v, 1.0);
}

TEST_F(StripEdits, AnUnlinkedToggleWritesOnlyItself) {
    params_->set_normalized(ids::link_release_mode, 0.0);
    frames(3);
    host_->edits.clear();
    const ImVec2 at = toggle(8, true);  // Release Mode L, three positions
    click(ImVec2(at.x, at.y - 24.0f));  // above the centre circle: position 0
    EXPECT_EQ(brindamor_gui_test::joined(host_->edits), brindamor_gui_test::begin_perform_end(ids::release_mode_l, 0.0));
}

TEST_F(StripEdits, PitchTrackingPutsTheFilterNotePotInTheFilterFreqPlace) {
    params_->filter_pitch_track.set(true);
    frames(3);
    host_->edits.clear();
    const ImVec2 at = pot(1, true);
    drag(at, ImVec2(at.x, at.y - 30.0f));
    EXPECT_FALSE(edits_of_any(ids::filter_note_l).empty());
    EXPECT_TRUE(edits_of_any(ids::filter_freq_hz_l).empty());
}

}  // namespace

namespace {

// The column in the full editor: its check boxes and mode selector.
class LinkColumn : public EditorFrames {
protected:
    const brindamor::gui::LinkColumnPlaces& places() const {
        return *in_context([] { return brindamor::gui::link_column_places(); });
    }
    std::vector<std::size_t> linked_rows() const {
        std::vector<std::size_t> on;
        for (std::size_t i = 0; i < kRows; ++i) {
            if (params_->get_normalized(link_table()[i].link).value_or(0.0) > 0.5) {
                on.push_back(i);
            }
        }
        return on;
    }
    double mode() const { return params_->get_normalized(brindamor::gui::kStereoLinkId).value_or(-1.0); }
};

TEST_F(LinkColumn, ABoxEditAndTheSelectorKeepTheUsersLinks) {
    frames(3);
    ASSERT_NE(in_context([] { return brindamor::gui::link_column_places(); }), nullptr);
    ASSERT_GT(places().left[7].GetWidth(), 0.0f);
    click(places().left[7].GetCenter());  // unlink Threshold while Linked
    frames(3);
    std::vector<std::size_t> all_but_7;
    for (std::size_t i = 0; i < kRows; ++i) {
        if (i != 7) {
            all_but_7.push_back(i);
        }
    }
    EXPECT_EQ(linked_rows(), all_but_7);
    EXPECT_DOUBLE_EQ(mode(), 0.5);

    click(places().unlinked.GetCenter());
    frames(2);
    EXPECT_TRUE(linked_rows().empty());
    EXPECT_DOUBLE_EQ(mode(), 1.0);

    click(places().adjustable.GetCenter());  // the saved set comes back
    frames(2);
    EXPECT_EQ(linked_rows(), all_but_7);
    EXPECT_DOUBLE_EQ(mode(), 0.5);

    // Linking from R copies right to left.
    params_->set_normalized(ids::threshold_db_r, 0.2);
    frames(1);
    click(places().right[7].GetCenter());
    frames(2);
    EXPECT_EQ(linked_rows().size(), kRows);
    EXPECT_DOUBLE_EQ(mode(), 0.0);
    EXPECT_NEAR(params_->get_normalized(ids::threshold_db_l).value(), 0.2, 1e-6);
}

}  // namespace

namespace {

// The clip wedges' two triangles: none at or below g = 0.05, the core
// opaque from a level of 0.4 on, the glow at 70 / 255 of it and reaching
// 1.5 e past the apex (e = 2.5 g).
TEST(LevelWedge, DrawsFromAboveTheThresholdWithAnOpaqueCoreAtFull) {
    orvel::canvas::UiContext ui;
    const struct {
        float level;
        bool drawn;
        unsigned core_alpha, glow_alpha;
    } cases[] = {{0.0f, false, 0, 0}, {0.02f, false, 0, 0}, {0.1f, true, 63, 17}, {0.4f, true, 255, 70},
                 {3.0f, true, 255, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        orvel::canvas::FrameInput input;
        input.width = 100.0f;
        input.height = 100.0f;
        ui.run_frame(input, [&] {
            ImDrawList& list = *ImGui::GetWindowDrawList();
            list.Flags &= ~ImDrawListFlags_AntiAliasedFill;  // three vertices per triangle
            const int first = list.VtxBuffer.Size;
            brindamor::gui::draw_level_wedge(list, 20.0f, 20.0f, 20.0f, 32.5f, true, c.level);
            ASSERT_EQ(list.VtxBuffer.Size - first, c.drawn ? 6 : 0);
            if (c.drawn) {
                EXPECT_EQ(list.VtxBuffer[first].col >> IM_COL32_A_SHIFT, c.core_alpha);
                EXPECT_EQ(list.VtxBuffer[first + 3].col >> IM_COL32_A_SHIFT, c.glow_alpha);
                EXPECT_EQ(list.VtxBuffer[first].col & 0xFFFFFFu, IM_COL32(255, 173, 0, 0));
                const float g = std::min(c.level * 2.5f, 1.0f);
                EXPECT_NEAR(list.VtxBuffer[first + 5].pos.y, 32.5f + 1.5f * 2.5f * g, 1e-4);
            }
        });
    }
}

TEST(GainLeds, EachLedStandsForTwoDecibels) {
    const struct {
        float gain;
        int reduction, gain_lit;  // LEDs lit from index 0
    } cases[] = {{0.0f, 0, 0}, {-7.0f, 3, 0}, {-1.99f, 0, 0}, {-2.0f, 1, 0}, {-40.0f, 20, 0}, {-90.0f, 20, 0},
                 {20.0f, 0, 10}, {5.0f, 0, 2}, {std::nanf(""), 0, 0}};
    for (const auto& c : cases) {
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(brindamor::gui::reduction_led_lit(c.gain, i), i < c.reduction) << c.gain << " " << i;
        }
        for (int k = 0; k < 10; ++k) {
            EXPECT_EQ(brindamor::gui::gain_led_lit(c.gain, k), k < c.gain_lit) << c.gain << " " << k;
        }
    }
}

}  // namespace
