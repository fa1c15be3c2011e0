// Resident memory per engine instance after minutes of playback: stereo
// 48 kHz noise and tones with a stereo side-chain, in blocks of 512, processed
// as fast as the CPU allows (instances spread over a few threads). Each row
// runs in a fresh child process; its baseline is the same process after the
// same audio went through a pass-through, measured before any engine exists.
//
// Columns: resident memory and its peak per instance above the baseline, the
// storage of the instance's delay lines, and what its delays need (the longest
// delay each line can reach, in all its lanes).
//
// Usage: brindamor-memory-bench [seconds [row-name]]   (default 300 s, all rows)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugins/brindamor/engine/engine.hpp"
#include "plugins/brindamor/engine/fp_mode.hpp"

namespace {

using namespace brindamor;

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 512;
// With 70 instances, four threads take 12 each and two take 11.
constexpr unsigned kMaxThreads = 6;

// One line of the table. A null `later` keeps the first setting for the whole run.
struct Row {
    const char* name;
    unsigned instances;
    void (*apply)(BrindamorParams&);
    void (*later)(BrindamorParams&) = nullptr;  // applied after 10 s of audio
};

void defaults(BrindamorParams&) {}
void defaults_64x(BrindamorParams& p) { p.oversampling.set_index(6); }
// Manual mode holds the delay at its base time. At 1x, 2 s is 96000 samples per channel, or about
// 1.5 MiB for both.
void feedback_2s(BrindamorParams& p) {
    for (auto* m : {&p.feedback_delay_mode_l, &p.feedback_delay_mode_r}) m->set_index(ModSource::Manual);
    for (auto* t : {&p.feedback_delay_time_ms_l, &p.feedback_delay_time_ms_r}) t->set_plain_clamped(2000.0);
}
void feedback_2s_64x(BrindamorParams& p) {
    feedback_2s(p);
    p.oversampling.set_index(6);
}
// In Envelope mode the delay follows the signal and is clamped to 0.2 to 32000 ms, so the 10 ms
// base does not bound it. A reach of 32 s at 1x is 1536000 samples per channel, about 23.4 MiB for
// both.
void feedback_reach_32s(BrindamorParams& p) {
    for (auto* m : {&p.feedback_delay_mode_l, &p.feedback_delay_mode_r}) m->set_index(ModSource::Envelope);
    for (auto* a : {&p.feedback_auto_mod_pct_l, &p.feedback_auto_mod_pct_r}) a->set_plain_clamped(100.0);
    for (auto* t : {&p.feedback_delay_time_ms_l, &p.feedback_delay_time_ms_r}) t->set_plain_clamped(10.0);
}
// The lookahead runs on oversampled sub-samples: 20 ms is 960 frames, or 61440 sub-samples at 64x.
// Over four lanes of doubles that is about 1.9 MiB.
void lookahead_20ms_64x(BrindamorParams& p) {
    p.lookahead.set_index(LookaheadTime::Ms20);
    p.oversampling.set_index(6);
}
// Leaves the delay time at 2000 ms, since mode Off alone makes the target delay zero. Its row
// shows what an instance still holds once a long delay is no longer used.
void back_to_defaults(BrindamorParams& p) {
    for (auto* m : {&p.feedback_delay_mode_l, &p.feedback_delay_mode_r}) m->set_index(ModSource::Off);
}

// Three rows share the name "default-1x", so choosing that name runs all of them. Their instance
// counts show how the cost per instance changes as more are loaded.
const Row kRows[] = {
    {"default-1x", 1, defaults},
    {"default-1x", 10, defaults},
    {"default-1x", 70, defaults},
    {"default-64x", 1, defaults_64x},
    {"feedback-2s-1x", 1, feedback_2s},
    {"feedback-reach-32s-1x", 1, feedback_reach_32s},
    {"lookahead-20ms-64x", 1, lookahead_20ms_64x},
    {"feedback-2s-64x", 1, feedback_2s_64x},
    {"feedback-2s-then-off-1x", 1, feedback_2s, back_to_defaults},
};

// VmRSS and VmHWM of this process, in bytes.
struct Resident {
    double now = 0.0;
    double peak = 0.0;
};

// Reads Linux's /proc. Both fields stay 0 if the file cannot be opened.
Resident resident() {
    Resident r;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            long kb = 0;
            if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) r.now = static_cast<double>(kb) * 1024.0;
            // The high-water mark covers the process's whole life, including the pass-through
            // phase.
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) r.peak = static_cast<double>(kb) * 1024.0;
        }
        std::fclose(f);
    }
    return r;
}

// One block of the test signal: noise and tones on the mains, tones on the side-chain.
void fill_block(std::size_t n, std::uint64_t& seed, std::vector<std::vector<double>>& in) {
    for (std::size_t i = 0; i < kBlock; ++i) {
        // Time comes from the block number, not from a running phase, so the tones depend only on
        // n and are the same in every thread.
        const double t = static_cast<double>(n * kBlock + i) / kRate;
        // A linear congruential generator. The unsigned product wraps modulo 2^64, which is
        // intended and well defined.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits fit a double exactly. Scaled by 2^-53 they lie in [0, 1), and the shift
        // makes that [-0.5, 0.5).
        const double noise = static_cast<double>(seed >> 11) * 0x1.0p-53 - 0.5;
        const double env = 0.5 + 0.4 * std::sin(2.0 * 3.141592653589793 * 0.3 * t);
        in[0][i] = env * (0.5 * noise + 0.3 * std::sin(2.0 * 3.141592653589793 * 220.0 * t));
        in[1][i] = env * (0.5 * noise + 0.3 * std::sin(2.0 * 3.141592653589793 * 331.0 * t));
        in[2][i] = 0.3 * std::sin(2.0 * 3.141592653589793 * 110.0 * t);
        in[3][i] = 0.3 * std::sin(2.0 * 3.141592653589793 * 165.0 * t);
    }
}

