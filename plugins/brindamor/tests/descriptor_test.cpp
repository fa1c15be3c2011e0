/*
 * Pins the plug-in's identity record and its channel layouts to literal values, so that a change
 * to either fails here. The identity test also ties plugin_id() to the hash of the same record.
 * The layout test compares by position, so the order of the layouts counts as well as their bus
 * names, kinds and channel counts.
 */
#include <gtest/gtest.h>

#include "plugins/brindamor/descriptor.hpp"
#include "plugins/brindamor/identity.hpp"

namespace brindamor {
namespace {

TEST(Descriptor, PluginInfo) {
    const orvel::PluginInfo info = plugin_info();
    EXPECT_EQ(info.name, "Brindamor");
    EXPECT_EQ(info.vendor, "Vantrel");
    EXPECT_EQ(info.version, "1.0.0");
    EXPECT_EQ(info.category, "Dynamics");
    EXPECT_EQ(info.short_name, "brindamor");
    EXPECT_EQ(info.vendor_product_path, "vantrel/brindamor");
    EXPECT_EQ(info.preset_kind, "vantrelpreset");
    EXPECT_EQ(info.id_string, kPluginIdString);
    EXPECT_EQ(info.id_string_copy, kPluginIdString);
    EXPECT_EQ(info.subtype, orvel::FourCC::from_str("Brnd"));
    EXPECT_EQ(info.plugin_type, orvel::FourCC::from_str("aumf"));
    EXPECT_EQ(info.manufacturer, orvel::FourCC::from_str("Vntr"));
    EXPECT_EQ(plugin_id(), orvel::plugin_id_hash(info));
}

TEST(Descriptor, BusLayouts) {
    struct Expected {
        std::uint32_t inputs;
        std::uint32_t outputs;
        std::uint32_t main_in;
        std::uint32_t main_out;
    };
    // The input totals include the two-channel sidechain, which stays stereo beside a mono main
    // bus: 2 + 2 = 4 and 1 + 2 = 3. The rows are stereo, mono to stereo, and mono.
    const Expected expected[] = {{4, 2, 2, 2}, {3, 2, 1, 2}, {3, 1, 1, 1}};
    const auto layouts = bus_layouts();
    ASSERT_EQ(layouts.size(), 3u);
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const auto& l = layouts[i];
        EXPECT_EQ(l.total_input_channels(), expected[i].inputs) << i;
        EXPECT_EQ(l.total_output_channels(), expected[i].outputs) << i;
        // Fatal, because inputs[1] is read below.
        ASSERT_EQ(l.inputs.size(), 2u) << i;
        ASSERT_EQ(l.outputs.size(), 1u) << i;
        EXPECT_EQ(l.inputs[0].name, "Main");
        EXPECT_EQ(l.inputs[0].channel_count(), expected[i].main_in) << i;
        EXPECT_EQ(l.inputs[0].kind, orvel::BusKind::Main);
        EXPECT_EQ(l.inputs[1].name, "Sidechain");
        EXPECT_EQ(l.inputs[1].channel_count(), 2u);
        EXPECT_EQ(l.inputs[1].kind, orvel::BusKind::Auxiliary);
        EXPECT_EQ(l.outputs[0].name, "Main");
        EXPECT_EQ(l.outputs[0].channel_count(), expected[i].main_out) << i;
    }
}

}  // namespace
}  // namespace brindamor
