#pragma once
// A small parameter set for the state tests: two floats, an enum and a bool,
// ids not in declaration order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "orvel/params/param_set.hpp"

namespace orvel_test {

inline constexpr std::uint32_t kGainId = 300;
inline constexpr std::uint32_t kFreqId = 100;
inline constexpr std::uint32_t kModeId = 200;
inline constexpr std::uint32_t kBypassId = 50;

class SmallParams final : public orvel::ParamSet {
public:
    SmallParams()
        : gain(info(orvel::ParamRange::linear(-24.0, 24.0), "Gain", 0.0, kGainId, orvel::ParamValueKind::Float),
               orvel::SmoothingStyle::Linear, 10.0),
          freq(info(orvel::ParamRange::log(20.0, 20000.0), "Frequency", 1000.0, kFreqId,
                    orvel::ParamValueKind::Float),
               orvel::SmoothingStyle::Logarithmic, 20.0),
          mode(info(orvel::ParamRange::stepped(3), "Mode", 1.0, kModeId, orvel::ParamValueKind::Enum), kModeLabels),
          bypass(info(orvel::ParamRange::integer(0, 1), "Bypass", 0.0, kBypassId, orvel::ParamValueKind::Bool)),
          refs_{gain, freq, mode, bypass} {
        bind(refs_, {});
        check_unique_ids();
    }

    orvel::FloatParam gain;
    orvel::FloatParam freq;
    orvel::EnumParam mode;
    orvel::BoolParam bypass;

private:
    static constexpr std::string_view kModeLabels[] = {"Low", "Mid", "High"};

    static orvel::ParamInfo info(orvel::ParamRange range, std::string_view name, double default_value,
                                 std::uint32_t id, orvel::ParamValueKind kind) {
        orvel::ParamInfo out;
        out.range = range;
        out.name = name;
        out.short_name = name;
        out.default_value = default_value;
        out.id = id;
        out.flags = orvel::param_flags::kAutomatable;
        out.value_kind = kind;
        return out;
    }

    std::array<orvel::ParamRef, 4> refs_;
};

// Every parameter moved away from its default.
inline std::unique_ptr<SmallParams> scrambled_small_params() {
    auto params = std::make_unique<SmallParams>();
    params->set_plain(kGainId, 6.5);
    params->set_plain(kFreqId, 440.0);
    params->set_plain(kModeId, 2.0);
    params->set_plain(kBypassId, 1.0);
    return params;
}

}  // namespace orvel_test
