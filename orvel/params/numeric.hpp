#pragma once
// Numeric conversions shared by the framework and the plug-in: the one place
// where a double becomes an integer.

#include <cstdint>
#include <limits>
#include <type_traits>

namespace orvel {

// The largest double below 0.5: adding it rounds half away from zero without
// pushing 0.49999999999999994 itself up to 1.
inline constexpr double kJustBelowHalf = 0.49999999999999994;

// Rounds half away from zero; the result stays a double (NaN stays NaN).
constexpr double round_half_away(double x) {
    if (!(x == x)) {
        return x;
    }
    if (x >= 4503599627370496.0 || x <= -4503599627370496.0) {
        return x;  // |x| >= 2^52 is already whole (infinities included)
    }
    const double shifted = x < 0.0 ? x - kJustBelowHalf : x + kJustBelowHalf;
    return static_cast<double>(static_cast<std::int64_t>(shifted));
}

namespace detail {

// 2^digits of Int: one past its largest value, exactly representable.
template <class Int>
consteval double one_past_max() {
    double upper = 1.0;
    for (int i = 0; i < std::numeric_limits<Int>::digits; ++i) {
        upper *= 2.0;
    }
    return upper;
}

}  // namespace detail

// Truncating conversion to an integer type that saturates at the type's
// bounds and maps NaN to 0. Never undefined, whatever the input.
template <class Int>
constexpr Int saturate_cast(double x) {
    static_assert(std::is_integral_v<Int>);
    if (!(x == x)) {
        return Int{0};
    }
    constexpr double upper = detail::one_past_max<Int>();
    constexpr double lower = static_cast<double>(std::numeric_limits<Int>::min());
    if (x >= upper) {
        return std::numeric_limits<Int>::max();
    }
    if (x <= lower) {
        return std::numeric_limits<Int>::min();
    }
    return static_cast<Int>(x);
}

// Round half away from zero, then convert with saturation (NaN gives 0).
template <class Int>
constexpr Int round_to(double x) {
    return saturate_cast<Int>(round_half_away(x));
}

}  // namespace orvel
