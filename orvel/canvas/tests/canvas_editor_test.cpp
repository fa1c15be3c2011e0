// The canvas editor's operations over a recording window opener: what a
// window is opened with, the size cell, scale and state-load calls.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "orvel/canvas/canvas_editor.hpp"
#include "orvel/core/host_context.hpp"
#include "orvel/core/tests/test_editor.hpp"

namespace {

using orvel::EditorContext;
using orvel::EditorSize;
using orvel::canvas::CanvasEditor;
using orvel::canvas::EditorBuildRecord;
using orvel::canvas::EditorWindowOpener;

// Two parameters declared with the higher id first, so that declaration order can be told from
// sorted order. The getters return nothing, so values found in a build record must have come from
// the host's callables.
class TwoParams final : public orvel::Params {
public:
    std::vector<orvel::ParamInfo> param_infos() const override {
        orvel::ParamInfo a;
        a.id = 7;
        orvel::ParamInfo b;
        b.id = 3;
        return {a, b};
    }
    std::size_t param_count() const override { return 2; }
    std::vector<std::uint32_t> meter_ids() const override { return {}; }
    std::optional<double> get_normalized(std::uint32_t) const override { return std::nullopt; }
    void set_normalized(std::uint32_t, double) override {}
    std::optional<double> get_plain(std::uint32_t) const override { return std::nullopt; }
    void set_plain(std::uint32_t, double) override {}
    std::optional<std::string> format_value(std::uint32_t, double) const override { return std::nullopt; }
    void reset_smoothers() override {}
    void set_sample_rate(double) override {}
    orvel::ParamIdsAndValues param_ids() const override { return {}; }
};

// Shared between the fixture and the UI object, because the editor takes ownership of the UI and
// the tests could not reach its counters otherwise.
struct Calls {
    int ui = 0;
    int open = 0;
    int state_loaded = 0;
    std::shared_ptr<orvel::Params> seen_params;
};

class CountingUi final : public orvel::canvas::EditorUi {
public:
    explicit CountingUi(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
    void ui(const EditorContext&) override { ++calls_->ui; }
    void on_open(const EditorContext& context) override {
        ++calls_->open;
        calls_->seen_params = context.params;
    }
    void on_state_loaded(const EditorContext&) override { ++calls_->state_loaded; }

private:
    std::shared_ptr<Calls> calls_;
};

// What one call to open received. The close counter is shared with the window handle, so it can
// still be read after the editor has dropped the handle, and it stays the same counter when the
// log grows and moves its entries.
struct Opened {
    EditorBuildRecord record;
    EditorSize size;
    std::shared_ptr<int> closes = std::make_shared<int>(0);
};

class RecordingOpener final : public EditorWindowOpener {
public:
    explicit RecordingOpener(std::shared_ptr<std::vector<Opened>> log) : log_(std::move(log)) {}
    class Window final : public Handle {
    public:
        explicit Window(std::shared_ptr<int> closes) : closes_(std::move(closes)) {}
        void close() override { ++*closes_; }

    private:
        std::shared_ptr<int> closes_;
    };
    std::unique_ptr<Handle> open(orvel::ParentWindow, EditorSize size, EditorBuildRecord record) override {
        Opened opened{std::move(record), size};
        // The window takes its counter before the entry is moved into the log; after the move the
        // local pointer would be null.
        auto window = std::make_unique<Window>(opened.closes);
        log_->push_back(std::move(opened));
        return window;
    }

private:
    std::shared_ptr<std::vector<Opened>> log_;
};

class CanvasEditorTest : public ::testing::Test {
protected:
    // The editor is the last member, so the parameters, counters and log used here are already
    // constructed, and they outlive the editor on destruction.
    CanvasEditorTest() : editor_(params_, 640, 480, std::make_unique<CountingUi>(calls_)) {
        editor_.set_window_opener(std::make_unique<RecordingOpener>(opened_));
    }

