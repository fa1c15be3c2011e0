#pragma once
// One-parameter value smoother, moved by the audio thread. Real-time safe.

#include <cstdint>
#include <limits>

namespace orvel {

enum class SmoothingStyle : std::uint64_t {
    None = 0,
    Linear = 1,
    Exponential = 2,
    Logarithmic = 3,
};

struct Smoother {
    SmoothingStyle style = SmoothingStyle::None;
    double time_ms = 0.0;
    double current = 0.0;
    double coefficient = 1.0;
    double sample_rate = 44100.0;
    double step = 0.0;                                      // per-sample increment of Linear
    double target = std::numeric_limits<double>::quiet_NaN();  // NaN: no target yet

    Smoother() = default;
    Smoother(SmoothingStyle style, double time_ms, double initial);

    // Moves towards `value` by one sample and returns the new current value.
    double next(double value);
    void reset(double value);
    void set_sample_rate(double rate);
};

}  // namespace orvel
