/*
 * Generates and measures test signals and drives an Engine over them block by block. The
 * constructor ends in a reset with the default settings, so a test that changes settings resets
 * again to start from them, or runs on to see them change under way. Each run hands the engine
 * pointers to whole signals and then moves only the block's start and length. Meter values land in
 * the harness map, which neither a run nor a reset empties.
 */
#include "plugins/brindamor/engine/tests/engine_test_support.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "plugins/brindamor/engine/fp_mode.hpp"

namespace brindamor::testing {

Signal sine(std::size_t frames, double freq, double rate, double amplitude, double phase) {
    Signal s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        s[i] = amplitude * std::sin(2.0 * kPi * freq * static_cast<double>(i) / rate + phase);
    }
    return s;
}

Signal constant(std::size_t frames, double value) { return Signal(frames, value); }

double rms(const Signal& s, std::size_t from, std::size_t to) {
    double acc = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        acc += s[i] * s[i];
    }
    // The range must not be empty: from == to divides zero by zero and gives NaN.
    return std::sqrt(acc / static_cast<double>(to - from));
}

double peak(const Signal& s, std::size_t from, std::size_t to) {
    double p = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        p = std::max(p, std::fabs(s[i]));
    }
    return p;
}

double db(double linear) { return 20.0 * std::log10(linear); }

Harness::Harness(double rate_, bool background_)
    : rate(rate_), params(build_params()), engine(std::make_unique<Engine>()), background(background_) {
    reset();
}

void Harness::set(std::uint32_t id, double plain) { params->set_plain(id, plain); }

void Harness::reset() {
    // The parameters come first, because clearing and preparing the engine both read them.
    params->set_sample_rate(rate);
    params->reset_smoothers();
    if (background) {
        plugin_reset(*engine, *params, rate);
    } else {
        engine->set_sample_rate(rate);
        engine->clear(*params);
        engine->prepare(*params, true);
    }
}

bool Harness::settle() {
    const auto has_room = [this] {
        return engine->lookahead_capacity() >= ResizableLine<4>::fitted(engine->lookahead_need()) &&
               engine->feedback_capacity() >= ResizableLine<2>::fitted(engine->feedback_need());
    };
    for (int i = 0; i < 1000; ++i) {
        // The block runs before the check, so settings changed since the last one are taken into
        // account. Even a successful call therefore advances the engine by at least one frame.
        run({constant(1, 0.0), constant(1, 0.0)}, 2, 1);
        if (has_room()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<Signal> Harness::run(const std::vector<Signal>& inputs, std::size_t output_count, std::size_t block,
                                 const std::function<void(std::size_t)>& per_block) {
    // The first input sets the length, so the others must be at least as long.
    const std::size_t frames = inputs.empty() ? 0 : inputs[0].size();
    std::vector<Signal> outputs(output_count, Signal(frames, 0.0));
    std::vector<const double*> in_ptrs;
    for (const Signal& s : inputs) {
        in_ptrs.push_back(s.data());
    }
    std::vector<double*> out_ptrs;
    for (Signal& s : outputs) {
        out_ptrs.push_back(s.data());
    }
    EngineBlock io;
    io.inputs = in_ptrs.data();
    io.input_count = in_ptrs.size();
    io.outputs = out_ptrs.data();
    io.output_count = out_ptrs.size();
    io.tempo = tempo;
    io.meters.context = this;
    io.meters.set = [](void* ctx, std::uint32_t id, float value) {
        static_cast<Harness*>(ctx)->meters[id] = value;
    };
    ScopedFlushDenormals fp;
    // The last block may be short: 1200 frames at 512 run as 512, 512 and 176. An empty signal
    // still gets one call with zero frames.
    for (std::size_t start = 0; start < frames || (frames == 0 && start == 0); start += block) {
        io.first = start;
        io.frames = std::min(block, frames - start);
        engine->process(*params, io);
        if (per_block) {
            per_block(start + io.frames);
        }
        if (frames == 0) {
            break;
        }
    }
    return outputs;
}

float Harness::meter(std::uint32_t id) const {
    const auto it = meters.find(id);
    // NaN makes an EXPECT_NEAR on a meter that was never written fail, where a zero could pass
    // unnoticed.
    return it == meters.end() ? std::nanf("") : it->second;
}

}  // namespace brindamor::testing
