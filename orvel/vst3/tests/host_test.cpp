/*
 * Drives one fake plug-in instance through the callback table, much as a host would, and compares
 * what the wrapper, the runtime, the editor and the COM recorder saw. Resets come first, then
 * saving and loading of state, value texts, the editor callbacks, the host context handed to the
 * editor, and finally callbacks that throw. Many tests depend on two pieces of wrapper state: the
 * queue of pending plug-in states, emptied by a process block, a deactivation or a save, and
 * editor_busy, which makes callbacks leave the editor alone. Tests set editor_busy by hand to
 * stand for a call already in progress. Refusals and failures are checked by their exact stderr
 * text as well as by their answer.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvel/testing/address_limit.hpp"
#include "orvel/utils/state_blob.hpp"
#include "orvel/vst3/tests/fake_plugin.hpp"

namespace orvel_test {
namespace {

using orvel::vst3::ShimHandle;

// Must match the wrapper's report to the character, because the failure test compares the whole
// captured stderr.
constexpr std::string_view kPanicPrefix = "[orvel vst3] panic in ";

// For op "reset" and message "x" this gives the prefix, then "reset for ", the fake's wrapper
// type, ": x" and a newline.
std::string panic_text(std::string_view op, std::string_view message) {
    return fmt::format("{}{} for {}: {}\n", kPanicPrefix, op, kFakeType, message);
}

// Small wrappers around the table's raw pointer and length arguments, so that the tests can work
// with vectors.
class Host : public BindingTest {
protected:
    // Builds a state the fake accepts: parameter values by id, plus the plug-in's own bytes in
    // `own`. The values may cover only some parameters, or none when only the own bytes matter.
    std::vector<std::uint8_t> blob(const std::vector<std::pair<std::uint32_t, double>>& values,
                                   std::vector<std::uint8_t> own = {}) const {
        // Ids and values travel as parallel arrays, so both are filled in the same pass to keep
        // index i of one matched to index i of the other.
        std::vector<std::uint32_t> ids;
        std::vector<double> plain;
        for (const auto& [id, v] : values) {
            ids.push_back(id);
            plain.push_back(v);
        }
        // The hash has to be the one the fake plug-in reports, otherwise load_state refuses the
        // blob.
        return orvel::write_state_blob(orvel::plugin_id_hash("com.example.fake"), ids, plain, own, {});
    }
    bool load(ShimHandle h, const std::vector<std::uint8_t>& bytes) {
        return cb.load_state(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    // The buffer belongs to the binding, so it is copied first and then handed back through
    // free_buffer with the same length. An answer of null and 0 gives an empty vector.
    std::vector<std::uint8_t> save(ShimHandle h) {
        std::uint8_t* bytes = nullptr;
        std::uint32_t length = 0;
        cb.save_state(h, &bytes, &length);
        std::vector<std::uint8_t> copy(bytes, bytes + length);
        cb.free_buffer(bytes, length);
        return copy;
    }
    // Runs one process call of 64 silent frames, two inputs to one output, without events,
    // transport or parameter changes. Tests use it to let the audio side pick up queued work. The
    // ASSERT inside returns from this helper only; the calling test goes on, marked as failed.
    void block(ShimHandle h) {
        std::vector<double> in(64, 0.0);
        std::vector<double> out(64, 0.0);
        const double* ins[] = {in.data(), in.data()};
        double* outs[] = {out.data()};
        ASSERT_TRUE(cb.process_f64(h, ins, outs, 2, 1, 64, nullptr, 0, nullptr, nullptr, 0, 0));
    }
    // An instance with its editor built.
    ShimHandle with_editor() {
        // gui_has_editor is what builds the editor, so after it runtime(h).editor points to a live
        // object.
        const ShimHandle h = prepared_instance();
        EXPECT_TRUE(cb.gui_has_editor(h));
        return h;
    }
    // Valid only once the editor has been built; before that the pointer is null.
    static FakeEditor& editor(ShimHandle h) { return *runtime(h).editor; }
};

// Blocks under 1024 are raised to 1024 (256 and 1 here), larger ones are kept up to the accepted
// maximum of 1048576. An unknown process mode, 5, reaches the runtime as mode 0.
TEST_F(Host, ResetRaisesSmallBlocksAndSizesTheBuffers) {
    struct Case {
        std::int32_t max_block;
        std::int32_t mode;
        std::string log;
    };
    const Case cases[] = {{256, 0, "reset 48000 1024 0"}, {4096, 2, "reset 48000 4096 2"}, {1, 1, "reset 48000 1024 1"},
                          {1048576, 5, "reset 48000 1048576 0"}};
    for (const Case& c : cases) {
        const ShimHandle h = make_instance();
        EXPECT_TRUE(cb.reset(h, 48000.0, c.max_block, c.mode));
        EXPECT_TRUE(wrapper(h).prepared.load());
        // The runtime must hear the raised block size too, not the host's number, since the
        // wrapper's buffers are sized for it.
        EXPECT_EQ(runtime(h).log.at(0), c.log);
        const orvel::vst3::ChannelTables& t = wrapper(h).process_buffers;
        EXPECT_EQ(t.frames, std::max<std::size_t>(c.max_block, 1024));
        EXPECT_EQ(t.input_capacity(), 4u);
        EXPECT_EQ(t.output_capacity(), 2u);
        EXPECT_EQ(wrapper(h).max_block.load(), std::max<std::uint32_t>(c.max_block, 1024));
    }
}

// The values lie just outside the limits or are not usable numbers: 1048577 is one more than the
// largest block accepted above, and 999.5 is just under the lowest rate. NaN is refused because it
// fails both comparisons of the range check.
TEST_F(Host, ResetRefusesUnusableHostValues) {
    struct Case {
        double rate;
        std::int32_t max_block;
        const char* message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {48000.0, 0, "[orvel] reset: maximum block size 0 is outside 1..1048576 - reset refused\n"},
        {48000.0, -64, "[orvel] reset: maximum block size -64 is outside 1..1048576 - reset refused\n"},
        {48000.0, 1048577, "[orvel] reset: maximum block size 1048577 is outside 1..1048576 - reset refused\n"},
        {nan, 512, "[orvel] reset: sample rate nan Hz is outside 1000..768000 Hz - reset refused\n"},
        {0.0, 512, "[orvel] reset: sample rate 0 Hz is outside 1000..768000 Hz - reset refused\n"},
        {999.5, 512, "[orvel] reset: sample rate 999.5 Hz is outside 1000..768000 Hz - reset refused\n"},
        {4e6, 512, "[orvel] reset: sample rate 4000000 Hz is outside 1000..768000 Hz - reset refused\n"},
        {std::numeric_limits<double>::infinity(), 512,
         "[orvel] reset: sample rate inf Hz is outside 1000..768000 Hz - reset refused\n"},
    };
    for (const Case& c : cases) {
        // A new instance stays unprepared after the refusal, and its empty log shows that the
        // runtime was never asked to reset.
        const ShimHandle h = make_instance();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(cb.reset(h, c.rate, c.max_block, 0));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_FALSE(wrapper(h).prepared.load());
        EXPECT_TRUE(runtime(h).log.empty());
        // A refused reset leaves a prepared instance as it was.
        const ShimHandle p = prepared_instance();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(cb.reset(p, c.rate, c.max_block, 0));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_TRUE(wrapper(p).prepared.load());
        // Rate, buffer size and the single log entry are those of prepared_instance, so nothing
        // was changed before the values were checked.
        EXPECT_EQ(wrapper(p).sample_rate.load(), 48000.0);
        EXPECT_EQ(wrapper(p).process_buffers.frames, 1024u);
        EXPECT_EQ(runtime(p).log.size(), 1u);
    }
}

// Both limits are inclusive, and the rate is stored exactly as given.
TEST_F(Host, ResetTakesTheBoundsOfTheServedRates) {
    for (const double rate : {orvel::vst3::kMinSampleRate, orvel::vst3::kMaxSampleRate}) {
        const ShimHandle h = make_instance();
        EXPECT_TRUE(cb.reset(h, rate, 512, 0)) << rate;
        EXPECT_EQ(wrapper(h).sample_rate.load(), rate);
    }
}

// A latency that differs at reset from the one reported before (a setting
// changed while the instance was inactive) goes to the host as a restart.
TEST_F(Host, ResetPostsALatencyThatChanged) {
    const ShimHandle h = make_instance();
    // The first reset reports a latency of 0, which counts as no change, so the recorder stays
    // empty.
    ASSERT_TRUE(cb.reset(h, 48000.0, 512, 0));
    EXPECT_TRUE(com->calls.empty());
    runtime(h).latency = 240;
    ASSERT_TRUE(cb.reset(h, 48000.0, 512, 0));
    // The 8 is kRestartLatencyChanged.
    EXPECT_EQ(com->calls, (std::vector<std::string>{"restart 8"}));
    EXPECT_EQ(cb.latency_samples(h), 240u);
    // The latency is still 240, so a further reset must not post a second restart, even though the
    // rate differs.
    ASSERT_TRUE(cb.reset(h, 44100.0, 512, 0));
    EXPECT_EQ(com->calls.size(), 1u);
}

#if defined(ORVEL_TEST_ADDRESS_LIMIT)

// Out of memory for the buffers, reset is refused with its message, and the
// instance keeps the buffers and the set-up it was prepared with.
TEST_F(Host, ResetWithoutMemoryIsRefusedAndKeepsThePreparedBuffers) {
    // The threadsafe style runs the test body again in a fresh process, so the lowered address
    // limit never touches the test program itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ShimHandle h = prepared_instance();
    const auto child = [&] {
        // Exit code 3 tells a limit that could not be set apart from a failed check, which ends
        // with 1.
        if (!orvel_testing::cap_address_space(std::size_t{16} << 20)) {
            std::_Exit(3);
        }
        // Seven buffers of 2^20 samples: 56 MiB.
        const bool refused = !cb.reset(h, 96000.0, 1 << 20, 0);
        const orvel::vst3::WrapperInstance& w = wrapper(h);
        // One log entry means that the refused reset never got as far as the runtime: the buffers
        // are obtained before the plug-in is told.
        const bool kept = w.prepared.load() && w.sample_rate.load() == 48000.0 && w.max_block.load() == 1024 &&
                          w.process_buffers.frames == 1024 && runtime(h).log.size() == 1;
        // In place: the inputs go through their scratch buffers.
        std::vector<double> a(1024, 0.25);
        std::vector<double> b(1024, 0.25);
        const double* ins[] = {a.data(), b.data()};
        double* outs[] = {a.data(), b.data()};
        // The fake doubles its input, so 0.25 becomes 0.5. Checking the last sample of one channel
        // and the first of the other shows that the old buffers still serve a full block of 1024
        // frames.
        const bool processed = cb.process_f64(h, ins, outs, 2, 2, 1024, nullptr, 0, nullptr, nullptr, 0, 0) &&
                               a[1023] == 0.5 && b[0] == 0.5;
        // std::_Exit leaves without running destructors or exit handlers, and its code carries the
        // result to the parent process.
        std::_Exit(refused && kept && processed ? 0 : 1);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "do not fit in memory - reset refused");
}

#endif

TEST_F(Host, ResetEmptiesTheNoteIds) {
    const ShimHandle h = prepared_instance();
    wrapper(h).note_ids.insert(0, 5, 1, 60);
    cb.reset(h, 44100.0, 512, 0);
    EXPECT_FALSE(wrapper(h).note_ids.lookup(0, 5));
    // The callback's result is not looked at above, so the new rate is the proof that the reset
    // went through.
    EXPECT_EQ(wrapper(h).sample_rate.load(), 44100.0);
}

TEST_F(Host, SaveThenLoadRestoresTheValues) {
    const ShimHandle h = prepared_instance();
    cb.set_plain(h, kGainId, 12.5);
    cb.set_plain(h, kModeId, 2.0);
    cb.set_plain(h, kMixId, 0.3);
    const std::vector<std::uint8_t> state = save(h);
    ASSERT_FALSE(state.empty());
    // Values different from the saved ones, so that the comparisons below can pass only if the
    // load wrote them back.
    cb.set_plain(h, kGainId, -40.0);
    cb.set_plain(h, kModeId, 0.0);
    cb.set_plain(h, kMixId, 1.0);
    ASSERT_TRUE(load(h, state));
    EXPECT_EQ(cb.get_plain(h, kGainId), 12.5);
    EXPECT_EQ(cb.get_plain(h, kModeId), 2.0);
    EXPECT_EQ(cb.get_plain(h, kMixId), 0.3);

    const std::optional<orvel::PendingState> decoded =
        orvel::read_matching_state_blob(state, orvel::plugin_id_hash("com.example.fake"));
    ASSERT_TRUE(decoded);
    // All four parameters are stored, including kBoundId, which this test never sets.
    EXPECT_EQ(decoded->values.size(), kFakeParamCount);
    EXPECT_FALSE(decoded->plugin_state);  // nothing in the store
}

TEST_F(Host, SaveWithoutOutputsDoesNothing) {
    const ShimHandle h = prepared_instance();
    // Starts at 7 so that the 0 below must have been written by the callback: with no place for
    // the bytes, the length is still cleared.
    std::uint32_t length = 7;
    cb.save_state(h, nullptr, &length);
    EXPECT_EQ(length, 0u);
}

// With no audio thread running, load_state does the whole job before it returns: the values, the
// plug-in's own bytes, the smoothers and the runtime's post_operation, in that order at least for
// the last.
TEST_F(Host, LoadWhileInactiveAppliesEverythingAtOnce) {
    const ShimHandle h = prepared_instance();
    const int resets = params(h).smoother_resets.load();
    ASSERT_TRUE(load(h, blob({{kGainId, 20.0}}, {1, 2})));
    EXPECT_EQ(params(h).gain.value(), 20.0);
    EXPECT_EQ(runtime(h).hooks.loaded, (std::vector<std::vector<std::uint8_t>>{{1, 2}}));
    EXPECT_GT(params(h).smoother_resets.load(), resets);
    EXPECT_EQ(runtime(h).log.back(), "post");
}

// While active, only the parameter values change inside load_state. The plug-in's own bytes and
// the smoother reset wait for the next process call, because the audio thread is using that state.
TEST_F(Host, LoadWhileActiveLeavesTheRestToTheAudioThread) {
    const ShimHandle h = prepared_instance();
    cb.set_active(h, 1);
    const int resets = params(h).smoother_resets.load();
    ASSERT_TRUE(load(h, blob({{kGainId, 20.0}}, {1, 2})));
    EXPECT_EQ(params(h).gain.value(), 20.0);                // the values at once
    EXPECT_EQ(params(h).smoother_resets.load(), resets);   // the smoothers are the audio thread's
    EXPECT_TRUE(runtime(h).hooks.loaded.empty());
    block(h);
    EXPECT_EQ(runtime(h).hooks.loaded, (std::vector<std::vector<std::uint8_t>>{{1, 2}}));
    // Exactly one smoother reset for one load.
    EXPECT_EQ(params(h).smoother_resets.load(), resets + 1);
}

// The second load replaces the queued first one, so the hook sees {2} and never {1}.
TEST_F(Host, TwoQuickLoadsApplyOnlyTheLater) {
    const ShimHandle h = prepared_instance();
    cb.set_active(h, 1);
    ASSERT_TRUE(load(h, blob({{kGainId, 1.0}}, {1})));
    ASSERT_TRUE(load(h, blob({{kMixId, 0.75}}, {2})));
    block(h);
    // A second block shows that nothing from the first load was left in the queue.
    block(h);
    EXPECT_EQ(runtime(h).hooks.loaded, (std::vector<std::vector<std::uint8_t>>{{2}}));
    EXPECT_EQ(params(h).mix.value(), 0.75);
}

// After deactivation no process call may come to take the queued state, so set_active(0) applies
// it itself.
TEST_F(Host, DeactivationAndSaveApplyAQueuedState) {
    const ShimHandle h = prepared_instance();
    cb.set_active(h, 1);
    ASSERT_TRUE(load(h, blob({}, {3})));
    cb.set_active(h, 0);
    EXPECT_EQ(runtime(h).hooks.loaded, (std::vector<std::vector<std::uint8_t>>{{3}}));

    (void)wrapper(h).pending_states->push(orvel::plugin_state_only({4}));
    // The state was pushed straight into the queue because a load on an inactive instance would be
    // applied at once. Saving has to apply it first, or the saved blob would miss a state already
    // accepted.
    save(h);
    EXPECT_EQ(runtime(h).hooks.loaded.back(), (std::vector<std::uint8_t>{4}));
}

TEST_F(Host, UnloadableStatesChangeNothing) {
    const ShimHandle h = prepared_instance();
    std::vector<std::uint8_t> other = blob({{kGainId, 50.0}});
    other[8] ^= 1;  // another plug-in's id
    std::vector<std::uint8_t> corrupt = blob({{kGainId, 50.0}});
    // Cuts the blob to 25 bytes, so it still begins like a state but its contents are incomplete.
    corrupt.resize(25);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load(h, other));
    EXPECT_FALSE(load(h, corrupt));
    EXPECT_FALSE(load(h, {1, 2, 3}));
    EXPECT_FALSE(cb.load_state(h, nullptr, 10));
    const std::uint8_t one = 0;
    EXPECT_FALSE(cb.load_state(h, &one, 0));
    // Five refusals but one line: the comparison covers all the captured text, so the other four
    // must stay silent.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "orvel: state blob is a corrupt orvel envelope - load failed\n");
    EXPECT_EQ(params(h).gain.value(), 0.0);
}

TEST_F(Host, TheEditorHearsOfLoadsWhenNotBusy) {
    const ShimHandle h = with_editor();
    ASSERT_TRUE(load(h, blob({})));
    EXPECT_EQ(editor(h).calls.back(), "state_loaded");
    editor(h).calls.clear();
    // Stands for a callback already running inside the editor. The load still succeeds, but the
    // editor must not be entered a second time.
    wrapper(h).editor_busy = 1;
    ASSERT_TRUE(load(h, blob({})));
    EXPECT_TRUE(editor(h).calls.empty());
    EXPECT_EQ(wrapper(h).editor_busy.load(), 1);  // not ours to clear
}

// The capacity includes the terminating NUL and the result does not count it: "12.5 dB" with
// capacity 4 gives "12." and 3. The cut moves back to the start of a UTF-8 character rather than
// leaving half of one.
TEST_F(Host, FormatValueCutsOnCharacterBoundaries) {
    struct Case {
        std::optional<std::string> text;
        std::uint32_t capacity;
        std::uint32_t written;
        std::string buffer;
    };
    const Case cases[] = {
        {"12.5 dB", 4, 3, "12."},
        {"12.5 dB", 64, 7, "12.5 dB"},
        {"12\xC2\xB0", 4, 2, "12"},          // the fourth byte would split the degree sign
        {"12\xC2\xB0", 5, 4, "12\xC2\xB0"},
        {"\xC2\xB0", 2, 0, ""},              // not even the first character fits
        {"x", 1, 0, ""},
    };
    const ShimHandle h = make_instance();
    for (const Case& c : cases) {
        params(h).gain_text = c.text;
        char buffer[64];
        // Filling with 'Z' leaves no stray zero byte, so the string read below ends only where the
        // callback put its terminator.
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(cb.format_value(h, kGainId, 0.0, buffer, c.capacity), c.written) << *c.text << " " << c.capacity;
        EXPECT_EQ(std::string(buffer), c.buffer);
    }
    char buffer[8];
    // With no room even for the terminator, or no buffer at all, nothing may be written.
    EXPECT_EQ(cb.format_value(h, kGainId, 0.0, buffer, 0), 0u);
    EXPECT_EQ(cb.format_value(h, kGainId, 0.0, nullptr, 8), 0u);
    EXPECT_EQ(cb.format_value(h, kMixId, 0.5, buffer, 8), 0u);  // no text: the COM layer prints the value
    EXPECT_EQ(cb.format_value(h, 0x999, 0.5, buffer, 8), 0u);
}

TEST_F(Host, ParseValueAsksTheParameterSet) {
    const ShimHandle h = make_instance();
    double out = -1.0;
    EXPECT_TRUE(cb.parse_value(h, kGainId, "12", &out));
    EXPECT_EQ(out, 12.0);
    out = -1.0;
    // The mix has no text parser of its own, so the answer is false.
    EXPECT_FALSE(cb.parse_value(h, kMixId, "12", &out));
    EXPECT_FALSE(cb.parse_value(h, kGainId, nullptr, &out));
    EXPECT_FALSE(cb.parse_value(h, kGainId, "12", nullptr));
    // Still the -1 set before the three refused calls: a failed parse leaves the output alone.
    EXPECT_EQ(out, -1.0);
}

TEST_F(Host, EditorIsBuiltOnDemand) {
    fake_plugin().has_editor = false;
    const ShimHandle none = make_instance();
    EXPECT_FALSE(cb.gui_has_editor(none));
    EXPECT_FALSE(cb.gui_can_resize(none));
    std::uint32_t w = 5;
    std::uint32_t hh = 6;
    // Without an editor there is no size to report, and the caller's values stay as they were.
    cb.gui_get_size(none, &w, &hh);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(hh, 6u);

    fake_plugin().has_editor = true;
    const ShimHandle h = make_instance();
    // No editor exists yet; the scale is kept and becomes the first call the editor receives when
    // it is built.
    cb.gui_set_content_scale(h, 1.5);
    EXPECT_TRUE(cb.gui_has_editor(h));
    FakeEditor* first = runtime(h).editor;
    EXPECT_EQ(first->calls, (std::vector<std::string>{"scale 1.5"}));
    EXPECT_TRUE(cb.gui_has_editor(h));
    EXPECT_EQ(runtime(h).editor, first);  // built once
    EXPECT_EQ(wrapper(h).editor_busy.load(), 0);
}

// The stored scale stays within 0.25..8, so 16 becomes 8 and 0.1 becomes 0.25. Values that are not
// finite take the lower limit, infinity included, instead of being cut to 8.
TEST_F(Host, ContentScaleIsLimited) {
    struct Case {
        double scale;
        double stored;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{2.0, 2.0}, {16.0, 8.0}, {0.1, 0.25}, {-1.0, 0.25}, {nan, 0.25},
                          {0.0, 0.25}, {std::numeric_limits<double>::infinity(), 0.25}, {1.25, 1.25}};
    const ShimHandle h = with_editor();
    for (const Case& c : cases) {
        cb.gui_set_content_scale(h, c.scale);
        EXPECT_EQ(wrapper(h).content_scale.load(), c.stored) << c.scale;
    }
    EXPECT_EQ(editor(h).calls.back(), "scale 1.25");
    wrapper(h).editor_busy = 1;
    cb.gui_set_content_scale(h, 3.0);
    EXPECT_EQ(wrapper(h).content_scale.load(), 3.0);  // stored while busy
    EXPECT_EQ(editor(h).calls.back(), "scale 1.25");  // the editor is told later
}

// The host side counts physical pixels and the editor logical ones, with the content scale between
// them: 1521x975 at scale 2 is reported as 3042x1950.
TEST_F(Host, SizesArePhysicalPixels) {
    const ShimHandle h = with_editor();
    cb.gui_set_content_scale(h, 2.0);
    std::uint32_t w = 0;
    std::uint32_t hh = 0;
    cb.gui_get_size(h, &w, &hh);
    EXPECT_EQ(w, 3042u);
    EXPECT_EQ(hh, 1950u);

    cb.gui_set_size(h, 2001, 1000);
    EXPECT_EQ(editor(h).current, (orvel::EditorSize{1001, 500}));  // 1000.5 rounds away from zero
    cb.gui_set_size(h, 20000, 0);  // ignored
    EXPECT_EQ(editor(h).current, (orvel::EditorSize{1001, 500}));
    // In logical units this is 10000x50, brought to 4000x100 by the editor's maximum of 4000 and
    // minimum of 100.
    cb.gui_set_size(h, 20000, 100);  // limited by the editor
    EXPECT_EQ(editor(h).current, (orvel::EditorSize{4000, 100}));

    // An editor that cannot be resized ignores the host's size altogether.
    editor(h).resizable = false;
    cb.gui_set_size(h, 400, 400);
    EXPECT_EQ(editor(h).current, (orvel::EditorSize{4000, 100}));
}

TEST_F(Host, ASizeSetWhileBusyWaitsForTheNextQuery) {
    const ShimHandle h = with_editor();
    cb.gui_set_content_scale(h, 2.0);
    wrapper(h).editor_busy = 1;
    // The size is parked in pending_size, in physical pixels, and the editor is not touched.
    cb.gui_set_size(h, 1600, 1200);
    EXPECT_EQ(editor(h).current, (orvel::EditorSize{1521, 975}));
    std::uint32_t w = 0;
    std::uint32_t hh = 0;
    cb.gui_get_size(h, &w, &hh);  // still busy: the stored size
    EXPECT_EQ(w, 1600u);
    EXPECT_EQ(hh, 1200u);
    wrapper(h).editor_busy = 0;
    // The first query with the flag clear hands the parked size to the editor, 1600x1200 at scale
    // 2 being 800x600, and then reports it.
    cb.gui_get_size(h, &w, &hh);
    EXPECT_EQ(editor(h).current, (orvel::EditorSize{800, 600}));
    EXPECT_EQ(w, 1600u);
    EXPECT_EQ(hh, 1200u);
    // Zero means that no size is waiting; a value left here would be applied again later.
    EXPECT_EQ(wrapper(h).pending_size.load(), 0u);
}

TEST_F(Host, SizeConstraints) {
    const ShimHandle h = with_editor();
    cb.gui_set_content_scale(h, 2.0);
    // The limits are logical: 1000 at scale 2 allows 2000 physical pixels. The request of
    // 3000x3000 therefore ends at 2000 wide, and the 2:1 ratio makes it 1000 high.
    editor(h).max = {1000, 1000};
    editor(h).aspect = orvel::AspectRatio{2, 1};
    std::uint32_t w = 3000;
    std::uint32_t hh = 3000;
    cb.gui_check_size_constraint(h, &w, &hh);
    EXPECT_EQ(w, 2000u);
    EXPECT_EQ(hh, 1000u);

    editor(h).resizable = false;
    w = 10;
    hh = 10;
    cb.gui_check_size_constraint(h, &w, &hh);
    EXPECT_EQ(w, 3042u);  // the current size
    EXPECT_EQ(hh, 1950u);

    wrapper(h).editor_busy = 1;
    w = 10;
    cb.gui_check_size_constraint(h, &w, &hh);
    // While the editor is busy its limits cannot be asked for, so the proposal comes back
    // unchanged.
    EXPECT_EQ(w, 10u);
    cb.gui_check_size_constraint(h, nullptr, &hh);
}

TEST_F(Host, OpenHandsTheEditorAHostContext) {
    const ShimHandle h = with_editor();
    int parent = 0;
    cb.gui_open(h, &parent);
    FakeEditor& e = editor(h);
    // An ASSERT, because the indexes below need all four entries. The first comes from building
    // the editor; opening adds a scale call before and another after the open itself.
    ASSERT_EQ(e.calls.size(), 4u);
    EXPECT_EQ(e.calls[1], "scale 1");
    EXPECT_EQ(e.calls[2], fmt::format("open 2 {}", static_cast<void*>(&parent)));
    EXPECT_EQ(e.calls[3], "scale 1");
    ASSERT_TRUE(e.context.host);
    // The editor works on the wrapper's own parameter set, not on a copy.
    EXPECT_EQ(e.context.params, wrapper(h).params);
    cb.gui_close(h);
    EXPECT_EQ(e.calls.back(), "close");
    EXPECT_EQ(wrapper(h).editor_busy.load(), 0);
}

// An edit made in the editor changes the parameter and is announced through the COM layer. The
// recorder prints ids in decimal: 0x300 is 768 and 0x999 is 2457.
TEST_F(Host, HostContextEditsReachTheComLayer) {
    const ShimHandle h = with_editor();
    cb.gui_open(h, nullptr);
    const orvel::HostContext& host = *editor(h).context.host;
    host.begin_edit(kModeId);
    // Four steps sit at 0, 1/3, 2/3 and 1. 0.4 * 3 = 1.2 rounds to step 1, so the host is told 1/3
    // and the parameter's index is 1.
    host.perform_edit(kModeId, 0.4);  // four steps: the host hears the stepped value
    host.end_edit(kModeId);
    // An unknown id is still passed on, with the value 0.
    host.perform_edit(0x999, 0.4);
    EXPECT_EQ(com->calls, (std::vector<std::string>{"begin 768", fmt::format("perform 768 {}", 1.0 / 3.0), "end 768",
                                                    "perform 2457 0"}));
    EXPECT_EQ(params(h).mode.index(), 1u);

    cb.gui_set_content_scale(h, 1.5);
    com->calls.clear();
    com->resize_answer = false;
    // The editor asks in logical pixels. At scale 1.5, 100x201 is 150x301.5, which rounds to
    // 150x302, and the frame's refusal is returned to the editor.
    EXPECT_FALSE(host.request_resize(100, 201));
    EXPECT_EQ(com->calls, (std::vector<std::string>{"resize 150x302"}));
}

TEST_F(Host, HostContextReads) {
    const ShimHandle h = with_editor();
    cb.gui_open(h, nullptr);
    const orvel::HostContext& host = *editor(h).context.host;
    cb.set_plain(h, kGainId, 50.0);
    // The gain runs from -100 to 100, so 50 is (50 + 100) / 200 = 0.75.
    EXPECT_EQ(host.get_normalized(kGainId), 0.75);
    EXPECT_EQ(host.get_plain(kGainId), 50.0);
    EXPECT_EQ(host.get_normalized(0x999), 0.0);
    EXPECT_EQ(host.format_value(kGainId), "50.0 dB");
    EXPECT_EQ(host.format_value(kMixId), "0.5");  // no text: one decimal
    EXPECT_EQ(host.format_value(0x999), "0.0");
    runtime(h).meter_table->set(0x1000002, 0.25f);
    EXPECT_EQ(host.meter_value(0x1000002), 0.25f);
    // A meter that was never set reads as 0.
    EXPECT_EQ(host.meter_value(0x1000100), 0.0f);

    const std::vector<std::uint8_t> own = {9, 8};
    runtime(h).store->set_bytes(own);
    EXPECT_EQ(host.plugin_state(), own);

    // There is no transport before the first process call. One block is enough to provide it, even
    // though that block passes a null transport.
    EXPECT_FALSE(host.transport());
    block(h);
    EXPECT_TRUE(host.transport());

    // A state set by the editor is queued for the process call, not applied here; otherwise the
    // hook below would have seen {5, 6} as well.
    host.set_plugin_state({5, 6});
    host.set_plugin_state({7});  // replaces the one not yet taken
    block(h);
    EXPECT_EQ(runtime(h).hooks.loaded, (std::vector<std::vector<std::uint8_t>>{{7}}));
}

// An exception must not leave a callback, since the caller is on the far side of a plain C table.
// It is caught, reported once on stderr under the callback's name and turned into a neutral
// answer.
TEST_F(Host, FailuresAreReportedAndAnsweredNeutrally) {
    struct Case {
        std::string op;
        std::string message;
        // Runs after the editor has been built, so it can switch on a failure without disturbing
        // the set-up.
        std::function<void(ShimHandle, FakeEditor&)> arrange;
        std::function<void(ShimHandle)> check;  // runs the callback and checks its neutral answer
    };
    const auto& table = cb;
    const Case cases[] = {
        {"format_value", "no text today", [](ShimHandle h, FakeEditor&) { params(h).fail_text = true; },
         [&table](ShimHandle h) {
             char buffer[16];
             EXPECT_EQ(table.format_value(h, kGainId, 1.0, buffer, 16), 0u);
         }},
        {"parse_value", "no text today", [](ShimHandle h, FakeEditor&) { params(h).fail_text = true; },
         [&table](ShimHandle h) {
             double out = 0.0;
             EXPECT_FALSE(table.parse_value(h, kGainId, "1", &out));
         }},
        {"save_state", "ids lost", [](ShimHandle h, FakeEditor&) { params(h).fail_ids = true; },
         [&table](ShimHandle h) {
             // The pointer starts as its own address, a non-null value, so the null below must
             // have been written by the failing callback. A caller can then pass the result to
             // free_buffer without handing over a stray pointer.
             std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(&bytes);
             std::uint32_t length = 9;
             table.save_state(h, &bytes, &length);
             EXPECT_EQ(bytes, nullptr);
             EXPECT_EQ(length, 0u);
         }},
        {"load_state", "state_loaded failed",
         [](ShimHandle, FakeEditor& e) { e.fail.insert("state_loaded"); },
         [this](ShimHandle h) { EXPECT_FALSE(load(h, blob({}))); }},
        {"reset", "reset refused by the plug-in", [](ShimHandle h, FakeEditor&) { runtime(h).fail_reset = true; },
         [&table](ShimHandle h) {
             EXPECT_FALSE(table.reset(h, 44100.0, 512, 0));
             EXPECT_TRUE(wrapper(h).prepared.load());  // as before
             // The failed reset leaves no second entry in the log.
             EXPECT_EQ(runtime(h).log.size(), 1u);
         }},
        {"set_active", "hook failed",
         [](ShimHandle h, FakeEditor&) {
             // The queued state makes set_active(0) call the hook, and the hook is what throws.
             runtime(h).hooks.fail = true;
             (void)wrapper(h).pending_states->push(orvel::plugin_state_only({1}));
         },
         [&table](ShimHandle h) { table.set_active(h, 0); }},
        {"gui_has_editor", "no editor today",
         [](ShimHandle h, FakeEditor&) {
             runtime(h).fail_editor = true;
             // with_editor has already built one, so it is dropped to make gui_has_editor build
             // again and reach the failure. The runtime's editor pointer must not be used after
             // this.
             wrapper(h).editor.reset();
         },
         [&table](ShimHandle h) { EXPECT_FALSE(table.gui_has_editor(h)); }},
        {"gui_get_size", "size failed", [](ShimHandle, FakeEditor& e) { e.fail.insert("size"); },
         [&table](ShimHandle h) {
             std::uint32_t w = 7;
             std::uint32_t hh = 7;
             table.gui_get_size(h, &w, &hh);
             // A failing size query leaves the caller's 7 in place.
             EXPECT_EQ(w, 7u);
         }},
        {"gui_open", "open failed", [](ShimHandle, FakeEditor& e) { e.fail.insert("open"); },
         [&table](ShimHandle h) { table.gui_open(h, nullptr); }},
        {"gui_close", "close failed", [](ShimHandle, FakeEditor& e) { e.fail.insert("close"); },
         [&table](ShimHandle h) { table.gui_close(h); }},
        {"gui_set_content_scale", "set_scale failed", [](ShimHandle, FakeEditor& e) { e.fail.insert("set_scale"); },
         [&table](ShimHandle h) {
             table.gui_set_content_scale(h, 2.0);
             // The scale is stored even though the editor threw, so it is not lost for later
             // calls.
             EXPECT_EQ(wrapper(h).content_scale.load(), 2.0);
         }},
        {"gui_can_resize", "can_resize failed", [](ShimHandle, FakeEditor& e) { e.fail.insert("can_resize"); },
         [&table](ShimHandle h) { EXPECT_FALSE(table.gui_can_resize(h)); }},
        {"gui_check_size_constraint", "can_resize failed",
         [](ShimHandle, FakeEditor& e) { e.fail.insert("can_resize"); },
         [&table](ShimHandle h) {
             std::uint32_t w = 11;
             std::uint32_t hh = 12;
             table.gui_check_size_constraint(h, &w, &hh);
             // The proposed size passes through unchanged, as it does for a busy editor.
             EXPECT_EQ(w, 11u);
             EXPECT_EQ(hh, 12u);
         }},
        {"gui_set_size", "set_size failed", [](ShimHandle, FakeEditor& e) { e.fail.insert("set_size"); },
         [&table](ShimHandle h) { table.gui_set_size(h, 800, 600); }},
    };
    for (const Case& c : cases) {
        // A new instance for each case keeps one case's failure switches out of the next.
        const ShimHandle h = with_editor();
        c.arrange(h, editor(h));
        ::testing::internal::CaptureStderr();
        c.check(h);
        // The whole text is compared, so a second report or any other output would fail the case.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), panic_text(c.op, c.message)) << c.op;
        // The flag has to be released on the exception path too; if it stayed set, later callbacks
        // would take the editor for busy and skip it.
        EXPECT_EQ(wrapper(h).editor_busy.load(), 0) << c.op;
    }
}

}  // namespace
}  // namespace orvel_test
