// Delay lines that follow the delays in use: growth and shrinking in the
// background leave the results of a delay that fits untouched, shrinking waits
// for its holds, and the latency is always the lookahead delay applied.

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "plugins/brindamor/engine/tests/engine_test_support.hpp"

namespace brindamor::testing {
namespace {

namespace id = param_ids;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool same_bits(const std::vector<Signal>& a, const std::vector<Signal>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size() ||
            std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(double)) != 0) {
            return false;
        }
    }
    return true;
}

// A program that moves from 0.5 to 0.2 amplitude and back, different per side.
std::vector<Signal> program(std::size_t frames, double rate) {
    Signal l(frames);
    Signal r(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double env = 0.35 + 0.15 * std::sin(2.0 * kPi * 0.7 * t);
        l[i] = env * std::sin(2.0 * kPi * 220.0 * t);
        r[i] = env * std::sin(2.0 * kPi * 331.0 * t + 0.4);
    }
    return {l, r};
}

// Both channels hear half their own wet signal through the feedback delay.
void feedback_detector(Harness& h) {
    h.set(id::feed_mix_pct_l, 0.5);
    h.set(id::feed_mix_pct_r, 0.5);
}

TEST(LineResizing, GrowthKeepsTheHistoryOfADelayThatFits) {
    // Crest modulation of 4 and 5 ms delays. Raising Feedback Auto Mod to
    // +50 % makes the reach 500 ms, but with this program the crest source
    // stays low and the delays stay below 50 ms, within the 4096 frames the
    // line had. The grown line must read the very samples the short one held:
    // the output is the same, bit for bit, as that of an engine whose line was
    // long from the start.
    Harness reference(48000.0, false);
    Harness grown;
    for (Harness* h : {&reference, &grown}) {
        feedback_detector(*h);
        for (const std::uint32_t mode : {id::feedback_delay_mode_l, id::feedback_delay_mode_r}) h->set(mode, 2);
        h->set(id::feedback_delay_time_ms_l, 4.0);
        h->set(id::feedback_delay_time_ms_r, 5.0);
    }
    reference.set(id::feedback_auto_mod_pct_l, 50.0);
    reference.set(id::feedback_auto_mod_pct_r, 50.0);
    reference.reset();
    grown.reset();
    ASSERT_EQ(reference.engine->feedback_capacity(), 32768u);
    ASSERT_EQ(grown.engine->feedback_capacity(), 4096u);
    reference.set(id::feedback_auto_mod_pct_l, 0.0);
    reference.set(id::feedback_auto_mod_pct_r, 0.0);

    const std::size_t change = 12288;  // 0.256 s
    const auto raise = [change](Harness& h, std::size_t frame) {
        if (frame == change) {
            h.set(id::feedback_auto_mod_pct_l, 50.0);
            h.set(id::feedback_auto_mod_pct_r, 50.0);
        }
    };
    const std::vector<Signal> in = program(96000, 48000.0);
    const auto expected = reference.run(in, 2, 256, [&](std::size_t frame) { raise(reference, frame); });

    std::size_t grown_at = 0;
    bool read_across = false;
    double longest_before = 0.0;
    const auto out = grown.run(in, 2, 256, [&](std::size_t frame) {
        raise(grown, frame);
        const Engine& e = *grown.engine;
        if (grown_at == 0 && e.feedback_capacity() > 4096) {
            grown_at = frame;
        }
        if (grown_at == 0) {
            longest_before = std::fmax(longest_before, std::fmax(e.feedback_delay(0), e.feedback_delay(1)));
            if (frame > change) sleep_ms(20);  // the worker prepares the line
        }
        read_across = read_across || e.line_bytes() > e.feedback_capacity() * 16 + e.lookahead_capacity() * 32;
    });
    ASSERT_GT(grown_at, change);
    EXPECT_EQ(grown.engine->feedback_capacity(), 32768u);
    EXPECT_TRUE(read_across);  // the short line was read from after the growth
    EXPECT_LT(longest_before, 4000.0);
    EXPECT_TRUE(same_bits(out, expected));

    // A reset while the short line is still read from drops it.
    grown.reset();
    EXPECT_EQ(grown.engine->line_bytes(), 32768 * 16 + 4096 * 32);
}

