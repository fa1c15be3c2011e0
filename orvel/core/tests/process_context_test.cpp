/*
 * Checks the small views a processor gets for one block: ParamReader and MeterWriter, which
 * forward to an object they are made from, and AudioBuffers, which cuts the current frames out of
 * longer channel spans. Default-made views must be harmless to call, and a block range outside a
 * channel must raise FatalError.
 */
#include "orvel/core/process_context.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "orvel/core/tests/test_params.hpp"

namespace {

using orvel::AudioBuffers;
using orvel::MeterWriter;
using orvel::ParamReader;

// A meter target that keeps the calls in order, so that a test can check both the ids and the
// values.
struct RecordingMeters {
    void set(std::uint32_t id, float value) { calls.push_back({id, value}); }
    struct Call {
        std::uint32_t id;
        float value;
    };
    std::vector<Call> calls;
};

TEST(ProcessContext, ParamReaderReadsPlainValues) {
    orvel_test::TestParams params;
    params.set_plain(orvel_test::kDeferredId, 12.5);
    params.set_plain(orvel_test::kImmediateId, -3.0);
    const ParamReader read = ParamReader::of(params);
    EXPECT_EQ(read(orvel_test::kDeferredId), 12.5);
    EXPECT_EQ(read(orvel_test::kImmediateId), -3.0);
    EXPECT_EQ(read(orvel_test::kUnknownId), 0.0);
    // A reader with no parameters behind it answers 0.0, as it does for an unknown id.
    EXPECT_EQ(ParamReader{}(orvel_test::kDeferredId), 0.0);
}

TEST(ProcessContext, MeterWriterForwardsToItsTarget) {
    RecordingMeters meters;
    // The writer refers to meters instead of copying it: the calls made through it show up in
    // meters.calls, so meters has to outlive it.
    const MeterWriter write = MeterWriter::of(meters);
    ASSERT_TRUE(write);
    write(0x1000000, 0.25f);
    write(0x1000059, -1.0f);
    ASSERT_EQ(meters.calls.size(), 2u);
    EXPECT_EQ(meters.calls[0].id, 0x1000000u);
    EXPECT_EQ(meters.calls[0].value, 0.25f);
    EXPECT_EQ(meters.calls[1].id, 0x1000059u);

    const MeterWriter none;
    EXPECT_FALSE(none);
    none(0x1000000, 1.0f);  // no target: nothing happens

    orvel::ProcessContext context;
    EXPECT_EQ(context.transport, nullptr);
    EXPECT_EQ(context.output_events, nullptr);
    EXPECT_EQ(context.process_mode, orvel::ProcessMode::Realtime);
    // Pins the underlying number as well as the name, so reordering the enumerators fails here.
    EXPECT_EQ(static_cast<std::uint8_t>(orvel::ProcessMode::Offline), 2);
}

TEST(AudioBuffers, BlockViewsStartAtTheFirstFrame) {
    std::array<double, 8> in0{0, 1, 2, 3, 4, 5, 6, 7};
    std::array<double, 8> out0{};
    const std::array<std::span<const double>, 1> inputs{std::span<const double>(in0)};
    const std::array<std::span<double>, 1> outputs{std::span<double>(out0)};

    // Starting at frame 3 with 5 frames covers samples 3 to 7, ending exactly at the end of the
    // 8-sample channels. Index 0 of a block is therefore sample 3 of the channel.
    AudioBuffers buffers{inputs, outputs, 3, 5};
    EXPECT_EQ(buffers.input_count(), 1u);
    EXPECT_EQ(buffers.output_count(), 1u);
    const std::span<const double> block = buffers.input_block(0);
    ASSERT_EQ(block.size(), 5u);
    EXPECT_EQ(block.front(), 3.0);
    EXPECT_EQ(block.back(), 7.0);
    buffers.output_block(0)[0] = 9.0;
    EXPECT_EQ(out0[3], 9.0);

    buffers.frames = 6;  // one sample past the views
    EXPECT_THROW((void)buffers.input_block(0), orvel::FatalError);
    EXPECT_THROW((void)buffers.output_block(0), orvel::FatalError);
    // Even an empty block must start within the channel or at its end: 9 is past 8, so it is
    // rejected.
    buffers.first_frame = 9;
    buffers.frames = 0;
    EXPECT_THROW((void)buffers.input_block(0), orvel::FatalError);
}

}  // namespace
