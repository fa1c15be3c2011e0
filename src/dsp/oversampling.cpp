#include "src/dsp/oversampling.hpp"

namespace vantrel::dsp {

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
