/*
 * Runs blocks through the 32-bit and 64-bit process callbacks of the fake plugin and checks both
 * the host's buffers and what the runtime was given. A block is cut into sub-blocks at deferred
 * parameter changes and at the size of the prepared buffers, and the fake appends a record of each
 * one it runs to runtime(h).blocks. That log grows across calls, so a test that reuses an instance
 * clears it or indexes past the earlier entries. SysEx has to be pushed before the block that
 * should carry it. The fake's output is twice its input, whatever the gain.
 */
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "orvel/vst3/process.hpp"
#include "orvel/vst3/tests/fake_plugin.hpp"

namespace orvel_test {
namespace {

using orvel::vst3::kMidiParamBase;
using orvel::vst3::ShimHandle;
using orvel::vst3::ShimMidiEvent;
using orvel::vst3::ShimParamChange;
using orvel::vst3::ShimTransport;

// Owns the channels and the pointer tables handed to the callbacks. Tests redirect single pointers
// to null or to another channel without touching the storage. Outputs start at 9, so a frame that
// was not written differs from silence and from a processed value. The pointers refer to this
// object's own vectors, so a copy would still point into the source.
template <class S>
struct Buffers {
    std::vector<std::vector<S>> in;
    std::vector<std::vector<S>> out;
    std::vector<const S*> in_ptrs;
    std::vector<S*> out_ptrs;

    Buffers(std::size_t inputs, std::size_t outputs, std::size_t frames, S value = S(0.25))
        : in(inputs, std::vector<S>(frames, value)), out(outputs, std::vector<S>(frames, S(9))) {
        for (auto& c : in) in_ptrs.push_back(c.data());
        for (auto& c : out) out_ptrs.push_back(c.data());
    }
};

// The sample and quarter positions are independent inputs, not derived from one another: 48000
// samples are one second at 48 kHz, which at 120 bpm would be two quarters, not four.
ShimTransport playing_transport(bool playing) {
    ShimTransport t{};
    t.playing = playing ? 1 : 0;
    t.tempo = 120.0;
    t.time_sig_numerator = 4;
    t.time_sig_denominator = 4;
    t.position_samples = 48000.0;
    t.position_quarters = 4.0;
    return t;
}

class Process : public BindingTest {
protected:
    // Channel counts come from the pointer tables, not from the owned channels, so replacing a
    // table changes what the callback sees. The branch has to be `if constexpr`: the two callbacks
    // take different pointer types, and the unused call would not compile.
    template <class S>
    bool run(ShimHandle h, Buffers<S>& b, std::uint32_t frames, const std::vector<ShimParamChange>& changes = {},
             const std::vector<ShimMidiEvent>& events = {}, const ShimTransport* transport = nullptr,
             std::int32_t mode = 0) {
        const auto n_in = static_cast<std::uint32_t>(b.in_ptrs.size());
        const auto n_out = static_cast<std::uint32_t>(b.out_ptrs.size());
        const auto n_events = static_cast<std::uint32_t>(events.size());
        const auto n_changes = static_cast<std::uint32_t>(changes.size());
        if constexpr (std::is_same_v<S, float>) {
            return cb.process_f32(h, b.in_ptrs.data(), b.out_ptrs.data(), n_in, n_out, frames, events.data(), n_events,
                                  transport, changes.data(), n_changes, mode);
        } else {
            return cb.process_f64(h, b.in_ptrs.data(), b.out_ptrs.data(), n_in, n_out, frames, events.data(), n_events,
                                  transport, changes.data(), n_changes, mode);
        }
    }

