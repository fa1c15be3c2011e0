// The feedback-delay, filter-modulation and routing columns: the values they
// derive from the parameters, and their edits when driven with pointer and
// keyboard input through a host that records begin, perform and end and
// stores the values.

#include <gtest/gtest.h>

#include <cmath>

#include "plugins/brindamor/gui/module_linking.hpp"
#include "plugins/brindamor/gui/utility_columns.hpp"
#include "plugins/brindamor/gui/tests/editor_frames.hpp"
#include "src/dsp/division.hpp"

namespace {

namespace gui = brindamor::gui;
namespace ids = brindamor::param_ids;
using brindamor_gui_test::begin_perform_end;
using brindamor_gui_test::EditorFrames;
using brindamor_gui_test::joined;

// Both indices round the value to the nearest entry, i / 5 for the mode and i / 2 for the sync,
// with halves going up: 0.5 gives 2.5 and so mode 3, and 0.75 gives 1.5 and so sync 2.
TEST(ColumnValues, ModeAndSyncIndices) {
    struct Case {
        float x;
        std::uint32_t mode, sync;
    };
    // A rounded index past the last entry falls back to 0 and isn't held at the end. 1.1 shows the
    // two apart: 5.5 rounds to mode 6, which doesn't exist, so 0, while 2.2 still rounds to sync
    // 2. At 1.3 the sync is past its end too.
    const Case cases[] = {
        {0.0f, 0, 0},  {0.2f, 1, 0},   {0.45f, 2, 1},  {0.5f, 3, 1},   {0.75f, 4, 2}, {1.0f, 5, 2},
        {0.24f, 1, 0}, {0.26f, 1, 1},  {1.1f, 0, 2},   {1.3f, 0, 0},   {-0.2f, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gui::mode_index_of(c.x), c.mode) << c.x;
        EXPECT_EQ(gui::sync_index_of(c.x), c.sync) << c.x;
    }
    // NaN has to be caught before the conversion, since casting it to an integer is undefined in
    // C++; it counts as the first entry.
    EXPECT_EQ(gui::mode_index_of(std::nanf("")), 0u);
    EXPECT_EQ(gui::sync_index_of(std::nanf("")), 0u);
    // The step lists hold an excess value at their last entry, unlike the mode and the sync: 1.5
    // gives division 148, not 0.
    EXPECT_EQ(gui::division_index_of(1.5f), 148u);
    EXPECT_EQ(gui::note_index_of(2.0f), 144u);
    EXPECT_EQ(gui::division_index_of(15.0f / 148.0f), 15u);
}

// 0.45 marks "Crest" only; the sync marks reach 0.15 either side.
TEST(ColumnValues, EntrySelectionMarks) {
    // 0.45 lies 0.05 from entry 2 at 0.4 and 0.15 from entry 3 at 0.6, so the mode marks reach
    // less far than the sync marks.
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(gui::mode_entry_selected(0.45f, i), i == 2) << i;
    }
    EXPECT_TRUE(gui::sync_entry_selected(0.64f, 1));
    EXPECT_FALSE(gui::sync_entry_selected(0.66f, 1));
    EXPECT_TRUE(gui::sync_entry_selected(0.9f, 2));
    // Step marks are narrow: 0.0002 is about 0.03 of a division step, and it already takes the
    // mark away although 15 is still the nearest index.
    EXPECT_TRUE(gui::step_entry_selected(15.0f / 148.0f, 15, 148));
    EXPECT_FALSE(gui::step_entry_selected(15.0f / 148.0f + 0.0002f, 15, 148));
    EXPECT_TRUE(gui::step_entry_selected(1.0f, 144, 144));
}