// Manual 2000 ms on the left at 8 kHz (a line of 16384 frames), then a
// shorter time; the outputs of an engine that shrinks and of one that never
// resizes, with the capacity after every block.
struct ShrinkRun {
    std::vector<Signal> expected;
    std::vector<Signal> out;
    std::vector<std::uint64_t> capacity;  // after each block of 256
    bool read_across = false;
};

ShrinkRun run_shrink(double shorter_ms, double seconds, std::size_t wait_from) {
    constexpr double kRate = 8000.0;
    Harness reference(kRate, false);
    Harness shrunk(kRate);
    for (Harness* h : {&reference, &shrunk}) {
        feedback_detector(*h);
        h->set(id::feedback_delay_mode_l, 1);
        h->set(id::feedback_delay_time_ms_l, 2000.0);
        h->reset();
    }
    EXPECT_EQ(shrunk.engine->feedback_capacity(), 16384u);
    const std::size_t change = 8192;  // about 1 s
    const auto shorten = [&](Harness& h, std::size_t frame) {
        if (frame == change) h.set(id::feedback_delay_time_ms_l, shorter_ms);
    };
    const std::vector<Signal> in = program(static_cast<std::size_t>(seconds * kRate), kRate);
    ShrinkRun r;
    r.expected = reference.run(in, 2, 256, [&](std::size_t frame) { shorten(reference, frame); });
    r.out = shrunk.run(in, 2, 256, [&](std::size_t frame) {
        shorten(shrunk, frame);
        const Engine& e = *shrunk.engine;
        r.capacity.push_back(e.feedback_capacity());
        r.read_across = r.read_across || e.line_bytes() > e.feedback_capacity() * 16 + e.lookahead_capacity() * 32;
        if (frame >= wait_from && e.feedback_capacity() == 16384u) sleep_ms(10);  // the worker prepares the line
    });
    return r;
}

// Frames of audio after which the capacity first differs from 16384.
std::size_t shrunk_after(const ShrinkRun& r) {
    for (std::size_t b = 0; b < r.capacity.size(); ++b) {
        if (r.capacity[b] != 16384u) return (b + 1) * 256;
    }
    return 0;
}

TEST(LineResizing, ShrinkingWaitsForItsHoldAndKeepsTheHistory) {
    // 100 ms needs 801 frames (4096 fitted): below a quarter, the line shrinks
    // after 5 s of audio. 1000 ms needs 8001 (8192): below half, after 30 s.
    struct Case {
        const char* name;
        double shorter_ms;
        double seconds;
        std::uint64_t capacity;
        double hold;
    };
    const Case cases[] = {
        {"below a quarter", 100.0, 9.0, 4096, kLineShrinkQuickSeconds},
        {"below half", 1000.0, 35.0, 8192, kLineShrinkSlowSeconds},
    };
    for (const Case& c : cases) {
        const std::size_t hold_end = 8192 + static_cast<std::size_t>(c.hold * 8000.0);
        const ShrinkRun r = run_shrink(c.shorter_ms, c.seconds, hold_end);
        const std::size_t at = shrunk_after(r);
        ASSERT_NE(at, 0u) << c.name;
        EXPECT_GT(at, hold_end) << c.name;  // never before the hold is over
        EXPECT_EQ(r.capacity.back(), c.capacity) << c.name;
        EXPECT_TRUE(r.read_across) << c.name;
        EXPECT_TRUE(same_bits(r.out, r.expected)) << c.name;
    }
}