    EditorContext host_context() {
        orvel::HostCallables callables;
        // Looks the value up at call time, so a test can change the map between two opens. An id
        // that is not in the map throws.
        callables.get_normalized = [this](std::uint32_t id) { return values_.at(id); };
        return orvel::box_gui_context(std::move(callables), nullptr);
    }

    std::shared_ptr<TwoParams> params_ = std::make_shared<TwoParams>();
    std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
    std::shared_ptr<std::vector<Opened>> opened_ = std::make_shared<std::vector<Opened>>();
    std::map<std::uint32_t, double> values_{{7, 0.25}, {3, 0.75}};
    CanvasEditor editor_;
};

TEST_F(CanvasEditorTest, SetSizeRefusesZeroSidesAndPacksTheSizeCell) {
    // A marker value: if a refused call wrote anything to the cell, the marker would be gone.
    editor_.size_cell()->store(0x1234);
    EXPECT_FALSE(editor_.set_size(0, 500));
    EXPECT_FALSE(editor_.set_size(500, 0));
    EXPECT_EQ(editor_.size_cell()->load(), 0x1234u);
    EXPECT_EQ(editor_.size(), (EditorSize{640, 480}));

    EXPECT_TRUE(editor_.set_size(1600, 1025));
    // The width sits in the upper 32 bits and the height in the lower 32.
    EXPECT_EQ(editor_.size_cell()->load(), (std::uint64_t{1600} << 32) | 1025u);
    EXPECT_EQ(editor_.size(), (EditorSize{1600, 1025}));
}

TEST_F(CanvasEditorTest, OpenHandsTheWindowASnapshotAndTheEditorsCells) {
    editor_.set_size(800, 600);  // before open: the cell is cleared by the open
    editor_.open({}, host_context());
    ASSERT_EQ(opened_->size(), 1u);
    // The reference points into the log and stays valid only because this test opens no second
    // window, which could reallocate the vector.
    const EditorBuildRecord& record = (*opened_)[0].record;
    // The ids keep the order of param_infos, and the values line up with them: 0.25 belongs to 7
    // and 0.75 to 3.
    EXPECT_EQ(record.param_ids, (std::vector<std::uint32_t>{7, 3}));
    EXPECT_EQ(record.param_values, (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ((*opened_)[0].size, (EditorSize{800, 600}));
    EXPECT_EQ(record.logical_size, (EditorSize{800, 600}));
    EXPECT_EQ(record.size_cell, editor_.size_cell());
    // Zero cannot be mistaken for a packed size, since set_size refuses zero sides.
    EXPECT_EQ(editor_.size_cell()->load(), 0u);
    EXPECT_FALSE(record.device_lost->load());
    EXPECT_NE(record.ui_context, nullptr);
    // Not resizable: the size at open bounds system resizes both ways.
    EXPECT_EQ(record.limits.min, (EditorSize{800, 600}));
    EXPECT_EQ(record.limits.max, (EditorSize{800, 600}));
    // The UI sees the editor's own parameters, before the window exists.
    EXPECT_EQ(calls_->open, 1);
    EXPECT_EQ(calls_->seen_params, params_);
    EXPECT_EQ(record.context.params, params_);
    EXPECT_EQ(editor_.context()->params, params_);

    // The window handler's size cell and scale are the editor's.
    editor_.set_size(900, 700);
    // The record was handed over before these calls, so seeing the new size and scale through it
    // shows that it shares them with the editor and holds no copies.
    EXPECT_EQ(record.size_cell->load(), (std::uint64_t{900} << 32) | 700u);
    editor_.set_scale(1.75);
    EXPECT_DOUBLE_EQ(record.scale.get(), 1.75);
}

TEST_F(CanvasEditorTest, ResizableEditorsPassTheirLimits) {
    // The settings are made before the open, which is when the record gets its limits and aspect
    // ratio.
    editor_.can_resize_setting = true;
    editor_.min_size_setting = {100, 50};
    editor_.max_size_setting = {2000, 1000};
    editor_.aspect_ratio_setting = orvel::AspectRatio{2, 1};
    editor_.open({}, host_context());
    const EditorBuildRecord& record = (*opened_)[0].record;
    EXPECT_EQ(record.limits.min, (EditorSize{100, 50}));
    EXPECT_EQ(record.limits.max, (EditorSize{2000, 1000}));
    EXPECT_EQ(record.aspect, (orvel::AspectRatio{2, 1}));
    EXPECT_TRUE(editor_.can_resize());
}

// The first window's counter stays at 0 to the end: the second open does not close it, and close
// reaches only the handle stored last. Closing again leaves the second counter at 1, so the handle
// is given up on the first close.
TEST_F(CanvasEditorTest, SecondOpenReplacesTheHandleWithoutClosingTheFirstWindow) {
    editor_.open({}, host_context());
    editor_.open({}, host_context());
    // An assertion rather than an expectation, because indexing the log below would run past its
    // end if an open were missing.
    ASSERT_EQ(opened_->size(), 2u);
    EXPECT_EQ(*(*opened_)[0].closes, 0);
    editor_.close();
    EXPECT_EQ(*(*opened_)[0].closes, 0);
    EXPECT_EQ(*(*opened_)[1].closes, 1);
    editor_.close();  // nothing left to close
    EXPECT_EQ(*(*opened_)[1].closes, 1);
}

TEST_F(CanvasEditorTest, ReopenTakesANewSnapshotAndKeepsASizeSetWhileClosed) {
    editor_.open({}, host_context());
    editor_.close();
    // Changed between the two opens, so 0.5 can appear only if the second open reads the host
    // again.
    values_[7] = 0.5;
    EXPECT_TRUE(editor_.set_size(1000, 400));
    // Shows that the cell was filled while closed; the zero checked after the second open is
    // therefore the work of that open.
    EXPECT_NE(editor_.size_cell()->load(), 0u);
    editor_.open({}, host_context());
    ASSERT_EQ(opened_->size(), 2u);
    const EditorBuildRecord& record = (*opened_)[1].record;
    EXPECT_EQ(record.param_values, (std::vector<double>{0.5, 0.75}));
    EXPECT_EQ(record.logical_size, (EditorSize{1000, 400}));
    EXPECT_EQ(editor_.size_cell()->load(), 0u);
    // A fresh toolkit context and device-lost flag per window.
    EXPECT_NE(record.ui_context.get(), (*opened_)[0].record.ui_context.get());
    EXPECT_NE(record.device_lost, (*opened_)[0].record.device_lost);
}

TEST_F(CanvasEditorTest, StateLoadedCallsTheUiOnlyOnceOpened) {
    // No context has been stored before the first open, so there is nothing to pass to the UI and
    // the call is dropped.
    editor_.state_loaded();
    EXPECT_EQ(calls_->state_loaded, 0);
    editor_.open({}, host_context());
    editor_.close();
    editor_.state_loaded();  // the context stays stored after a close
    EXPECT_EQ(calls_->state_loaded, 1);
}

TEST_F(CanvasEditorTest, RefusedScalesKeepTheOldValue) {
    editor_.set_scale(1.5);
    // One value for each way a scale can be unusable: zero, negative, infinite and NaN. The
    // failing one is printed with the expectation, as all four share the same line.
    for (const double bad : {0.0, -2.0, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        editor_.set_scale(bad);
        EXPECT_DOUBLE_EQ(editor_.scale().get(), 1.5) << bad;
    }
}

// An editor with no settings changed and no window opened. Its own size limits are as wide as 32
// bits allow, from 1 to the largest value per side, whereas the record of a fixed-size editor
// narrows both limits to the size at open.
TEST_F(CanvasEditorTest, TheFixedOperationsAnswerTheirDefaults) {
    EXPECT_FALSE(editor_.flag_b());
    EXPECT_FALSE(editor_.flag_d());
    EXPECT_FALSE(editor_.option_c().has_value());
    EXPECT_FALSE(editor_.can_resize());
    EXPECT_EQ(editor_.min_size(), (EditorSize{1, 1}));
    EXPECT_EQ(editor_.max_size(), (EditorSize{0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_FALSE(editor_.aspect_ratio().has_value());
}

}  // namespace