// The live positions run the display times backwards, from milliseconds to a place on the knob, so
// the same pairs appear in both halves.
TEST(ColumnValues, DisplayTimesAndLivePositions) {
    ASSERT_EQ(vantrel::dsp::division_label(vantrel::dsp::division_from_index(15)), "1/8");
    // 250 ms is an eighth note at 120 beats per minute.
    EXPECT_DOUBLE_EQ(gui::host_display_ms(15), 250.0);
    // The time is one period of the note. Indices count semitones down from C8, so 39 is the A at
    // the tuning frequency, and 144 is twelve octaves below C8: 4186.01 / 4096 is about 1.022 Hz.
    EXPECT_NEAR(gui::pitch_display_ms(39, 440.0), 1000.0 / 440.0, 1e-12);
    EXPECT_NEAR(gui::pitch_display_ms(39, 440.0), 2.2727, 1e-4);
    EXPECT_NEAR(gui::pitch_display_ms(0, 440.0), 0.2389, 1e-4);  // C8, about 4186.01 Hz
    EXPECT_NEAR(gui::pitch_display_ms(144, 440.0), 978.5, 0.1);  // C-4
    // A tuning of zero or less has no period, so a fixed 20 ms stands in for the division.
    EXPECT_EQ(gui::pitch_display_ms(39, 0.0), 20.0);
    EXPECT_EQ(gui::pitch_display_ms(39, -1.0), 20.0);

    // Times too short to place give no position at all, rather than one at the end of the range.
    EXPECT_EQ(gui::host_live_position(0.001f), std::nullopt);
    EXPECT_EQ(gui::pitch_live_position(0.0f, 440.0), std::nullopt);
    // The comparison is exact because the position is that of an entry, index over last index in
    // single precision.
    EXPECT_EQ(gui::host_live_position(250.0f), 15.0f / 148.0f);
    EXPECT_EQ(gui::pitch_live_position(static_cast<float>(1000.0 / 440.0), 440.0), 39.0f / 144.0f);
}

TEST(ColumnValues, WidthsStepCaptionAndMeterLabels) {
    // Two controls and the caption between them fill the column: 2 * 62 + 54 = 178 and 2 * 27 + 46
    // = 100. In narrow columns the caption stays at 46 and the controls give way.
    EXPECT_EQ(gui::column_widths(178.0f).control, 62.0f);
    EXPECT_EQ(gui::column_widths(178.0f).caption, 54.0f);
    EXPECT_EQ(gui::column_widths(100.0f).control, 27.0f);
    EXPECT_EQ(gui::column_widths(100.0f).caption, 46.0f);
    EXPECT_EQ(gui::column_widths(70.0f).caption, 46.0f);
    EXPECT_EQ(gui::column_widths(60.0f).caption, 46.0f);  // 60 - 14 is still above 40
    EXPECT_EQ(gui::column_widths(50.0f).caption, 46.0f);
    EXPECT_EQ(gui::column_widths(47.0f).caption, 46.0f);

    // Both sides share one caption, so Pitch on either side wins over Host on the other.
    EXPECT_EQ(gui::step_caption(gui::kSyncHost, gui::kSyncFree), "Div");
    EXPECT_EQ(gui::step_caption(gui::kSyncHost, gui::kSyncPitch), "Pitch Note");
    EXPECT_EQ(gui::step_caption(gui::kSyncPitch, gui::kSyncFree), "Pitch Note");

    using Labels = std::array<std::string_view, 2>;
    const Labels lr{"L", "R"};
    const Labels sd{"S", "D"};
    // Stereo input routed as Sum/Diff: only Dry, Sidechain and Wet follow.
    const std::array<Labels, 7> stereo_sum_diff{lr, sd, sd, sd, sd, sd, lr};
    // Mono input: Left/Right by routing whatever the routing.
    const std::array<Labels, 7> mono{lr, sd, lr, lr, lr, sd, lr};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(gui::meter_channel_labels(gui::kUtilityMeters[i], false, 1), stereo_sum_diff[i]) << i;
        EXPECT_EQ(gui::meter_channel_labels(gui::kUtilityMeters[i], true, 1), mono[i]) << i;
        EXPECT_EQ(gui::meter_channel_labels(gui::kUtilityMeters[i], false, 0), i == 1 || i == 5 ? sd : lr) << i;
        EXPECT_EQ(gui::kUtilityMeters[i].disabled_when_mono, i == 1 || i == 5);
        // Each group owns eight consecutive ids, so the last group runs from 0x1000030 to
        // 0x1000037.
        EXPECT_EQ(gui::meter_group_ids(gui::kUtilityMeters[i].group)[0], 0x1000000u + 8u * i);
    }
    EXPECT_EQ(gui::meter_group_ids(6)[7], 0x1000037u);
}