    static std::vector<std::uint64_t> lengths(ShimHandle h) {
        std::vector<std::uint64_t> v;
        for (const SubBlock& b : runtime(h).blocks) v.push_back(b.frames);
        return v;
    }
    static std::vector<double> gains(ShimHandle h) {
        std::vector<double> v;
        for (const SubBlock& b : runtime(h).blocks) v.push_back(b.gain);
        return v;
    }
};

TEST_F(Process, SubBlocksSplitAtDeferredChanges) {
    struct Case {
        const char* name;
        std::vector<ShimParamChange> changes;
        std::vector<std::uint64_t> lengths;
        std::vector<double> gains;  // the gain each sub-block ran with
    };
    // A change less than 32 frames after the start of the current sub-block is applied at that
    // start instead of splitting: 10 moves to 0, and 120 joins the split at 100, where the later
    // value 6.0 wins. The rule measures from the start only, so a change at 500 may leave a tail
    // of 12. Offsets are limited to 0..511 first, which is why 600 gives 511 and 1.
    const Case cases[] = {
        {"a change at 10 applies at 0", {{kGainId, 10, 5.0}}, {512}, {5.0}},
        {"a change at 100 splits", {{kGainId, 100, 5.0}}, {100, 412}, {0.0, 5.0}},
        {"a change near the end leaves a short tail", {{kGainId, 500, 5.0}}, {500, 12}, {0.0, 5.0}},
        {"changes less than 32 apart share a sub-block", {{kGainId, 100, 5.0}, {kGainId, 120, 6.0}}, {100, 412},
         {0.0, 6.0}},
        {"two splits", {{kGainId, 100, 5.0}, {kModeId, 300, 2.0}}, {100, 200, 212}, {0.0, 5.0, 5.0}},
        {"a parameter without the flag does not split", {{kMixId, 100, 0.1}}, {512}, {0.0}},
        {"a MIDI-controller parameter does not split", {{kMidiParamBase + 7, 100, 0.5}}, {512}, {0.0}},
        {"a negative offset is the first frame", {{kGainId, -5, 5.0}}, {512}, {5.0}},
        {"an offset past the end is the last frame", {{kGainId, 600, 5.0}}, {511, 1}, {0.0, 5.0}},
        {"an offset at the end is the last frame", {{kGainId, 512, 5.0}}, {511, 1}, {0.0, 5.0}},
    };
    for (const Case& c : cases) {
        // A new instance for each case starts with an empty log and a gain of 0, the value
        // expected before the first change.
        const ShimHandle h = prepared_instance();
        Buffers<double> b(4, 2, 512);
        ASSERT_TRUE(run(h, b, 512, c.changes)) << c.name;
        EXPECT_EQ(lengths(h), c.lengths) << c.name;
        EXPECT_EQ(gains(h), c.gains) << c.name;
        EXPECT_EQ(params(h).gain.value(), c.gains.back()) << c.name;
    }
}

TEST_F(Process, SubBlockEventsAreRelativeToTheirStart) {
    const ShimHandle h = prepared_instance();
    Buffers<double> b(4, 2, 512);
    // The notes are passed out of time order on purpose. The one at 20 belongs to the first
    // sub-block, and the one at 150 to the second, at 150 - 100 = 50.
    const std::vector<ShimMidiEvent> notes = {{150, 0x90, 60, 100, 0, -1, 0.0}, {20, 0x80, 60, 0, 0, -1, 0.0}};
    ASSERT_TRUE(run(h, b, 512, {{kGainId, 100, 5.0}}, notes));
    const auto& blocks = runtime(h).blocks;
    ASSERT_EQ(blocks.size(), 2u);
    ASSERT_EQ(blocks[0].events.size(), 1u);
    EXPECT_EQ(blocks[0].events[0].kind, orvel::event_kind::kNoteOff);
    EXPECT_EQ(blocks[0].events[0].sample_offset, 20u);
    ASSERT_EQ(blocks[1].events.size(), 2u);
    // The change that caused the split is also delivered as an event at offset 0, ahead of the
    // sub-block's notes.
    EXPECT_EQ(blocks[1].events[0].kind, orvel::event_kind::kParamChange);
    EXPECT_EQ(blocks[1].events[0].sample_offset, 0u);
    EXPECT_EQ(blocks[1].events[1].kind, orvel::event_kind::kNoteOn);
    EXPECT_EQ(blocks[1].events[1].sample_offset, 50u);
}

TEST_F(Process, EventsOutsideTheBlockArePulledIn) {
    const ShimHandle h = prepared_instance();
    const std::uint8_t sysex[] = {0xF0, 0x01, 0xF7};
    // Offset 9999 lies outside the block and is moved to frame 511, as is the note-off at 600. On
    // that shared frame the SysEx comes first.
    cb.push_input_sysex(h, 9999, 0, sysex, 3);
    Buffers<double> b(4, 2, 512);
    ASSERT_TRUE(run(h, b, 512, {}, {{-20, 0x90, 60, 100, 0, -1, 0.0}, {600, 0x80, 60, 0, 0, -1, 0.0}}));
    const std::vector<orvel::Event>& events = runtime(h).blocks.at(0).events;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, orvel::event_kind::kNoteOn);
    EXPECT_EQ(events[0].sample_offset, 0u);
    EXPECT_EQ(events[1].kind, orvel::event_kind::kSysEx);
    EXPECT_EQ(events[1].sample_offset, 511u);
    EXPECT_EQ(events[2].kind, orvel::event_kind::kNoteOff);
    EXPECT_EQ(events[2].sample_offset, 511u);
}

TEST_F(Process, ZeroFrameBlockSetsEveryLastValueAtOnce) {
    const ShimHandle h = prepared_instance();
    Buffers<double> b(4, 2, 1);
    // With zero frames there is no sub-block to carry the changes, so they must be set directly,
    // including the one for the parameter that does not defer. Of the two gain points the later
    // one stays.
    ASSERT_TRUE(run(h, b, 0, {{kGainId, 0, 1.0}, {kGainId, 0, 2.0}, {kModeId, 0, 3.0}, {kMixId, 0, 0.25}}));
    EXPECT_TRUE(runtime(h).blocks.empty());
    EXPECT_EQ(params(h).gain.value(), 2.0);
    EXPECT_EQ(params(h).mode.index(), 3u);
    EXPECT_EQ(params(h).mix.value(), 0.25);
}

TEST_F(Process, SixHundredPointsAllArrive) {
    const ShimHandle h = prepared_instance();
    std::vector<ShimParamChange> changes;
    // Offsets start again at 0 with each id, so the list as a whole is not in time order and has
    // to be merged by offset. The last point of each queue is at 199 * 512 / 200 = 509, and its
    // value is the one that must remain.
    for (const std::uint32_t id : {kGainId, kModeId, kBoundId}) {  // one queue after the other
        for (int k = 0; k < 200; ++k) {
            const double value = id == kGainId ? k * 0.5 : id == kModeId ? k % 4 : k / 199.0;
            changes.push_back({id, k * 512 / 200, value});
        }
    }
    Buffers<double> b(4, 2, 512);
    ASSERT_TRUE(run(h, b, 512, changes));
    EXPECT_EQ(params(h).gain.value(), 199 * 0.5);
    EXPECT_EQ(params(h).mode.index(), 199u % 4);
    EXPECT_EQ(params(h).bound.value(), 1.0);
}

TEST_F(Process, PointsBeyondTheListsRoomKeepEveryLastValue) {
    const ShimHandle h = prepared_instance();
    std::vector<ShimParamChange> changes;
    for (int k = 0; k < 3000; ++k) {
        changes.push_back({kGainId, k * 512 / 3000, k * 0.01});
    }
    changes.push_back({kMixId, 400, 0.8});  // no room left and no earlier point of its own
    Buffers<double> b(4, 2, 512);
    ASSERT_TRUE(run(h, b, 512, changes));
    // When points are dropped for lack of room, intermediate steps may be lost but not the final
    // value, here 2999 * 0.01 = 29.99. The product need not round to the same double as the
    // literal, hence the looser comparison.
    EXPECT_DOUBLE_EQ(params(h).gain.value(), 29.99);
    EXPECT_EQ(params(h).mix.value(), 0.8);
}

TEST_F(Process, TransportAdvancesBetweenSubBlocksWhilePlaying) {
    for (const bool playing : {true, false}) {
        const ShimHandle h = prepared_instance();
        const ShimTransport t = playing_transport(playing);
        Buffers<double> b(4, 2, 512);
        ASSERT_TRUE(run(h, b, 512, {{kGainId, 100, 5.0}}, {}, &t));
        const auto& blocks = runtime(h).blocks;
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].transport.position_samples, 48000);
        EXPECT_EQ(blocks[0].transport.position_seconds, 1.0);
        const orvel::TransportInfo& second = blocks[1].transport;
        if (playing) {
            EXPECT_EQ(second.position_samples, 48100);
            EXPECT_DOUBLE_EQ(second.position_seconds, 1.0 + 100.0 / 48000.0);
            // At 120 bpm two quarters pass per second, so the 100 frames of the first sub-block
            // add 100 / 48000 * 2 quarters.
            EXPECT_DOUBLE_EQ(second.position_quarters, 4.0 + 100.0 / 48000.0 * 2.0);
        } else {
            EXPECT_EQ(second, blocks[0].transport);
        }
        // The published transport is that of the block's start; the advance made for the second
        // sub-block does not show in it.
        const std::optional<orvel::TransportInfo> published = wrapper(h).transport_slot->read();
        ASSERT_TRUE(published);
        EXPECT_EQ(published->position_samples, 48000);
        EXPECT_EQ(published->playing, playing);
    }
}

