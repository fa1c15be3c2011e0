/*
 * Drives the shim's audio processor through process() as a host would, then checks what the fake
 * plugin recorded and what came back in the host's buffers and lists. The fixture installs the
 * fake table and creates one instance. A test calls setup() first, since the sample size and block
 * limit given there decide how later blocks are treated, then builds a block, mostly with
 * wire32(), and adjusts it. A block that reaches the plugin adds an entry to fake.blocks, so an
 * empty list proves that the callback was skipped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/tests/fake_host.hpp"
#include "orvel/vst3/shim/tests/fake_table.hpp"
#include "orvel/vst3/shim/tests/host_buses.hpp"

namespace orvel_shim_test {
namespace {

// A block with host buffers of its own: main input (2), side-chain (2),
// output (2), 32-bit or 64-bit.
class ProcessTest : public testing::Test {
protected:
    // The table is installed before the instance is created from its class id. The processor is
    // kept as a plain pointer, used only while inst is alive.
    void SetUp() override {
        fake.install();
        inst = std::make_unique<Instance>(fake.descriptor.class_id);
        p = inst->processor();
    }

    // The second argument is the longest block announced to the processor; tests go beyond it on
    // purpose to see what happens to missing channels. An ASSERT here leaves only this helper, not
    // the calling test.
    void setup(abi::int32 size, abi::int32 max_block) {
        abi::ProcessSetup s{abi::kRealtime, size, max_block, 48000.0};
        ASSERT_EQ(p->setupProcessing(s), abi::kResultOk);
    }

    // Fills `data` for n samples of 32-bit buffers with distinct values.
    void wire32(abi::int32 n) {
        // Channel c is filled with c + 1: main input 1 and 2, side-chain 3 and 4, output 5 and 6.
        // An output that later holds 1 or 2 must therefore have been copied from the main input.
        for (int c = 0; c < 6; ++c) {
            // At least one sample is allocated, so the channel pointers stay non-null even for the
            // block of 0 samples.
            buf32[c].assign(static_cast<std::size_t>(std::max(n, 1)), static_cast<float>(c + 1));
            host.channels[c] = buf32[c].data();
        }
        host.reset();
        // The whole struct is replaced, so pointers such as inputEvents or processContext have to
        // be set after this call.
        data = host.data(n);
    }

    // Declared before inst, and so destroyed after it: the instance can still call into the fake
    // while it is torn down.
    FakePlugin fake;
    std::unique_ptr<Instance> inst;
    abi::IAudioProcessor* p = nullptr;
    std::vector<float> buf32[6];
    HostBuses<float> host;
    abi::ProcessData data{};
};

// The plugin must see the host's own channel addresses, with both input buses joined into one
// list: main input at 0 and 1, side-chain at 2 and 3.
TEST_F(ProcessTest, PassesTheHostBuffersAndCopiesInputsToOutputs) {
    setup(abi::kSample32, 64);
    wire32(64);
    // The setup said realtime. The mode the plugin sees has to come from the block itself.
    data.processMode = abi::kOffline;
    ASSERT_EQ(p->process(data), abi::kResultOk);
    ASSERT_EQ(fake.blocks.size(), 1u);
    const Block& b = fake.blocks[0];
    EXPECT_FALSE(b.f64);
    EXPECT_EQ(b.frames, 64u);
    EXPECT_EQ(b.mode, abi::kOffline);
    ASSERT_EQ(b.inputs.size(), 4u);
    ASSERT_EQ(b.outputs.size(), 2u);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(b.inputs[static_cast<std::size_t>(c)], host.channels[c]);
    EXPECT_EQ(b.outputs[0], host.channels[4]);
    EXPECT_EQ(b.outputs[1], host.channels[5]);
    // Output k received input k before the callback.
    EXPECT_EQ(b.output0, std::vector<double>(64, 1.0));
    // Output 1 started as 6 and now holds the 2 of input 1, so the copy is made in the host's
    // memory.
    EXPECT_EQ(buf32[5], std::vector<float>(64, 2.0f));
    // This test sets no processContext, and the plugin then gets no transport at all instead of
    // one with default values.
    EXPECT_FALSE(b.transport.has_value());
}

// With input 0 and output 0 at the same address there is nothing to copy. The marker 9 at sample 3
// must survive, and the plugin must get that shared address as its output.
TEST_F(ProcessTest, SharedBuffersAreNotCopied) {
    setup(abi::kSample32, 64);
    wire32(64);
    // Done after wire32(), which would point channel 4 back at its own buffer.
    host.channels[4] = host.channels[0];  // in place
    buf32[0][3] = 9.0f;
    ASSERT_EQ(p->process(data), abi::kResultOk);
    EXPECT_EQ(fake.blocks.at(0).outputs[0], host.channels[0]);
    EXPECT_EQ(buf32[0][3], 9.0f);
}

// The setup announces 64-bit samples and the block is wired with 32-bit ones. Reading it would
// misinterpret the memory, so the call fails before the plugin is reached.
TEST_F(ProcessTest, SampleSizeMustMatchTheSetup) {
    setup(abi::kSample64, 64);
    wire32(64);
    EXPECT_EQ(p->process(data), abi::kResultFalse);
    EXPECT_TRUE(fake.blocks.empty());
}

// Runs the 64-bit path with a side-chain bus that has no channels. An empty bus adds no entries,
// so the plugin gets 2 inputs and not 4.
TEST_F(ProcessTest, SixtyFourBitBlocks) {
    setup(abi::kSample64, 32);
    std::vector<double> in0(32, 0.5), in1(32, -0.5), out0(32, 0.0), out1(32, 0.0);
    HostBuses<double> host64({in0.data(), in1.data(), nullptr, nullptr, out0.data(), out1.data()});
    host64.inputs[1].numChannels = 0;  // no side-chain
    host64.inputs[1].channelBuffers64 = nullptr;
    abi::ProcessData d = host64.data(32);
    ASSERT_EQ(p->process(d), abi::kResultOk);
    ASSERT_EQ(fake.blocks.size(), 1u);
    EXPECT_TRUE(fake.blocks[0].f64);
    EXPECT_EQ(fake.blocks[0].inputs.size(), 2u);
    // out1 started at 0 and now holds -0.5, which shows that the copy to the outputs also works on
    // doubles.
    EXPECT_EQ(out1, in1);
    EXPECT_EQ(fake.blocks[0].output0, std::vector<double>(32, 0.5));
}

// The main input bus still counts 2 channels but has no pointer array. Both channels get the same
// zeroed buffer instead of being left out, so the side-chain keeps its indices 2 and 3.
TEST_F(ProcessTest, NullInputChannelsReadTheZeroedBuffer) {
    setup(abi::kSample32, 64);
    wire32(16);
    host.inputs[0].channelBuffers32 = nullptr;  // the host passes no stereo input
    ASSERT_EQ(p->process(data), abi::kResultOk);
    const Block& b = fake.blocks.at(0);
    ASSERT_EQ(b.inputs.size(), 4u);
    EXPECT_NE(b.inputs[0], nullptr);
    EXPECT_EQ(b.inputs[0], b.inputs[1]);
    EXPECT_EQ(b.inputs[2], host.channels[2]);
    EXPECT_EQ(b.output0, std::vector<double>(16, 0.0));  // zeros copied in
    // Output 1 held 6 before the call. Silence is copied over it, so old buffer content can't be
    // heard.
    EXPECT_EQ(buf32[5], std::vector<float>(16, 0.0f));
}

// The host gives no input bus and only one of two output channels. The plugin must still get as
// many main channels as its layout has, so it can index them without checking for short lists.
TEST_F(ProcessTest, MissingChannelsAreFilledUpToTheLayout) {
    setup(abi::kSample32, 64);
    wire32(16);
    data.numInputs = 0;  // outputs only: not a flush call
    data.inputs = nullptr;
    host.outputs[0].numChannels = 1;
    ASSERT_EQ(p->process(data), abi::kResultOk);
    const Block& b = fake.blocks.at(0);
    // Two zeroed inputs (the main input channel count), two outputs: the
    // host's and a scratch channel.
    ASSERT_EQ(b.inputs.size(), 2u);
    EXPECT_EQ(b.inputs[0], b.inputs[1]);
    ASSERT_EQ(b.outputs.size(), 2u);
    EXPECT_EQ(b.outputs[0], host.channels[4]);
    EXPECT_NE(b.outputs[1], nullptr);
    // The scratch output must not be the shared zeroed input: a plugin writing to it would put
    // sound into its own silent inputs.
    EXPECT_NE(b.outputs[1], static_cast<const void*>(b.inputs[0]));
    EXPECT_EQ(buf32[4], std::vector<float>(16, 0.0f));
}

TEST_F(ProcessTest, BlocksLongerThanTheSetupGetNoSubstitutes) {
    setup(abi::kSample32, 16);
    wire32(32);
    host.inputs[1].channelBuffers32 = nullptr;
    ASSERT_EQ(p->process(data), abi::kResultOk);
    const Block& b = fake.blocks.at(0);
    ASSERT_EQ(b.inputs.size(), 4u);
    EXPECT_EQ(b.inputs[2], nullptr);
    EXPECT_EQ(b.inputs[3], nullptr);
    // Real host channels are still copied over all 32 samples, beyond the announced 16.
    EXPECT_EQ(b.output0, std::vector<double>(32, 1.0));
}

// A bus count above 0 with a null array can't be read, so the call is refused before the plugin
// runs. The null block at the end goes through the raw slot, because process() takes a reference
// and C++ can't pass null there.
TEST_F(ProcessTest, NullBusArraysWithCountsAreRefused) {
    setup(abi::kSample32, 64);
    wire32(16);
    data.inputs = nullptr;
    EXPECT_EQ(p->process(data), abi::kInvalidArgument);
    // Wiring again restores data.inputs, so that the missing output array is the only cause of the
    // second refusal.
    wire32(16);
    data.outputs = nullptr;
    EXPECT_EQ(p->process(data), abi::kInvalidArgument);
    EXPECT_TRUE(fake.blocks.empty());
    // A null block is no fault of ours to report.
    EXPECT_EQ((call_slot<abi::tresult, abi::ProcessData*>(p, 9, nullptr)), abi::kResultOk);
}

// Each direction passes on 32 channel pointers at most. The 40 channels of one bus are cut to 32,
// and the negative count of the second bus neither lowers the total nor is used as a size.
TEST_F(ProcessTest, ChannelPointersStopAt32) {
    setup(abi::kSample32, 16);
    std::vector<float> storage(40 * 16, 0.0f);
    std::vector<float*> many;
    // Each channel has its own stretch of 16 samples: channel 5 starts at sample 80. Inputs and
    // outputs share these pointers.
    for (int c = 0; c < 40; ++c) many.push_back(storage.data() + c * 16);
    abi::AudioBusBuffers in_bus[2]{};
    in_bus[0].numChannels = 40;
    in_bus[0].channelBuffers32 = many.data();
    in_bus[1].numChannels = -3;  // counts as 0
    abi::AudioBusBuffers o{};
    o.numChannels = 40;
    o.channelBuffers32 = many.data();
    abi::ProcessData d{};
    d.numSamples = 16;
    d.numInputs = 2;
    d.numOutputs = 1;
    d.inputs = in_bus;
    d.outputs = &o;
    ASSERT_EQ(p->process(d), abi::kResultOk);
    EXPECT_EQ(fake.blocks.at(0).inputs.size(), 32u);
    EXPECT_EQ(fake.blocks.at(0).outputs.size(), 32u);
}

// -- Parameter changes --

TEST_F(ProcessTest, ChangesArriveAsPlainPointsAndLastValuesAreSetUnlessDeferred) {
    setup(abi::kSample32, 64);
    wire32(64);
    // Mix is deferred and Gain is not, so one block shows both ways of delivery.
    fake.deferred = {kMix};
    ParamChanges changes;
    // The host sends normalized values. Gain's plain value is 100 times that, so 0.1, 0.2 and 0.3
    // must arrive as 10, 20 and 30.
    changes.add(kGain, {{0, 0.1}, {10, 0.2}, {20, 0.3}});
    changes.queues.push_back(nullptr);  // a null queue is skipped
    changes.add(kMix, {{5, 0.5}, {6, 0.75}});
    data.inputParameterChanges = &changes;
    ASSERT_EQ(p->process(data), abi::kResultOk);
    const std::vector<ShimParamChange>& got = fake.blocks.at(0).changes;
    // Three Gain points, then two Mix points, in queue order. The null queue between them adds no
    // entry and doesn't end the walk.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].id, kGain);
    EXPECT_DOUBLE_EQ(got[0].value, 10.0);  // plain
    EXPECT_EQ(got[2].sample_offset, 20);
    EXPECT_DOUBLE_EQ(got[2].value, 30.0);
    EXPECT_EQ(got[4].id, kMix);
    EXPECT_EQ(got[4].sample_offset, 6);
    // Gain's last point is set at once; Mix (deferred) only travels in the array.
    ASSERT_EQ(fake.set_plains.size(), 1u);
    EXPECT_EQ(fake.set_plains[0].first, kGain);
    EXPECT_DOUBLE_EQ(fake.set_plains[0].second, 30.0);
}

// Point 1, the last one, can't be read. Point 0 still reaches the array, but its value isn't used
// in place of the last one, so nothing is set at once.
TEST_F(ProcessTest, UnreadablePointsAreSkipped) {
    setup(abi::kSample32, 64);
    wire32(64);
    ParamChanges changes;
    changes.add(kGain, {{0, 0.1}, {10, 0.2}}).unreadable = 1;
    data.inputParameterChanges = &changes;
    ASSERT_EQ(p->process(data), abi::kResultOk);
    EXPECT_EQ(fake.blocks.at(0).changes.size(), 1u);
    EXPECT_TRUE(fake.set_plains.empty());  // the last point could not be read
}

// A call without buses and a call with 0 samples both carry parameter changes only. No block
// follows that could deliver the points, so even the deferred Mix must be set directly, or its
// change would be lost.
TEST_F(ProcessTest, FlushCallsAndEmptyBlocksSetEveryLastValueAndCallNothing) {
    setup(abi::kSample32, 64);
    fake.deferred = {kMix};
    for (const bool flush : {true, false}) {
        // Both passes share one fake, so the values set by the first pass must go before the
        // second is compared.
        fake.set_plains.clear();
        wire32(flush ? 64 : 0);
        if (flush) {
            drop_buses(data);
        }
        ParamChanges changes;
        changes.add(kGain, {{0, 0.1}, {3, 0.4}});
        changes.add(kMix, {{1, 0.25}});
        data.inputParameterChanges = &changes;
        EXPECT_EQ(p->process(data), abi::kResultOk);
        EXPECT_TRUE(fake.blocks.empty());
        // Only the last point of each queue counts: Gain 0.4 becomes plain 40, and Mix has the
        // same plain and normalized value, 0.25.
        const std::vector<std::pair<std::uint32_t, double>> expected{{kGain, 40.0}, {kMix, 0.25}};
        EXPECT_EQ(fake.set_plains, expected) << "flush " << flush;
    }
}

// The change array holds 512 points. The first queue takes 500 slots, leaving 12 for Gain's 100
// points and none for Mix. A final value must never be lost, so Gain's last point takes the last
// slot and Mix is set directly although it is deferred.
TEST_F(ProcessTest, At512PointsTheCrossingQueueKeepsItsLastPointAndLaterQueuesAreSetAtOnce) {
    setup(abi::kSample32, 64);
    wire32(64);
    fake.deferred = {kGain, kMix, kCc};
    ParamChanges changes;
    std::vector<std::pair<abi::int32, double>> first;
    for (int i = 0; i < 500; ++i) first.emplace_back(0, 0.0);
    changes.add(kCc, first);
    std::vector<std::pair<abi::int32, double>> crossing;
    // The value is i / 100, so the plain value of a Gain entry is the index of its point.
    for (int i = 0; i < 100; ++i) crossing.emplace_back(i % 64, i / 100.0);
    changes.add(kGain, crossing);  // points 500..511 fit, 88 do not
    changes.add(kMix, {{3, 0.3}, {9, 0.9}});
    data.inputParameterChanges = &changes;
    ASSERT_EQ(p->process(data), abi::kResultOk);
    const std::vector<ShimParamChange>& got = fake.blocks.at(0).changes;
    ASSERT_EQ(got.size(), 512u);
    EXPECT_EQ(got[510].id, kGain);
    EXPECT_DOUBLE_EQ(got[510].value, 10.0);  // point 10 of the queue
    // The last entry of the crossing queue is its last point, so its final
    // value still lands in order.
    EXPECT_EQ(got[511].id, kGain);
    // That is offset 35. Slot 511 would have held point 11 by position; point 99 replaced it,
    // offset included.
    EXPECT_EQ(got[511].sample_offset, 99 % 64);
    EXPECT_DOUBLE_EQ(got[511].value, 99.0);
    // Deferred, in the array: not set at once. The later queue had no point
    // in the array: its last value is set at once.
    const std::vector<std::pair<std::uint32_t, double>> expected{{kMix, 0.9}};
    EXPECT_EQ(fake.set_plains, expected);
}

// -- Transport --

TEST_F(ProcessTest, TransportFollowsTheContextsValidBits) {
    // The context is filled completely, but the first block sets none of the valid bits. Tempo,
    // meter and musical positions then fall back to 120, 4/4 and 0. Playing, loop state and the
    // sample position are taken without such a bit.
    setup(abi::kSample32, 64);
    wire32(8);
    abi::ProcessContext ctx{};
    ctx.state = abi::ProcessContext::kPlaying | abi::ProcessContext::kCycleActive;
    ctx.projectTimeSamples = 123456;
    ctx.tempo = 90.0;
    ctx.timeSigNumerator = 7;
    ctx.timeSigDenominator = 8;
    ctx.projectTimeMusic = 3.5;
    ctx.barPositionMusic = 2.0;
    ctx.cycleStartMusic = 1.0;
    ctx.cycleEndMusic = 9.0;
    data.processContext = &ctx;
    ASSERT_EQ(p->process(data), abi::kResultOk);
    // Taken as a copy, since the next process() call adds to fake.blocks and can move its entries.
    ShimTransport t = *fake.blocks.at(0).transport;
    EXPECT_EQ(t.playing, 1);
    EXPECT_EQ(t.recording, 0);
    EXPECT_EQ(t.loop_active, 1);
    EXPECT_EQ(t.tempo, 120.0);
    EXPECT_EQ(t.time_sig_numerator, 4);
    EXPECT_EQ(t.time_sig_denominator, 4);
    EXPECT_EQ(t.position_samples, 123456.0);
    EXPECT_EQ(t.position_quarters, 0.0);
    EXPECT_EQ(t.bar_start_quarters, 0.0);
    EXPECT_EQ(t.loop_end_quarters, 0.0);

    using C = abi::ProcessContext;
    // Only the state word changes; the other fields keep their values. What differs in the second
    // block is therefore due to the bits alone.
    ctx.state = C::kRecording | C::kTempoValid | C::kTimeSigValid | C::kProjectTimeMusicValid |
                C::kBarPositionValid | C::kCycleValid;
    ASSERT_EQ(p->process(data), abi::kResultOk);
    t = *fake.blocks.at(1).transport;
    EXPECT_EQ(t.playing, 0);
    EXPECT_EQ(t.recording, 1);
    EXPECT_EQ(t.tempo, 90.0);
    EXPECT_EQ(t.time_sig_numerator, 7);
    EXPECT_EQ(t.time_sig_denominator, 8);
    EXPECT_EQ(t.position_quarters, 3.5);
    EXPECT_EQ(t.bar_start_quarters, 2.0);
    EXPECT_EQ(t.loop_start_quarters, 1.0);
    EXPECT_EQ(t.loop_end_quarters, 9.0);
}

// -- Events --

abi::Event note_on(abi::int16 channel, abi::int16 pitch, float velocity, abi::int32 id) {
    abi::Event e{};
    e.type = abi::Event::kNoteOnEvent;
    // A non-zero offset, so that the expected records for note-ons (4) differ from those of events
    // built without one (0).
    e.sampleOffset = 4;
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = velocity;
    e.noteOn.noteId = id;
    return e;
}

abi::Event legacy(abi::uint8 controller, abi::int8 channel, abi::int8 value, abi::int8 value2) {
    abi::Event e{};
    e.type = abi::Event::kLegacyMIDICCOutEvent;
    // A bus index below 0 must come out as bus 0; the expected controller records check this.
    e.busIndex = -2;
    e.midiCCOut = {controller, channel, value, value2};
    return e;
}

// Thirteen events go in and nine records come out. The text expression, the poly pressure
// controller and the unreadable event are dropped, and the SysEx goes to a list of its own.
TEST_F(ProcessTest, InputEventsBecomeMidiRecords) {
    setup(abi::kSample32, 64);
    wire32(8);
    EventList events;
    events.events.push_back(note_on(2, 60, 1.0f, 77));
    // Channel 17 keeps its low four bits, 1, giving status 0x91. Pitch 200 keeps its low seven
    // bits, 72. Velocity 0.5 times 127 is 63.5 and is cut to 63, not rounded.
    events.events.push_back(note_on(17, 200, 0.5f, 78));  // channel and pitch masked
    abi::Event off{};
    off.type = abi::Event::kNoteOffEvent;
    off.busIndex = 1;
    // Release velocity is cut the same way: 0.25 times 127 is 31.75 and gives 31. This is the one
    // event here with a bus other than 0 in its record.
    off.noteOff = {3, 61, 0.25f, 79, 0.0f};
    events.events.push_back(off);
    abi::Event poly{};
    poly.type = abi::Event::kPolyPressureEvent;
    // The event has note id 80, but the expected record has -1: poly pressure is matched by
    // channel and pitch.
    poly.polyPressure = {1, 62, 0.5f, 80};
    events.events.push_back(poly);
    abi::Event expr{};
    expr.type = abi::Event::kNoteExpressionValueEvent;
    // Expressions travel as a record with status 0xF0 and the note's id. The amount goes in the
    // floating-point value, as seven data bits couldn't hold 0.625.
    expr.noteExpressionValue = {abi::kTuningTypeID, 77, 0.625};
    events.events.push_back(expr);
    abi::Event text_expr = expr;
    text_expr.noteExpressionValue.typeId = abi::kTextTypeID;  // dropped
    events.events.push_back(text_expr);
    events.events.push_back(legacy(7, 1, 100, 0));
    // Data bytes have seven bits, so 0xC5 must lose its top bit and arrive as 0x45.
    events.events.push_back(legacy(abi::kAfterTouch, 1, static_cast<abi::int8>(0xC5), 0));
    // Pitch bend uses both values: the first becomes data1 and the second data2, in that order.
    events.events.push_back(legacy(abi::kPitchBend, 1, 0x12, 0x34));
    events.events.push_back(legacy(abi::kCtrlProgramChange, 1, 5, 0));
    events.events.push_back(legacy(abi::kCtrlPolyPressure, 1, 5, 0));  // dropped
    abi::Event sysex{};
    sysex.type = abi::Event::kDataEvent;
    sysex.sampleOffset = 6;
    static const abi::uint8 bytes[] = {0xF0, 0x7E, 0xF7};
    // The event stores only a pointer to the bytes, so the array has to outlive the process()
    // call.
    sysex.data = {3, abi::DataEvent::kMidiSysEx, bytes};
    events.events.push_back(sysex);
    events.events.push_back(note_on(0, 1, 0.0f, 1));
    // Computed after the last push: with 13 events the index is 12, the final note-on.
    events.unreadable = static_cast<abi::int32>(events.events.size()) - 1;  // that last one
    data.inputEvents = &events;
    ASSERT_EQ(p->process(data), abi::kResultOk);

    struct Want {
        std::uint8_t status, data1, data2, bus;
        std::int32_t note_id;
        std::int32_t offset;
    };
    const Want want[] = {
        {0x92, 60, 127, 0, 77, 4}, {0x91, 72, 63, 0, 78, 4}, {0x83, 61, 31, 1, 79, 0}, {0xA1, 62, 63, 0, -1, 0},
        {0xF0, 2, 0, 0, 77, 0},    {0xB1, 7, 100, 0, -1, 0}, {0xD1, 0x45, 0, 0, -1, 0}, {0xE1, 0x12, 0x34, 0, -1, 0},
        {0xC1, 5, 0, 0, -1, 0},
    };
    const std::vector<ShimMidiEvent>& got = fake.blocks.at(0).events;
    ASSERT_EQ(got.size(), std::size(want));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].status, want[i].status) << i;
        EXPECT_EQ(got[i].data1, want[i].data1) << i;
        EXPECT_EQ(got[i].data2, want[i].data2) << i;
        EXPECT_EQ(got[i].bus, want[i].bus) << i;
        EXPECT_EQ(got[i].note_id, want[i].note_id) << i;
        EXPECT_EQ(got[i].sample_offset, want[i].offset) << i;
    }
    EXPECT_DOUBLE_EQ(got[4].value, 0.625);
    // The SysEx keeps its offset 6 and its framing bytes 0xF0 and 0xF7.
    ASSERT_EQ(fake.input_sysex.size(), 1u);
    EXPECT_EQ(fake.input_sysex[0].first, 6);
    EXPECT_EQ(fake.input_sysex[0].second, std::vector<std::uint8_t>(bytes, bytes + 3));
}

// Velocity 0.001 times 127 would be cut to 0, which MIDI receivers take as a note-off, so it is
// raised to 1. The list has 301 events and 256 are passed on: slot 0 is the soft note, so slot 255
// holds the loop's note 254.
TEST_F(ProcessTest, SoftNotesKeepANonZeroVelocityAndInputStopsAt256Events) {
    setup(abi::kSample32, 64);
    wire32(8);
    EventList events;
    events.events.push_back(note_on(0, 60, 0.001f, 1));
    for (int i = 0; i < 300; ++i) events.events.push_back(note_on(0, 60, 0.5f, i));
    data.inputEvents = &events;
    ASSERT_EQ(p->process(data), abi::kResultOk);
    const std::vector<ShimMidiEvent>& got = fake.blocks.at(0).events;
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(got[0].data2, 1);
    EXPECT_EQ(got[255].note_id, 254);
}

// What the plugin reports after a block is turned into host events: first the MIDI records, then
// expressions, then SysEx. Of nine MIDI records seven are valid; with one expression and one SysEx
// that makes nine events.
TEST_F(ProcessTest, OutputEventsAndParameterChangesReachTheHost) {
    setup(abi::kSample32, 64);
    wire32(8);
    fake.output_midi = {
        {1, 0x92, 60, 127, 0, 0, 0.0},  // note on, channel 2
        {2, 0x85, 61, 0, 3, 0, 0.0},    // note off on bus 3 -> bus 0
        {3, 0xA1, 62, 127, 0, 0, 0.0},  // poly pressure
        {4, 0xB3, 7, 99, 0, 0, 0.0},    // controller
        {5, 0xC3, 9, 0, 0, 0, 0.0},     // program
        {6, 0xD3, 44, 0, 0, 0, 0.0},    // channel pressure
        {7, 0xE3, 1, 2, 0, 0, 0.0},     // pitch bend
        {8, 0x10, 1, 2, 0, 0, 0.0},     // no status: skipped
        {9, 0xF8, 1, 2, 0, 0, 0.0},     // system: skipped
    };
    fake.output_expressions = {{abi::kVolumeTypeID, 42, 3, 0.25, 0}};
    // The second, empty message must not produce an event.
    fake.output_sysex = {{0xF0, 0x01, 0xF7}, {}};
    // Output values are passed on as they are: Gain's 0.5 stays 0.5, unlike input points, which
    // are converted to plain values.
    fake.output_changes = {{kGain, 5, 0.5}, {kGain, 9, 0.6}, {kMix, 0, 1.0}};
    EventList out_events;
    ParamChanges out_changes;
    data.outputEvents = &out_events;
    data.outputParameterChanges = &out_changes;
    ASSERT_EQ(p->process(data), abi::kResultOk);

    const std::vector<abi::Event>& e = out_events.events;
    ASSERT_EQ(e.size(), 9u);
    EXPECT_EQ(e[0].type, abi::Event::kNoteOnEvent);
    EXPECT_EQ(e[0].sampleOffset, 1);
    EXPECT_EQ(e[0].noteOn.channel, 2);
    EXPECT_EQ(e[0].noteOn.pitch, 60);
    EXPECT_FLOAT_EQ(e[0].noteOn.velocity, 1.0f);
    // MIDI has no note ids, so one is made from channel and pitch: 2 * 128 + 60 = 316. A note-off
    // with the same channel and pitch gets the same id and finds its note.
    EXPECT_EQ(e[0].noteOn.noteId, 316);
    EXPECT_EQ(e[1].type, abi::Event::kNoteOffEvent);
    EXPECT_EQ(e[1].busIndex, 0);
    EXPECT_EQ(e[1].noteOff.noteId, 5 * 128 + 61);
    EXPECT_EQ(e[2].type, abi::Event::kPolyPressureEvent);
    EXPECT_EQ(e[2].polyPressure.noteId, -1);
    EXPECT_FLOAT_EQ(e[2].polyPressure.pressure, 1.0f);
    // The rows follow the records with status 0xB3 to 0xE3, all on channel 3. Program, channel
    // pressure and pitch bend have no controller number in MIDI and use 130, 128 and 129.
    const abi::LegacyMIDICCOutEvent cc[] = {{7, 3, 99, 0}, {130, 3, 9, 0}, {128, 3, 44, 0}, {129, 3, 1, 2}};
    for (std::size_t i = 0; i < 4; ++i) {
        const abi::Event& ev = e[3 + i];
        EXPECT_EQ(ev.type, abi::Event::kLegacyMIDICCOutEvent);
        EXPECT_EQ(ev.midiCCOut.controlNumber, cc[i].controlNumber) << i;
        EXPECT_EQ(ev.midiCCOut.channel, cc[i].channel) << i;
        EXPECT_EQ(ev.midiCCOut.value, cc[i].value) << i;
        EXPECT_EQ(ev.midiCCOut.value2, cc[i].value2) << i;
    }
    EXPECT_EQ(e[7].type, abi::Event::kNoteExpressionValueEvent);
    // Offset 3 comes after the pitch bend's offset 7: events are grouped by kind, not sorted by
    // time.
    EXPECT_EQ(e[7].sampleOffset, 3);
    EXPECT_EQ(e[7].noteExpressionValue.noteId, 42);
    EXPECT_EQ(e[7].noteExpressionValue.value, 0.25);
    EXPECT_EQ(e[8].type, abi::Event::kDataEvent);
    EXPECT_EQ(e[8].busIndex, 0);  // bus 5 is not declared
    EXPECT_EQ(e[8].data.size, 3u);
    // Same address, so the bytes aren't copied: the host reads the plugin's buffer.
    EXPECT_EQ(e[8].data.bytes, fake.output_sysex[0].data());

    // One call for each change, yet two queues: both Gain changes land in the same one.
    EXPECT_EQ(out_changes.add_calls, 3);
    ASSERT_EQ(out_changes.queues.size(), 2u);
    EXPECT_EQ(out_changes.queues[0]->points, (std::vector<std::pair<abi::int32, double>>{{5, 0.5}, {9, 0.6}}));
    EXPECT_EQ(out_changes.queues[1]->points, (std::vector<std::pair<abi::int32, double>>{{0, 1.0}}));
}

TEST_F(ProcessTest, WithoutTheMidiCountSlotNoOutputEventIsSent) {
    // The MIDI count slot switches all event output on or off. The expression prepared below would
    // otherwise be sent.
    fake.table.output_midi_count = nullptr;
    fake.output_expressions = {{abi::kVolumeTypeID, 42, 3, 0.25, 0}};
    setup(abi::kSample32, 64);
    wire32(8);
    EventList out_events;
    data.outputEvents = &out_events;
    ASSERT_EQ(p->process(data), abi::kResultOk);
    EXPECT_TRUE(out_events.events.empty());
}

TEST_F(ProcessTest, WithoutTableOrHandleProcessAnswersOk) {
    setup(abi::kSample32, 64);
    wire32(8);
    // Takes the table away while the instance still exists. The host must get a normal answer and
    // the plugin no call.
    orvel::vst3::shim::init(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(p->process(data), abi::kResultOk);
    EXPECT_TRUE(fake.blocks.empty());
    // Puts the table back before the fixture destroys the instance.
    fake.install();
}

}  // namespace
}  // namespace orvel_shim_test