// The published ids of the columns' parameters.
TEST(ColumnValues, ParameterIds) {
    // Written out as literals so that a changed id fails here: hosts tie saved automation to a
    // parameter's id.
    EXPECT_EQ(ids::feedback_delay_mode_l, 0x7B0B87u);
    EXPECT_EQ(ids::feedback_delay_mode_r, 0x7AE299u);
    EXPECT_EQ(ids::feedback_auto_mod_pct_l, 0x682A7Cu);
    EXPECT_EQ(ids::feedback_delay_sync_r, 0x8C6FF1u);
    EXPECT_EQ(ids::feedback_delay_sync_mode_l, 0xA75425u);
    EXPECT_EQ(ids::feedback_delay_time_ms_r, 0xD376BEu);
    EXPECT_EQ(ids::feedback_delay_division_l, 0x1D053Fu);
    EXPECT_EQ(ids::feedback_delay_pitch_r, 0xB0CE1Eu);
    EXPECT_EQ(ids::feedback_pitch_amount_r, 0xC301D5u);
    EXPECT_EQ(ids::filter_freq_mod_mode_l, 0xD17BD6u);
    EXPECT_EQ(ids::filter_freq_mod_pct_r, 0xA5A0FCu);
    EXPECT_EQ(ids::master_tuning_hz, 0x324CC8u);
    EXPECT_EQ(ids::routing_mode, 0xC36069u);
    EXPECT_EQ(ids::sidechain_feed_source, 0xE1D7C8u);
}

// Drives the columns by where they were last drawn: a test reads places(), clicks or types there,
// then compares take_edits() with the expected text. Edits pile up in the host until they are
// taken.
class Columns : public EditorFrames {
protected:
    // Every row unlinked, so that each edit reaches its own parameter only
    // (linking has its own tests).
    void SetUp() override {
        for (const vantrel::gui::LinkRecord& row : gui::link_table()) {
            params_->set_normalized(row.link, 0.0);
        }
        // Set after the loop, so that the loop can't overwrite it.
        params_->set_normalized(gui::kStereoLinkId, 1.0);
        // The columns must have been drawn before places() can answer, and edits recorded during
        // the set-up must not show up in the first take_edits().
        frames(3);
        host_->edits.clear();
    }

    // Returns a copy, which keeps the layout of the frame it was taken from; read it again once
    // rows may have come, gone or moved. It throws because a fatal gtest assertion can't be used
    // in a function that returns a value.
    gui::ColumnPlaces places() const {
        const gui::ColumnPlaces* p = in_context([] { return gui::column_places(); });
        if (p == nullptr) {
            throw std::logic_error("no columns drawn yet");
        }
        return *p;
    }

    // Opens a combo box and clicks its entry `index`.
    void pick(ImRect combo, std::size_t index) {
        click(combo.GetCenter());
        frame();  // the pop-up takes its place in its second frame
        const gui::ColumnPlaces p = places();
        // A fatal failure leaves only this helper; the calling test goes on.
        ASSERT_GT(p.entries.size(), index) << "the pop-up did not open";
        click(p.entries[index].GetCenter());
        frame();
    }

    // Relies on the typed text replacing the field's old value, and on Enter to commit it. The
    // tests expect one begin, perform and end for each field, so the keystrokes themselves must
    // not edit.
    void type_into(ImRect field, std::string_view text) {
        click(field.GetCenter());
        type(text);
        press_key(ImGuiKey_Enter);
        frame();
    }

    // The text the frame drew along the stereo routing row.
    std::string routing_row(const orvel::canvas::FrameOutput& out) const {
        const ImRect item = places().stereo;
        // Reaches 60 points left of the first item for the row's caption, and far enough right for
        // the second item and the note after it.
        const ImRect row(item.Min.x - 60.0f, item.Min.y - 3.0f, item.Min.x + 180.0f, item.Max.y + 3.0f);
        return in_context([&] { return brindamor_gui_test::text_in(brindamor_gui_test::drawn_glyphs(out), row); });
    }

    // Empties the record as it reads it, so each call covers only the edits since the previous
    // one.
    std::string take_edits() {
        std::string out = joined(host_->edits);
        host_->edits.clear();
        return out;
    }
};

