// The header driven with pointer and keyboard input: the zoom field typed and
// dragged, the tuning field typed, combo entries and the pitch-track caption
// clicked, the fold button, and the settings row's place. Every edit reaches
// the host as begin, perform and end; resizes are asked of the host.

#include <gtest/gtest.h>

#include "plugins/brindamor/gui/header.hpp"
#include "plugins/brindamor/gui/tests/editor_frames.hpp"

namespace {

using brindamor::gui::header_places;
using brindamor::gui::HeaderPlaces;
using brindamor_gui_test::begin_perform_end;
using brindamor_gui_test::EditorFrames;
using brindamor_gui_test::joined;
using orvel::EditorSize;
namespace ids = brindamor::param_ids;

class Header : public EditorFrames {
protected:
    void SetUp() override { frames(2); }

    HeaderPlaces places() const {
        const HeaderPlaces* p = in_context([] { return header_places(); });
        if (p == nullptr) {
            throw std::logic_error("no header drawn yet");
        }
        return *p;
    }

    // Clicks a drag field without dragging, types, and presses Enter.
    void type_into(ImRect field, std::string_view text) {
        click(field.GetCenter());
        type(text);
        press_key(ImGuiKey_Enter);
        frame();
    }

    // Opens a combo box and clicks its entry `index`.
    void pick(ImRect combo, int index) {
        click(combo.GetCenter());
        frame();  // the pop-up takes its place in its second frame
        ASSERT_GT(places().entry_count, index) << "the pop-up did not open";
        click(places().entries[static_cast<std::size_t>(index)].GetCenter());
    }
};

TEST(HeaderTexts, ZoomTuningAndTypedNumbers) {
    EXPECT_EQ(brindamor::gui::zoom_value_text(150.4), "150%");
    EXPECT_EQ(brindamor::gui::zoom_value_text(149.5), "150%");
    EXPECT_EQ(brindamor::gui::zoom_value_text(std::nan("")), "0%");
    EXPECT_EQ(brindamor::gui::tuning_value_text(440.0), "A=440.00Hz");
    EXPECT_EQ(brindamor::gui::parse_typed_number("150%"), 150.0);
    EXPECT_EQ(brindamor::gui::parse_typed_number("A=442.5Hz"), 442.5);
    EXPECT_EQ(brindamor::gui::parse_typed_number("size"), std::nullopt);
}

TEST_F(Header, TypedZoomSetsTheZoomAndAsksForTheWindow) {
    type_into(places().zoom_field, "150%");
    EXPECT_EQ(params_->ui_zoom_percent.load(), 150u);
    EXPECT_FLOAT_EQ(ui_.zoom(), 1.5f);
    ASSERT_EQ(host_->resizes.size(), 1u);
    EXPECT_EQ(host_->resizes[0], (EditorSize{2282, 1463}));
    EXPECT_TRUE(host_->edits.empty());  // the zoom is no parameter
}

TEST_F(Header, TypedZoomOutsideTheRangeIsClamped) {
    params_->meters_collapsed = true;
    frame();
    type_into(places().zoom_field, "49");
    EXPECT_EQ(params_->ui_zoom_percent.load(), 50u);
    ASSERT_EQ(host_->resizes.size(), 1u);
    EXPECT_EQ(host_->resizes[0], (EditorSize{761, 338}));
    // Text without a number leaves the zoom as it is.
    type_into(places().zoom_field, "big");
    EXPECT_EQ(params_->ui_zoom_percent.load(), 50u);
    EXPECT_EQ(host_->resizes.size(), 1u);
}

TEST_F(Header, DraggingTheZoomStopsAtTheRange) {
    const ImVec2 from = places().zoom_field.GetCenter();
    drag(from, ImVec2(from.x - 400.0f, from.y));
    EXPECT_EQ(params_->ui_zoom_percent.load(), 50u);
    ASSERT_FALSE(host_->resizes.empty());
    EXPECT_EQ(host_->resizes.back(), (EditorSize{761, 488}));
}

TEST_F(Header, TypedTuningEditsMasterTuning) {
    type_into(places().tuning, "A=442.5Hz");
    EXPECT_EQ(joined(host_->edits), begin_perform_end(ids::master_tuning_hz, 0.53125));
    host_->edits.clear();
    type_into(places().tuning, "999");  // above the range: 480 Hz
    EXPECT_EQ(joined(host_->edits), begin_perform_end(ids::master_tuning_hz, 1.0));
}

// A drag edits on every frame that moves the value, each edit complete in
// itself; 50 points at 0.1 Hz per point move the tuning by 5 Hz.
TEST_F(Header, DraggingTheTuningEditsEachFrame) {
    const ImVec2 from = places().tuning.GetCenter();
    drag(from, ImVec2(from.x + 50.0f, from.y), 10);
    ASSERT_FALSE(host_->edits.empty());
    ASSERT_EQ(host_->edits.size() % 3, 0u);
    for (std::size_t i = 0; i < host_->edits.size(); i += 3) {
        EXPECT_EQ(host_->edits[i], fmt::format("begin({:#x})", ids::master_tuning_hz));
        EXPECT_EQ(host_->edits[i + 2], fmt::format("end({:#x})", ids::master_tuning_hz));
    }
    EXPECT_NEAR(params_->master_tuning_hz.value(), 445.0, 1e-9);
    EXPECT_EQ(host_->edits[host_->edits.size() - 2], fmt::format("perform({:#x}, {:.5f})", ids::master_tuning_hz, 0.5625));
}

TEST_F(Header, FoldAndUnfoldAskForTheHeightOfTheArea) {
    click(places().fold.GetCenter());
    EXPECT_TRUE(params_->meters_collapsed.load());
    click(places().fold.GetCenter());
    EXPECT_FALSE(params_->meters_collapsed.load());
    ASSERT_EQ(host_->resizes.size(), 2u);
    EXPECT_EQ(host_->resizes[0], (EditorSize{1521, 675}));
    EXPECT_EQ(host_->resizes[1], (EditorSize{1521, 975}));

    type_into(places().zoom_field, "150");
    click(places().fold.GetCenter());
    EXPECT_EQ(host_->resizes.back(), (EditorSize{2282, 1013}));
}

// Clicking an entry always edits, even the selected one.
TEST_F(Header, ComboEntriesEditTheirParameters) {
    params_->set_plain(ids::dc_coupling, 1.0);
    frame();
    pick(places().coupling, 1);  // "DC", already on
    EXPECT_EQ(joined(host_->edits), begin_perform_end(ids::dc_coupling, 1.0));

    host_->edits.clear();
    pick(places().lookahead, 3);  // "2 ms"
    EXPECT_EQ(joined(host_->edits), begin_perform_end(ids::lookahead, 0.5));
    EXPECT_EQ(params_->lookahead.index(), 3u);

    host_->edits.clear();
    pick(places().oversampling, 6);  // "64x"
    pick(places().quality, 0);       // "Economy"
    pick(places().pitch_track, 1);   // "On"
    EXPECT_EQ(joined(host_->edits), begin_perform_end(ids::oversampling, 1.0) + " " +
                                        begin_perform_end(ids::oversampling_quality, 0.0) + " " +
                                        begin_perform_end(ids::filter_pitch_track, 1.0));
}

TEST_F(Header, ThePitchTrackCaptionToggles) {
    click(places().pitch_caption.GetCenter());
    click(places().pitch_caption.GetCenter());
    EXPECT_EQ(joined(host_->edits), begin_perform_end(ids::filter_pitch_track, 1.0) + " " +
                                        begin_perform_end(ids::filter_pitch_track, 0.0));
}

class HeaderFirstFrames : public EditorFrames {};

// The first frame of a context places the settings row as if it were 820
// points wide; from the next frame on it ends 10 points before the edge.
TEST_F(HeaderFirstFrames, TheSettingsRowEndsTenPointsFromTheRightEdgeFromTheSecondFrame) {
    frame();
    const HeaderPlaces first = *in_context([] { return header_places(); });
    EXPECT_NEAR(first.settings_row.Min.x, 1521.0f - 10.0f - 820.0f, 1.0f / 32.0f);
    frame();
    const HeaderPlaces second = *in_context([] { return header_places(); });
    EXPECT_NEAR(second.settings_row.Max.x, 1511.0f, 1.0f / 32.0f);
    EXPECT_LT(second.fold.Max.x, 1511.0f);
    EXPECT_GT(second.fold.Max.x, 1511.0f - 30.0f);
}

}  // namespace
