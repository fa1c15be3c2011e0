// Engine::process allocates and frees nothing, in any block: steady blocks,
// parameter changes, oversampling factor and quality switches, lookahead
// changes. Every heap call of the processing thread is counted.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "orvel/testing/heap_counter.hpp"
#include "plugins/brindamor/engine/tests/engine_test_support.hpp"

namespace brindamor::testing {
namespace {

namespace id = param_ids;

// Returns the number of heap calls, allocations and frees together, made by one process call over
// the whole of `in`. The frame count comes from the first input, so `in` must not be empty and no
// signal may be shorter than the first.
long allocations_during(Harness& h, const std::vector<Signal>& in, std::vector<Signal>& out) {
    std::vector<const double*> ins;
    for (const auto& s : in) ins.push_back(s.data());
    std::vector<double*> outs;
    for (auto& s : out) outs.push_back(s.data());
    EngineBlock io;
    io.inputs = ins.data();
    io.input_count = ins.size();
    io.outputs = outs.data();
    io.output_count = outs.size();
    io.frames = in[0].size();
    io.meters.context = &h;
    // Drops the meter values, since a sink that stored them could allocate inside the counted
    // span.
    io.meters.set = [](void*, std::uint32_t, float) {};
    // Counting starts here, so the pointer vectors above, which do allocate, must be filled before
    // this line.
    const orvel_test::CountAllocations counter;
    h.engine->process(*h.params, io);
    return static_cast<long>(counter.traffic().calls());
}

TEST(Realtime, ProcessNeverAllocates) {
    Harness h;
    const std::vector<Signal> in(4, sine(512, 440.0, h.rate, 0.7));
    std::vector<Signal> out(2, Signal(512));
    {
        // The counter itself works.
        const orvel_test::CountAllocations counter;
        // The volatile pointer keeps the compiler from removing the new and delete pair, which
        // would leave a count of 0.
        int* volatile probe = new int(1);
        delete probe;
        ASSERT_GE(counter.traffic().calls(), 2u);
    }

    struct Step {
        const char* name;
        std::vector<std::pair<std::uint32_t, double>> changes;
    };
    // Settings carry over from step to step, so the order matters: "quality ultra" runs at the 8x
    // set just before it, and the 20 ms lookahead at 64x.
    const Step steps[] = {
        {"steady", {}},
        {"parameter changes", {{id::threshold_db_l, -50}, {id::ratio_pct_r, 1.0}, {id::knee_mode_l, 2},
                               {id::feedback_delay_mode_l, 5}, {id::filter_freq_mod_mode_r, 3},
                               {id::filter_freq_mod_pct_r, 60}, {id::auto_release_pct_l, 0.7},
                               {id::warm_mode_r, 0}, {id::routing_mode, 1}}},
        {"factor 8x", {{id::oversampling, 3}}},
        {"quality ultra", {{id::oversampling_quality, 2}}},
        {"factor 64x", {{id::oversampling, 6}}},
        {"lookahead 20 ms", {{id::lookahead, 6}}},
        {"external side-chain", {{id::sidechain_feed_source, 1}}},
        {"factor off", {{id::oversampling, 0}, {id::lookahead, 1}}},
    };
    for (const Step& s : steps) {
        for (const auto& [pid, value] : s.changes) h.set(pid, value);
        for (int block = 0; block < 3; ++block) {
            EXPECT_EQ(allocations_during(h, in, out), 0) << s.name;
        }
    }
}

TEST(Realtime, AdoptingAResizedLineNeverAllocates) {
    // The worker prepares longer lines; the block that takes them over and
    // hands the short ones back allocates and frees nothing.
    Harness h;
    const std::vector<Signal> in(4, sine(512, 440.0, h.rate, 0.7));
    std::vector<Signal> out(2, Signal(512));
    // No reset follows these changes: it would fit the lines at once and leave no growth to
    // observe.
    h.set(id::oversampling, 4);  // 16x
    h.set(id::lookahead, 6);
    h.set(id::feedback_delay_mode_l, 1);
    h.set(id::feedback_delay_time_ms_l, 500.0);
    EXPECT_EQ(allocations_during(h, in, out), 0);  // asks for the lines
    const std::uint64_t lookahead = h.engine->lookahead_capacity();
    const std::uint64_t feedback = h.engine->feedback_capacity();
    // Runs until both capacities have changed. The 200 rounds, at least 1 s of sleep, bound the
    // wait if a line never arrives.
    for (int i = 0; i < 200 && (h.engine->lookahead_capacity() == lookahead ||
                                h.engine->feedback_capacity() == feedback);
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Either line may arrive in any round, so every block is counted.
        EXPECT_EQ(allocations_during(h, in, out), 0);
    }
    // Without these two checks the zero counts would also pass if no line had been taken over.
    EXPECT_GT(h.engine->lookahead_capacity(), lookahead);
    EXPECT_GT(h.engine->feedback_capacity(), feedback);
}

}  // namespace
}  // namespace brindamor::testing