// Host sends Sync Mode 0.5 and then Sync 1.0; Pitch 1.0 then 0.0; Free
// 0.0 and 0.0. The step row comes and goes with them.
TEST_F(Columns, SyncEntriesEditModeThenSwitch) {
    EXPECT_FALSE(places().step_row);
    pick(places().fdbk_sync[0], 1);
    // Index 0 is the left side and 1 the right. The order is part of the check: the mode's edit is
    // complete before the switch's begins.
    EXPECT_EQ(take_edits(), begin_perform_end(ids::feedback_delay_sync_mode_l, 0.5) + " " +
                                begin_perform_end(ids::feedback_delay_sync_l, 1.0));
    gui::ColumnPlaces p = places();
    ASSERT_TRUE(p.step_row);
    EXPECT_EQ(p.step_caption, "Div");
    EXPECT_TRUE(p.step_combo[0]);
    EXPECT_FALSE(p.step_combo[1]);  // its own side runs free: "---"

    pick(places().fdbk_sync[1], 2);
    EXPECT_EQ(take_edits(), begin_perform_end(ids::feedback_delay_sync_mode_r, 1.0) + " " +
                                begin_perform_end(ids::feedback_delay_sync_r, 0.0));
    // The left side is still on Host, yet the shared caption has changed; each side keeps its own
    // combo box.
    p = places();
    EXPECT_EQ(p.step_caption, "Pitch Note");
    EXPECT_TRUE(p.step_combo[0]);
    EXPECT_TRUE(p.step_combo[1]);

    // Clicking the selected entry still edits.
    pick(places().fdbk_sync[1], 2);
    EXPECT_EQ(take_edits(), begin_perform_end(ids::feedback_delay_sync_mode_r, 1.0) + " " +
                                begin_perform_end(ids::feedback_delay_sync_r, 0.0));
    // The edits of both picks are taken together, left side first.
    pick(places().fdbk_sync[0], 0);
    pick(places().fdbk_sync[1], 0);
    EXPECT_EQ(take_edits(), begin_perform_end(ids::feedback_delay_sync_mode_l, 0.0) + " " +
                                begin_perform_end(ids::feedback_delay_sync_l, 0.0) + " " +
                                begin_perform_end(ids::feedback_delay_sync_mode_r, 0.0) + " " +
                                begin_perform_end(ids::feedback_delay_sync_r, 0.0));
    EXPECT_FALSE(places().step_row);
}

// The division list (149 entries) and the note list (145) open at the
// current entry; a pick edits i / 148 or i / 144 in single precision.
TEST_F(Columns, StepEntriesEditTheDivisionOrTheNote) {
    // Setting Sync Mode alone is enough to bring up the step row; the separate Sync switch isn't
    // touched.
    params_->set_normalized(ids::feedback_delay_sync_mode_l, 0.5);
    params_->set_normalized(ids::feedback_delay_sync_mode_r, 1.0);
    frames(2);
    pick(places().step[0], 16);
    // The quotient is widened only after the division, since 16.0 / 148.0 computed in double
    // differs in its last digits.
    EXPECT_EQ(take_edits(),
              begin_perform_end(ids::feedback_delay_division_l, static_cast<double>(16.0f / 148.0f)));
    EXPECT_EQ(params_->feedback_delay_division_l.index(), 16u);
    pick(places().step[1], 49);  // the default note is 48
    EXPECT_EQ(take_edits(), begin_perform_end(ids::feedback_delay_pitch_r, static_cast<double>(49.0f / 144.0f)));
    EXPECT_EQ(params_->feedback_delay_pitch_r.index(), 49u);
}

// Mode Off greys the time knob and it takes no input; the other side's
// knob is unaffected. A source pick edits i / 5.
TEST_F(Columns, TimeKnobTakesInputOnlyWhileTheDelayRuns) {
    // Only the right side is switched on, 0.2 being entry 1 of 5; the left keeps its default, Off.
    params_->set_normalized(ids::feedback_delay_mode_r, 0.2);
    frames(2);
    gui::ColumnPlaces p = places();
    EXPECT_TRUE(p.time_disabled[0]);
    EXPECT_FALSE(p.time_disabled[1]);
    const ImVec2 left = p.time_knob[0].GetCenter();
    drag(left, ImVec2(left.x, left.y - 30.0f));
    EXPECT_EQ(take_edits(), "");

    const ImVec2 right = p.time_knob[1].GetCenter();
    drag(right, ImVec2(right.x, right.y - 30.0f));
    const std::string edits = take_edits();
    // A drag may perform several times, so only its start and its end are pinned; rfind from
    // position 0 tests for a prefix.
    EXPECT_EQ(edits.rfind(fmt::format("begin({:#x})", ids::feedback_delay_time_ms_r), 0), 0u) << edits;
    EXPECT_NE(edits.find(fmt::format("end({:#x})", ids::feedback_delay_time_ms_r)), std::string::npos);
    EXPECT_GT(params_->get_normalized(ids::feedback_delay_time_ms_r).value(), 0.5);

    pick(places().fdbk_mode[0], 1);  // "Manual"
    EXPECT_EQ(take_edits(), begin_perform_end(ids::feedback_delay_mode_l, static_cast<double>(1.0f / 5.0f)));
    EXPECT_FALSE(places().time_disabled[0]);
    // The position read while the knob was greyed still holds, as enabling it doesn't move it.
    drag(left, ImVec2(left.x, left.y - 30.0f));
    EXPECT_NE(take_edits().find(fmt::format("perform({:#x}", ids::feedback_delay_time_ms_l)), std::string::npos);
}

