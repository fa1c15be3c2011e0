/*
 * Creates instances of the fake plugin through the callback table `cb` and checks what can be
 * asked of them without processing a block: the record built at creation, parameter values and
 * scaling, deferral flags and latency. The tests start from make_instance(), except where a failed
 * creation or a null handle is itself under test. wrapper(h) and runtime(h) reach behind the
 * handle, to compare the record or to alter the fake; a latency altered that way is read back
 * after a reset.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "orvel/vst3/tests/fake_plugin.hpp"

namespace orvel_test {
namespace {

using orvel::vst3::kMidiParamBase;

class Instance : public BindingTest {};

TEST_F(Instance, CreateBuildsTheRecord) {
    const auto h = make_instance();
    ASSERT_NE(h, nullptr);
    const orvel::vst3::WrapperInstance& w = wrapper(h);
    EXPECT_EQ(w.param_infos.size(), kFakeParamCount);
    ASSERT_EQ(w.range_table.size(), kFakeParamCount);
    EXPECT_TRUE(std::is_sorted(w.range_table.begin(), w.range_table.end(),
                               [](const auto& a, const auto& b) { return a.id < b.id; }));
    ASSERT_EQ(w.midi_param_table.size(), 1u);  // only Bound carries a binding
    EXPECT_EQ(w.midi_param_table[0].id, kBoundId);
    EXPECT_EQ(w.midi_param_table[0].controller, 7);
    EXPECT_EQ(w.plugin_id, orvel::plugin_id_hash("com.example.fake"));
    EXPECT_FALSE(w.prepared.load());
    EXPECT_EQ(w.input_events.capacity(), orvel::kBlockEventCapacity);
    // The MIDI ids take 130 places for each of 16 channels, 130 * 16 = 2080, and are counted on
    // top of the plugin's own parameters.
    EXPECT_EQ(cb.param_count(h), 2080u + kFakeParamCount);
}

TEST_F(Instance, DestroyOfNullDoesNothing) { cb.destroy(nullptr); }

TEST_F(Instance, FailedCreationReportsAndAnswersNull) {
    fake_plugin().fail_runtime = true;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(cb.create(), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[orvel vst3] panic in create for fake::__orvel_runtime::__HotShellWrapper: no runtime today\n");
}

TEST_F(Instance, MidiControllerValues) {
    const auto h = make_instance();
    EXPECT_EQ(cb.get_plain(h, kMidiParamBase + 129), 0.5);           // pitch bend centre
    EXPECT_EQ(cb.get_plain(h, kMidiParamBase + 130 * 15 + 129), 0.5);
    EXPECT_EQ(cb.get_plain(h, kMidiParamBase + 128), 0.0);
    EXPECT_EQ(cb.get_plain(h, kMidiParamBase + 2080), 0.0);  // past the table: the parameter set's answer

    struct Case {
        double in;
        double stored;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::uint32_t id = kMidiParamBase + 7;
    // The cases write the same id in turn, so their order matters: a non-finite input leaves the
    // previous value standing. inf after a stored 0.0 reads 0.0 and not the clamped 1.0; -inf
    // after 0.5 reads 0.5 and not 0.0.
    const Case cases[] = {{0.25, 0.25}, {1.7, 1.0}, {-3.0, 0.0}, {nan, 0.0}, {inf, 0.0}, {0.5, 0.5}, {-inf, 0.5}};
    for (const Case& c : cases) {
        cb.set_plain(h, id, c.in);
        EXPECT_EQ(cb.get_plain(h, id), c.stored) << c.in;
    }
}

TEST_F(Instance, PlainAndNormalisedByRange) {
    const auto h = make_instance();
    // The numbers fit a linear range from -100 to 100: (50 + 100) / 200 = 0.75, and back, -100 +
    // 0.25 * 200 = -50.
    EXPECT_EQ(cb.plain_to_normalized(h, kGainId, 50.0), 0.75);
    EXPECT_EQ(cb.normalized_to_plain(h, kGainId, 0.25), -50.0);
    EXPECT_EQ(cb.plain_to_normalized(h, kMidiParamBase + 3, 0.3), 0.3);  // MIDI ids pass through
    EXPECT_EQ(cb.normalized_to_plain(h, kMidiParamBase + 3, 0.3), 0.3);
    cb.set_plain(h, kGainId, 12.0);
    EXPECT_EQ(cb.get_plain(h, kGainId), 12.0);
    EXPECT_EQ(cb.get_plain(h, 0x999), 0.0);
}

TEST_F(Instance, DefersParamChanges) {
    const auto h = make_instance();
    struct Case {
        std::uint32_t id;
        bool defers;
    };
    const Case cases[] = {{kGainId, true},           {kMixId, false}, {kModeId, true}, {kBoundId, true},
                          {kMidiParamBase + 5, false}, {0x999, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(cb.defers_param_changes(h, c.id), c.defers) << c.id;
    }
}

TEST_F(Instance, LatencyAndTail) {
    const auto h = make_instance();
    EXPECT_EQ(cb.latency_samples(h), 0u);
    EXPECT_EQ(cb.tail_samples(h), 0u);
    runtime(h).latency = 64;
    cb.reset(h, 48000.0, 512, 0);
    EXPECT_EQ(cb.latency_samples(h), 64u);
}

}  // namespace
}  // namespace orvel_test