TEST(TransportFromShim, Conversions) {
    ShimTransport t = playing_transport(true);
    t.time_sig_numerator = 256 + 7;  // 8 bits kept
    t.recording = 1;
    t.loop_active = 1;
    t.loop_start_quarters = 8.0;
    t.loop_end_quarters = 16.0;
    t.bar_start_quarters = 4.0;
    orvel::TransportInfo info = orvel::vst3::transport_from_shim(t, 48000.0);
    EXPECT_EQ(info.time_sig_numerator, 7);
    EXPECT_EQ(info.tempo, 120.0);
    EXPECT_TRUE(info.recording);
    EXPECT_TRUE(info.cycle_active);
    EXPECT_EQ(info.cycle_start_quarters, 8.0);
    EXPECT_EQ(info.cycle_end_quarters, 16.0);
    EXPECT_EQ(info.bar_start_quarters, 4.0);

    struct Case {
        double samples;
        double rate;
        std::int64_t position;
        double seconds;
    };
    // The sample position is made an integer first, and the seconds follow from that integer:
    // 96000.7 gives 96000 and exactly 2.0. Values beyond 64 bits stop at the limits, NaN counts as
    // 0, and a rate of 0 gives 0 seconds instead of a division by zero.
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 48000.0, 0, 0.0},
        {1e30, 48000.0, std::numeric_limits<std::int64_t>::max(), 9223372036854775807.0 / 48000.0},
        {-1e30, 48000.0, std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0 / 48000.0},
        {96000.7, 48000.0, 96000, 2.0},
        {96000.0, 0.0, 96000, 0.0},
    };
    for (const Case& c : cases) {
        t.position_samples = c.samples;
        info = orvel::vst3::transport_from_shim(t, c.rate);
        EXPECT_EQ(info.position_samples, c.position) << c.samples;
        EXPECT_DOUBLE_EQ(info.position_seconds, c.seconds) << c.samples;
    }
}

