#pragma once
// A small harness that runs Engine blocks over test signals.

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "plugins/brindamor/engine/engine.hpp"

namespace brindamor::testing {

using Signal = std::vector<double>;

inline constexpr double kPi = 3.141592653589793;

Signal sine(std::size_t frames, double freq, double rate, double amplitude, double phase = 0.0);
Signal constant(std::size_t frames, double value);
double rms(const Signal& s, std::size_t from, std::size_t to);
double peak(const Signal& s, std::size_t from, std::size_t to);
double db(double linear);

struct Harness {
    // Without `background` the engine's lines are never resized after a
    // reset: a reference for what resizing must not change.
    explicit Harness(double rate = 48000.0, bool background = true);

    // Sets a parameter through the Params interface by plain value.
    void set(std::uint32_t id, double plain);
    // The plug-in's reset (the framework's smoother rate and reset included).
    void reset();
    // Runs one-frame blocks of silence until both lines have the room their
    // delays need (the background worker has resized them); false after 5 s.
    bool settle();
    // Runs the inputs through the engine in blocks of `block` frames into
    // `output_count` outputs; `per_block` runs after every block.
    std::vector<Signal> run(const std::vector<Signal>& inputs, std::size_t output_count, std::size_t block = 512,
                            const std::function<void(std::size_t frame)>& per_block = {});
    float meter(std::uint32_t id) const;
    bool published(std::uint32_t id) const { return meters.count(id) != 0; }

    double rate;
    std::unique_ptr<BrindamorParams> params;
    std::unique_ptr<Engine> engine;
    std::map<std::uint32_t, float> meters;
    double tempo = 120.0;
    bool background = true;
};

}  // namespace brindamor::testing
