/*
 * Moves a value towards its target by one sample per call to next, using a coefficient worked out
 * in advance from the smoothing time and sample rate. Changing time_ms or style therefore has no
 * full effect until set_sample_rate runs again. A NaN target marks that no linear ramp is under
 * way.
 */
#include "orvel/params/smoother.hpp"

#include <cmath>

namespace orvel {

Smoother::Smoother(SmoothingStyle style_, double time_ms_, double initial)
    : style(style_), time_ms(time_ms_), current(initial) {
    // Needs style and time_ms already set, since the coefficient is derived from them.
    set_sample_rate(44100.0);
}

void Smoother::set_sample_rate(double rate) {
    const double b = rate * time_ms / 1000.0;  // smoothing time in samples
    switch (style) {
        case SmoothingStyle::Exponential:
        case SmoothingStyle::Logarithmic:
            coefficient = b > 0.0 ? 1.0 - std::exp(-1.0 / b) : 1.0;
            break;
        case SmoothingStyle::Linear:
            // 10 ms at 44100 Hz is 441 samples, so each step covers 1/441 of the distance. Times
            // of one sample or less jump at once.
            coefficient = b > 1.0 ? 1.0 / b : 1.0;
            break;
        case SmoothingStyle::None:
        default:
            coefficient = 1.0;
            break;
    }
    sample_rate = rate;
    // Makes the next Linear call compute a new step from the current value, which is kept.
    target = std::numeric_limits<double>::quiet_NaN();
}

void Smoother::reset(double value) {
    current = value;
    target = std::numeric_limits<double>::quiet_NaN();
}

double Smoother::next(double v) {
    if (!std::isfinite(v)) {
        return current;
    }
    // Interpolating from a NaN or infinite current could not recover, so the value is taken over
    // directly.
    if (!std::isfinite(current)) {
        reset(v);
        return v;
    }
    switch (style) {
        case SmoothingStyle::None:
            current = v;
            break;
        case SmoothingStyle::Exponential:
            current += (v - current) * coefficient;
            break;
        case SmoothingStyle::Logarithmic:
            // Logarithms need positive numbers, so other values jump.
            if (v <= 0.0 || current <= 0.0) {
                current = v;
            } else {
                // Moves by ratio: from 100 to 400 with coefficient 0.5 gives 200.
                current = std::exp(std::log(current) + (std::log(v) - std::log(current)) * coefficient);
            }
            break;
        case SmoothingStyle::Linear: {
            // Written as a negated equality so that a NaN target counts as changed. The step stays
            // fixed until the target moves.
            if (!(v == target)) {
                step = (v - current) * coefficient;
                target = v;
            }
            const double d = v - current;
            const double eps = std::fmax(1e-6 * std::fabs(v), 1e-8);
            // The last step lands exactly on v instead of overshooting: from 0 to 1 with step 0.25
            // the values are 0.25, 0.5, 0.75, 1.
            current = std::fabs(d) > std::fabs(step) ? current + step : v;
            if (std::fabs(d) < eps) {
                current = v;
            }
            break;
        }
        default:
            current = v;
            break;
    }
    return current;
}

}  // namespace orvel