TEST_F(Process, OutputEventsAreShiftedToTheBlock) {
    const ShimHandle h = prepared_instance();
    // The fake emits this note in both sub-blocks at the same relative offset 5. The host must
    // receive positions within the whole block, so the second one is reported at 100 + 5 = 105.
    runtime(h).emit = orvel::Event::note_on(5, 0, 1, 64, 90);
    Buffers<double> b(4, 2, 512);
    ASSERT_TRUE(run(h, b, 512, {{kGainId, 100, 5.0}}));
    ASSERT_EQ(cb.output_midi_count(h), 2u);
    ShimMidiEvent m{};
    cb.output_midi_event(h, 1, &m);
    EXPECT_EQ(m.sample_offset, 105);
    EXPECT_EQ(m.status, 0x91);
    cb.output_midi_event(h, 0, &m);
    EXPECT_EQ(m.sample_offset, 5);
}

TEST_F(Process, NullInputsReadTheZeroBuffer) {
    const ShimHandle h = prepared_instance();
    Buffers<double> b(4, 2, 256);
    b.in_ptrs[0] = nullptr;
    b.in_ptrs[1] = nullptr;
    ASSERT_TRUE(run(h, b, 256));
    const orvel::vst3::ChannelTables& t = wrapper(h).process_buffers;
    // Both missing channels share one zero buffer, so it must stay read-only while processing. The
    // views are compared by address to show that nothing was copied for them.
    EXPECT_EQ(t.input_views[0].data(), t.zero.data());
    EXPECT_EQ(t.input_views[1].data(), t.zero.data());
    const SubBlock& block = runtime(h).blocks.at(0);
    EXPECT_EQ(block.inputs[0], std::vector<double>(256, 0.0));
    EXPECT_EQ(block.inputs[2], std::vector<double>(256, 0.25));
    EXPECT_EQ(b.out[0], std::vector<double>(256, 0.0));
    EXPECT_EQ(b.out[1], std::vector<double>(256, 0.0));
}

