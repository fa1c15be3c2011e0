/*
 * Registers a fake plugin and compares what the COM layer is handed, the descriptor, the parameter
 * entries and the callbacks, with literal values. Most tests first change the shared fake_plugin()
 * state if they need to, then call register_fake(), then read back what the recorder com stored in
 * inits and calls. The callbacks in cb are also called directly, as a host's requests would reach
 * them. Registrations form a chain that stays alive until an unregister succeeds, and that
 * requires that no instance is left.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvel/vst3/instance.hpp"
#include "orvel/vst3/registration.hpp"
#include "orvel/vst3/tests/fake_plugin.hpp"

namespace orvel_test {
namespace {

using orvel::BusLayout;
using orvel::vst3::kMidiParamBase;
using orvel::vst3::ParamEntry;
namespace flags = orvel::vst3::vst3_param_flags;

class Registration : public BindingTest {
protected:
    // Returns false instead of throwing when the layouts are refused or building the records
    // fails; in both cases the COM layer is not called.
    bool register_fake() { return orvel::vst3::vst3_register_checked<FakeBinding>("VST3"); }
};

TEST_F(Registration, HandsTheRecordsToTheComLayer) {
    ASSERT_TRUE(register_fake());
    ASSERT_EQ(com->inits.size(), 1u);
    const ComRecorder::Init& init = com->inits[0];
    // Generated MIDI entries follow the plugin's own: 16 channels of 130 controllers each, 16 *
    // 130 = 2080.
    ASSERT_EQ(init.count, kFakeParamCount + 2080);
    EXPECT_EQ(init.callbacks->create, cb.create);
    EXPECT_EQ(init.callbacks->process_f64, cb.process_f64);
    // The same pointer, not an equal copy: the COM layer reads straight from the registration's
    // storage, so the registration has to outlive that use.
    EXPECT_EQ(orvel::vst3::latest_registration()->entries.data(), init.entries);

    const orvel::vst3::ShimDescriptor& d = *init.descriptor;
    EXPECT_STREQ(d.name, "Fake");
    EXPECT_STREQ(d.vendor, "Tester");
    EXPECT_STREQ(d.url, "https://example.test");
    // A missing email is a null pointer, not an empty string, so readers of the descriptor must
    // check before using it.
    EXPECT_EQ(d.email, nullptr);
    EXPECT_STREQ(d.version, "0.1.0");
    const std::uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The class id is 16 raw bytes without a terminator, hence memcmp with a fixed length.
    EXPECT_EQ(std::memcmp(d.class_id, id, 16), 0);
    EXPECT_STREQ(d.category, "Audio Module Class");
    EXPECT_STREQ(d.subcategories, "Fx|Dynamics");
    // This counts the channels of all input buses together, not just bus 0: a layout with a main
    // input of 2 and a side-chain of 2 gives 4.
    EXPECT_EQ(d.main_input_channels, 4u);
    EXPECT_EQ(d.main_output_channels, 2u);
    ASSERT_EQ(d.input_bus_count, 2u);
    ASSERT_EQ(d.output_bus_count, 1u);
    // Kinds are listed in bus order, 0 for a main bus and 1 for an auxiliary one.
    EXPECT_EQ(d.input_bus_kinds[0], 0);
    EXPECT_EQ(d.input_bus_kinds[1], 1);
    EXPECT_EQ(d.output_bus_kinds[0], 0);
    EXPECT_EQ(d.event_input_buses, 1);
    EXPECT_EQ(d.event_output_buses, 0);
    EXPECT_EQ(d.flags, 1u);
    EXPECT_EQ(d.max_output_channels, 2u);

    // The callbacks the COM layer got work on their own.
    const orvel::vst3::ShimHandle h = init.callbacks->create();
    ASSERT_NE(h, nullptr);
    // The count an instance reports must equal the count registered, or indexes into the entries
    // would not mean the same on both sides.
    EXPECT_EQ(init.callbacks->param_count(h), init.count);
    // Each created handle has to be destroyed, as a live instance makes vst3_unregister() refuse.
    init.callbacks->destroy(h);
}

TEST_F(Registration, PluginEntries) {
    ASSERT_TRUE(register_fake());
    const ParamEntry* e = com->inits.at(0).entries;
    struct Expected {
        std::uint32_t id;
        const char* title;
        const char* units;
        double min;
        double max;
        double default_normalized;
        std::int32_t steps;
        std::int32_t flags;
    };
    // Mode runs from 0 to 3 in 3 steps, so it has four values; a step count of 0 marks the
    // continuous parameters. Only the stepped one gets the list flag.
    const Expected expected[] = {
        {kGainId, "Gain", "dB", -100.0, 100.0, 0.5, 0, flags::kCanAutomate},
        {kMixId, "Mix", "%", 0.0, 1.0, 0.5, 0, flags::kCanAutomate},
        {kModeId, "Mode", "", 0.0, 3.0, 0.0, 3, flags::kCanAutomate | flags::kIsList},
        {kBoundId, "Bound", "", 0.0, 1.0, 0.0, 0, flags::kCanAutomate},
    };
    for (std::size_t i = 0; i < kFakeParamCount; ++i) {
        const Expected& x = expected[i];
        EXPECT_EQ(e[i].id, x.id);
        EXPECT_STREQ(e[i].title, x.title);
        // The short title is the first three characters, so "Gain" gives "Gai", while "Mix" is
        // short enough to stay whole. The temporary string lives until the end of the full
        // expression, so c_str() stays valid for the comparison.
        EXPECT_STREQ(e[i].short_title, std::string(x.title).substr(0, 3).c_str());
        EXPECT_STREQ(e[i].units, x.units);
        EXPECT_EQ(e[i].min_plain, x.min);
        EXPECT_EQ(e[i].max_plain, x.max);
        EXPECT_EQ(e[i].default_normalized, x.default_normalized) << x.title;
        EXPECT_EQ(e[i].step_count, x.steps);
        EXPECT_EQ(e[i].flags, x.flags) << x.title;
        EXPECT_STREQ(e[i].group, "");
    }
}

TEST_F(Registration, MidiControllerEntries) {
    ASSERT_TRUE(register_fake());
    const ComRecorder::Init& init = com->inits.at(0);
    // The generated entries start right after the plugin's own, so indexes below count from the
    // first MIDI entry.
    const ParamEntry* midi = init.entries + kFakeParamCount;
    struct Expected {
        std::size_t index;
        std::uint32_t id;
        const char* title;
        const char* short_title;
        double default_normalized;
    };
    // An entry's index is channel * 130 + controller with the channel counted from 0, and its id
    // is 0x2000000 plus that index. The last one is 15 * 130 + 129 = 2079 = 0x81F, giving
    // 0x200081F, titled "Ch 16" because titles count from 1. Controllers 128 and 129 are pressure
    // and pitch bend; pitch bend rests at its centre, 0.5.
    const Expected expected[] = {
        {0, 0x2000000, "MIDI Ch 1 CC 0", "M1C0", 0.0},
        {7, 0x2000007, "MIDI Ch 1 CC 7", "M1C7", 0.0},
        {128, 0x2000080, "MIDI Ch 1 Pressure", "M1Pr", 0.0},
        {129, 0x2000081, "MIDI Ch 1 Pitch Bend", "M1PB", 0.5},
        {130 + 127, 0x2000000 + 130 + 127, "MIDI Ch 2 CC 127", "M2C127", 0.0},
        {2079, 0x200081F, "MIDI Ch 16 Pitch Bend", "M16PB", 0.5},
    };
    for (const Expected& x : expected) {
        const ParamEntry& m = midi[x.index];
        EXPECT_EQ(m.id, x.id);
        EXPECT_STREQ(m.title, x.title);
        EXPECT_STREQ(m.short_title, x.short_title);
        EXPECT_EQ(m.default_normalized, x.default_normalized);
        EXPECT_STREQ(m.units, "");
        EXPECT_STREQ(m.group, "MIDI");
        EXPECT_EQ(m.min_plain, 0.0);
        EXPECT_EQ(m.max_plain, 1.0);
        EXPECT_EQ(m.step_count, 0);
        // Compared for equality, not as a bit test: the generated entries are hidden and must not
        // also be marked automatable.
        EXPECT_EQ(m.flags, flags::kIsHidden);
    }
}

TEST(Vst3Flags, FromTheFlagWordAndTheRange) {
    struct Case {
        std::uint32_t word;
        orvel::ParamRange range;
        std::int32_t expected;
    };
    using orvel::ParamRange;
    namespace pf = orvel::param_flags;
    // The flag word and the range contribute separately. Only a stepped range adds the list flag;
    // an integer range does not, even though its values are whole numbers too. The last case
    // combines both sources: four flags from the word and the list flag from the range.
    const Case cases[] = {
        {0, ParamRange::linear(0, 1), 0},
        {pf::kAutomatable, ParamRange::linear(0, 1), flags::kCanAutomate},
        {pf::kHidden, ParamRange::linear(0, 1), flags::kIsHidden},
        {pf::kReadOnly, ParamRange::linear(0, 1), flags::kIsReadOnly},
        {pf::kBypass, ParamRange::integer(0, 1), flags::kIsBypass},
        {pf::kDeferred, ParamRange::linear(0, 1), 0},  // the COM layer asks for it separately
        {0, ParamRange::stepped(3), flags::kIsList},
        {0, ParamRange::integer(0, 5), 0},
        {0x1F, ParamRange::stepped(2),
         flags::kCanAutomate | flags::kIsHidden | flags::kIsReadOnly | flags::kIsBypass | flags::kIsList},
    };
    for (const Case& c : cases) {
        orvel::ParamInfo info;
        info.flags = c.word;
        info.range = c.range;
        EXPECT_EQ(orvel::vst3::vst3_flags(info), c.expected) << c.word;
    }
}

TEST(RegistrationTexts, TextsWithNulBecomeEmpty) {
    orvel::vst3::Registration r;
    EXPECT_STREQ(r.keep("plain"), "plain");
    // The explicit length is needed, as a view built from the bare literal would end at the NUL
    // and pass just "a". The whole text is dropped rather than cut to "a".
    EXPECT_STREQ(r.keep(std::string_view("a\0b", 3)), "");
}

TEST_F(Registration, RefusedLayouts) {
    const std::string type(kFakeType);
    struct Case {
        const char* name;
        std::vector<BusLayout> layouts;
        std::string message;
    };
    // The limit message takes the widest input and output over all layouts: inputs max(2, 2) = 2,
    // outputs max(2, 33) = 33. The last case differs in the number of input buses, two against
    // one, which no change of width can make up for.
    const Case cases[] = {
        {"no layouts", {},
         "[orvel VST3] " + type +
             "::bus_layouts() returned an empty list - plugin will not register. A plugin without audio input or "
             "output must still declare one empty layout (BusLayout::none()) explicitly.\n"},
        {"33 output channels in a later layout",
         {BusLayout::none().with_input("Main", 2).with_output("Main", 2),
          BusLayout::none().with_input("Main", 2).with_output("Main", 33)},
         "[orvel VST3] " + type +
             " declares up to 2 input / 33 output channels, exceeding the shim's 32-channel-per-direction process "
             "limit - plugin will not register.\n"},
        {"a layout without the side-chain",
         {BusLayout::none().with_input("Main", 2).with_aux_input("Sidechain", 2).with_output("Main", 2),
          BusLayout::none().with_input("Main", 2).with_output("Main", 2)},
         "[orvel VST3] " + type +
             " declares bus layouts that differ in input/output bus count or kind. VST3 fixes one bus topology per "
             "plugin - only channel widths may vary across layouts, not the number of buses or their "
             "main/sidechain kind. Give every layout the same bus structure. Plugin will not register.\n"},
    };
    for (const Case& c : cases) {
        fake_plugin().layouts = c.layouts;
        ::testing::internal::CaptureStderr();
        // EXPECT rather than ASSERT, because an early return here would leave the stderr capture
        // running.
        EXPECT_FALSE(register_fake()) << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.name;
    }
    // Checked after all cases: layouts are validated before anything reaches the COM layer.
    EXPECT_TRUE(com->inits.empty());
}

TEST_F(Registration, SameStructureWithOtherWidthsRegisters) {
    // The third layout gives the side-chain 0 channels, yet the bus is still declared, so the
    // structure matches. Its 32 channels are the largest width accepted.
    fake_plugin().layouts = {
        BusLayout::none().with_input("Main", 2).with_aux_input("Sidechain", 2).with_output("Main", 2),
        BusLayout::none().with_input("Main", 1).with_aux_input("Sidechain", 1).with_output("Main", 1),
        BusLayout::none().with_input("Main", 32).with_aux_input("Sidechain", 0).with_output("Main", 32),
    };
    EXPECT_TRUE(register_fake());
    ASSERT_EQ(com->inits.size(), 1u);
    // The maximum over all layouts, max(2, 1, 32) = 32.
    EXPECT_EQ(com->inits[0].descriptor->max_output_channels, 32u);
    // The input count comes from the first layout alone, 2 + 2 = 4, not from the widest one.
    EXPECT_EQ(com->inits[0].descriptor->main_input_channels, 4u);
}

TEST_F(Registration, AFailureDuringRegistrationIsReported) {
    fake_plugin().fail_info = true;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(register_fake());
    // The cause of the failure ends up in the message together with the plugin type, instead of
    // leaving the registration call as an exception.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[orvel VST3] panic during register for " + std::string(kFakeType) +
                  ": FourCC must be exactly 4 bytes\n");
    EXPECT_TRUE(com->inits.empty());
}

TEST_F(Registration, EveryRegistrationHandsOverAFreshSet) {
    ASSERT_TRUE(register_fake());
    const orvel::vst3::Registration* first = orvel::vst3::latest_registration();
    ASSERT_TRUE(register_fake());
    const orvel::vst3::Registration* second = orvel::vst3::latest_registration();
    EXPECT_NE(first, second);
    // The older set stays reachable through previous, since the COM layer was given raw pointers
    // into it.
    EXPECT_EQ(second->previous, first);
    EXPECT_STREQ(first->descriptor.name, "Fake");  // the first set still lives
    ASSERT_EQ(com->inits.size(), 2u);
    EXPECT_NE(com->inits[0].entries, com->inits[1].entries);
}

TEST_F(Registration, UnregisteringWaitsForTheLastInstance) {
    // Registered twice so that the unregister below has a chain of two sets to free, not just one.
    ASSERT_TRUE(register_fake());
    ASSERT_TRUE(register_fake());
    const orvel::vst3::ShimHandle h = cb.create();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(orvel::vst3::live_instances(), 1u);
    // Refused while the handle lives, with no effect: the COM layer is not told to shut down and
    // the records remain readable.
    EXPECT_FALSE(orvel::vst3::vst3_unregister());
    EXPECT_TRUE(com->calls.empty());
    ASSERT_NE(orvel::vst3::latest_registration(), nullptr);
    EXPECT_STREQ(orvel::vst3::latest_registration()->descriptor.name, "Fake");

    cb.destroy(h);
    EXPECT_EQ(orvel::vst3::live_instances(), 0u);
    EXPECT_TRUE(orvel::vst3::vst3_unregister());
    EXPECT_EQ(com->calls, std::vector<std::string>{"shutdown"});  // told before the records go
    EXPECT_EQ(orvel::vst3::latest_registration(), nullptr);

    // A failed creation is no instance; a later registration starts afresh.
    fake_plugin().fail_runtime = true;
    ::testing::internal::CaptureStderr();
    // The failed creation writes to stderr, which is captured only to keep the test output quiet.
    EXPECT_EQ(cb.create(), nullptr);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(orvel::vst3::live_instances(), 0u);
    // fail_runtime is still set here: registering does not depend on a runtime that can be
    // created.
    ASSERT_TRUE(register_fake());
    // A null previous shows that the earlier unregister freed both sets and not only the latest.
    EXPECT_EQ(orvel::vst3::latest_registration()->previous, nullptr);
    EXPECT_TRUE(orvel::vst3::vst3_unregister());
}

TEST_F(Registration, LayoutQueries) {
    // No registration is made here. The callbacks read the plugin's current layouts at each call,
    // which is why the layout pushed further down is found at once.
    fake_plugin().layouts = {
        BusLayout::none().with_input("Main", 2).with_aux_input("Sidechain", 2).with_output("Main", 2),
        BusLayout::none().with_input("Main", 1).with_aux_input("Sidechain", 2).with_output("Main", 2),
        BusLayout::none().with_input("Main", 5).with_aux_input("Sidechain", 2).with_output("Main", 1),
    };
    // The first argument is the total over all input buses: 2 + 2 = 4, 1 + 2 = 3 and 5 + 2 = 7
    // pick layouts 0, 1 and 2. A total of 2 matches none, because the side-chain always counts.
    EXPECT_EQ(cb.find_layout(4, 2), 0);
    EXPECT_EQ(cb.find_layout(3, 2), 1);
    EXPECT_EQ(cb.find_layout(7, 1), 2);
    EXPECT_EQ(cb.find_layout(2, 2), -1);

    struct Channels {
        std::uint32_t layout;
        bool output;
        std::uint32_t bus;
        std::uint32_t channels;
    };
    // The last three ask for an input bus, an output bus and a layout past the end; each answers 0
    // channels instead of failing.
    for (const Channels& c : {Channels{0, false, 0, 2}, Channels{1, false, 0, 1}, Channels{2, false, 0, 5},
                              Channels{2, false, 1, 2}, Channels{2, true, 0, 1}, Channels{2, false, 2, 0},
                              Channels{2, true, 1, 0}, Channels{3, false, 0, 0}}) {
        EXPECT_EQ(cb.bus_channels(c.layout, c.output, c.bus), c.channels) << c.layout << c.output << c.bus;
    }

    const std::int32_t mono_in[] = {1, 2};
    const std::int32_t stereo_out[] = {2};
    const std::int32_t mono_out[] = {1};
    const std::int32_t negative[] = {-1, 2};
    // Widths are compared bus by bus, unlike the totals in find_layout: main 1 and side-chain 2
    // with output 2 is layout 1. With a mono output no layout fits, as the only one with output 1
    // has a main input of 5.
    EXPECT_EQ(cb.match_layout(mono_in, 2, stereo_out, 1), 1);
    EXPECT_EQ(cb.match_layout(mono_in, 2, mono_out, 1), -1);
    EXPECT_EQ(cb.match_layout(negative, 2, stereo_out, 1), -1);
    EXPECT_EQ(cb.match_layout(mono_in, 1, stereo_out, 1), -1);  // bus counts must match
    // A request without buses matches only a layout that has none, so it fails until
    // BusLayout::none() is added as index 3.
    EXPECT_EQ(cb.match_layout(nullptr, 0, nullptr, 0), -1);
    fake_plugin().layouts.push_back(BusLayout::none());
    EXPECT_EQ(cb.match_layout(nullptr, 0, nullptr, 0), 3);
    EXPECT_EQ(cb.match_layout(nullptr, 2, nullptr, 5), 3);  // a null array counts as no buses
}

TEST_F(Registration, MidiControllerAssignments) {
    struct Case {
        std::int32_t bus;
        std::int16_t channel;
        std::int16_t controller;
        bool found;
        std::uint32_t id;
    };
    // Generated parameters exist only on bus 0 and for channels 0 to 15, controllers 0 to 129; the
    // highest id is kMidiParamBase + 15 * 130 + 129 = kMidiParamBase + 2079. The plugin's own
    // binding is looked up before those limits apply, so CC 7 is also found on bus 1, where CC 1
    // is not.
    const Case cases[] = {
        {0, 0, 1, true, kMidiParamBase + 1},
        {0, 15, 129, true, kMidiParamBase + 15 * 130 + 129},
        {0, 3, 128, true, kMidiParamBase + 3 * 130 + 128},
        {0, 2, 7, true, kBoundId},  // the parameter bound to CC 7 answers first, on any channel
        {1, 2, 7, true, kBoundId},
        {1, 0, 1, false, 0},
        {0, 16, 1, false, 0},
        {0, -1, 1, true, kMidiParamBase + 1},  // 65535 is taken as channel 0
        {0, 0, 130, false, 0},                 // program change: no generated parameter
        {0, 0, 131, false, 0},
        {0, 0, -1, false, 0},
    };
    for (const Case& c : cases) {
        // A marker value that shows whether the callback wrote to id: on a miss it must be left as
        // it was.
        std::uint32_t id = 12345;
        // The instance handle is null on purpose, as the assignment lookup needs no instance.
        EXPECT_EQ(cb.midi_controller_param(nullptr, c.bus, c.channel, c.controller, &id), c.found)
            << c.bus << " " << c.channel << " " << c.controller;
        EXPECT_EQ(id, c.found ? c.id : 12345u) << c.bus << " " << c.channel << " " << c.controller;
    }
    // The same request succeeds in the table when there is somewhere to write the id; a null
    // output pointer turns it into a miss.
    EXPECT_FALSE(cb.midi_controller_param(nullptr, 0, 0, 1, nullptr));
}

}  // namespace
}  // namespace orvel_test