TEST(LineResizing, AutomationThatReturnsWithinTheHoldNeverResizes) {
    // Feedback Delay Time between 2000 ms and 100 ms every 3 s, for 40 s:
    // the line keeps its 16384 frames, and the worker prepares nothing.
    constexpr double kRate = 8000.0;
    Harness h(kRate);
    feedback_detector(h);
    h.set(id::feedback_delay_mode_l, 1);
    h.set(id::feedback_delay_time_ms_l, 2000.0);
    h.reset();
    const std::vector<Signal> in = program(static_cast<std::size_t>(40.0 * kRate), kRate);
    const std::size_t period = static_cast<std::size_t>(3.0 * kRate) / 256 * 256;
    bool steady = true;
    h.run(in, 2, 256, [&](std::size_t frame) {
        if (frame % period == 0) {
            h.set(id::feedback_delay_time_ms_l, (frame / period) % 2 == 1 ? 100.0 : 2000.0);
        }
        steady = steady && h.engine->line_bytes() == 16384 * 16 + 4096 * 32;
        if (frame % 4096 == 0) sleep_ms(2);  // time for the worker to act, if it were asked
    });
    EXPECT_TRUE(steady);
}

// The output is the input delayed by the lookahead: Diff Mix "Dry", DC
// coupled, no oversampling.
void dry_path(Harness& h) {
    h.set(id::diff_mix_mode_l, 0);
    h.set(id::diff_mix_mode_r, 0);
    h.set(id::dc_coupling, 1);
    h.reset();
}

// The delay of an impulse through the dry path, in host samples.
std::size_t measured_lookahead(Harness& h) {
    Signal impulse(16384, 0.0);
    impulse[0] = 0.5;
    h.run({Signal(16384, 0.0), Signal(16384, 0.0)}, 2);  // empties the line
    const auto response = h.run({impulse, impulse}, 2);
    std::size_t at = 0;
    for (std::size_t i = 0; i < response[0].size(); ++i) {
        if (std::fabs(response[0][i]) > std::fabs(response[0][at])) at = i;
    }
    EXPECT_EQ(response[0][at], 0.5);
    return at;
}

struct LineLimit {
    explicit LineLimit(std::uint64_t bytes) { line_worker::set_line_limit_for_testing(bytes); }
    ~LineLimit() { line_worker::set_line_limit_for_testing(0); }
};

TEST(LineResizing, TheLatencyIsTheLookaheadApplied) {
    // 20 ms at 384 kHz is 7680 samples; lines above 4096 frames fail to
    // allocate, so the lookahead is clamped to 4094.
    constexpr double kRate = 384000.0;
    {
        Harness h(kRate);
        dry_path(h);
        h.set(id::lookahead, 6);
        const LineLimit limit(4096 * 32);
        EXPECT_THROW(h.reset(), LookaheadLineError);  // the reset says so
        EXPECT_EQ(h.engine->lookahead_capacity(), 4096u);
        EXPECT_EQ(h.engine->latency_samples(), 4094u);
        EXPECT_EQ(measured_lookahead(h), 4094u);
        EXPECT_EQ(h.engine->latency_samples(), 4094u);
    }
    {
        // Growth that fails while running keeps the clamp, reported as such;
        // once memory is there, the next request gets the whole delay.
        Harness h(kRate);
        dry_path(h);
        const LineLimit limit(4096 * 32);
        h.set(id::lookahead, 6);
        for (int i = 0; i < 4; ++i) {
            h.run({constant(64, 0.0), constant(64, 0.0)}, 2);
            sleep_ms(15);
        }
        EXPECT_EQ(h.engine->latency_samples(), 4094u);
        EXPECT_EQ(measured_lookahead(h), 4094u);
        line_worker::set_line_limit_for_testing(0);
        h.set(id::lookahead, 5);  // 10 ms: a new request
        ASSERT_TRUE(h.settle());
        EXPECT_EQ(h.engine->latency_samples(), 3840u);
        EXPECT_EQ(measured_lookahead(h), 3840u);
        h.set(id::lookahead, 6);
        ASSERT_TRUE(h.settle());
        EXPECT_EQ(h.engine->latency_samples(), 7680u);
        EXPECT_EQ(measured_lookahead(h), 7680u);
    }
}

}  // namespace
}  // namespace brindamor::testing