TEST_F(Process, NullOutputsUseScratch) {
    const ShimHandle h = prepared_instance();
    Buffers<double> b(4, 2, 256);
    b.out_ptrs[1] = nullptr;
    ASSERT_TRUE(run(h, b, 256));
    const orvel::vst3::ChannelTables& t = wrapper(h).process_buffers;
    EXPECT_EQ(t.output_views[1].data(), t.output_scratch[1].data());
    // The runtime still gets a full set of outputs: the channel the host left out is processed
    // into scratch, 2 * 0.25 = 0.5, and the other output is unaffected.
    EXPECT_EQ(t.output_scratch[1][0], 0.5);
    EXPECT_EQ(b.out[0], std::vector<double>(256, 0.5));
}

TEST_F(Process, SharedBuffersAreCopiedBeforeProcessing) {
    const ShimHandle h = prepared_instance();
    Buffers<double> b(4, 2, 256);
    b.out_ptrs[0] = b.in[0].data();       // processed in place
    // Input 1 reads frames 10 to 209 of output 1, which has 256, so the 200 frames stay inside the
    // storage.
    b.in_ptrs[1] = b.out[1].data() + 10;  // overlaps part of an output
    ASSERT_TRUE(run(h, b, 200));
    // One bit per input that had to be copied: input 0 shares its buffer with output 0, and input
    // 1 overlaps output 1. Without the copy, writing an output could change an input that is still
    // to be read.
    EXPECT_EQ(wrapper(h).process_buffers.copied_inputs, 0b11u);
    const SubBlock& block = runtime(h).blocks.at(0);
    EXPECT_EQ(block.inputs[0], std::vector<double>(200, 0.25));
    EXPECT_EQ(block.inputs[1], std::vector<double>(200, 9.0));  // read before the output was written
    EXPECT_EQ(b.in[0][0], 0.5);
    EXPECT_EQ(b.in[0][199], 0.5);
    // Frame 200 is the first one past the block and keeps its old value, which shows that writing
    // stopped at the frame count and not at the buffer's end.
    EXPECT_EQ(b.in[0][200], 0.25);
}

