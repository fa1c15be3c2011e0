/*
 * Describes the plug-in to the framework: its names, codes and version, the bus layouts it accepts
 * and its numeric id. The text id and the hashed id both come from kPluginIdString, so editing
 * that constant changes them together.
 */
#include "plugins/brindamor/descriptor.hpp"

#include "plugins/brindamor/identity.hpp"

namespace brindamor {

orvel::PluginInfo plugin_info() {
    orvel::PluginInfo info;
    info.category = "Dynamics";
    info.vendor_product_path = "vantrel/brindamor";
    info.preset_kind = "vantrelpreset";
    info.name = "Brindamor";
    info.vendor = "Vantrel";
    info.web_address = kWebAddress;
    info.version = "1.0.0";
    info.short_name = "brindamor";
    info.id_string = kPluginIdString;
    info.id_string_copy = kPluginIdString;
    info.subtype = orvel::FourCC::from_str("Brnd");
    info.plugin_type = orvel::FourCC::from_str("aumf");
    info.manufacturer = orvel::FourCC::from_str("Vntr");
    return info;
}

std::vector<orvel::BusLayout> bus_layouts() {
    using orvel::BusLayout;
    // The side-chain stays a two-channel aux input even where the main input is mono.
    return {
        BusLayout::none().with_input("Main", 2).with_aux_input("Sidechain", 2).with_output("Main", 2),
        BusLayout::none().with_input("Main", 1).with_aux_input("Sidechain", 2).with_output("Main", 2),
        BusLayout::none().with_input("Main", 1).with_aux_input("Sidechain", 2).with_output("Main", 1),
    };
}

std::uint64_t plugin_id() { return orvel::plugin_id_hash(kPluginIdString); }

}  // namespace brindamor
