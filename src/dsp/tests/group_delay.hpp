#pragma once
// Group delay of a measured impulse response, for the tests of the filters
// and of the processors built on them.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace vantrel_dsp_test {

// Group delay at f of the response h to an impulse at frame 0, from its
// spectrum: Re(sum n h[n] e^-jwn / sum h[n] e^-jwn).
inline double group_delay(const std::vector<double>& h, double f, double rate) {
    double re = 0.0;
    double im = 0.0;
    double nre = 0.0;
    double nim = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        const double phase = 2.0 * std::numbers::pi * f * static_cast<double>(n) / rate;
        const double c = h[n] * std::cos(phase);
        const double s = -h[n] * std::sin(phase);
        re += c;
        im += s;
        nre += static_cast<double>(n) * c;
        nim += static_cast<double>(n) * s;
    }
    return (nre * re + nim * im) / (re * re + im * im);
}

}  // namespace vantrel_dsp_test
