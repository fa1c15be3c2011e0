#pragma once
// The parameter-set interface through which the binding, the state code and
// the editor reach a plug-in's parameters by id.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvel/params/param_info.hpp"

namespace orvel {

struct ParamIdsAndValues {
    std::vector<std::uint32_t> ids;
    std::vector<double> values;  // plain, index for index
};

using ParamValuePair = std::pair<std::uint32_t, double>;

class Params {
public:
    virtual ~Params() = default;

    virtual std::vector<ParamInfo> param_infos() const = 0;
    virtual void append_param_infos(std::vector<ParamInfo>& out) const;
    virtual std::size_t param_count() const = 0;
    virtual std::vector<std::uint32_t> meter_ids() const = 0;
    virtual std::optional<double> get_normalized(std::uint32_t id) const = 0;
    virtual void set_normalized(std::uint32_t id, double normalized) = 0;
    virtual std::optional<double> set_normalized_get_plain(std::uint32_t id, double normalized);
    virtual std::optional<double> set_normalized_get_normalized(std::uint32_t id, double normalized);
    virtual std::optional<double> get_plain(std::uint32_t id) const = 0;
    virtual void set_plain(std::uint32_t id, double plain) = 0;
    virtual std::optional<std::string> format_value(std::uint32_t id, double plain) const = 0;
    virtual std::optional<double> parse_value(std::uint32_t id, std::string_view text) const;
    virtual void reset_smoothers() = 0;
    virtual void set_sample_rate(double rate) = 0;
    virtual ParamIdsAndValues param_ids() const = 0;
    virtual void apply_values(std::span<const ParamValuePair> values);
    virtual std::vector<std::uint8_t> save_extra_state() const;
    virtual void load_extra_state(std::span<const std::uint8_t> bytes);
    // Fatal on a duplicate parameter id, a meter id equal to a parameter id or
    // a duplicate meter id.
    virtual void check_unique_ids() const;
};

// The declaration check behind Params::check_unique_ids.
void check_unique_ids(std::span<const ParamInfo> infos, std::span<const std::uint32_t> meter_ids);

// The id of the first parameter whose MIDI binding matches.
std::optional<std::uint32_t> find_param_by_midi(std::span<const ParamInfo> infos, std::uint8_t channel,
                                                std::uint8_t kind, std::uint8_t controller);

}  // namespace orvel
