/*
 * Runs the wrapper and the exported functions on short stereo blocks and checks what a host would
 * see: parameter values, latency, pitch offset, meters and the floating-point control word. Block
 * supplies constant audio, and an event list carries the changes. The engines are reset at 48000
 * Hz before their first block, so expected latencies are sample counts at that rate. Two tests
 * need no engine: the meter table's id range and the byte layout of the ABI record.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "orvel/core/event.hpp"
#include "orvel/params/fatal.hpp"
#include "plugins/brindamor/engine/fp_mode.hpp"
#include "plugins/brindamor/runtime/exports.hpp"
#include "plugins/brindamor/runtime/wrapper.hpp"

namespace brindamor::orvel_runtime {
namespace {

namespace id = param_ids;

// The views point into this object's own vectors, so a copy would still view the original's
// samples. The vectors hold 64 samples per channel whatever frames says.
struct Block {
    std::vector<std::vector<double>> in = std::vector<std::vector<double>>(2, std::vector<double>(64, 0.25));
    std::vector<std::vector<double>> out = std::vector<std::vector<double>>(2, std::vector<double>(64, 0.0));
    std::vector<std::span<const double>> in_views;
    std::vector<std::span<double>> out_views;
    orvel::AudioBuffers buffers;

    explicit Block(std::size_t frames = 64) {
        for (auto& c : in) in_views.emplace_back(c.data(), c.size());
        for (auto& c : out) out_views.emplace_back(c.data(), c.size());
        buffers.inputs = in_views;
        buffers.outputs = out_views;
        buffers.frames = frames;
    }
};

// The event at offset 60 stands before the one at offset 10, so sorting by offset would leave -12
// instead of -20. Lookahead 6 is an index, the 20 ms choice: 48000 * 0.020 = 960 samples.
TEST(Wrapper, ParameterChangesApplyBeforeTheBlockWhateverTheirOffsets) {
    HotShellWrapper w;
    w.reset(48000.0);
    orvel::EventList events = orvel::EventList::with_capacity(8);
    events.push(orvel::Event::param_change(60, 0, id::threshold_db_l, -12.0));
    events.push(orvel::Event::param_change(10, 0, id::threshold_db_l, -20.0));
    events.push(orvel::Event::param_change(5, 0, id::lookahead, 6.0));
    Block b;
    w.process(b.buffers, events, BlockContext{});
    EXPECT_EQ(w.params->threshold_db_l.value(), -20.0);  // list order: the last wins
    EXPECT_EQ(w.engine.latency_samples(), 960u);         // seen by this very block
}

// Key 64 gives 4, then key 67 gives 67 - 60 = 7. Had the last two events counted, the offset would
// have become 12 and then -20. The empty second block shows that the offset outlasts its block.
TEST(Wrapper, LastNoteOnWithVelocitySetsThePitchOffset) {
    HotShellWrapper w;
    w.reset(48000.0);
    orvel::EventList events = orvel::EventList::with_capacity(8);
    events.push(orvel::Event::note_on(0, 0, 0, 64, 100));
    events.push(orvel::Event::note_on(3, 0, 0, 67, 90));
    events.push(orvel::Event::note_on(5, 0, 0, 72, 0));   // velocity 0: ignored
    events.push(orvel::Event::note_off(6, 0, 0, 40, 64));  // ignored
    Block b;
    w.process(b.buffers, events, BlockContext{});
    EXPECT_EQ(w.engine.pitch_note_offset(), 7.0);
    orvel::EventList none = orvel::EventList::with_capacity(1);
    w.process(b.buffers, none, BlockContext{});
    EXPECT_EQ(w.engine.pitch_note_offset(), 7.0);
}

// The scope guard in process has to restore the word while the exception unwinds. The good block
// afterwards shows that the same wrapper still runs.
TEST(Wrapper, ControlWordIsRestoredAfterAFailureInTheEngine) {
    HotShellWrapper w;
    w.reset(48000.0);
    const std::uint32_t before = current_fp_control_word();
    Block b(1000);  // longer than the views: the engine stops the block
    orvel::EventList none = orvel::EventList::with_capacity(1);
    EXPECT_THROW(w.process(b.buffers, none, BlockContext{}), orvel::FatalError);
    EXPECT_EQ(current_fp_control_word(), before);
    Block ok;
    w.process(ok.buffers, none, BlockContext{});
    EXPECT_EQ(current_fp_control_word(), before);
}

TEST(Wrapper, MetersReachTheTableAndInstancesAreApart) {
    HotShellWrapper a;
    HotShellWrapper b;
    a.reset(48000.0);
    b.reset(48000.0);
    orvel::EventList none = orvel::EventList::with_capacity(1);
    Block blk;
    a.process(blk.buffers, none, BlockContext{});
    // The input is a constant 0.25, so that is also its peak; instance b has processed no block,
    // and its table stays at zero.
    EXPECT_FLOAT_EQ(a.meters->get(0x1000000), 0.25f);  // input peak L
    EXPECT_EQ(b.meters->get(0x1000000), 0.0f);
    EXPECT_NE(a.params, b.params);
    EXPECT_EQ(cached_param_infos().size(), 132u);
    EXPECT_EQ(cached_param_infos(), static_param_infos());
}

TEST(MeterTableBounds, IdsOutsideTheTableAreIgnored) {
    orvel::MeterTable t;
    t.set(0x1000100, 1.0f);
    t.set(0x0FFFFFF, 2.0f);
    t.set(0x10000FF, 3.0f);
    EXPECT_EQ(t.get(0x1000100), 0.0f);
    EXPECT_EQ(t.get(0x0FFFFFF), 0.0f);
    EXPECT_EQ(t.get(0x10000FF), 3.0f);
    // Would catch 0x1000100 wrapping round to slot 0, one past the last accepted id, 0x10000FF.
    EXPECT_EQ(t.get(0x1000000), 0.0f);
}

TEST(AbiCanary, OffsetsAndValues) {
    const OrvelAbiCanary c = orvel_abi_canary_v2();
    std::uint8_t bytes[sizeof c];
    std::memcpy(bytes, &c, sizeof c);
    // Reads at fixed byte offsets, so a moved field is caught; entry 11 of the sizes lies at 8 + 8
    // * 11 = 96.
    auto u64 = [&](std::size_t at) {
        std::uint64_t v;
        std::memcpy(&v, bytes + at, 8);
        return v;
    };
    std::uint32_t version;
    std::memcpy(&version, bytes, 4);
    EXPECT_EQ(version, 6u);
    const std::uint64_t sizes[12] = {56, 80, 8, 72, 64, 64, 44, 176, 168, 16, 24, 16};
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(u64(8 + 8 * i), sizes[i]) << i;
    EXPECT_EQ(u64(104), 8u);
    EXPECT_EQ(u64(112), 4u);
    EXPECT_EQ(bytes[120], 0);
    EXPECT_EQ(bytes[121], 1);
    EXPECT_EQ(bytes[122], 2);
    EXPECT_EQ(u64(128), kOrvelAbiCanaryWord);
    EXPECT_EQ(bytes[136], 64);
}

TEST(Exports, EngineLifecycleAndConstantAnswers) {
    brindamor::Engine* e = orvel_init_state();
    ASSERT_NE(e, nullptr);
    auto params = build_params();
    // Set on the parameters directly, since orvel_process applies no parameter events. 1 ms at
    // 48000 Hz is 48 samples.
    params->lookahead.set_index(LookaheadTime::Ms1);
    const OrvelResetArgs args{48000.0, 512, 0};
    orvel_reset(e, params.get(), &args);
    EXPECT_EQ(orvel_latency(e), 48u);
    EXPECT_EQ(orvel_tail(e), 0u);
    EXPECT_TRUE(orvel_preserve_dsp_state(e));
    EXPECT_EQ(orvel_snapshot_version(e), 0u);
    EXPECT_EQ(orvel_snapshot_into(e, nullptr), nullptr);
    const OrvelBytes saved = orvel_save_state(e);
    EXPECT_EQ(saved.length, 0u);
    Block b;
    orvel::EventList events = orvel::EventList::with_capacity(2);
    // Velocity 1 is the lowest that counts as a note-on; 48 - 60 = -12.
    events.push(orvel::Event::note_on(0, 0, 0, 48, 1));
    orvel::ProcessContext ctx;
    const std::uint32_t before = current_fp_control_word();
    orvel_process(e, params.get(), &b.buffers, &events, &ctx);
    EXPECT_EQ(current_fp_control_word(), before);
    EXPECT_EQ(e->pitch_note_offset(), -12.0);
    orvel_drop_state(e);
}

}  // namespace
}  // namespace brindamor::orvel_runtime
