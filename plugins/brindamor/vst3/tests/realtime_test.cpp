// The process callbacks allocate and free nothing, whatever the block holds:
// parameter points of every parameter, MIDI-style events and note
// expressions, SysEx, a queued state, transport, shared and missing buffers,
// both sample sizes. Every heap call of the processing thread is counted.

#include <atomic>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "orvel/utils/state_blob.hpp"
#include "orvel/vst3/com_layer.hpp"
#include "plugins/brindamor/params.hpp"
#include "plugins/brindamor/vst3/binding.hpp"
#include <optional>

#include "orvel/testing/heap_counter.hpp"

namespace brindamor {
namespace {

using orvel::vst3::ShimHandle;
using orvel::vst3::ShimMidiEvent;
using orvel::vst3::ShimParamChange;
using orvel::vst3::ShimTransport;

// Given to reset as the largest block and used as the length of each one, so every block is full.
// The offsets below stay inside it: the last event sits at 255 * 4 = 1020 and the last spread
// point at 511 * 2 = 1022.
constexpr std::uint32_t kFrames = 1024;

// A COM layer whose restart posting allocates nothing, as the real one must.
constinit std::atomic<int> g_restarts{0};

// Installs the layer for its lifetime. The destructor puts in a default-constructed layer, not
// whichever one was there before.
class QuietComLayer {
public:
    QuietComLayer() {
        orvel::vst3::ComLayer layer;
        layer.post_restart_flags = [](ShimHandle, std::uint32_t) { g_restarts.fetch_add(1); };
        orvel::vst3::install_com_layer(layer);
    }
    ~QuietComLayer() { orvel::vst3::install_com_layer(orvel::vst3::ComLayer{}); }
};

// Built before counting starts, because filling the vectors allocates.
struct Block {
    std::vector<ShimParamChange> changes;
    std::vector<ShimMidiEvent> events;
    ShimTransport transport{};
};

// 512 points over every parameter (the COM layer's most), 256 events.
Block worst_block(int round) {
    Block b;
    const std::vector<orvel::ParamInfo> infos = static_param_infos();
    for (std::size_t k = 0; k < 512; ++k) {
        const orvel::ParamInfo& info = infos[k % infos.size()];
        // Steps through the eleven values 0.0 to 1.0, both ends included. The round shifts them,
        // so a parameter gets a new position each time: k = 3 gives 21 % 11 = 10, so 1.0, in round
        // 0 and 22 % 11 = 0, so 0.0, in round 1.
        const double n = ((k * 7 + static_cast<std::size_t>(round)) % 11) / 10.0;
        b.changes.push_back({info.id, static_cast<std::int32_t>(k * 2), info.range.denormalize(n)});
    }
    // Comes on top of the 512, and its offset 100 lies before the 1022 of the point ahead of it,
    // so the list is not in time order.
    b.changes.push_back({0x2000000 + 129, 100, 0.7});  // a MIDI-controller parameter
    for (std::int32_t k = 0; k < 256; ++k) {
        const auto key = static_cast<std::uint8_t>(36 + k % 48);
        // Groups of four share a note id: the note-on at k = 4 has id 4, the expression at k = 5
        // uses k - 1 = 4, and the note-off at k = 7 uses k - 3 = 4. The note-off's key is 43
        // against 40 for the note-on, so the id alone links them. The controller event belongs to
        // no note and carries -1.
        switch (k % 4) {
            case 0: b.events.push_back({k * 4, 0x90, key, 100, 0, k, 0.0}); break;
            case 1: b.events.push_back({k * 4, 0xF0, 2, 0, 0, k - 1, 0.6}); break;
            case 2: b.events.push_back({k * 4, 0xB3, 74, 64, 0, -1, 0.0}); break;
            default: b.events.push_back({k * 4, 0x80, key, 0, 0, k - 3, 0.0}); break;
        }
    }
    b.transport.playing = 1;
    b.transport.tempo = 128.0;
    b.transport.time_sig_numerator = 4;
    b.transport.time_sig_denominator = 4;
    // Jumps a full second at 44.1 kHz per round although a block is only 1024 frames long, so the
    // position is never continuous.
    b.transport.position_samples = 44100.0 * round;
    return b;
}

// Runs one block in the sample type S, float or double, and returns the heap calls made from the
// SysEx push to the last read-back. The audio buffers are allocated before counting begins.
template <class S>
long heap_calls_during(const orvel::vst3::ShimCallbacks& cb, ShimHandle h, const Block& b, bool shared,
                       bool missing_input) {
    std::vector<std::vector<S>> in(4, std::vector<S>(kFrames, S(0.3)));
    std::vector<std::vector<S>> out(2, std::vector<S>(kFrames, S(0)));
    const S* ins[] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    S* outs[] = {out[0].data(), out[1].data()};
    if (shared) {
        // Processing in place on the first channel: the output overwrites the input it is computed
        // from.
        outs[0] = in[0].data();
    }
    if (missing_input) {
        // The channel count passed on stays 4, so the callback has to cope with the null pointers
        // themselves.
        ins[2] = nullptr;
        ins[3] = nullptr;
    }
    const std::uint8_t sysex[] = {0xF0, 0x7D, 0x10, 0x20, 0xF7};
    // Held in an optional so that counting can end before the function does; otherwise the check
    // below and the release of the buffers would fall inside it.
    std::optional<orvel_test::CountAllocations> counter(std::in_place);
    // Pushed before the process call so that the message is waiting for this block.
    cb.push_input_sysex(h, 12, 0, sysex, sizeof sysex);
    bool ok = false;
    if constexpr (std::is_same_v<S, float>) {
        ok = cb.process_f32(h, ins, outs, 4, 2, kFrames, b.events.data(), 256, &b.transport, b.changes.data(),
                            static_cast<std::uint32_t>(b.changes.size()), 0);
    } else {
        ok = cb.process_f64(h, ins, outs, 4, 2, kFrames, b.events.data(), 256, &b.transport, b.changes.data(),
                            static_cast<std::uint32_t>(b.changes.size()), 0);
    }
    // What the COM layer reads back after the block.
    orvel::vst3::ShimMidiEvent m{};
    for (std::uint32_t i = 0; i < cb.output_midi_count(h); ++i) cb.output_midi_event(h, i, &m);
    for (std::uint32_t i = 0; i < cb.output_param_change_count(h); ++i) {
        std::uint32_t id = 0;
        std::int32_t offset = 0;
        double value = 0.0;
        cb.output_param_change(h, i, &id, &offset, &value);
    }
    (void)cb.latency_samples(h);
    // The total has to be read first, since the reset destroys the counter.
    const long calls = static_cast<long>(counter->traffic().calls());
    counter.reset();
    EXPECT_TRUE(ok);
    return calls;
}

TEST(Realtime, ProcessCallbacksNeverTouchTheHeap) {
    // The counter itself works.
    {
        const orvel_test::CountAllocations counter;
        // The volatile pointer keeps the compiler from removing the new and delete as a pair
        // without effect, which would leave nothing to count.
        int* volatile probe = new int(1);
        delete probe;
        ASSERT_GE(counter.traffic().calls(), 2u);
    }

    // Declared before the instance is created and destroyed after cb.destroy, so a restart posted
    // in between always finds this layer.
    const QuietComLayer com;
    const orvel::vst3::ShimCallbacks cb = vst3_callbacks();
    const ShimHandle h = cb.create();
    ASSERT_NE(h, nullptr);
    cb.reset(h, 44100.0, static_cast<std::int32_t>(kFrames), 0);
    cb.set_active(h, 1);

    // A state saved now and loaded back while active waits for the audio thread.
    std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    cb.save_state(h, &bytes, &length);
    const std::vector<std::uint8_t> state(bytes, bytes + length);
    cb.free_buffer(bytes, length);

    // Six rounds meet all four buffer combinations: round 0 shared only, round 1 missing only,
    // round 3 neither, round 4 both.
    for (int round = 0; round < 6; ++round) {
        const Block b = worst_block(round);
        const bool shared = round % 2 == 0;
        const bool missing = round % 3 == 1;
        // Loaded anew before each run because a block uses up the waiting state. The load itself
        // is outside the count and may allocate.
        ASSERT_TRUE(cb.load_state(h, state.data(), static_cast<std::uint32_t>(state.size())));
        EXPECT_EQ(heap_calls_during<double>(cb, h, b, shared, missing), 0) << "f64 round " << round;
        ASSERT_TRUE(cb.load_state(h, state.data(), static_cast<std::uint32_t>(state.size())));
        EXPECT_EQ(heap_calls_during<float>(cb, h, b, shared, missing), 0) << "f32 round " << round;
    }
    EXPECT_GT(g_restarts.load(), 0);  // the lookahead moved: the latency path ran
    cb.destroy(h);
}

}  // namespace
}  // namespace brindamor