TEST_F(Process, ThirtyTwoBitBlocksRunThroughScratch) {
    const ShimHandle h = prepared_instance();
    Buffers<float> b(4, 2, 300, 0.25f);
    b.out_ptrs[0] = b.in[0].data();  // the same buffer as input 0 and output 0
    b.in[1].assign(300, 0.1f);
    ASSERT_TRUE(run(h, b, 300, {{kGainId, 100, 1.0}}));
    EXPECT_EQ(lengths(h), (std::vector<std::uint64_t>{100, 200}));
    EXPECT_EQ(b.in[0], std::vector<float>(300, 0.5f));
    // Samples are widened to double, processed, and narrowed at the end. The expected value takes
    // the same path, because 0.1f is not the double 0.1.
    EXPECT_EQ(b.out[1], std::vector<float>(300, static_cast<float>(2.0 * static_cast<double>(0.1f))));
    EXPECT_EQ(runtime(h).blocks.at(0).inputs[1][0], static_cast<double>(0.1f));
    EXPECT_EQ(wrapper(h).process_buffers.copied_inputs, 0b1u);
}

TEST_F(Process, ChannelsPastTheLayoutAreSilenced) {
    const ShimHandle h = prepared_instance();
    for (const bool f32 : {false, true}) {
        // The instance serves both sample formats, so the log is emptied for at(0) to mean the
        // current run.
        runtime(h).blocks.clear();
        Buffers<double> d(40, 40, 128, 1.0);
        Buffers<float> f(40, 40, 128, 1.0f);
        ASSERT_TRUE(f32 ? run(h, f, 128) : run(h, d, 128));
        const SubBlock& block = runtime(h).blocks.at(0);
        EXPECT_EQ(block.inputs.size(), 4u);  // the widest layout
        EXPECT_EQ(block.output_count, 2u);
        for (std::size_t o = 0; o < 40; ++o) {
            // The two outputs of the layout carry 2 * 1.0. The other 38 must be overwritten with
            // 0, since leaving them alone would hand the host the 9 they were filled with.
            const double expected = o < 2 ? 2.0 : 0.0;
            EXPECT_EQ(f32 ? double(f.out[o][127]) : d.out[o][127], expected) << o << " f32 " << f32;
        }
    }
}

TEST_F(Process, BeforeTheFirstResetOutputsSilence) {
    // make_instance() leaves out the preparation that prepared_instance() does. The call still
    // succeeds: it clears the outputs and sets the parameters without running the runtime.
    const ShimHandle h = make_instance();
    Buffers<double> b(4, 2, 64);
    EXPECT_TRUE(run(h, b, 64, {{kGainId, 30, 7.0}}));
    EXPECT_TRUE(runtime(h).blocks.empty());
    EXPECT_EQ(b.out[0], std::vector<double>(64, 0.0));
    EXPECT_EQ(params(h).gain.value(), 7.0);  // not lost
}

