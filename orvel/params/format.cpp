/*
 * Turns parameter values and texts into strings for display and for the host. The value formatter
 * picks its pattern from the unit and, for some units, from whether the parameter is an integer.
 * It writes its own suffixes rather than using unit_label, which feeds the C string copies.
 */
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "orvel/params/numeric.hpp"
#include "orvel/params/param_info.hpp"

namespace orvel {

std::string_view unit_label(ParamUnit unit) {
    switch (unit) {
        case ParamUnit::Decibels: return "dB";
        case ParamUnit::Hertz: return "Hz";
        case ParamUnit::Milliseconds: return "ms";
        case ParamUnit::Seconds: return "s";
        case ParamUnit::Percent: return "%";
        case ParamUnit::Semitones: return "st";
        case ParamUnit::Degrees: return "\xC2\xB0";
        case ParamUnit::None:
        case ParamUnit::Pan:
            return "";
    }
    return "";
}

std::string format_param_value(const ParamInfo& info, double x) {
    const bool integer = info.value_kind == ParamValueKind::Integer;
    // Used by the integer patterns only: 2.5 becomes 3, -2.5 becomes -3 and NaN becomes 0.
    const std::int64_t r = round_to<std::int64_t>(x);
    switch (info.unit) {
        case ParamUnit::Decibels:
            return integer ? fmt::format("{} dB", r) : fmt::format("{:.1f} dB", x);
        case ParamUnit::Hertz:
            return x >= 1000.0 ? fmt::format("{:.1f} kHz", x / 1000.0) : fmt::format("{:.0f} Hz", x);
        case ParamUnit::Milliseconds:
            return integer ? fmt::format("{} ms", r) : fmt::format("{:.1f} ms", x);
        case ParamUnit::Seconds:
            return x >= 1.0 ? fmt::format("{:.2f} s", x) : fmt::format("{:.0f} ms", x * 1000.0);
        case ParamUnit::Percent:
            // The plain value is a fraction, so 0.5 prints as 50%.
            return fmt::format("{:.0f}%", x * 100.0);
        case ParamUnit::Semitones:
            return integer ? fmt::format("{} st", r) : fmt::format("{:.1f} st", x);
        case ParamUnit::Pan: {
            // Rounds before choosing a side, so 0.004 gives 0 and prints C, while -0.25 gives -25
            // and prints 25L.
            const std::int32_t p = round_to<std::int32_t>(x * 100.0);
            if (p == 0) {
                return "C";
            }
            // Widened before negation because round_to can saturate at the smallest int32, whose
            // negation does not fit in 32 bits.
            return p > 0 ? fmt::format("{}R", p) : fmt::format("{}L", -static_cast<std::int64_t>(p));
        }
        case ParamUnit::Degrees:
            return integer ? fmt::format("{}\xC2\xB0", r) : fmt::format("{:.1f}\xC2\xB0", x);
        case ParamUnit::None:
            break;
    }
    return integer ? fmt::format("{}", r) : fmt::format("{:.2f}", x);
}

namespace {

std::string c_copy(std::string_view text) {
    // A C reader would stop at the inner NUL and show a cut-off text.
    if (text.find('\0') != std::string_view::npos) {
        return {};
    }
    return std::string(text);
}

}  // namespace

ParamCStrings param_c_strings(const ParamInfo& info) {
    return ParamCStrings{c_copy(info.name), c_copy(info.short_name), c_copy(unit_label(info.unit)),
                         c_copy(info.group)};
}

}  // namespace orvel
