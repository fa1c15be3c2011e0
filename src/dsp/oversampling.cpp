#include "src/dsp/oversampling.hpp"

#include <cmath>

namespace vantrel::dsp {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Group delay of the section (a + z^-1) / (1 + a z^-1) at theta radians per
// sample, in samples of its rate.
double allpass_section_delay(double a, double theta) {
    return (1.0 - a * a) / (1.0 + 2.0 * a * std::cos(theta) + a * a);
}

}  // namespace

double halfband_round_trip_delay(const HalfbandCoeffs& c, unsigned n, double frequency, double rate) {
    if (!(rate > 0.0) || !std::isfinite(rate) || !std::isfinite(frequency)) {
        return 0.0;
    }
    n = n < kMaxHalfbandStages ? n : kMaxHalfbandStages;
    const std::size_t count = c.count < kMaxAllpassSections ? static_cast<std::size_t>(c.count) : kMaxAllpassSections;
    // Stage k takes rate r = 2^k * rate to 2r. At 2r it is the halfband filter
    // A(z^2) + z^-1 B(z^2); in the pass band its phase is the mean of its two
    // branches', so its delay is (2 tau_A + 2 tau_B + 1) / 2 samples of 2r, where
    // tau_A and tau_B are the paths' delays at theta = 2 pi f / r; that is
    // (tau_A + tau_B + 1/2) / 2^(k+1) samples of the base rate. The
    // downsampling stage is the same filter ahead of the decimation.
    double total = 0.0;
    double stage_rate = rate;
    for (unsigned k = 0; k < n; ++k) {
        const double theta = kTwoPi * frequency / stage_rate;
        double paths = 0.5;
        for (std::size_t i = 0; i < count; ++i) {
            paths += allpass_section_delay(c.path_a[i], theta) + allpass_section_delay(c.path_b[i], theta);
        }
        stage_rate *= 2.0;
        total += 2.0 * paths * rate / stage_rate;  // the up and the down stage
    }
    return total;
}

void AllpassPath::load(const std::array<double, kMaxAllpassSections>& values, std::uint64_t n) {
    const std::size_t used = n < kMaxAllpassSections ? static_cast<std::size_t>(n) : kMaxAllpassSections;
    for (std::size_t i = 0; i < used; ++i) {
        coefficients[i] = values[i];
    }
    count = used;
}

HalfbandCascade::HalfbandCascade() {
    set_quality(1);
}

void HalfbandCascade::set_quality(std::uint8_t quality) {
    const HalfbandCoeffs& c = halfband_coeffs(quality);
    for (HalfbandStage& st : stages) {
        st.path_a.load(c.path_a, c.count);
        st.path_b.load(c.path_b, c.count);
    }
}

void HalfbandCascade::clear() {
    for (HalfbandStage& st : stages) {
        st.path_a.clear();
        st.path_b.clear();
    }
}

HalfbandCascadeDelayed::HalfbandCascadeDelayed() {
    set_quality(1);
}

void HalfbandCascadeDelayed::set_quality(std::uint8_t quality) {
    const HalfbandCoeffs& c = halfband_coeffs(quality);
    for (HalfbandDelayedStage& st : stages) {
        st.path_a.load(c.path_a, c.count);
        st.path_b.load(c.path_b, c.count);
    }
}

void HalfbandCascadeDelayed::clear() {
    for (HalfbandDelayedStage& st : stages) {
        st.path_a.clear();
        st.path_b.clear();
        st.delayed = 0.0;
    }
}

}  // namespace vantrel::dsp
