#pragma once
// The description of one parameter, as the host and the editor see it.

#include <cstdint>
#include <string>
#include <string_view>

#include "orvel/params/range.hpp"

namespace orvel {

enum class ParamUnit : std::uint8_t {
    None = 0,
    Decibels = 1,
    Hertz = 2,
    Milliseconds = 3,
    Seconds = 4,
    Percent = 5,
    Semitones = 6,
    Pan = 7,
    Degrees = 8,
};

enum class ParamValueKind : std::uint8_t {
    Float = 0,
    Integer = 1,
    Bool = 2,
    Enum = 3,
};

namespace param_flags {
inline constexpr std::uint32_t kAutomatable = 1u << 0;
inline constexpr std::uint32_t kHidden = 1u << 1;
inline constexpr std::uint32_t kReadOnly = 1u << 2;
inline constexpr std::uint32_t kBypass = 1u << 3;
inline constexpr std::uint32_t kDeferred = 1u << 4;  // host changes go to the process call
}  // namespace param_flags

struct MidiBinding {
    static constexpr std::uint8_t kKindControlChange = 0;
    static constexpr std::uint8_t kKindNone = 255;

    std::uint8_t channel_mode = 0;  // 1: one channel only; anything else: all channels
    std::uint8_t channel = 0;
    std::uint8_t kind = kKindNone;
    std::uint8_t controller = 0;  // with kind 0 only

    static constexpr MidiBinding none() { return MidiBinding{}; }
    friend constexpr bool operator==(const MidiBinding&, const MidiBinding&) = default;
};

struct ParamInfo {
    ParamRange range;
    std::string_view name;
    std::string_view short_name;
    std::string_view group;
    double default_value = 0.0;  // plain
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
    MidiBinding midi;
    ParamValueKind value_kind = ParamValueKind::Float;
    ParamUnit unit = ParamUnit::None;

    friend constexpr bool operator==(const ParamInfo&, const ParamInfo&) = default;
};

// The host's label for a unit ("dB", "Hz", ...); empty for None, Pan and
// unknown bytes.
std::string_view unit_label(ParamUnit unit);

// Value text of a float or integer parameter.
std::string format_param_value(const ParamInfo& info, double plain);

// NUL-terminated copies of the texts for the host's parameter list. A text
// that itself holds a NUL byte becomes empty.
struct ParamCStrings {
    std::string name;
    std::string short_name;
    std::string unit;
    std::string group;
};
ParamCStrings param_c_strings(const ParamInfo& info);

}  // namespace orvel
