/*
 * Builds default parameter-set operations out of the abstract ones, which an implementation may
 * override, and checks and searches lists of parameter descriptions. The id check and the MIDI
 * search work on plain spans, so they need no particular set. Extra state and text parsing default
 * to nothing.
 */
#include "orvel/params/params.hpp"

#include <fmt/format.h>

#include "orvel/params/fatal.hpp"

namespace orvel {

void Params::append_param_infos(std::vector<ParamInfo>& out) const {
    const std::vector<ParamInfo> infos = param_infos();
    out.insert(out.end(), infos.begin(), infos.end());
}

// Reads back what the set holds after the store instead of echoing the input, which storing may
// have clamped or ignored.
std::optional<double> Params::set_normalized_get_plain(std::uint32_t id, double normalized) {
    set_normalized(id, normalized);
    return get_plain(id);
}

std::optional<double> Params::set_normalized_get_normalized(std::uint32_t id, double normalized) {
    set_normalized(id, normalized);
    return get_normalized(id);
}

std::optional<double> Params::parse_value(std::uint32_t, std::string_view) const { return std::nullopt; }

void Params::apply_values(std::span<const ParamValuePair> values) {
    // Applied in order, so for a repeated id the last pair is the last one stored.
    for (const auto& [id, plain] : values) {
        set_plain(id, plain);
    }
}

std::vector<std::uint8_t> Params::save_extra_state() const { return {}; }

void Params::load_extra_state(std::span<const std::uint8_t>) {}

void Params::check_unique_ids() const {
    const std::vector<ParamInfo> infos = param_infos();
    const std::vector<std::uint32_t> meters = meter_ids();
    // Qualified because the member of the same name hides the free function here.
    orvel::check_unique_ids(infos, meters);
}

void check_unique_ids(std::span<const ParamInfo> infos, std::span<const std::uint32_t> meter_ids) {
    for (std::size_t i = 0; i < infos.size(); ++i) {
        // Looks only at earlier entries, so a pair is compared once: ids 5, 7, 5 fail at i = 2, j
        // = 0. fatal throws, so the first clash found ends the check.
        for (std::size_t j = 0; j < i; ++j) {
            if (infos[j].id == infos[i].id) {
                fatal(fmt::format("duplicate parameter ID {}: '{}' and '{}' (likely a parent / nested-struct "
                                  "collision; the per-struct compile-time check can't see across nested types)",
                                  infos[i].id, infos[j].name, infos[i].name));
            }
        }
    }
    for (std::size_t i = 0; i < meter_ids.size(); ++i) {
        const std::uint32_t meter = meter_ids[i];
        for (const ParamInfo& info : infos) {
            if (info.id == meter) {
                fatal(fmt::format("meter ID {} collides with parameter ID for '{}'", meter, info.name));
            }
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (meter_ids[j] == meter) {
                fatal(fmt::format("duplicate meter ID {} (two #[nested] structs each declare a meter; nested "
                                  "meters aren't supported - keep meters in a single Params struct)",
                                  meter));
            }
        }
    }
}

std::optional<std::uint32_t> find_param_by_midi(std::span<const ParamInfo> infos, std::uint8_t channel,
                                                std::uint8_t kind, std::uint8_t controller) {
    // List order decides between several matches. The controller number counts for control changes
    // only, and the channel only in mode 1: a mode 0 binding to controller 7 matches on any
    // channel.
    for (const ParamInfo& info : infos) {
        const MidiBinding& b = info.midi;
        if (b.kind != kind) {
            continue;
        }
        if (kind == MidiBinding::kKindControlChange && b.controller != controller) {
            continue;
        }
        if (b.channel_mode == 1 && b.channel != channel) {
            continue;
        }
        return info.id;
    }
    return std::nullopt;
}

}  // namespace orvel
