/*
 * Describes a parameter's range as one flat value type, where kind decides which of the other
 * fields count. The static functions build each kind at compile time if wanted, some by starting
 * from a simpler kind and overwriting kind. They check nothing, so bounds in the wrong order or a
 * null inner are stored as given. The conversions are then called on the finished value and leave
 * it unchanged.
 */
#pragma once
// Parameter ranges: the seven kinds and their conversions between plain and
// normalised values. Real-time safe.

#include <cstdint>

namespace orvel {

enum class RangeKind : std::uint64_t {
    Linear = 0,
    Log = 1,
    Skewed = 2,
    CenteredSkewed = 3,
    Int = 4,
    Stepped = 5,
    Reversed = 6,
};

struct ParamRange {
    RangeKind kind = RangeKind::Linear;
    double start = 0.0;   // min of kinds Linear .. CenteredSkewed
    double end = 1.0;     // max of kinds Linear .. CenteredSkewed
    // Exponent applied by normalize; denormalize uses 1 / factor.
    double factor = 1.0;  // Skewed, CenteredSkewed
    // Maps to 0.5 when it lies strictly between start and end; otherwise the range acts as linear.
    double center = 0.0;  // CenteredSkewed (plain)
    std::int64_t int_min = 0;
    std::int64_t int_max = 0;
    // Number of positions, not the highest one: plain values run from 0 to count - 1.
    std::uint64_t count = 0;              // Stepped
    // Not owned. The range pointed to must outlive this one, and a chain of inner pointers must
    // not loop, because the calls recurse through it.
    const ParamRange* inner = nullptr;    // Reversed (a constant)

    static constexpr ParamRange linear(double min, double max) {
        ParamRange r;
        r.kind = RangeKind::Linear;
        r.start = min;
        r.end = max;
        return r;
    }
    static constexpr ParamRange log(double min, double max) {
        ParamRange r = linear(min, max);
        r.kind = RangeKind::Log;
        return r;
    }
    static constexpr ParamRange skewed(double min, double max, double factor) {
        ParamRange r = linear(min, max);
        r.kind = RangeKind::Skewed;
        r.factor = factor;
        return r;
    }
    static constexpr ParamRange centered_skewed(double min, double max, double factor, double center) {
        ParamRange r = skewed(min, max, factor);
        r.kind = RangeKind::CenteredSkewed;
        r.center = center;
        return r;
    }
    static constexpr ParamRange integer(std::int64_t min, std::int64_t max) {
        ParamRange r;
        r.kind = RangeKind::Int;
        r.start = 0.0;
        // Replaces the default of 1.0, so that the unused bounds are both zero.
        r.end = 0.0;
        r.int_min = min;
        r.int_max = max;
        return r;
    }
    static constexpr ParamRange stepped(std::uint64_t count) {
        ParamRange r;
        r.kind = RangeKind::Stepped;
        r.start = 0.0;
        r.end = 0.0;
        r.count = count;
        return r;
    }
    static constexpr ParamRange reversed(const ParamRange* inner) {
        ParamRange r;
        r.kind = RangeKind::Reversed;
        r.start = 0.0;
        r.end = 0.0;
        r.inner = inner;
        return r;
    }

    double min() const;
    double max() const;
    std::uint32_t step_count() const;  // 0 for continuous ranges
    double normalize(double plain) const;
    double denormalize(double normalized) const;

    // Compares every field, also those the kind does not use, and inner by address: two reversed
    // ranges over equal but separate inner ranges are unequal.
    friend constexpr bool operator==(const ParamRange&, const ParamRange&) = default;
};

}  // namespace orvel
