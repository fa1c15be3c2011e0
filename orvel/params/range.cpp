/*
 * Converts parameter values between their plain scale and a normalised 0..1 scale, choosing the
 * formula by a switch on the kind. normalize and denormalize mirror each other: what one does with
 * a power or a logarithm, the other undoes with the inverse power or an exponential, so a change
 * to one formula needs the matching change in the other. A Reversed range has no bounds of its own
 * and hands the work to the range it points to. Ranges without width are caught before a division.
 */
#include "orvel/params/range.hpp"

#include <cmath>
#include <limits>

#include "orvel/params/numeric.hpp"

namespace orvel {
namespace {

// NaN fails both comparisons and would come back as NaN, which is why normalize and denormalize
// deal with a NaN argument first.
double clamp01(double t) { return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); }

}  // namespace

double ParamRange::min() const {
    switch (kind) {
        case RangeKind::Linear:
        case RangeKind::Log:
        case RangeKind::Skewed:
        case RangeKind::CenteredSkewed:
            return start;
        case RangeKind::Int:
            return static_cast<double>(int_min);
        case RangeKind::Stepped:
            return 0.0;
        case RangeKind::Reversed:
            // The bounds come from inner without being swapped; the reversal happens on the
            // normalised side alone.
            return inner != nullptr ? inner->min() : 0.0;
    }
    return 0.0;
}

double ParamRange::max() const {
    switch (kind) {
        case RangeKind::Linear:
        case RangeKind::Log:
        case RangeKind::Skewed:
        case RangeKind::CenteredSkewed:
            return end;
        case RangeKind::Int:
            return static_cast<double>(int_max);
        case RangeKind::Stepped:
            // A count of 4 gives 3. Zero is tested first because count is unsigned and 0 - 1 would
            // wrap to a huge value.
            return count == 0 ? 0.0 : static_cast<double>(count - 1);
        case RangeKind::Reversed:
            return inner != nullptr ? inner->max() : 0.0;
    }
    return 0.0;
}

std::uint32_t ParamRange::step_count() const {
    switch (kind) {
        case RangeKind::Linear:
        case RangeKind::Log:
        case RangeKind::Skewed:
        case RangeKind::CenteredSkewed:
            return 0;
        case RangeKind::Int: {
            if (int_max < int_min) {
                return 0;
            }
            // Difference in unsigned arithmetic cannot overflow for max >= min.
            const std::uint64_t span = static_cast<std::uint64_t>(int_max) - static_cast<std::uint64_t>(int_min);
            // Steps are the gaps between values, so -5..5 gives 10. A span too wide for 32 bits is
            // cut to 4294967295.
            return span > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                     : static_cast<std::uint32_t>(span);
        }
        case RangeKind::Stepped: {
            const auto low = static_cast<std::uint32_t>(count);
            return low == 0 ? 0 : low - 1;
        }
        case RangeKind::Reversed:
            return inner != nullptr ? inner->step_count() : 0;
    }
    return 0;
}

double ParamRange::normalize(double x) const {
    if (std::isnan(x)) {
        return 0.0;
    }
    switch (kind) {
        case RangeKind::Linear:
            if (start == end) {
                return 0.0;
            }
            // Also works for a descending range: with start 10 and end 0, x = 7.5 gives -2.5 / -10
            // = 0.25.
            return clamp01((x - start) / (end - start));
        case RangeKind::Log:
            // An x at or below start leaves here, so a zero or negative x does not reach std::log.
            if (x <= start || start <= 0.0 || end <= 0.0 || start == end) {
                return 0.0;
            }
            if (x >= end) {
                return 1.0;
            }
            // Equal ratios take equal distances: on 20..20000, x = 200 gives ln 10 / ln 1000, one
            // third.
            return clamp01((std::log(x) - std::log(start)) / (std::log(end) - std::log(start)));
        case RangeKind::Skewed: {
            if (start == end) {
                return 0.0;
            }
            const double t = clamp01((x - start) / (end - start));
            // With factor 0.5, t = 0.25 becomes 0.5; with factor 2, t = 0.5 becomes 0.25.
            return std::pow(t, factor);
        }
        case RangeKind::CenteredSkewed: {
            if (start == end) {
                return 0.0;
            }
            const double t = clamp01((x - start) / (end - start));
            const double c = clamp01((center - start) / (end - start));
            // A centre on or beyond a bound leaves one side without width, and the divisions below
            // would be by zero, so the mapping falls back to linear.
            if (c <= 0.0 || c >= 1.0) {
                return t;
            }
            // Each side of the centre is scaled to 0..1, curved, then given half of the output. On
            // 0..100 with centre 25 and factor 2, x = 62.5 gives t = 0.625, (0.375 / 0.75)^2 =
            // 0.25 and a result of 0.625.
            if (c < t) {
                return 0.5 + 0.5 * std::pow((t - c) / (1.0 - c), factor);
            }
            return 0.5 * (1.0 - std::pow((c - t) / c, factor));
        }
        case RangeKind::Int: {
            if (int_min == int_max) {
                return 0.0;
            }
            // The bounds are subtracted as doubles, since the int64 difference could overflow.
            const double lo = static_cast<double>(int_min);
            const double hi = static_cast<double>(int_max);
            return clamp01((x - lo) / (hi - lo));
        }
        case RangeKind::Stepped:
            if (count < 2) {
                return 0.0;
            }
            return clamp01(x / static_cast<double>(count - 1));
        case RangeKind::Reversed:
            // NaN was answered with 0.0 above, so it is not flipped to 1.0 here.
            return inner != nullptr ? 1.0 - inner->normalize(x) : 0.0;
    }
    return 0.0;
}

double ParamRange::denormalize(double n) const {
    if (std::isnan(n)) {
        return 0.0;
    }
    n = clamp01(n);
    switch (kind) {
        case RangeKind::Linear:
            return start + (end - start) * n;
        case RangeKind::Log:
            if (start <= 0.0 || end <= 0.0 || start == end) {
                return start;
            }
            return std::exp(std::log(start) + n * (std::log(end) - std::log(start)));
        case RangeKind::Skewed:
            if (start == end) {
                return start;
            }
            // Undoes the power in normalize, which needs a factor above 0.
            return start + (end - start) * std::pow(n, 1.0 / factor);
        case RangeKind::CenteredSkewed: {
            if (start == end) {
                return start;
            }
            const double r = end - start;
            const double c = clamp01((center - start) / r);
            if (c <= 0.0 || c >= 1.0) {
                return start + r * n;
            }
            // The inverse of the two halves in normalize: with 0..100, centre 25 and factor 2, n =
            // 0.625 gives 0.25, its root 0.5, then 0.25 + 0.75 * 0.5 = 0.625, so 62.5.
            if (n > 0.5) {
                return start + r * (c + (1.0 - c) * std::pow((n - 0.5) * 2.0, 1.0 / factor));
            }
            return start + r * c * (1.0 - std::pow(1.0 - 2.0 * n, 1.0 / factor));
        }
        case RangeKind::Int: {
            const double lo = static_cast<double>(int_min);
            const double hi = static_cast<double>(int_max);
            // Lands on a whole number: n = 0.25 on 0..10 is 2.5 and becomes 3.
            return round_half_away(n * (hi - lo) + lo);
        }
        case RangeKind::Stepped:
            if (count < 2) {
                return 0.0;
            }
            return round_half_away(n * static_cast<double>(count - 1));
        case RangeKind::Reversed:
            return inner != nullptr ? inner->denormalize(1.0 - n) : 0.0;
    }
    return 0.0;
}

}  // namespace orvel