// In Host sync the knob turns the division: 150 points cover the range.
TEST_F(Columns, TimeKnobTurnsTheDivisionInHostSync) {
    params_->set_normalized(ids::feedback_delay_mode_l, 0.2);
    params_->set_normalized(ids::feedback_delay_sync_mode_l, 0.5);
    frames(2);
    const ImVec2 at = places().time_knob[0].GetCenter();
    // 30 of the 150 points are a fifth of the range, about 29.6 of the 148 division steps.
    drag(at, ImVec2(at.x, at.y - 30.0f));
    const std::string edits = take_edits();
    EXPECT_EQ(edits.rfind(fmt::format("begin({:#x})", ids::feedback_delay_division_l), 0), 0u) << edits;
    EXPECT_GT(params_->feedback_delay_division_l.index(), 30u);
    // The free-running time keeps its value, so the drag went to the division instead of to both.
    EXPECT_EQ(params_->feedback_delay_time_ms_l.value(), 20.0);
}

TEST_F(Columns, PercentFieldsOverTheirRanges) {
    gui::ColumnPlaces p = places();
    // Bipolar fields map -100..100 to 0..1, so -50 gives 0.25 and 50 gives 0.75. The pitch amount
    // runs 0..100, so there 25 gives 0.25 as well.
    type_into(p.fdbk_amount[0], "-50");
    type_into(p.fdbk_pitch[1], "25");
    type_into(p.flt_amount[0], "50");
    type_into(p.flt_amount[1], "-100");
    EXPECT_EQ(take_edits(), begin_perform_end(ids::feedback_auto_mod_pct_l, 0.25) + " " +
                                begin_perform_end(ids::feedback_pitch_amount_r, 0.25) + " " +
                                begin_perform_end(ids::filter_freq_mod_pct_l, 0.75) + " " +
                                begin_perform_end(ids::filter_freq_mod_pct_r, 0.0));
    pick(places().flt_mode[1], 5);  // "Envelope"
    EXPECT_EQ(take_edits(), begin_perform_end(ids::filter_freq_mod_mode_r, 1.0));
}

// Every click edits, also on the selected item; a mono input disables the
// stereo routing row, marks neither item and says "(Mono)" after them.
TEST_F(Columns, RoutingItemsEditOnEveryClick) {
    click(places().sum_diff.GetCenter());
    click(places().stereo.GetCenter());
    click(places().external.GetCenter());
    click(places().external.GetCenter());
    click(places().wet_feedback.GetCenter());
    EXPECT_EQ(take_edits(), begin_perform_end(ids::routing_mode, 1.0) + " " + begin_perform_end(ids::routing_mode, 0.0) +
                                " " + begin_perform_end(ids::sidechain_feed_source, 1.0) + " " +
                                begin_perform_end(ids::sidechain_feed_source, 1.0) + " " +
                                begin_perform_end(ids::sidechain_feed_source, 0.0));
    // The collected text comes without its spaces, hence the joined words.
    EXPECT_EQ(routing_row(frame()), "Mode:StereoSum/Diff");

    params_->input_is_mono = true;
    EXPECT_EQ(routing_row(frame()), "Mode:StereoSum/Diff(Mono)");
    // The disabled items still report their rectangles, so these clicks land on them and must be
    // ignored there.
    click(places().sum_diff.GetCenter());
    click(places().stereo.GetCenter());
    EXPECT_EQ(take_edits(), "");
    // The sidechain row doesn't depend on the channel count and stays live with a mono input.
    click(places().external.GetCenter());
    EXPECT_EQ(take_edits(), begin_perform_end(ids::sidechain_feed_source, 1.0));
}

}  // namespace
