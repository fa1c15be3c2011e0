#pragma once
// Registration of the plug-in's VST3 class: the bus-layout checks, the class
// description, the parameter entries (the plug-in's, then the generated
// MIDI-controller parameters) and the callback table, handed to the COM
// layer through shim_init. The records of every registration live until
// vst3_unregister frees them at module exit.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/core/bus_layout.hpp"
#include "orvel/params/param_info.hpp"
#include "orvel/vst3/callbacks.hpp"
#include "orvel/vst3/plugin.hpp"
#include "orvel/vst3/shim_abi.hpp"

namespace orvel::vst3 {

// The COM layer's process limit per direction.
inline constexpr std::uint32_t kMaxChannelsPerDirection = 32;

// One byte per bus: its kind (0 main, 1 auxiliary).
std::vector<std::uint8_t> bus_kind_bytes(const std::vector<BusInfo>& buses);

struct LayoutChannels {
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
};
// The largest total input and output channel counts over the layouts.
LayoutChannels max_layout_channels(const std::vector<BusLayout>& layouts);

// The same bus counts and kinds on both sides (widths may differ).
bool same_bus_structure(const BusLayout& a, const BusLayout& b);

// The VST3 flags of a plug-in parameter.
std::int32_t vst3_flags(const ParamInfo& info);

// One registration's records.
struct Registration {
    ShimDescriptor descriptor{};
    ShimCallbacks callbacks{};
    std::vector<ParamEntry> entries;
    std::vector<std::uint8_t> input_bus_kinds;
    std::vector<std::uint8_t> output_bus_kinds;
    std::deque<std::string> texts;  // every text the records point at
    const Registration* previous = nullptr;

    // A NUL-terminated copy of the text, kept here; a text holding a NUL byte
    // becomes empty.
    const char* keep(std::string_view text);
};

// The records of the latest registration (null before the first).
const Registration* latest_registration() noexcept;

// Builds the three records and hands them to shim_init. Fatal on a
// declaration error of the plug-in.
const Registration& register_vst3_class(const Vst3Plugin& plugin, const ShimCallbacks& callbacks,
                                        std::uint32_t main_input_channels, std::uint32_t main_output_channels);

// Module exit: once no instance is left, tells the COM layer to forget the
// records (shim_shutdown) and frees every registration's records; a later
// registration starts afresh. False, and nothing freed, while an instance
// lives.
bool vst3_unregister() noexcept;

// The registration entry: checks the bus layouts, then registers. A refusal
// prints its message on standard error; an exception is caught and reported
// with the "panic during register" text. True when the COM layer received a
// class.
bool vst3_register_checked(std::string_view label, const Vst3Plugin& plugin, const ShimCallbacks& callbacks) noexcept;

// The same for plug-in type P (`static const Vst3Plugin& get()`).
template <class P>
bool vst3_register_checked(std::string_view label) noexcept {
    return vst3_register_checked(label, P::get(), make_shim_callbacks<P>());
}

}  // namespace orvel::vst3
