/*
 * Builds bus layouts through fixed and chained builders and compares the resulting buses with ones
 * assembled by hand. A bus gets its channel count from its layout tag, with an explicit count for
 * tags that have no fixed size, and a layout's totals are the sums over its buses. The cases share
 * no state, so they can run in any order.
 */
#include "orvel/core/bus_layout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using orvel::BusInfo;
using orvel::BusKind;
using orvel::BusLayout;

// The explicit count defaults to 0, which is what the expected mono and stereo buses below use.
BusInfo bus(std::string_view name, std::uint32_t layout, BusKind kind, std::uint32_t explicit_channels = 0) {
    BusInfo b;
    b.layout = layout;
    b.explicit_channels = explicit_channels;
    b.name = name;
    b.kind = kind;
    return b;
}

TEST(BusInfo, ChannelCountFollowsTheLayoutTag) {
    // The stored 7 is ignored here: the mono and stereo tags fix the count at 1 and 2 by
    // themselves.
    EXPECT_EQ(bus("m", BusInfo::kMono, BusKind::Main, 7).channel_count(), 1u);
    EXPECT_EQ(bus("s", BusInfo::kStereo, BusKind::Main, 7).channel_count(), 2u);
    EXPECT_EQ(bus("x", BusInfo::kExplicit, BusKind::Main, 6).channel_count(), 6u);
    // Tag 99 is counted like the explicit tag, from the stored count, even when that count is 0.
    EXPECT_EQ(bus("x", 99, BusKind::Main, 3).channel_count(), 3u);
    EXPECT_EQ(bus("x", 99, BusKind::Main, 0).channel_count(), 0u);
}

TEST(BusLayout, FixedBuilders) {
    EXPECT_TRUE(BusLayout::none().inputs.empty());
    EXPECT_TRUE(BusLayout::none().outputs.empty());
    EXPECT_EQ(BusLayout::none().total_input_channels(), 0u);

    const BusLayout stereo = BusLayout::stereo();
    EXPECT_EQ(stereo.inputs, (std::vector<BusInfo>{bus("Main", BusInfo::kStereo, BusKind::Main)}));
    EXPECT_EQ(stereo.outputs, (std::vector<BusInfo>{bus("Main", BusInfo::kStereo, BusKind::Main)}));
    EXPECT_EQ(stereo.total_input_channels(), 2u);
    EXPECT_EQ(stereo.total_output_channels(), 2u);

    const BusLayout mono = BusLayout::mono();
    EXPECT_EQ(mono.inputs, (std::vector<BusInfo>{bus("Main", BusInfo::kMono, BusKind::Main)}));
    EXPECT_EQ(mono.outputs, (std::vector<BusInfo>{bus("Main", BusInfo::kMono, BusKind::Main)}));
    EXPECT_EQ(mono.total_input_channels(), 1u);
    EXPECT_EQ(mono.total_output_channels(), 1u);
}

TEST(BusLayout, AppendingBuilders) {
    const BusLayout base;
    // The count picks the tag: 2 gives stereo, 1 gives mono and 6 is kept as an explicit count.
    // The second with_input is auxiliary because an input already exists.
    const BusLayout layout = base.with_input("A", 2).with_input("B", 1).with_aux_input("C", 6).with_output("O", 1);
    EXPECT_TRUE(base.inputs.empty());  // builders leave their source alone
    EXPECT_EQ(layout.inputs, (std::vector<BusInfo>{bus("A", BusInfo::kStereo, BusKind::Main),
                                                   bus("B", BusInfo::kMono, BusKind::Auxiliary),
                                                   bus("C", BusInfo::kExplicit, BusKind::Auxiliary, 6)}));
    EXPECT_EQ(layout.outputs, (std::vector<BusInfo>{bus("O", BusInfo::kMono, BusKind::Main)}));
    // 2 + 1 + 6: auxiliary channels count towards the total.
    EXPECT_EQ(layout.total_input_channels(), 9u);
    EXPECT_EQ(layout.total_output_channels(), 1u);

    // An auxiliary input stays auxiliary even when it comes first.
    EXPECT_EQ(BusLayout{}.with_aux_input("S", 2).inputs[0].kind, BusKind::Auxiliary);
    // Outputs differ from inputs here: the second one is still a main bus.
    EXPECT_EQ(BusLayout{}.with_output("A", 2).with_output("B", 2).outputs[1].kind, BusKind::Main);
}

TEST(BusLayout, ChannelSumsOfTheDynamicsLayouts) {
    struct Case {
        BusLayout layout;
        std::uint32_t inputs;
        std::uint32_t outputs;
    };
    const Case cases[] = {
        {BusLayout::stereo().with_aux_input("Sidechain", 2), 4, 2},
        {BusLayout{}.with_input("Main", 1).with_aux_input("Sidechain", 2).with_output("Main", 2), 3, 2},
        {BusLayout::mono().with_aux_input("Sidechain", 2), 3, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.layout.total_input_channels(), c.inputs);
        EXPECT_EQ(c.layout.total_output_channels(), c.outputs);
        // Asserted because the two lines below index both inputs.
        ASSERT_EQ(c.layout.inputs.size(), 2u);
        EXPECT_EQ(c.layout.inputs[0].kind, BusKind::Main);
        EXPECT_EQ(c.layout.inputs[1].kind, BusKind::Auxiliary);
    }
}

}  // namespace