// A block longer than the buffers sized at reset (a host that exceeds its
// own set-up) runs piece by piece: every frame is processed, changes keep
// their sample positions and the transport moves on across the pieces.
TEST_F(Process, BlocksLongerThanTheBuffersRunInPieces) {
    constexpr std::uint32_t kFrames = 2500;  // the buffers hold 1024
    struct Case {
        const char* name;
        bool f32;
        bool in_place;
    };
    const Case cases[] = {{"64-bit", false, false}, {"64-bit in place", false, true}, {"32-bit", true, false},
                          {"32-bit in place", true, true}};
    const ShimTransport transport = playing_transport(true);
    for (const Case& c : cases) {
        const ShimHandle h = prepared_instance();
        const std::vector<ShimParamChange> changes{{kGainId, 1500, 7.0}};
        std::vector<double> expected(kFrames);
        // The parameter is generic because the output pointer may be to float or double. A failing
        // ASSERT_EQ returns from the lambda only, so the checks after the call still run.
        const auto check_output = [&](const auto& out, std::size_t channel) {
            for (std::uint32_t k = 0; k < kFrames; ++k) {
                ASSERT_EQ(static_cast<double>(out[k]), expected[k]) << c.name << " channel " << channel << " frame " << k;
            }
        };
        if (c.f32) {
            Buffers<float> b(4, 2, kFrames);
            for (std::uint32_t k = 0; k < kFrames; ++k) {
                // k % 97 divided by 128 is exact in float, so frames can be compared for equality.
                // The period does not divide 1024: the second piece starts at 1024 % 97 = 54, and
                // a piece read from the wrong place would show.
                b.in[0][k] = b.in[1][k] = static_cast<float>(k % 97) / 128.0f;
                // Worked out before the run, because processing in place overwrites the input.
                expected[k] = 2.0 * static_cast<double>(b.in[0][k]);
            }
            if (c.in_place) {
                b.out_ptrs = {b.in[0].data(), b.in[1].data()};
            }
            ASSERT_TRUE(run(h, b, kFrames, changes, {}, &transport)) << c.name;
            check_output(b.out_ptrs[0], 0);
            check_output(b.out_ptrs[1], 1);
        } else {
            Buffers<double> b(4, 2, kFrames);
            for (std::uint32_t k = 0; k < kFrames; ++k) {
                b.in[0][k] = b.in[1][k] = static_cast<double>(k % 97) / 128.0;
                expected[k] = 2.0 * b.in[0][k];
            }
            if (c.in_place) {
                b.out_ptrs = {b.in[0].data(), b.in[1].data()};
            }
            ASSERT_TRUE(run(h, b, kFrames, changes, {}, &transport)) << c.name;
            check_output(b.out_ptrs[0], 0);
            check_output(b.out_ptrs[1], 1);
        }
        // Pieces of 1024, the second split at the change.
        EXPECT_EQ(lengths(h), (std::vector<std::uint64_t>{1024, 476, 548, 452})) << c.name;
        EXPECT_EQ(gains(h), (std::vector<double>{0.0, 0.0, 7.0, 7.0})) << c.name;
        const auto& blocks = runtime(h).blocks;
        const std::int64_t starts[] = {0, 1024, 1500, 2048};
        // The length check above does not stop the test, so the loop guards both arrays against a
        // wrong number of sub-blocks.
        for (std::size_t i = 0; i < blocks.size() && i < 4; ++i) {
            EXPECT_EQ(blocks[i].transport.position_samples, 48000 + starts[i]) << c.name << " sub-block " << i;
        }
    }
}

TEST_F(Process, LatencyChangePostsOneRestart) {
    const ShimHandle h = prepared_instance();
    runtime(h).latency_after_process = 32;
    Buffers<double> b(4, 2, 64);
    ASSERT_TRUE(run(h, b, 64));
    // The second run ends with the same latency as the first, so it must not ask for another
    // restart.
    ASSERT_TRUE(run(h, b, 64));
    EXPECT_EQ(com->calls, (std::vector<std::string>{"restart 8"}));
    EXPECT_EQ(cb.latency_samples(h), 32u);
}