// Owns one engine and the parameters it is run with. During playback a single thread uses each
// instance.
struct Instance {
    std::unique_ptr<BrindamorParams> params;
    std::unique_ptr<Engine> engine;
};

// Runs `blocks` blocks through instances[first], [first + step], ...
void play(std::vector<Instance>* instances, std::size_t first, std::size_t step, std::size_t blocks,
          const Row* row, bool pass_through) {
    // Constructed inside the thread function because the floating-point mode belongs to a thread,
    // not to the process.
    const ScopedFlushDenormals fp_mode;
    std::vector<std::vector<double>> in(4, std::vector<double>(kBlock));
    std::vector<std::vector<double>> out(2, std::vector<double>(kBlock));
    const double* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    double* outputs[2] = {out[0].data(), out[1].data()};
    EngineBlock block;
    block.inputs = inputs;
    block.input_count = 4;
    block.outputs = outputs;
    block.output_count = 2;
    block.frames = kBlock;
    // Truncates 937.5 to block 937. A run of 10 s has blocks 0 to 936 and so never reaches the
    // change.
    const auto later_block = static_cast<std::size_t>(10.0 * kRate / kBlock);
    // Each thread gets its own noise, while the instances within one thread all hear the same
    // input.
    std::uint64_t seed = 1234567 + first;
    for (std::size_t n = 0; n < blocks; ++n) {
        fill_block(n, seed, in);
        // The baseline pass makes the same signal and touches the same buffers, so their memory is
        // not charged to the engines.
        if (pass_through) {
            std::memcpy(out[0].data(), in[0].data(), kBlock * sizeof(double));
            std::memcpy(out[1].data(), in[1].data(), kBlock * sizeof(double));
            continue;
        }
        // Threads stride through the vector without overlap, so no locking is needed: with 6
        // threads, thread 2 takes instances 2, 8, 14 and so on. They share the output buffers,
        // whose contents are discarded.
        for (std::size_t k = first; k < instances->size(); k += step) {
            Instance& inst = (*instances)[k];
            if (n == later_block && row->later != nullptr) {
                row->later(*inst.params);
            }
            inst.engine->process(*inst.params, block);
        }
    }
}

// The threads hold plain pointers to the instances and the row, so both must stay in place until
// the joins below.
void run_threads(std::vector<Instance>* instances, unsigned threads, std::size_t blocks, const Row* row,
                 bool pass_through) {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back(play, instances, t, threads, blocks, row, pass_through);
    }
    for (std::thread& th : pool) th.join();
}

void run_row(const Row& row, double seconds) {
    const auto blocks = static_cast<std::size_t>(seconds * kRate / kBlock);
    const unsigned threads = std::min(row.instances, kMaxThreads);
    std::vector<Instance> instances;
    instances.reserve(row.instances);
    // The vector is still empty here, and the pass-through branch never looks at it.
    run_threads(&instances, threads, blocks, &row, true);
    // Must be read after the pass-through and before the first engine is built, or the differences
    // below lose their meaning.
    const Resident base = resident();

    for (unsigned k = 0; k < row.instances; ++k) {
        // Parameters are set first, then the rate and smoothers, and the engine is reset last with
        // the result.
        Instance inst{build_params(), std::make_unique<Engine>()};
        row.apply(*inst.params);
        inst.params->set_sample_rate(kRate);
        inst.params->reset_smoothers();
        plugin_reset(*inst.engine, *inst.params, kRate);
        instances.push_back(std::move(inst));
    }
    run_threads(&instances, threads, blocks, &row, false);
    const Resident after = resident();

    double lines = 0.0;
    double need = 0.0;
    for (const Instance& inst : instances) {
        lines += static_cast<double>(inst.engine->line_bytes());
        // Lookahead delays band and rest of two channels, hence four lanes; feedback has one lane
        // per channel. The 8 is the size of a double in bytes.
        need += static_cast<double>(inst.engine->lookahead_need() * 4 + inst.engine->feedback_need() * 2) * 8.0;
    }
    const double n = row.instances;
    constexpr double kMiB = 1024.0 * 1024.0;
    // The peak is also measured from the baseline's current size, not from its own peak. If 70
    // instances add 140 MiB, the row shows 2.00.
    std::printf("%-24s %9u %12.2f %12.2f %12.2f %12.2f\n", row.name, row.instances, (after.now - base.now) / n / kMiB,
                (after.peak - base.now) / n / kMiB, lines / n / kMiB, need / n / kMiB);
    // Needed because the child leaves through _Exit, which does not flush stdio; a buffered row
    // would be lost.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 300.0;
    const std::string only = argc > 2 ? argv[2] : "";
    std::printf("%.0f s of audio at 48 kHz per instance; MiB per instance above the pass-through baseline\n",
                seconds);
    std::printf("%-24s %9s %12s %12s %12s %12s\n", "setting", "instances", "resident", "peak", "lines", "delays_need");
    // Flushed before the first fork, since each child would otherwise inherit the buffered header
    // and print it again.
    std::fflush(stdout);
    for (const Row& row : kRows) {
        if (!only.empty() && only != row.name) continue;
        // A child per row keeps one row's heap and high-water mark out of the next.
        const pid_t child = fork();
        if (child == 0) {
            run_row(row, seconds);
            std::_Exit(0);
        }
        int status = 0;
        // Waiting here runs the rows one at a time, so they print in table order and do not
        // compete for cores.
        waitpid(child, &status, 0);
    }
    return 0;
}
