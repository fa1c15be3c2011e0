#pragma once
// The plug-in's description and the bus layouts it accepts.

#include <vector>

#include "orvel/core/bus_layout.hpp"
#include "orvel/core/plugin_info.hpp"

namespace brindamor {

orvel::PluginInfo plugin_info();
// Stereo with side-chain; mono in with side-chain to stereo out; mono in
// with side-chain to mono out.
std::vector<orvel::BusLayout> bus_layouts();
std::uint64_t plugin_id();

}  // namespace brindamor
