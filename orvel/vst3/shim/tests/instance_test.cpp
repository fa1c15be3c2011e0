/*
 * Drives the shim's plug-in objects as a VST3 host would, with a fake plug-in behind them and fake
 * streams, handlers and run loops around them. A test sets fields of the fixture's fake, creates
 * an Instance from the fake's class id, calls through the component, processor or controller
 * interface, then checks the result code and what the fakes recorded. The descriptor, the unit
 * table and the instance registry are global to the shim, so changes to the parameter entries are
 * followed by another install, and instances are gone before the registry is expected to be empty.
 * Restart flags take a two-step path: posting only stores them, and a later controller call, edit
 * or timer tick hands them to the host's handler.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/instance.hpp"
#include "orvel/vst3/shim/restart.hpp"
#include "orvel/vst3/shim/shim.hpp"
#include "orvel/vst3/shim/tests/fake_host.hpp"
#include "orvel/vst3/shim/tests/fake_table.hpp"

#include "orvel/core/windows.hpp"

namespace orvel_shim_test {
namespace {

namespace shim = orvel::vst3::shim;

// Gives each test a newly built fake plug-in, installed before the body runs. The fake is a
// fixture member, so it outlives the instances a test body declares as locals, and their teardown
// can still call into it.
class InstanceTest : public testing::Test {
protected:
    void SetUp() override { fake.install(); }
    FakePlugin fake;
};

// The eight facets, in the instance's order, and the identifiers that reach
// each.
struct FacetCase {
    const char* name;
    abi::Uid iid;
    std::size_t facet;  // index of the interface table in the instance
};

// The first three identifiers share index 0 because IComponent derives from IPluginBase, which
// derives from FUnknown, so one interface table serves all three. The others have tables of their
// own: with 8-byte pointers IMidiMapping, index 4, is expected 32 bytes past the component.
const FacetCase kFacets[] = {
    {"FUnknown", abi::FUnknown::iid, 0},
    {"IPluginBase", abi::IPluginBase::iid, 0},
    {"IComponent", abi::IComponent::iid, 0},
    {"IAudioProcessor", abi::IAudioProcessor::iid, 1},
    {"IEditController", abi::IEditController::iid, 2},
    {"IInfoListener", abi::ChannelContext::IInfoListener::iid, 3},
    {"IMidiMapping", abi::IMidiMapping::iid, 4},
    {"IProcessContextRequirements", abi::IProcessContextRequirements::iid, 5},
    {"IUnitInfo", abi::IUnitInfo::iid, 6},
    {"INoteExpressionController", abi::INoteExpressionController::iid, 7},
};

// Checks COM identity: whichever facet is asked, an identifier must lead to the same address, and
// all facets must share one reference count.
TEST_F(InstanceTest, EveryFacetAnswersEveryIdentifierWithTheSameFacetsAndOneCount) {
    Instance inst(fake.descriptor.class_id);
    ASSERT_TRUE(inst);
    // The component is facet 0, so its address is the start of the run of interface table pointers
    // and the base for the offsets below.
    auto* base = reinterpret_cast<char*>(inst.component());
    // Ask each identifier through each facet.
    std::vector<abi::FUnknown*> facets;
    for (const FacetCase& c : kFacets) {
        void* out = nullptr;
        ASSERT_EQ(inst.component()->queryInterface(c.iid.data(), &out), abi::kResultOk) << c.name;
        EXPECT_EQ(static_cast<char*>(out), base + c.facet * sizeof(void*)) << c.name;
        // The reference gained by this query is kept until the release loop near the end, which is
        // what makes the count below predictable.
        facets.push_back(static_cast<abi::FUnknown*>(out));
    }
    for (abi::FUnknown* via : facets) {
        for (const FacetCase& c : kFacets) {
            void* out = nullptr;
            ASSERT_EQ(via->queryInterface(c.iid.data(), &out), abi::kResultOk) << c.name;
            EXPECT_EQ(static_cast<char*>(out), base + c.facet * sizeof(void*)) << c.name;
            // Dropped at once, so the hundred cross queries leave the count where the first loop
            // put it.
            static_cast<abi::FUnknown*>(out)->release();
        }
    }
    // One shared count: 1 (host) + one per facet asked above.
    EXPECT_EQ(facets.back()->addRef(), 1u + facets.size() + 1u);
    for (abi::FUnknown* f : facets) {
        f->release();
    }
    // Ten releases bring 12 down to 2. This one undoes the extra addRef and leaves 1, the
    // reference the Instance still holds, so nothing may have been destroyed yet.
    EXPECT_EQ(inst.component()->release(), 1u);
    EXPECT_EQ(fake.destroys, 0);
}

TEST_F(InstanceTest, RefusalsAnswerNoInterfaceAndNullTheOutPointer) {
    Instance inst(fake.descriptor.class_id);
    for (const abi::Uid& iid : {abi::IConnectionPoint::iid, abi::IPlugView::iid, abi::IPluginFactory::iid,
                                abi::IEditController2::iid}) {
        // Starts as a non-null marker, so a refusal that left the out pointer untouched would be
        // caught.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(inst.controller()->queryInterface(iid.data(), &out), abi::kNoInterface);
        EXPECT_EQ(out, nullptr);
    }
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(inst.component()->queryInterface(nullptr, &out), abi::kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(inst.component()->queryInterface(abi::IComponent::iid.data(), nullptr), abi::kInvalidArgument);
    // Returns 2 only if none of the refused queries took a reference.
    EXPECT_EQ(inst.component()->addRef(), 2u);
    EXPECT_EQ(inst.component()->release(), 1u);
}

// Two facets are conditional: the same class id answers or refuses them depending on the parameter
// groups and event inputs that the plug-in declares.
TEST_F(InstanceTest, UnitInfoNeedsTwoUnitsAndNoteExpressionsAnEventInput) {
    {
        Instance inst(fake.descriptor.class_id);
        EXPECT_NE(inst.as<abi::IUnitInfo>(), nullptr);
        EXPECT_NE(inst.as<abi::INoteExpressionController>(), nullptr);
    }
    // Clearing this group leaves no named unit beside the root, so the unit count falls below two.
    fake.entries[2].group = "";
    fake.descriptor.event_input_buses = 0;
    // Installing again makes the shim derive its units from the changed entries. The first
    // instance has already gone out of scope here.
    fake.install();
    Instance inst(fake.descriptor.class_id);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(inst.component()->queryInterface(abi::IUnitInfo::iid.data(), &out), abi::kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(inst.component()->queryInterface(abi::INoteExpressionController::iid.data(), &out),
              abi::kNoInterface);
    EXPECT_EQ(out, nullptr);
}

// Unit 0 is the root, and each new group name takes the next number when first met. Comp, empty,
// MIDI, Comp, null therefore give units 1, 0, 2, 1, 0: a repeated name reuses its unit, and both
// an empty and a null group mean the root.
TEST_F(InstanceTest, UnitsFollowTheFirstAppearanceOfEachGroup) {
    fake.entries = {
        ParamEntry{1, "a", "a", "", 0, 1, 0, 0, 0, "Comp"},  ParamEntry{2, "b", "b", "", 0, 1, 0, 0, 0, ""},
        ParamEntry{3, "c", "c", "", 0, 1, 0, 0, 0, "MIDI"},  ParamEntry{4, "d", "d", "", 0, 1, 0, 0, 0, "Comp"},
        ParamEntry{5, "e", "e", "", 0, 1, 0, 0, 0, nullptr},
    };
    fake.install();
    ASSERT_EQ(shim::unit_count(), 3);
    EXPECT_STREQ(shim::unit(0).name, "Root");
    EXPECT_EQ(shim::unit(0).parent, -1);
    EXPECT_STREQ(shim::unit(1).name, "Comp");
    EXPECT_STREQ(shim::unit(2).name, "MIDI");
    EXPECT_EQ(shim::unit(2).parent, 0);
    const std::vector<int> expected{1, 0, 2, 1, 0};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shim::param_unit(i), expected[i]) << i;
    }
    // An index past the last parameter also answers the root.
    EXPECT_EQ(shim::param_unit(4096), 0);

    // More than 64 groups: the later ones fall back to the root.
    std::vector<std::string> names;
    // The names are completed before any entry points into them. Growing the vector later could
    // move the strings and leave the stored character pointers dangling.
    for (int i = 0; i < 70; ++i) {
        names.push_back(fmt::format("G{}", i));
    }
    fake.entries.clear();
    for (int i = 0; i < 70; ++i) {
        fake.entries.push_back(ParamEntry{static_cast<std::uint32_t>(i), "p", "p", "", 0, 1, 0, 0, 0,
                                          names[static_cast<std::size_t>(i)].c_str()});
    }
    fake.install();
    // The limit of 64 includes the root, which leaves room for 63 groups. G0 gets unit 1, G62 gets
    // unit 63, and G63 finds no room and falls back to 0.
    EXPECT_EQ(shim::unit_count(), 64);
    EXPECT_EQ(shim::param_unit(62), 63);
    EXPECT_EQ(shim::param_unit(63), 0);
}

TEST_F(InstanceTest, BusCountsAndInfos) {
    Instance inst(fake.descriptor.class_id);
    abi::IComponent* c = inst.component();
    EXPECT_EQ(c->getBusCount(abi::kAudio, abi::kInput), 2);
    EXPECT_EQ(c->getBusCount(abi::kAudio, abi::kOutput), 1);
    EXPECT_EQ(c->getBusCount(abi::kEvent, abi::kInput), 1);
    EXPECT_EQ(c->getBusCount(abi::kEvent, abi::kOutput), 1);
    // An unknown media type or direction counts as having no buses; it is not an error here,
    // unlike in getBusInfo below.
    EXPECT_EQ(c->getBusCount(2, abi::kInput), 0);
    EXPECT_EQ(c->getBusCount(abi::kAudio, 2), 0);

    struct Case {
        abi::MediaType type;
        abi::BusDirection dir;
        abi::int32 index;
        abi::int32 channels;
        abi::BusType bus_type;
        const char* name;
    };
    const Case cases[] = {
        {abi::kAudio, abi::kInput, 0, 2, abi::kMain, "Input"},
        {abi::kAudio, abi::kInput, 1, 2, abi::kAux, "Sidechain"},
        {abi::kAudio, abi::kOutput, 0, 2, abi::kMain, "Output"},
        {abi::kEvent, abi::kInput, 0, 16, abi::kMain, "Event In"},
        {abi::kEvent, abi::kOutput, 0, 16, abi::kMain, "Event Out"},
    };
    for (const Case& k : cases) {
        abi::BusInfo info;
        // Fills the record with junk, so a field that getBusInfo forgets to write, or a name
        // without its terminator, shows up as a mismatch.
        std::memset(&info, 0x55, sizeof(info));
        ASSERT_EQ(c->getBusInfo(k.type, k.dir, k.index, info), abi::kResultOk) << k.name;
        EXPECT_EQ(info.mediaType, k.type);
        EXPECT_EQ(info.direction, k.dir);
        EXPECT_EQ(info.channelCount, k.channels) << k.name;
        EXPECT_EQ(info.busType, k.bus_type) << k.name;
        EXPECT_EQ(info.flags, abi::BusInfo::kDefaultActive);
        EXPECT_EQ(narrow(info.name), k.name);
    }
    abi::BusInfo info{};
    // There are two audio inputs, so index 2 is the first one out of range. The calls after it
    // cover a negative index, an unknown direction for both media types and an unknown media type.
    EXPECT_EQ(c->getBusInfo(abi::kAudio, abi::kInput, 2, info), abi::kInvalidArgument);
    EXPECT_EQ(c->getBusInfo(abi::kAudio, abi::kOutput, -1, info), abi::kInvalidArgument);
    EXPECT_EQ(c->getBusInfo(abi::kEvent, abi::kInput, 1, info), abi::kInvalidArgument);
    EXPECT_EQ(c->getBusInfo(abi::kEvent, 2, 0, info), abi::kInvalidArgument);
    EXPECT_EQ(c->getBusInfo(abi::kAudio, 2, 0, info), abi::kInvalidArgument);
    EXPECT_EQ(c->getBusInfo(2, abi::kInput, 0, info), abi::kInvalidArgument);
    // A host passing null for the record (slot 8 of IComponent).
    EXPECT_EQ((call_slot<abi::tresult, abi::MediaType, abi::BusDirection, abi::int32, abi::BusInfo*>(
                  c, 8, abi::kAudio, abi::kInput, 0, nullptr)),
              abi::kInvalidArgument);
}

// A lone event bus is plainly called "Event In", as the case table above expects. With two, the
// names gain a number that starts at 1 while the bus index starts at 0.
TEST_F(InstanceTest, SeveralEventBusesAreNumbered) {
    fake.descriptor.event_input_buses = 2;
    fake.install();
    Instance inst(fake.descriptor.class_id);
    abi::BusInfo info{};
    ASSERT_EQ(inst.component()->getBusInfo(abi::kEvent, abi::kInput, 0, info), abi::kResultOk);
    EXPECT_EQ(narrow(info.name), "Event In 1");
    ASSERT_EQ(inst.component()->getBusInfo(abi::kEvent, abi::kInput, 1, info), abi::kResultOk);
    EXPECT_EQ(narrow(info.name), "Event In 2");
}

// An arrangement is a bit mask with one bit per speaker, and the shim picks the plug-in layout
// whose channel counts fit the masks. The choice must then show both in getBusArrangement and in
// the channel counts of getBusInfo.
TEST_F(InstanceTest, BusArrangementsFollowTheChosenLayout) {
    Instance inst(fake.descriptor.class_id);
    abi::IAudioProcessor* p = inst.processor();
    abi::SpeakerArrangement arr = 0;
    // Nothing has been chosen yet, so these are the starting stereo buses: mask 3 has two bits
    // set, hence two channels.
    ASSERT_EQ(p->getBusArrangement(abi::kInput, 0, arr), abi::kResultOk);
    EXPECT_EQ(arr, 3u);
    ASSERT_EQ(p->getBusArrangement(abi::kOutput, 0, arr), abi::kResultOk);
    EXPECT_EQ(arr, 3u);

    // Mono layout (1: in {1, 1}, out {1}).
    abi::SpeakerArrangement mono_in[2] = {0x80000, 0x80000};
    abi::SpeakerArrangement mono_out[1] = {0x80000};
    ASSERT_EQ(p->setBusArrangements(mono_in, 2, mono_out, 1), abi::kResultOk);
    ASSERT_EQ(p->getBusArrangement(abi::kOutput, 0, arr), abi::kResultOk);
    EXPECT_EQ(arr, 0x80000u);
    abi::BusInfo info{};
    // The side-chain is read through the component although the layout was set through the
    // processor, which shows that both facets use the same instance state.
    ASSERT_EQ(inst.component()->getBusInfo(abi::kAudio, abi::kInput, 1, info), abi::kResultOk);
    EXPECT_EQ(info.channelCount, 1);

    // Layout 2: three channels in and out; an empty side-chain has no
    // arrangement.
    abi::SpeakerArrangement three[2] = {0x7, 0};
    abi::SpeakerArrangement three_out[1] = {0x7};
    ASSERT_EQ(p->setBusArrangements(three, 2, three_out, 1), abi::kResultOk);
    ASSERT_EQ(p->getBusArrangement(abi::kInput, 0, arr), abi::kResultOk);
    EXPECT_EQ(arr, 7u);
    // Bus 1 exists but has no channels, and bus 2 does not exist; both give the same answer.
    EXPECT_EQ(p->getBusArrangement(abi::kInput, 1, arr), abi::kInvalidArgument);
    EXPECT_EQ(p->getBusArrangement(abi::kInput, 2, arr), abi::kInvalidArgument);
    EXPECT_EQ(p->getBusArrangement(abi::kOutput, -1, arr), abi::kInvalidArgument);
    // The interface takes this argument by reference, so a null can only be passed by calling the
    // table slot directly with a pointer signature. Slot 4 follows the three FUnknown methods and
    // setBusArrangements.
    EXPECT_EQ((call_slot<abi::tresult, abi::BusDirection, abi::int32, abi::SpeakerArrangement*>(p, 4, abi::kInput,
                                                                                                0, nullptr)),
              abi::kInvalidArgument);
}

// Each expected mask has exactly as many bits set as the bus has channels: 0x33 has four, 0x63F
// has eight. For 63 channels it is simply the lowest 63 bits.
TEST_F(InstanceTest, ArrangementMasksByChannelCount) {
    const std::pair<std::int32_t, abi::SpeakerArrangement> cases[] = {
        {1, 0x80000}, {2, 0x3}, {3, 0x7}, {4, 0x33}, {5, 0x1F}, {6, 0x3F}, {8, 0x63F}, {63, (1ull << 63) - 1},
    };
    for (const auto& [n, mask] : cases) {
        // The layout is replaced before the instance is made, so it is the one the instance starts
        // with. The side-chain is empty, and the output has n channels.
        fake.layouts = {{{n, 0}, {n}}};
        Instance inst(fake.descriptor.class_id);
        abi::SpeakerArrangement arr = 0;
        ASSERT_EQ(inst.processor()->getBusArrangement(abi::kOutput, 0, arr), abi::kResultOk) << n;
        EXPECT_EQ(arr, mask) << n;
    }
    // Both ends of the range have no mask: 64 channels on the input is one more than the largest
    // case above, and the output has none at all.
    fake.layouts = {{{64, 0}, {0}}};
    Instance inst(fake.descriptor.class_id);
    abi::SpeakerArrangement arr = 0;
    EXPECT_EQ(inst.processor()->getBusArrangement(abi::kInput, 0, arr), abi::kInvalidArgument);
    EXPECT_EQ(inst.processor()->getBusArrangement(abi::kOutput, 0, arr), abi::kInvalidArgument);
}

// Separates two kinds of refusal: kResultFalse for a well-formed request that the plug-in cannot
// serve, kInvalidArgument for missing arrays.
TEST_F(InstanceTest, SetBusArrangementsRefusals) {
    Instance inst(fake.descriptor.class_id);
    abi::IAudioProcessor* p = inst.processor();
    abi::SpeakerArrangement stereo[2] = {3, 3};
    abi::SpeakerArrangement wide[1] = {0xF};
    // Another bus count: refused without asking the layouts.
    const std::size_t calls = fake.calls.size();
    EXPECT_EQ(p->setBusArrangements(stereo, 1, stereo, 1), abi::kResultFalse);
    EXPECT_EQ(p->setBusArrangements(stereo, 2, stereo, -1), abi::kResultFalse);
    EXPECT_EQ(fake.calls.size(), calls);
    // No layout with four outputs.
    EXPECT_EQ(p->setBusArrangements(stereo, 2, wide, 1), abi::kResultFalse);
    // Null arrays with non-zero counts.
    EXPECT_EQ(p->setBusArrangements(nullptr, 2, stereo, 1), abi::kInvalidArgument);
    EXPECT_EQ(p->setBusArrangements(stereo, 2, nullptr, 1), abi::kInvalidArgument);
    // The same instance still accepts a valid request after all the refusals.
    EXPECT_EQ(p->setBusArrangements(stereo, 2, stereo, 1), abi::kResultOk);
}

TEST_F(InstanceTest, SampleSizesAndSetupChecks) {
    Instance inst(fake.descriptor.class_id);
    abi::IAudioProcessor* p = inst.processor();
    EXPECT_EQ(p->canProcessSampleSize(abi::kSample32), abi::kResultOk);
    EXPECT_EQ(p->canProcessSampleSize(abi::kSample64), abi::kResultOk);
    EXPECT_EQ(p->canProcessSampleSize(2), abi::kResultFalse);
    EXPECT_EQ(p->getTailSamples(), 7u);

    abi::ProcessSetup setup{abi::kOffline, abi::kSample32, 256, 48000.0};
    ASSERT_EQ(p->setupProcessing(setup), abi::kResultOk);
    const auto refused = [&](abi::ProcessSetup s) { return p->setupProcessing(s); };
    // The fields are process mode, sample size, largest block and sample rate. An unknown sample
    // size is merely unsupported, while a block of 0, of -1 or of one more than 1 << 20 is an
    // invalid argument.
    EXPECT_EQ(refused({0, 2, 256, 48000.0}), abi::kResultFalse);
    EXPECT_EQ(refused({0, 0, 0, 48000.0}), abi::kInvalidArgument);
    EXPECT_EQ(refused({0, 0, -1, 48000.0}), abi::kInvalidArgument);
    EXPECT_EQ(refused({0, 0, (1 << 20) + 1, 48000.0}), abi::kInvalidArgument);
    EXPECT_EQ((call_slot<abi::tresult, abi::ProcessSetup*>(p, 7, nullptr)), abi::kInvalidArgument);

    // Activation passes the accepted setup.
    inst.component()->setActive(1);
    // Activation makes two calls in order, reset and then set_active, so the reset is the last but
    // one entry in the log. Its final 2 is the offline mode from the setup, which shows that the
    // refused setups did not replace it.
    EXPECT_EQ(fake.calls.at(fake.calls.size() - 2), "reset 48000 256 2");
    EXPECT_EQ(fake.calls.back(), "set_active 1");
    inst.component()->setActive(0);
    EXPECT_EQ(fake.calls.back(), "set_active 0");

    // 64-bit samples refused when the class does not declare them; the setup
    // stays as it was.
    fake.descriptor.flags = 0;
    EXPECT_EQ(p->canProcessSampleSize(abi::kSample64), abi::kResultFalse);
    EXPECT_EQ(refused({abi::kRealtime, abi::kSample64, 512, 96000.0}), abi::kResultFalse);
    inst.component()->setActive(1);
    EXPECT_EQ(fake.calls.at(fake.calls.size() - 2), "reset 48000 256 2");
}

// The defaults are 44100 Hz, blocks of 1024 and mode 0. The reset is entry 0 of the log, so
// creating the instance logged no call before it.
TEST_F(InstanceTest, ActivationBeforeAnySetupUsesTheCreationValues) {
    Instance inst(fake.descriptor.class_id);
    inst.component()->setActive(1);
    EXPECT_EQ(fake.calls.at(0), "reset 44100 1024 0");
}

TEST_F(InstanceTest, TheComponentsOtherOperations) {
    Instance inst(fake.descriptor.class_id);
    abi::IComponent* c = inst.component();
    EXPECT_EQ(c->initialize(nullptr), abi::kResultOk);
    EXPECT_EQ(c->terminate(), abi::kResultOk);
    EXPECT_EQ(c->setIoMode(abi::kAdvanced), abi::kResultOk);
    EXPECT_EQ(c->activateBus(abi::kAudio, abi::kInput, 1, 0), abi::kResultOk);
    abi::TUID cid{};
    EXPECT_EQ(c->getControllerClassId(cid), abi::kNotImplemented);
    abi::RoutingInfo a{}, b{};
    EXPECT_EQ(c->getRoutingInfo(a, b), abi::kNotImplemented);
    EXPECT_EQ(inst.processor()->setProcessing(1), abi::kResultOk);
    // Set after the instance was made, so the latency must be asked of the plug-in and not
    // remembered from creation.
    fake.latency = 64;
    EXPECT_EQ(inst.processor()->getLatencySamples(), 64u);
}

// -- State --

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The i / 256 term keeps the sequence from repeating every 256 bytes: byte 0 is 0, but
        // byte 256 is 1792 + 1, which is 1 after masking. A lost, doubled or swapped block
        // therefore changes the data.
        v[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
    }
    return v;
}

// The sizes sit around the shim's read request of 4096 bytes: far below, exactly equal, one more,
// and many requests long. Whatever the number of reads, the plug-in must get the whole state in a
// single load.
TEST_F(InstanceTest, StateRoundTripInOneWriteAndOneLoad) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{4097}, std::size_t{100000}}) {
        fake.saved_state = pattern(size);
        fake.loads.clear();
        Instance a(fake.descriptor.class_id);
        MemoryStream stream;
        ASSERT_EQ(a.component()->getState(&stream), abi::kResultOk) << size;
        EXPECT_EQ(stream.writes, 1);
        EXPECT_EQ(stream.data, fake.saved_state);

        Instance b(fake.descriptor.class_id);
        // Rewound so that the second instance reads from the first byte.
        stream.position = 0;
        // A read shorter than the request must not be taken for the end of the stream: 4096 bytes
        // now arrive as four reads of 1000 and one of 96.
        stream.read_chunk = 1000;  // the stream gives less than asked
        ASSERT_EQ(b.component()->setState(&stream), abi::kResultOk) << size;
        ASSERT_EQ(fake.loads.size(), 1u);
        EXPECT_EQ(fake.loads[0], fake.saved_state) << size;
    }
    // One free for each of the four saves; unlike the loads, this counter is not cleared between
    // sizes.
    EXPECT_EQ(fake.frees, 4);
}

// The state buffer belongs to the plug-in and has to be handed back even if the stream takes only
// part of it, hence the free count after the short write.
TEST_F(InstanceTest, GetStateFailures) {
    Instance inst(fake.descriptor.class_id);
    MemoryStream stream;
    stream.write_limit = 2;
    EXPECT_EQ(inst.component()->getState(&stream), abi::kResultFalse);  // short write
    EXPECT_EQ(stream.writes, 1);
    EXPECT_EQ(fake.frees, 1);

    fake.saved_state.clear();  // the plug-in produced nothing
    MemoryStream empty;
    EXPECT_EQ(inst.component()->getState(&empty), abi::kResultFalse);
    EXPECT_EQ(empty.writes, 0);
    EXPECT_EQ(inst.component()->getState(nullptr), abi::kResultFalse);
}

TEST_F(InstanceTest, SetStateOutcomes) {
    Instance inst(fake.descriptor.class_id);
    abi::IComponent* c = inst.component();
    EXPECT_EQ(c->setState(nullptr), abi::kResultFalse);

    MemoryStream empty;
    // An empty stream counts as success, yet the plug-in is not asked to load anything.
    EXPECT_EQ(c->setState(&empty), abi::kResultOk);
    EXPECT_TRUE(fake.loads.empty());

    MemoryStream first_fails(pattern(10));
    // Names the read that fails, counted from 0. Failing on the very first read leaves nothing
    // gathered, so the result is a failure and no load.
    first_fails.fail_read_at = 0;
    EXPECT_EQ(c->setState(&first_fails), abi::kResultFalse);
    EXPECT_TRUE(fake.loads.empty());

    // An error after some bytes passes what was gathered.
    MemoryStream later_fails(pattern(10000));
    later_fails.fail_read_at = 1;
    EXPECT_EQ(c->setState(&later_fails), abi::kResultOk);
    ASSERT_EQ(fake.loads.size(), 1u);
    // The first read delivered 4096 of the 10000 bytes and the second one failed, so exactly one
    // request's worth is passed on.
    EXPECT_EQ(fake.loads[0].size(), 4096u);

    fake.load_result = false;
    MemoryStream refused(pattern(10));
    EXPECT_EQ(c->setState(&refused), abi::kResultFalse);
    // The load was attempted, as the second entry shows; the failure is the plug-in's own answer
    // passed back to the host.
    EXPECT_EQ(fake.loads.size(), 2u);
}

TEST_F(InstanceTest, SetStateDistrustsReadCountsOutsideTheRequest) {
    Instance inst(fake.descriptor.class_id);
    // A request is for 4096 bytes, so 4097 is the smallest count that is too large. Believing such
    // a count would run past what was read, and believing -1 would move backwards.
    for (const abi::int32 lie : {-1, 4097, 0x7FFFFFFF}) {
        MemoryStream stream(pattern(100));
        stream.lie_read_count = lie;
        EXPECT_EQ(inst.component()->setState(&stream), abi::kResultFalse) << lie;
    }
    EXPECT_TRUE(fake.loads.empty());
}

// The limit is inclusive: 16777216 bytes load in full, and one byte more is refused outright, not
// cut short, with no load at all.
TEST_F(InstanceTest, SetStateRefusesMoreThan16MiB) {
    Instance inst(fake.descriptor.class_id);
    MemoryStream stream(std::vector<std::uint8_t>((std::size_t{16} << 20) + 1, 0xAB));
    EXPECT_EQ(inst.component()->setState(&stream), abi::kResultFalse);
    EXPECT_TRUE(fake.loads.empty());

    MemoryStream just(std::vector<std::uint8_t>(std::size_t{16} << 20, 0xAB));
    EXPECT_EQ(inst.component()->setState(&just), abi::kResultOk);
    ASSERT_EQ(fake.loads.size(), 1u);
    EXPECT_EQ(fake.loads[0].size(), std::size_t{16} << 20);
}

// -- Registry --

TEST_F(InstanceTest, InstancesBeyondThe64thAreRegisteredAndReachable) {
    // Declared before the instances so that it is destroyed after them; each of them holds a
    // reference to it until its own teardown.
    RecordingHandler handler;
    std::vector<std::unique_ptr<Instance>> many;
    for (int i = 0; i < 150; ++i) {
        many.push_back(std::make_unique<Instance>(fake.descriptor.class_id));
        ASSERT_TRUE(*many.back());
        ASSERT_EQ(many.back()->controller()->setComponentHandler(&handler), abi::kResultOk);
    }
    EXPECT_EQ(shim::registry_used(), 150u);
    ASSERT_EQ(fake.live.size(), 150u);
    // The 100th instance: edits and restart requests reach the host.
    ShimHandle h = fake.live[99];
    shim::begin_edit(h, kGain);
    shim::perform_edit(h, kGain, 0.25);
    // Stored, not delivered. The end_edit that follows hands the flags over, which is why the
    // handler sees one restart without any timer or controller call.
    shim::post_restart_flags(h, 8);
    shim::end_edit(h, kGain);
    const std::vector<RecordingHandler::Edit> expected{{'b', kGain, 0.0}, {'p', kGain, 0.25}, {'e', kGain, 0.0}};
    EXPECT_EQ(handler.edits, expected);
    EXPECT_EQ(handler.restarts, std::vector<abi::int32>{8});

    // Freed slots are claimed again.
    many.erase(many.begin(), many.begin() + 70);
    EXPECT_EQ(shim::registry_used(), 80u);
    for (int i = 0; i < 10; ++i) {
        many.push_back(std::make_unique<Instance>(fake.descriptor.class_id));
    }
    EXPECT_EQ(shim::registry_used(), 90u);
    many.clear();
    EXPECT_EQ(shim::registry_used(), 0u);
    // Only the handler's own reference is left, so all the destroyed instances, early and late,
    // gave theirs back.
    EXPECT_EQ(handler.refs, 1u);
}

TEST_F(InstanceTest, ShutdownForgetsTheRecordsAndFreesTheAddedBlocks) {
    {
        std::vector<std::unique_ptr<Instance>> many;
        for (int i = 0; i < 100; ++i) {
            many.push_back(std::make_unique<Instance>(fake.descriptor.class_id));
        }
        // A hundred instances do not fit in the fixed slots, so at least one block must have been
        // linked behind the head.
        EXPECT_NE(shim::detail::registry_head().next.load(), nullptr);
    }
    shim::shutdown();
    EXPECT_EQ(shim::descriptor(), nullptr);
    EXPECT_EQ(shim::callbacks(), nullptr);
    EXPECT_EQ(shim::param_entries(), nullptr);
    EXPECT_EQ(shim::param_entry_count(), 0u);
    EXPECT_EQ(shim::unit_count(), 0);
    EXPECT_EQ(shim::detail::registry_head().next.load(), nullptr);

    // Inert until the next init, then whole again.
    EXPECT_FALSE(Instance(fake.descriptor.class_id));
    fake.install();
    Instance again(fake.descriptor.class_id);
    ASSERT_TRUE(again);
    EXPECT_EQ(shim::registry_used(), 1u);
}

// Needs no plug-in, since it uses the registry alone. The address of each int serves as a unique
// handle, and the core for thread t and step i sits at t * 40 + i, so thread 2 at step 5 uses core
// 85.
TEST(Registry, ConcurrentClaimsTakeDistinctSlots) {
    constexpr int kThreads = 8;
    constexpr int kEach = 40;  // 320 claims: the fixed slots and several added blocks
    // Both vectors get their full size before the threads start. Their elements never move, so the
    // addresses stay valid as handles and cores.
    std::vector<std::vector<int>> keys(kThreads, std::vector<int>(kEach));
    std::vector<shim::InstanceCore> cores(static_cast<std::size_t>(kThreads * kEach));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                EXPECT_TRUE(shim::registry_claim(&keys[t][i], &cores[static_cast<std::size_t>(t * kEach + i)]));
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(shim::registry_used(), static_cast<std::size_t>(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            // Two threads taking the same slot would overwrite one another, and one of the two
            // handles would then be missing or lead to the wrong core.
            EXPECT_EQ(shim::registry_find(&keys[t][i]), &cores[static_cast<std::size_t>(t * kEach + i)]);
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            // The registry is global, so these entries are removed before the cores die and before
            // another test counts the slots in use.
            shim::registry_release(&keys[t][i], &cores[static_cast<std::size_t>(t * kEach + i)]);
        }
    }
    EXPECT_EQ(shim::registry_used(), 0u);
}

// Follows the handler's count through every change: it starts at 1, setting it adds one, and
// replacing it, setting null or destroying the instance takes that one away.
TEST_F(InstanceTest, TeardownReleasesTheHandlerAndDestroysTheWrapper) {
    RecordingHandler handler;
    {
        Instance inst(fake.descriptor.class_id);
        inst.controller()->setComponentHandler(&handler);
        EXPECT_EQ(handler.refs, 2u);
        RecordingHandler other;
        inst.controller()->setComponentHandler(&other);
        EXPECT_EQ(handler.refs, 1u);
        EXPECT_EQ(other.refs, 2u);
        // The second handler was declared after the instance and is destroyed before it, so it has
        // to be detached within this scope.
        inst.controller()->setComponentHandler(nullptr);
        EXPECT_EQ(other.refs, 1u);
        inst.controller()->setComponentHandler(&handler);
    }
    EXPECT_EQ(handler.refs, 1u);
    EXPECT_EQ(fake.destroys, 1);
    EXPECT_TRUE(fake.live.empty());
}

// -- Restart flags --

TEST_F(InstanceTest, RestartFlagsWaitForAHandlerAndArriveOnceOred) {
    RecordingHandler handler;
    Instance inst(fake.descriptor.class_id);
    ShimHandle h = fake.live.at(0);
    shim::post_restart_flags(h, abi::kLatencyChanged);
    shim::post_restart_flags(h, abi::kParamValuesChanged);
    // Reading a parameter is one of the moments when pending flags are delivered. Without a
    // handler they must stay pending and not be dropped.
    inst.controller()->getParamNormalized(kGain);  // no handler: the flags wait

    inst.controller()->setComponentHandler(&handler);
    // Setting the handler does not deliver anything by itself; the next controller call does.
    EXPECT_TRUE(handler.restarts.empty());
    inst.controller()->getParamNormalized(kGain);
    EXPECT_EQ(handler.restarts, std::vector<abi::int32>{abi::kLatencyChanged | abi::kParamValuesChanged});
    inst.controller()->getParamNormalized(kGain);
    // Delivery clears the pending flags, so a further read brings no second restart.
    EXPECT_EQ(handler.restarts.size(), 1u);

    // Edits flush as well (perform and end, not begin).
    shim::post_restart_flags(h, abi::kLatencyChanged);
    shim::begin_edit(h, kGain);
    EXPECT_EQ(handler.restarts.size(), 1u);
    shim::perform_edit(h, kGain, 0.5);
    EXPECT_EQ(handler.restarts.size(), 2u);
    shim::post_restart_flags(h, abi::kLatencyChanged);
    shim::end_edit(h, kGain);
    EXPECT_EQ(handler.restarts.size(), 3u);
    inst.controller()->setComponentHandler(nullptr);
}

TEST_F(InstanceTest, CallsForUnknownHandlesDoNothing) {
    RecordingHandler handler;
    Instance inst(fake.descriptor.class_id);
    inst.controller()->setComponentHandler(&handler);
    // The address of a local variable is a handle that no instance registered. The real instance
    // has a handler attached, so a call routed to it by mistake would be recorded.
    int other = 0;
    shim::begin_edit(&other, kGain);
    shim::perform_edit(&other, kGain, 0.1);
    shim::end_edit(&other, kGain);
    shim::post_restart_flags(&other, 8);
    shim::post_restart_flags(nullptr, 8);
    EXPECT_FALSE(shim::resize_view(&other, 10, 10));
    // Would deliver any flags wrongly stored for this instance, so the empty restart list below
    // also covers pending ones.
    inst.controller()->getParamNormalized(kGain);
    EXPECT_TRUE(handler.edits.empty());
    EXPECT_TRUE(handler.restarts.empty());
}

#if !defined(_WIN32)

TEST_F(InstanceTest, TheHostsRunLoopDeliversRestartFlagsPerInstance) {
    FakeRunLoop loop;
    HostContext context;
    context.loop = &loop;
    abi::IPluginFactory3* f = query<abi::IPluginFactory3>(shim::get_plugin_factory_body());
    // Set before the instances exist, because an instance registers its timer with the run loop
    // when it is created. The shim keeps its own reference to the loop, hence 2.
    ASSERT_EQ(f->setHostContext(&context), abi::kResultOk);
    EXPECT_EQ(loop.refs, 2u);
    {
        RecordingHandler ha;
        RecordingHandler hb;
        Instance a(fake.descriptor.class_id);
        Instance b(fake.descriptor.class_id);
        ASSERT_EQ(loop.timers.size(), 2u);
        EXPECT_EQ(loop.timers[0].second, 30u);
        a.controller()->setComponentHandler(&ha);
        b.controller()->setComponentHandler(&hb);
        shim::post_restart_flags(fake.live[0], abi::kLatencyChanged);
        shim::post_restart_flags(fake.live[0], abi::kIoChanged);
        // Both posts came before this tick, so they arrive as one combined call, and only at the
        // handler of the instance they were posted for.
        loop.fire();
        EXPECT_EQ(ha.restarts, std::vector<abi::int32>{abi::kLatencyChanged | abi::kIoChanged});
        EXPECT_TRUE(hb.restarts.empty());
        loop.fire();
        EXPECT_EQ(ha.restarts.size(), 1u);
        a.controller()->setComponentHandler(nullptr);
        b.controller()->setComponentHandler(nullptr);
    }
    // Each instance removed its own timer in teardown; one left behind would fire for an object
    // that no longer exists.
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_EQ(loop.unregistered, 2);
    // The factory outlives this test while the loop and the context are locals, so the shim's
    // reference to the loop is dropped here.
    f->setHostContext(nullptr);
    EXPECT_EQ(loop.refs, 1u);
}

// The run loop is optional: the context is still accepted and instances are still created.
TEST_F(InstanceTest, WithoutRunLoopNoTimerIsRegistered) {
    HostContext context;  // offers no run loop
    abi::IPluginFactory3* f = query<abi::IPluginFactory3>(shim::get_plugin_factory_body());
    ASSERT_EQ(f->setHostContext(&context), abi::kResultOk);
    EXPECT_EQ(shim::host_run_loop(), nullptr);
    Instance a(fake.descriptor.class_id);
    EXPECT_TRUE(a);
}

#else

// Win32 runs a thread timer's callback only while that thread dispatches messages. Nothing is
// dispatched between the two posts, so both flags are pending before the first tick and must
// arrive as one value.
TEST_F(InstanceTest, TheWin32ThreadTimerDeliversRestartFlagsCoalesced) {
    RecordingHandler handler;
    Instance inst(fake.descriptor.class_id);
    inst.controller()->setComponentHandler(&handler);
    shim::post_restart_flags(fake.live.at(0), abi::kLatencyChanged);
    shim::post_restart_flags(fake.live.at(0), abi::kParamTitlesChanged);
    // Pump this thread's messages until the timer has fired (bounded).
    for (int i = 0; i < 500 && handler.restarts.empty(); ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
    EXPECT_EQ(handler.restarts, std::vector<abi::int32>{abi::kLatencyChanged | abi::kParamTitlesChanged});
    inst.controller()->setComponentHandler(nullptr);
}

#endif

}  // namespace
}  // namespace orvel_shim_test
