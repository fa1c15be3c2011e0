/*
 * Drives the edit controller of one instance, and the other interfaces that instance answers, with
 * the calls a host makes, while a fake plug-in stands behind them. The fixture installs the fake
 * and creates a new instance for each test; the interface pointers are borrowed from that
 * instance. Host calls go through the interface into the fake, whose call log, live instances and
 * stored plain values show what arrived. Edits travel the other way, from the shim's edit
 * functions to a recording handler. Several tests also check that a refused call leaves its output
 * as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/shim.hpp"
#include "orvel/vst3/shim/tests/fake_host.hpp"
#include "orvel/vst3/shim/tests/fake_table.hpp"

namespace orvel_shim_test {
namespace {

namespace shim = orvel::vst3::shim;

// Widens char by char, so it holds only for ASCII: a multi-byte UTF-8 character would become one
// wrong unit per byte.
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Members are destroyed in reverse order, so inst is released while the fake it was created from
// still exists. A test's own locals go earlier still, which is why a test that sets a handler from
// its stack takes it back with setComponentHandler(nullptr) before it ends.
class ControllerTest : public testing::Test {
protected:
    // install has to come first: the factory creates the instance from the fake's class id.
    void SetUp() override {
        fake.install();
        inst = std::make_unique<Instance>(fake.descriptor.class_id);
        c = inst->controller();
    }
    // The fake's handle for the fixture's instance, the first live one. at() throws when there is
    // none instead of reading past the end.
    ShimHandle handle() const { return fake.live.at(0); }

    FakePlugin fake;
    // Held by pointer because it can be created only once SetUp has installed the fake.
    std::unique_ptr<Instance> inst;
    // Borrowed: query drops its reference at once, so this is valid only while inst holds the
    // component.
    abi::IEditController* c = nullptr;
};

// With three parameters, 2 is the last index, and both 3 and -1 are refused. The hidden parameter
// sits in unit 1, which the Units test finds under the name MIDI.
TEST_F(ControllerTest, ParameterInfos) {
    ASSERT_EQ(c->getParameterCount(), 3);
    abi::ParameterInfo info{};
    ASSERT_EQ(c->getParameterInfo(0, info), abi::kResultOk);
    EXPECT_EQ(info.id, kGain);
    EXPECT_EQ(narrow(info.title), "Gain");
    EXPECT_EQ(narrow(info.shortTitle), "Gn");
    EXPECT_EQ(narrow(info.units), "dB");
    EXPECT_EQ(info.defaultNormalizedValue, 0.5);
    EXPECT_EQ(info.unitId, 0);
    EXPECT_EQ(info.flags, 1);
    ASSERT_EQ(c->getParameterInfo(2, info), abi::kResultOk);
    EXPECT_EQ(info.id, kCc);
    EXPECT_EQ(info.unitId, 1);
    EXPECT_EQ(info.flags, abi::ParameterInfo::kIsHidden);
    EXPECT_EQ(c->getParameterInfo(3, info), abi::kInvalidArgument);
    EXPECT_EQ(c->getParameterInfo(-1, info), abi::kInvalidArgument);
    // Slot 9 is getParameterInfo: three slots of FUnknown, five from initialize to getState, then
    // getParameterCount at 8. Calling by slot lets a null stand where the C++ declaration has a
    // reference.
    EXPECT_EQ((call_slot<abi::tresult, abi::int32, abi::ParameterInfo*>(c, 9, 0, nullptr)), abi::kInvalidArgument);
}

TEST_F(ControllerTest, ValueTextsFromTheFormatterOrWithTwoDecimals) {
    fake.texts[kGain] = "+6.0 dB";
    abi::String128 text{};
    ASSERT_EQ(c->getParamStringByValue(kGain, 0.5, text), abi::kResultOk);
    EXPECT_EQ(narrow(text), "+6.0 dB");
    ASSERT_EQ(c->getParamStringByValue(kMix, 0.5, text), abi::kResultOk);
    EXPECT_EQ(narrow(text), "0.50");
    // -0.125 is exact in binary and lies halfway between two texts; the tie goes to the even
    // digit, hence -0.12 and not -0.13.
    ASSERT_EQ(c->getParamStringByValue(kMix, -0.125, text), abi::kResultOk);
    EXPECT_EQ(narrow(text), "-0.12");
    // Like a 32-byte C buffer: at most 31 characters.
    ASSERT_EQ(c->getParamStringByValue(kMix, 1e40, text), abi::kResultOk);
    // 1e40 has 41 digits before the point and needs 44 characters with its decimals, so the cut
    // falls inside the integer part.
    EXPECT_EQ(narrow(text).size(), 31u);
    EXPECT_EQ(narrow(text).substr(0, 5), "10000");
    EXPECT_EQ(c->getParamStringByValue(kMix, 0.5, nullptr), abi::kInvalidArgument);
    // The hidden controller parameters have texts; ids that do not exist
    // have none, and the string is left as it was.
    ASSERT_EQ(c->getParamStringByValue(kCc, 0.25, text), abi::kResultOk);
    EXPECT_EQ(narrow(text), "0.25");
    // None of these ids exists, so the 0.25 written for kCc just above has to survive each call.
    for (const abi::ParamID id : {0u, 12u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(c->getParamStringByValue(id, 0.5, text), abi::kInvalidArgument) << id;
        EXPECT_EQ(narrow(text), "0.25") << id;
    }
}

// The text is read as a plain value and answered normalised: 25 on Gain's range of 0 to 100 gives
// 0.25.
TEST_F(ControllerTest, ValuesFromTexts) {
    std::u16string text = u16("25");
    double value = -1.0;
    ASSERT_EQ(c->getParamValueByString(kGain, text.data(), value), abi::kResultOk);
    EXPECT_DOUBLE_EQ(value, 0.25);
    std::u16string bad = u16("abc");
    EXPECT_EQ(c->getParamValueByString(kGain, bad.data(), value), abi::kResultFalse);
    EXPECT_DOUBLE_EQ(value, 0.25);  // unchanged
    EXPECT_EQ(c->getParamValueByString(kGain, nullptr, value), abi::kInvalidArgument);
    EXPECT_EQ((call_slot<abi::tresult, abi::ParamID, abi::TChar*, abi::ParamValue*>(c, 11, kGain, text.data(),
                                                                                   nullptr)),
              abi::kInvalidArgument);

    // More than 255 bytes of UTF-8: only the whole characters that fit.
    std::u16string wide = u"7" + std::u16string(200, u'\u20AC');
    // Each euro sign takes 3 bytes, so the whole text has 601. After the 7, 84 signs reach 253
    // bytes and an 85th would make 256; filling up to 255 would split a character.
    ASSERT_EQ(c->getParamValueByString(kGain, wide.data(), value), abi::kResultOk);
    // The log entry is a prefix followed by the text the fake was given, so the rest after the
    // prefix is that text in UTF-8.
    const std::string passed = fake.calls.back().substr(std::string("parse 10 ").size());
    EXPECT_EQ(passed.size(), 1u + 3u * 84u);
}

// A write is stored plain and read back normalised: 0.75 becomes 75 in the fake and 0.75 again on
// the way out.
TEST_F(ControllerTest, ConversionsReadsAndWrites) {
    EXPECT_DOUBLE_EQ(c->normalizedParamToPlain(kGain, 0.3), 30.0);
    EXPECT_DOUBLE_EQ(c->plainParamToNormalized(kGain, 30.0), 0.3);
    ASSERT_EQ(c->setParamNormalized(kGain, 0.75), abi::kResultOk);
    EXPECT_DOUBLE_EQ(fake.live.at(0)->plain[kGain], 75.0);
    EXPECT_DOUBLE_EQ(c->getParamNormalized(kGain), 0.75);
    EXPECT_EQ(c->initialize(nullptr), abi::kResultOk);
    EXPECT_EQ(c->terminate(), abi::kResultOk);
    // The controller accepts the state calls but writes nothing of its own: the stream is still
    // empty after getState.
    MemoryStream stream;
    EXPECT_EQ(c->setComponentState(&stream), abi::kResultOk);
    EXPECT_EQ(c->setComponentState(nullptr), abi::kInvalidArgument);
    EXPECT_EQ(c->setState(&stream), abi::kResultOk);
    EXPECT_EQ(c->getState(&stream), abi::kResultOk);
    EXPECT_TRUE(stream.data.empty());
}

// The host's conversions answer a number of the parameter's range whatever
// it passes: NaN gives the default, anything else is limited to the range;
// an id that does not exist gives 0. Gain is 0..100 plain (default 50), Mix
// 0..1 (default 1), CC a hidden controller parameter 0..1 (default 0) whose
// plain value is its normalised one.
TEST_F(ControllerTest, ConversionsAnswerValuesOfTheParametersRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    enum Direction { kToPlain, kToNormalized };
    struct Case {
        Direction direction;
        abi::ParamID id;
        double value;
        double answer;
    };
    // Gain's NaN rows give the same default in the two scales, 50 plain and 0.5 normalised. Id 12
    // does not exist, so even an ordinary 0.5 comes out as 0 and is not passed through.
    const Case cases[] = {
        {kToPlain, kGain, 0.3, 30.0},         {kToPlain, kGain, nan, 50.0},
        {kToPlain, kGain, inf, 100.0},        {kToPlain, kGain, -inf, 0.0},
        {kToPlain, kGain, 1e30, 100.0},       {kToPlain, kGain, -1e30, 0.0},
        {kToPlain, kMix, nan, 1.0},           {kToPlain, kCc, 0.25, 0.25},
        {kToPlain, kCc, nan, 0.0},            {kToPlain, kCc, inf, 1.0},
        {kToPlain, kCc, -inf, 0.0},           {kToPlain, kCc, 1e30, 1.0},
        {kToPlain, kCc, -1e30, 0.0},          {kToPlain, 12, 0.5, 0.0},
        {kToPlain, 12, nan, 0.0},             {kToPlain, 0xFFFFFFFF, inf, 0.0},
        {kToNormalized, kGain, 30.0, 0.3},    {kToNormalized, kGain, nan, 0.5},
        {kToNormalized, kGain, inf, 1.0},     {kToNormalized, kGain, -inf, 0.0},
        {kToNormalized, kGain, 1e30, 1.0},    {kToNormalized, kGain, -1e30, 0.0},
        {kToNormalized, kMix, nan, 1.0},      {kToNormalized, kCc, 0.75, 0.75},
        {kToNormalized, kCc, nan, 0.0},       {kToNormalized, kCc, inf, 1.0},
        {kToNormalized, kCc, -inf, 0.0},      {kToNormalized, kCc, 1e30, 1.0},
        {kToNormalized, kCc, -1e30, 0.0},     {kToNormalized, 12, 0.5, 0.0},
        {kToNormalized, 12, nan, 0.0},        {kToNormalized, 0xFFFFFFFF, -inf, 0.0},
    };
    for (const Case& k : cases) {
        const double answer = k.direction == kToPlain ? c->normalizedParamToPlain(k.id, k.value)
                                                      : c->plainParamToNormalized(k.id, k.value);
        // One loop checks all rows, so the message has to name the direction, the id and the input
        // of the row that failed.
        EXPECT_DOUBLE_EQ(answer, k.answer)
            << (k.direction == kToPlain ? "to plain " : "to normalized ") << k.id << " " << k.value;
    }
}

TEST_F(ControllerTest, WithoutATableTheAnswersAreNeutral) {
    // Takes the table away under a live instance. The conversions then hand back their input, so
    // 30.0 stays 30.0 and is not limited to 0..1.
    shim::init(&fake.descriptor, nullptr, fake.entries.data(), 3);
    abi::String128 text{};
    double value = 0.0;
    std::u16string t = u16("1");
    EXPECT_EQ(c->normalizedParamToPlain(kGain, 0.3), 0.3);
    EXPECT_EQ(c->plainParamToNormalized(kGain, 30.0), 30.0);
    EXPECT_EQ(c->getParamNormalized(kGain), 0.0);
    EXPECT_EQ(c->setParamNormalized(kGain, 0.5), abi::kResultFalse);
    EXPECT_EQ(c->getParamStringByValue(kGain, 0.5, text), abi::kInvalidArgument);
    EXPECT_EQ(c->getParamValueByString(kGain, t.data(), value), abi::kInvalidArgument);
    EXPECT_EQ(c->createView("editor"), nullptr);
    abi::ParamID id = 0;
    EXPECT_EQ(inst->as<abi::IMidiMapping>()->getMidiControllerAssignment(0, 0, 7, id), abi::kResultFalse);
    // Puts the table back before the fixture releases the instance that was created with it.
    fake.install();
}

TEST_F(ControllerTest, TheHostsEchoInsidePerformEditIsIgnored) {
    RecordingHandler handler;
    std::vector<abi::tresult> echoes;
    // Plays a host that answers performEdit with a different value, 0.9, so that an echo that got
    // through would show in the stored 0.25.
    handler.on_perform = [&](abi::ParamID id, double) { echoes.push_back(c->setParamNormalized(id, 0.9)); };
    c->setComponentHandler(&handler);
    c->setParamNormalized(kGain, 0.25);
    shim::begin_edit(handle(), kGain);
    shim::perform_edit(handle(), kGain, 0.25);
    shim::end_edit(handle(), kGain);
    // A single entry means that the handler was called once. The echo is answered with kResultOk
    // although its value is dropped, so the host sees no error.
    EXPECT_EQ(echoes, std::vector<abi::tresult>{abi::kResultOk});
    EXPECT_DOUBLE_EQ(c->getParamNormalized(kGain), 0.25);
    // The same call outside an edit sets the value.
    EXPECT_EQ(c->setParamNormalized(kGain, 0.9), abi::kResultOk);
    EXPECT_DOUBLE_EQ(c->getParamNormalized(kGain), 0.9);
    c->setComponentHandler(nullptr);
}

// A handler set afterwards receives nothing: earlier edits are not queued for it.
TEST_F(ControllerTest, EditsWithoutAHandlerAreDropped) {
    shim::begin_edit(handle(), kGain);
    shim::perform_edit(handle(), kGain, 0.25);
    shim::end_edit(handle(), kGain);
    RecordingHandler handler;
    c->setComponentHandler(&handler);
    EXPECT_TRUE(handler.edits.empty());
    c->setComponentHandler(nullptr);
}

// The units form a small tree: Root has id 0 and parent -1, MIDI has id 1 and parent 0. There are
// no program lists, so Root's programListId is -1 and the program calls answer kNotImplemented.
TEST_F(ControllerTest, Units) {
    abi::IUnitInfo* u = inst->as<abi::IUnitInfo>();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->getUnitCount(), 2);
    abi::UnitInfo info{};
    ASSERT_EQ(u->getUnitInfo(0, info), abi::kResultOk);
    EXPECT_EQ(info.id, 0);
    EXPECT_EQ(info.parentUnitId, -1);
    EXPECT_EQ(narrow(info.name), "Root");
    EXPECT_EQ(info.programListId, -1);
    ASSERT_EQ(u->getUnitInfo(1, info), abi::kResultOk);
    EXPECT_EQ(info.id, 1);
    EXPECT_EQ(info.parentUnitId, 0);
    EXPECT_EQ(narrow(info.name), "MIDI");
    EXPECT_EQ(u->getUnitInfo(2, info), abi::kInvalidArgument);
    EXPECT_EQ(u->getUnitInfo(-1, info), abi::kInvalidArgument);
    // Slot 4 is getUnitInfo, after the three slots of FUnknown and getUnitCount.
    EXPECT_EQ((call_slot<abi::tresult, abi::int32, abi::UnitInfo*>(u, 4, 0, nullptr)), abi::kInvalidArgument);
    EXPECT_EQ(u->getProgramListCount(), 0);
    EXPECT_EQ(u->getSelectedUnit(), 0);
    EXPECT_EQ(u->selectUnit(1), abi::kResultOk);
    abi::ProgramListInfo pl{};
    abi::String128 name{};
    abi::UnitID unit = 0;
    EXPECT_EQ(u->getProgramListInfo(0, pl), abi::kNotImplemented);
    EXPECT_EQ(u->getProgramName(0, 0, name), abi::kNotImplemented);
    EXPECT_EQ(u->getProgramInfo(0, 0, "x", name), abi::kNotImplemented);
    EXPECT_EQ(u->hasProgramPitchNames(0, 0), abi::kNotImplemented);
    EXPECT_EQ(u->getProgramPitchName(0, 0, 60, name), abi::kNotImplemented);
    EXPECT_EQ(u->getUnitByBus(abi::kAudio, abi::kInput, 0, 0, unit), abi::kNotImplemented);
    EXPECT_EQ(u->setUnitProgramData(0, 0, nullptr), abi::kNotImplemented);
}

TEST_F(ControllerTest, MidiMappingAsksTheTableWithoutAnInstance) {
    abi::IMidiMapping* m = inst->as<abi::IMidiMapping>();
    ASSERT_NE(m, nullptr);
    abi::ParamID id = 0;
    ASSERT_EQ(m->getMidiControllerAssignment(0, 3, 7, id), abi::kResultOk);
    EXPECT_EQ(id, kMix);
    // The log holds the handle, then bus, channel and controller. The handle is null even though
    // the interface belongs to a live instance, so the table's function must not rely on one.
    EXPECT_EQ(fake.calls.back(), "midi null 0 3 7");
    ASSERT_EQ(m->getMidiControllerAssignment(0, 2, 1, id), abi::kResultOk);
    // Channel 2, controller 1 lies 2 * 130 + 1 = 261 past the base, as each channel takes a block
    // of 130 ids.
    EXPECT_EQ(id, 0x2000000u + 2 * 130 + 1);
    // A value that the mapping would not give, to show that the refused call for bus 1 leaves the
    // id alone.
    id = 5;
    EXPECT_EQ(m->getMidiControllerAssignment(1, 0, 1, id), abi::kResultFalse);
    EXPECT_EQ(id, 5u);
    EXPECT_EQ((call_slot<abi::tresult, abi::int32, abi::int16, abi::CtrlNumber, abi::ParamID*>(m, 3, 0, 0, 7,
                                                                                            nullptr)),
              abi::kResultFalse);
}

TEST_F(ControllerTest, ContextRequirementsAndChannelInfos) {
    EXPECT_EQ(inst->as<abi::IProcessContextRequirements>()->getProcessContextRequirements(), 0x7FEu);
    EXPECT_EQ(inst->as<abi::ChannelContext::IInfoListener>()->setChannelContextInfos(nullptr), abi::kResultOk);
}

// -- Note expressions --

class NoteExpressionTest : public ControllerTest {
protected:
    // The base SetUp has to run first, as it creates the instance that is queried here.
    void SetUp() override {
        ControllerTest::SetUp();
        n = inst->as<abi::INoteExpressionController>();
        ASSERT_NE(n, nullptr);
    }
    // Uses EXPECT because ASSERT returns without a value and so does not compile in a function
    // that returns a string.
    std::string text_of(abi::NoteExpressionTypeID type, double x) {
        abi::String128 s{};
        EXPECT_EQ(n->getNoteExpressionStringByValue(0, 0, type, x, s), abi::kResultOk);
        return narrow(s);
    }
    // Hands the result code back unchecked, so that it serves for accepted and refused texts
    // alike.
    abi::tresult value_of(abi::NoteExpressionTypeID type, const std::string& text, double& out) {
        const std::u16string t = u16(text);
        return n->getNoteExpressionValueByString(0, 0, type, t.c_str(), out);
    }
    abi::INoteExpressionController* n = nullptr;
};

// The six types belong to bus 0; for the bus indices 1 and -1 the count is 0, and asking for an
// info on bus 1 is refused.
TEST_F(NoteExpressionTest, CountAndInfos) {
    EXPECT_EQ(n->getNoteExpressionCount(0, 5), 6);
    EXPECT_EQ(n->getNoteExpressionCount(1, 0), 0);
    EXPECT_EQ(n->getNoteExpressionCount(-1, 0), 0);
    struct Row {
        const char* title;
        const char* short_title;
        double def;
        abi::int32 flags;
    };
    const Row rows[] = {{"Volume", "Vol", 0.25, 0},     {"Pan", "Pan", 0.5, 1},        {"Tuning", "Tun", 0.5, 1},
                        {"Vibrato", "Vibr", 0.0, 0},    {"Expression", "Expr", 1.0, 0}, {"Brightness", "Bri", 0.5, 0}};
    for (abi::int32 i = 0; i < 6; ++i) {
        abi::NoteExpressionTypeInfo info;
        // Fills the struct with a non-zero pattern first, so that a field left unset fails its
        // check instead of passing as zero.
        std::memset(&info, 0x55, sizeof(info));
        ASSERT_EQ(n->getNoteExpressionInfo(0, 0, i, info), abi::kResultOk);
        // The index is also the type id, so the rows have to stay in the order of the ids.
        const Row& r = rows[i];
        EXPECT_EQ(info.typeId, static_cast<abi::uint32>(i));
        EXPECT_EQ(narrow(info.title), r.title);
        EXPECT_EQ(narrow(info.shortTitle), r.short_title);
        EXPECT_EQ(narrow(info.units), "");
        EXPECT_EQ(info.unitId, -1);
        EXPECT_EQ(info.valueDesc.defaultValue, r.def);
        EXPECT_EQ(info.valueDesc.minimum, 0.0);
        EXPECT_EQ(info.valueDesc.maximum, 1.0);
        EXPECT_EQ(info.valueDesc.stepCount, 0);
        EXPECT_EQ(info.associatedParameterId, 0u);
        EXPECT_EQ(info.flags, r.flags);
    }
    abi::NoteExpressionTypeInfo info{};
    EXPECT_EQ(n->getNoteExpressionInfo(0, 0, 6, info), abi::kInvalidArgument);
    EXPECT_EQ(n->getNoteExpressionInfo(0, 0, -1, info), abi::kInvalidArgument);
    EXPECT_EQ(n->getNoteExpressionInfo(1, 0, 0, info), abi::kInvalidArgument);
}

// Volume is 20 * log10(4x) dB: 0.25 gives 0.0, 1.0 gives 12.04 and is shown as 12.0, and zero or
// less reads -inf. Tuning is 240 * (x - 0.5) semitones, so 0.55 gives 12.00. Pan and brightness
// are percentages.
TEST_F(NoteExpressionTest, TextsByValue) {
    EXPECT_EQ(text_of(abi::kVolumeTypeID, 0.25), "0.0 dB");
    EXPECT_EQ(text_of(abi::kVolumeTypeID, 1.0), "12.0 dB");
    EXPECT_EQ(text_of(abi::kVolumeTypeID, 0.0), "-inf dB");
    EXPECT_EQ(text_of(abi::kVolumeTypeID, -1.0), "-inf dB");
    EXPECT_EQ(text_of(abi::kPanTypeID, 0.5), "50.0 %");
    EXPECT_EQ(text_of(abi::kTuningTypeID, 0.5), "0.00 st");
    EXPECT_EQ(text_of(abi::kTuningTypeID, 0.55), "12.00 st");
    EXPECT_EQ(text_of(abi::kBrightnessTypeID, 0.125), "12.5 %");
    EXPECT_EQ(n->getNoteExpressionStringByValue(0, 0, 0, 0.5, nullptr), abi::kInvalidArgument);
}

TEST_F(NoteExpressionTest, ValuesByText) {
    struct Case {
        abi::NoteExpressionTypeID type;
        const char* text;
        double expected;
    };
    // The inverse formulas with the result limited to 0..1: 12 semitones give 12 / 240 + 0.5 =
    // 0.55, and -240 gives -0.5, limited to 0. Leading spaces and a missing unit are accepted.
    // 0x10 is read as hexadecimal, so 16 percent, and 1e-400 underflows to an accepted 0.
    const Case cases[] = {
        {abi::kTuningTypeID, "12 st", 0.55},
        {abi::kTuningTypeID, "  -240", 0.0},
        {abi::kTuningTypeID, "+1e3", 1.0},  // clamped
        {abi::kVolumeTypeID, "-inf dB", 0.0},
        {abi::kVolumeTypeID, "0.0 dB", 0.25},
        {abi::kVolumeTypeID, "12 dB", 0.25 * std::pow(10.0, 0.6)},
        {abi::kPanTypeID, "50.0 %", 0.5},
        {abi::kVibratoTypeID, "0x10", 0.16},
        {abi::kExpressionTypeID, ".5e1%", 0.05},
        {abi::kExpressionTypeID, "1e-400", 0.0},
    };
    for (const Case& k : cases) {
        double out = -1.0;
        ASSERT_EQ(value_of(k.type, k.text, out), abi::kResultOk) << k.text;
        EXPECT_NEAR(out, k.expected, 1e-12) << k.text;
    }
    // Text and value are inverses to the text's precision.
    for (const double x : {0.1, 0.37, 0.5, 0.9}) {
        for (const abi::NoteExpressionTypeID type : {abi::kVolumeTypeID, abi::kTuningTypeID, abi::kPanTypeID}) {
            double back = -1.0;
            ASSERT_EQ(value_of(type, text_of(type, x), back), abi::kResultOk);
            // The texts are rounded, so the way back is not exact: volume 0.9 prints as 11.1 dB,
            // which reads back as about 0.897.
            EXPECT_NEAR(back, x, 0.01) << type << " " << x;
        }
    }
}

TEST_F(NoteExpressionTest, UnreadableOrNonFiniteTextsAreRefused) {
    // The text 1e400 overflows to infinity and is refused, unlike the underflowing 1e-400. An
    // infinity in words is refused for pan, while volume takes "-inf dB" as 0.
    for (const char* text : {"", "dB", "--1", "+-1", " ", "inf", "nan", "1e400"}) {
        double out = 0.33;
        EXPECT_EQ(value_of(abi::kPanTypeID, text, out), abi::kResultFalse) << text;
        EXPECT_EQ(out, 0.33) << text;
    }
    double out = 0.0;
    // A null text answers kResultFalse here, where getParamValueByString answers kInvalidArgument.
    // The null output below, passed through slot 6, gets the same answer.
    EXPECT_EQ(n->getNoteExpressionValueByString(0, 0, 0, nullptr, out), abi::kResultFalse);
    const std::u16string t = u16("1");
    EXPECT_EQ((call_slot<abi::tresult, abi::int32, abi::int16, abi::NoteExpressionTypeID, const abi::TChar*,
                         abi::NoteExpressionValue*>(n, 6, 0, 0, 0, t.c_str(), nullptr)),
              abi::kResultFalse);
}

}  // namespace
}  // namespace orvel_shim_test