TEST_F(Process, ParameterChangesThatBecomeMidi) {
    const ShimHandle h = prepared_instance();
    Buffers<double> b(4, 2, 64);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An id is the base plus 2080 per port, 130 per channel and the controller number. Four
    // changes give four events although the NaN one yields none, because the bound parameter
    // yields two: the controller value, 1.0 * 127 = 127, and the change itself.
    ASSERT_TRUE(run(h, b, 64,
                    {{kMidiParamBase + 130 + 7, 3, 0.5},      // channel index 1, CC 7
                     {kMidiParamBase + 2080 + 129, 4, 1.0},  // port 1, channel 0, pitch bend
                     {kMidiParamBase + 8, 5, nan},            // ignored
                     {kBoundId, 6, 1.0}}));                   // its binding's CC, then the change
    const std::vector<orvel::Event>& events = runtime(h).blocks.at(0).events;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, orvel::event_kind::kControlChange);
    EXPECT_EQ(events[0].channel(), 1);
    EXPECT_EQ(events[0].controller(), 7);
    EXPECT_EQ(events[0].controller_value(), 64);
    EXPECT_EQ(events[0].port, 0);
    EXPECT_EQ(events[1].kind, orvel::event_kind::kPitchBend);
    EXPECT_EQ(events[1].port, 1);
    EXPECT_EQ(events[1].pitch_bend_value(), 16383);
    EXPECT_EQ(events[2].kind, orvel::event_kind::kControlChange);
    EXPECT_EQ(events[2].controller_value(), 127);
    EXPECT_EQ(events[3].kind, orvel::event_kind::kParamChange);
    EXPECT_EQ(events[3].param_id(), kBoundId);
    // Processing passes the value on as an event but does not store it, so reading the id
    // afterwards still gives 0.
    EXPECT_EQ(cb.get_plain(h, kMidiParamBase + 130 + 7), 0.0);  // the table is the COM layer's to set
}

TEST_F(Process, SysExPushedBeforeTheBlockReachesIt) {
    const ShimHandle h = prepared_instance();
    const std::uint8_t bytes[] = {0xF0, 0x7D, 0x01, 0xF7};
    cb.push_input_sysex(h, 3, 0, bytes, 4);
    Buffers<double> b(4, 2, 64);
    ASSERT_TRUE(run(h, b, 64, {}, {{1, 0x90, 60, 100, 0, -1, 0.0}}));
    const std::vector<orvel::Event>& first = runtime(h).blocks.at(0).events;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].kind, orvel::event_kind::kNoteOn);
    EXPECT_EQ(first[1].kind, orvel::event_kind::kSysEx);
    EXPECT_EQ(first[1].sample_offset, 3u);
    ASSERT_TRUE(run(h, b, 64));
    // A pushed SysEx belongs to one block. The second run, logged at index 1, must not deliver it
    // again.
    EXPECT_TRUE(runtime(h).blocks.at(1).events.empty());
}

TEST_F(Process, ProcessModes) {
    const ShimHandle h = prepared_instance();
    Buffers<double> b(4, 2, 64);
    // A mode number with no meaning of its own, such as 7, is treated as realtime.
    for (const auto& [mode, expected] :
         {std::pair{0, orvel::ProcessMode::Realtime}, std::pair{1, orvel::ProcessMode::Prefetch},
          std::pair{2, orvel::ProcessMode::Offline}, std::pair{7, orvel::ProcessMode::Realtime}}) {
        runtime(h).blocks.clear();
        ASSERT_TRUE(run(h, b, 64, {}, {}, nullptr, mode));
        EXPECT_EQ(runtime(h).blocks.at(0).mode, expected) << mode;
    }
}

TEST_F(Process, AFailureIsReportedAndSilencesTheOutputs) {
    const ShimHandle h = prepared_instance();
    runtime(h).fail_process = true;
    for (const bool f32 : {false, true}) {
        Buffers<double> d(4, 2, 64);
        Buffers<float> f(4, 2, 64);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(f32 ? run(h, f, 64) : run(h, d, 64));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  fmt::format("[orvel VST3] panic in process() for {}: the engine fell over\n", kFakeType));
        // The last frame of the last channel stands for the rest: 0 and not the initial 9 means
        // the outputs were cleared even though processing failed.
        EXPECT_EQ(f32 ? double(f.out[1][63]) : d.out[1][63], 0.0);
    }
    runtime(h).fail_process = false;  // the instance keeps working
    Buffers<double> b(4, 2, 64);
    EXPECT_TRUE(run(h, b, 64));
    EXPECT_EQ(b.out[0][0], 0.5);
}

}  // namespace
}  // namespace orvel_test
