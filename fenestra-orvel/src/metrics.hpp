#pragma once
// Logical and physical sizes of the shell's window.

#include <cstdint>

#include "fenestra/events.hpp"

namespace fenestra {

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend constexpr bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// logical × scale, rounded half away from zero, clamped to 0 .. 4294967295
// (NaN gives 0).
constexpr std::uint32_t physical_length(double logical, double scale) {
    constexpr double kOnePastMax = 4294967296.0;
    const double x = logical * scale;
    if (!(x > 0.0)) {
        return 0;  // NaN, zero and negatives
    }
    if (x >= kOnePastMax) {
        return 0xFFFFFFFFu;
    }
    // The largest double below 0.5: 0.49999999999999994 itself stays 0.
    const double shifted = x + 0.49999999999999994;
    return shifted >= kOnePastMax ? 0xFFFFFFFFu : static_cast<std::uint32_t>(shifted);
}

constexpr PhysicalSize physical_size(double logical_width, double logical_height, double scale) {
    return PhysicalSize{physical_length(logical_width, scale), physical_length(logical_height, scale)};
}

// The Resized payload of a physical size: logical = physical × (1 / scale).
constexpr WindowMetrics window_metrics(PhysicalSize size, double scale) {
    const double recip = 1.0 / scale;
    return WindowMetrics{static_cast<double>(size.width) * recip, static_cast<double>(size.height) * recip,
                         size.width, size.height, scale, recip};
}

}  // namespace fenestra
