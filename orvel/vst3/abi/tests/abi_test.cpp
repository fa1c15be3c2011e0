/*
 * Compares the VST3 interface declarations with values written out by hand: identifiers, result
 * codes, vtable slots, base classes, speaker masks, text copies and entry point types. The
 * identifier tests share one table that holds the byte layouts of both platforms, so either can be
 * checked on any build. The slot tests read positions out of member pointers, while another test
 * calls a probe object through its raw vtable, as a host would. Checks that need no running code
 * are static_asserts and stop the build instead of failing a test.
 */
#if defined(_WIN32)
// The declarations must live beside the platform's macros.
#include <windows.h>
#endif

#include "orvel/vst3/abi/abi.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

using namespace orvel::vst3::abi;

// ---------------------------------------------------------------------------
// Identifiers

std::string memory_hex(const Uid& uid) {
    // Shows the bytes in storage order, so the result depends on the layout the Uid was built
    // with. With the COM layout, IComponent begins "31FF31E8"; with the big-endian layout it
    // begins "E831FF31".
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : uid.bytes) {
        // Plain char may be signed. Without this cast a byte such as 0xE8 would be negative, and b
        // >> 4 would index before the start of digits.
        const auto b = static_cast<unsigned char>(c);
        // High nibble first, so 0xE8 becomes 'E' and then '8', and 16 bytes always give 32
        // characters.
        text += digits[b >> 4];
        text += digits[b & 0xFu];
    }
    return text;
}

// Prints word values rather than storage, so the text is the same on every platform. This makes it
// the reference for uid_hex.
std::string words_hex(const UidWords& words) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const uint32 w : words) {
        // Goes from the top nibble (shift 28) down to the lowest (shift 0). For 0xE831FF31 the
        // first digit is 'E' and the last is '1', with leading zeros kept.
        for (int shift = 28; shift >= 0; shift -= 4) {
            text += digits[(w >> shift) & 0xFu];
        }
    }
    return text;
}

// The published table: words, then the 16 bytes in memory on Windows (COM
// layout) and on Linux.
struct IidRow {
    // Used in failure messages, and by the uniqueness test to pick out the FUnknown row, so that
    // spelling matters.
    std::string_view name;
    // Taken from the interface's own iid constant. The other columns are typed separately, so a
    // slip in a declaration shows up as a mismatch.
    Uid declared;
    // The four 32-bit words in written order, independent of any byte layout. Both byte columns
    // can be derived from them with make_uid.
    UidWords words;
    // COM layout: the first word is byte-reversed, the second is reversed within each 16-bit half,
    // and the last eight bytes keep their order. For IPluginBase, 22888DDB 156E45AE becomes
    // DB8D8822 6E15AE45.
    std::string_view windows_bytes;
    // Big-endian layout: each word with its most significant byte first, so the string is simply
    // the four words joined together.
    std::string_view linux_bytes;
};

// Built once on the first call and then shared read-only by the tests below. The string views
// point at literals, which outlive the vector.
const std::vector<IidRow>& iid_table() {
    // A new interface needs a row here, and the expected count in the first test must be raised
    // with it.
    static const std::vector<IidRow> rows{
        {"FUnknown", FUnknown::iid, {0x00000000, 0x00000000, 0xC0000000, 0x00000046}, "0000000000000000C000000000000046", "0000000000000000C000000000000046"},
        {"IPluginBase", IPluginBase::iid, {0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625}, "DB8D88226E15AE458358B34808190625", "22888DDB156E45AE8358B34808190625"},
        {"IPluginFactory", IPluginFactory::iid, {0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F}, "1C814D7A11521F4AAED9D2EE0B43BF9F", "7A4D811C52114A1FAED9D2EE0B43BF9F"},
        {"IPluginFactory2", IPluginFactory2::iid, {0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB}, "50B607004BF20B4CA464EDB9F00B2ABB", "0007B650F24B4C0BA464EDB9F00B2ABB"},
        {"IPluginFactory3", IPluginFactory3::iid, {0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931}, "ABA2554523C1574E9B12291036878931", "4555A2ABC1234E579B12291036878931"},
        {"IComponent", IComponent::iid, {0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802}, "31FF31E8D5F20143928EBBEE25697802", "E831FF31F2D54301928EBBEE25697802"},
        {"IAudioProcessor", IAudioProcessor::iid, {0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D}, "993F0442DAB73C45A569E79D9AAEC33D", "42043F99B7DA453CA569E79D9AAEC33D"},
        {"IEditController", IEditController::iid, {0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E}, "E3BBD7DC42778D44A874AACC979C759E", "DCD7BBE37742448DA874AACC979C759E"},
        {"IEditController2", IEditController2::iid, {0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038}, "59FE4E7F20F36749AC27A3AEAFB63038", "7F4EFE59F3204967AC27A3AEAFB63038"},
        {"IUnitInfo", IUnitInfo::iid, {0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1}, "B5D64B3D3A91D24FA886E768A5EB92C1", "3D4BD6B5913A4FD2A886E768A5EB92C1"},
        {"IMidiMapping", IMidiMapping::iid, {0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5}, "F7F90FDFB7496946B63AB7327ADBF5E5", "DF0FF9F749B74669B63AB7327ADBF5E5"},
        {"INoteExpressionController", INoteExpressionController::iid, {0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3}, "59F8F8B723417248911695814F3721A3", "B7F8F85941234872911695814F3721A3"},
        {"IProcessContextRequirements", IProcessContextRequirements::iid, {0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0}, "0343652A76EF3D4E95B5FE83730EF6D0", "2A654303EF764E3D95B5FE83730EF6D0"},
        {"ChannelContext::IInfoListener", ChannelContext::IInfoListener::iid, {0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0}, "8147190F988DDA4ABBA0C1EFC011D8D0", "0F1947818D984ADABBA0C1EFC011D8D0"},
        {"IConnectionPoint", IConnectionPoint::iid, {0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1}, "6F15A4706E6E2640989148BFAA60D8D1", "70A4156F6E6E4026989148BFAA60D8D1"},
        {"IPlugView", IPlugView::iid, {0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29}, "0725C35B60D0EA49A6151B522B755B29", "5BC32507D06049EAA6151B522B755B29"},
        {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid, {0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F}, "9096ED65C48A25458AADEF7A72EA703F", "65ED96908AC445258AADEF7A72EA703F"},
        {"IPlugFrame", IPlugFrame::iid, {0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3}, "01AF7F36A9AF93468D4DA2A0ED0882A3", "367FAF01AFA946938D4DA2A0ED0882A3"},
        {"IComponentHandler", IComponentHandler::iid, {0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6}, "A3BEA093D00BDB458E890B0CC1E46AC6", "93A0BEA30BD045DB8E890B0CC1E46AC6"},
        {"IComponentHandler2", IComponentHandler2::iid, {0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC}, "B3B440F060A3EC45ABCDC045B4D5A2CC", "F040B4B3A36045ECABCDC045B4D5A2CC"},
        {"IBStream", IBStream::iid, {0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B}, "A26EBFC3993052479B6BF9901EE33E9B", "C3BF6EA2309947529B6BF9901EE33E9B"},
        {"ISizeableStream", ISizeableStream::iid, {0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F}, "9E54F9042FE06E4E87E86A8747F4E17F", "04F9549EE02F4E6E87E86A8747F4E17F"},
        {"IParameterChanges", IParameterChanges::iid, {0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D}, "639677A4B60B564AB44384A8466FEB9D", "A47796630BB64A56B44384A8466FEB9D"},
        {"IParamValueQueue", IParamValueQueue::iid, {0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA}, "183A260107ED6F4F98C9D3564686F9BA", "01263A18ED074F6F98C9D3564686F9BA"},
        {"IEventList", IEventList::iid, {0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44}, "14422C3A6334FE49B2C4F397B9695A44", "3A2C4214346349FEB2C4F397B9695A44"},
        {"IHostApplication", IHostApplication::iid, {0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5}, "CC95E5582DDB69498B6AAF8C36A664E5", "58E595CCDB2D49698B6AAF8C36A664E5"},
        {"IAttributeList", IAttributeList::iid, {0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4}, "EB0A5F1E7FCC3345A254401138AD5EE4", "1E5F0AEBCC7F4533A254401138AD5EE4"},
        {"IMessage", IMessage::iid, {0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613}, "3B036F93C0C6DB47BB0882F813C1E613", "936F033BC6C047DBBB0882F813C1E613"},
        {"Linux::IRunLoop", Linux::IRunLoop::iid, {0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389}, "6653C31876971A4F9C5B83857A871389", "18C3536697764F1A9C5B83857A871389"},
        {"Linux::IEventHandler", Linux::IEventHandler::iid, {0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983}, "C9651E56A0136F49813A2C35654D7983", "561E65C913A0496F813A2C35654D7983"},
        {"Linux::ITimerHandler", Linux::ITimerHandler::iid, {0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9}, "4FD9BD1042417447821FAD8FECA72CA9", "10BDD94F41424774821FAD8FECA72CA9"},
        {"IAudioPresentationLatency", IAudioPresentationLatency::iid, {0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6}, "78CE9E307DEBAE4F8B2225D909FD08B6", "309ECE78EB7D4FAE8B2225D909FD08B6"},
        {"IKeyswitchController", IKeyswitchController::iid, {0x1F2F76D3, 0xBFFB4B96, 0xB99527A5, 0x5EBCCEF4}, "D3762F1FFBBF964BB99527A55EBCCEF4", "1F2F76D3BFFB4B96B99527A55EBCCEF4"},
        {"IProgramListData", IProgramListData::iid, {0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF}, "1FB08386357B704FA2651DEC353AF4FF", "8683B01F7B354F70A2651DEC353AF4FF"},
        {"INoteExpressionPhysicalUIMapping", INoteExpressionPhysicalUIMapping::iid, {0xB03078FF, 0x94D24AC8, 0x90CCD303, 0xD4133324}, "FF7830B0D294C84A90CCD303D4133324", "B03078FF94D24AC890CCD303D4133324"},
        {"IUnitHandler", IUnitHandler::iid, {0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56}, "F847514B54466B488DAB30BA163A3C56", "4B5147F84654486B8DAB30BA163A3C56"},
        {"IUnitHandler2", IUnitHandler2::iid, {0xF89F8CDF, 0x699E4BA5, 0x96AAC9A4, 0x81452B01}, "DF8C9FF89E69A54B96AAC9A481452B01", "F89F8CDF699E4BA596AAC9A481452B01"},
        {"IUnitData", IUnitData::iid, {0x6C389611, 0xD391455D, 0xB870B833, 0x94A0EFDD}, "1196386C91D35D45B870B83394A0EFDD", "6C389611D391455DB870B83394A0EFDD"},
        {"IComponentHandlerBusActivation", IComponentHandlerBusActivation::iid, {0x067D02C1, 0x5B4E274D, 0xA92D90FD, 0x6EAF7240}, "C1027D064E5B4D27A92D90FD6EAF7240", "067D02C15B4E274DA92D90FD6EAF7240"},
        {"IProgress", IProgress::iid, {0x00C9DC5B, 0x9D904254, 0x91A388C8, 0xB4E91B69}, "5BDCC900909D544291A388C8B4E91B69", "00C9DC5B9D90425491A388C8B4E91B69"},
        {"IEditControllerHostEditing", IEditControllerHostEditing::iid, {0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E}, "081227C159709840B9DD34B36BB0195E", "C127120870594098B9DD34B36BB0195E"},
        {"IComponentHandlerSystemTime", IComponentHandlerSystemTime::iid, {0xF9E53056, 0xD1554CD5, 0xB7695E1B, 0x7B0F7745}, "5630E5F955D1D54CB7695E1B7B0F7745", "F9E53056D1554CD5B7695E1B7B0F7745"},
        {"IStreamAttributes", IStreamAttributes::iid, {0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4}, "FC2FCED6AFEF8C4B9E74F1BB12DA44B4", "D6CE2FFCEFAF4B8C9E74F1BB12DA44B4"},
    };
    return rows;
}

TEST(Vst3AbiUid, DeclaredIdentifiersMatchThePublishedBytesOfThisPlatform) {
    // A fatal check, so a table with a lost or added row ends the test here rather than passing on
    // the rows that remain.
    ASSERT_EQ(iid_table().size(), 43u);
    for (const IidRow& row : iid_table()) {
        // Adds the interface name to any failure in this iteration; the comparisons themselves
        // would only show hex strings.
        SCOPED_TRACE(std::string(row.name));
        // Only the column for the current build can match, because the declared constants carry a
        // single layout.
        const std::string_view expected = kComCompatible ? row.windows_bytes : row.linux_bytes;
        EXPECT_EQ(memory_hex(row.declared), expected);
        // Reads the words back with the default layout, which must agree with the one the
        // declaration used. Otherwise the first two words would come out swapped around.
        EXPECT_EQ(uid_words(row.declared), row.words);
        // The text form is the words in order, whatever the byte order.
        EXPECT_EQ(std::string(uid_hex(row.declared).data()), words_hex(row.words));
    }
}

// Names the layout explicitly instead of relying on the platform default, so a Linux build also
// checks the Windows bytes and the other way round.
TEST(Vst3AbiUid, BothLayoutsFollowTheTable) {
    for (const IidRow& row : iid_table()) {
        SCOPED_TRACE(std::string(row.name));
        const Uid com = make_uid(row.words, UidLayout::com);
        const Uid big = make_uid(row.words, UidLayout::big_endian);
        EXPECT_EQ(memory_hex(com), row.windows_bytes);
        EXPECT_EQ(memory_hex(big), row.linux_bytes);
        // A round trip gives back the words only when the bytes are read with the layout they were
        // written in, so each layout is paired with itself.
        EXPECT_EQ(uid_words(com, UidLayout::com), row.words);
        EXPECT_EQ(uid_words(big, UidLayout::big_endian), row.words);
    }
}

TEST(Vst3AbiUid, IdentifiersAreUniqueAndOnlyFUnknownIsLayoutFree) {
    const auto& rows = iid_table();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Starting at i + 1 compares each pair once and never a row with itself. For 43 rows that
        // is 903 comparisons.
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            EXPECT_FALSE(rows[i].declared == rows[j].declared) << rows[i].name << " " << rows[j].name;
        }
        // The layouts differ only in how they order the first eight bytes. FUnknown has zeros
        // there, so reordering changes nothing; in the other rows at least one of those bytes
        // moves to a visibly different place.
        const bool same = make_uid(rows[i].words, UidLayout::com) == make_uid(rows[i].words, UidLayout::big_endian);
        EXPECT_EQ(same, rows[i].name == "FUnknown") << rows[i].name;
    }
}

// Follows one identifier byte by byte. In the COM layout E831FF31 is stored as 31 FF 31 E8, and
// F2D54301 as D5 F2 01 43.
TEST(Vst3AbiUid, WorkedExampleOfTheComponent) {
    constexpr Uid com = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802, UidLayout::com);
    constexpr Uid big = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802, UidLayout::big_endian);
    // Being usable in a static_assert also proves that make_uid works at compile time. The casts
    // are needed because a signed char holding 0xE8 would compare as a negative number.
    static_assert(static_cast<unsigned char>(com.bytes[0]) == 0x31 && static_cast<unsigned char>(com.bytes[3]) == 0xE8);
    static_assert(static_cast<unsigned char>(com.bytes[4]) == 0xD5 && static_cast<unsigned char>(com.bytes[7]) == 0x43);
    // The big-endian form keeps the written order: byte 0 is the first byte of the first word, and
    // byte 7 the last byte of the second.
    static_assert(static_cast<unsigned char>(big.bytes[0]) == 0xE8 && static_cast<unsigned char>(big.bytes[7]) == 0x01);
    // The second half is laid out the same way in both forms, so its first and last bytes agree.
    // Both sides have the same char type, so no cast is needed.
    static_assert(com.bytes[8] == big.bytes[8] && com.bytes[15] == big.bytes[15]);
    // Each form, read with its own layout, gives the same text, so text is the form to compare
    // across platforms.
    EXPECT_STREQ(uid_hex(com, UidLayout::com).data(), "E831FF31F2D54301928EBBEE25697802");
    EXPECT_STREQ(uid_hex(big, UidLayout::big_endian).data(), "E831FF31F2D54301928EBBEE25697802");
    // Reading bytes with the other platform's layout gives other words.
    EXPECT_STRNE(uid_hex(com, UidLayout::big_endian).data(), "E831FF31F2D54301928EBBEE25697802");
}

TEST(Vst3AbiUid, MatchingRawBytes) {
    TUID raw{};
    // Copies the 16 bytes into a plain TUID, the shape in which an identifier crosses the
    // interface boundary.
    IComponent::iid.copy_to(raw);
    EXPECT_TRUE(IComponent::iid.matches(raw));
    EXPECT_EQ(Uid::from_bytes(raw), IComponent::iid);
    // A null pointer counts as no match and is not read.
    EXPECT_FALSE(IComponent::iid.matches(nullptr));
    EXPECT_FALSE(IAudioProcessor::iid.matches(raw));
    // Flips only the lowest bit of the last byte, here 0x02 to 0x03. A comparison that stopped
    // short of all 16 bytes would still answer true.
    raw[15] = static_cast<char>(raw[15] ^ 1);
    EXPECT_FALSE(IComponent::iid.matches(raw));
    // What a host passes as an FIDString or TUID parameter.
    EXPECT_TRUE(FUnknown::iid.matches(FUnknown::iid.data()));
}

// ---------------------------------------------------------------------------
// Result codes

TEST(Vst3AbiResult, PlatformValues) {
    struct Row {
        // The constant under test; the two columns after it are what it must equal on each kind of
        // platform.
        tresult value;
        // The Windows column is the signed reading of an HRESULT: 0x80004002 read as a 32-bit
        // signed number is -2147467262.
        int64_t windows;
        // Small plain codes for the other platforms. Only kNoInterface is negative here; the other
        // errors are positive, from 2 to 6.
        int64_t other;
    };
    // kResultOk and kResultTrue are two names for 0, and kResultFalse is 1 on both kinds of
    // platform. Only the error codes differ.
    const Row rows[] = {
        {kNoInterface, -2147467262, -1},   {kResultOk, 0, 0},          {kResultTrue, 0, 0},
        {kResultFalse, 1, 1},              {kInvalidArgument, -2147024809, 2},
        {kNotImplemented, -2147467263, 3}, {kInternalError, -2147467259, 4},
        {kNotInitialized, -2147418113, 5}, {kOutOfMemory, -2147024882, 6},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.value, kComCompatible ? row.windows : row.other) << result_name(row.value);
    }
#if defined(_WIN32)
    // The same values once more in the hexadecimal form in which HRESULTs are usually written. The
    // cast is needed because the constants are negative as signed numbers.
    EXPECT_EQ(static_cast<uint32>(kNoInterface), 0x80004002u);
    EXPECT_EQ(static_cast<uint32>(kInvalidArgument), 0x80070057u);
    EXPECT_EQ(static_cast<uint32>(kNotInitialized), 0x8000FFFFu);
    EXPECT_EQ(static_cast<uint32>(kOutOfMemory), 0x8007000Eu);
#else
    // Outside Windows the COM layout must be off, as it also selects the byte column and the
    // result codes expected above.
    EXPECT_FALSE(kComCompatible);
#endif
}

// A sign test would go wrong on values such as kInvalidArgument, which is 2 outside Windows, and
// kResultFalse, which is a positive 1 everywhere. The helpers therefore have to compare with the
// named codes.
TEST(Vst3AbiResult, HelpersNeverGoBySign) {
    struct Row {
        tresult value;
        std::string_view name;
        bool ok;
        // True for kResultFalse alone, which is a valid "no" and neither success nor error.
        bool is_false_answer;
    };
    // kResultTrue has no row because it shares its value with kResultOk, and a value can have only
    // one name in result_name.
    const Row rows[] = {
        {kResultOk, "kResultOk", true, false},
        {kResultFalse, "kResultFalse", false, true},
        {kNoInterface, "kNoInterface", false, false},
        {kInvalidArgument, "kInvalidArgument", false, false},
        {kNotImplemented, "kNotImplemented", false, false},
        {kInternalError, "kInternalError", false, false},
        {kNotInitialized, "kNotInitialized", false, false},
        {kOutOfMemory, "kOutOfMemory", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(is_ok(row.value), row.ok);
        EXPECT_EQ(is_false(row.value), row.is_false_answer);
        // Every code falls into exactly one of three groups: ok, false or error. Error is whatever
        // the other two leave over.
        EXPECT_EQ(is_error(row.value), !row.ok && !row.is_false_answer);
        EXPECT_EQ(result_name(row.value), row.name);
    }
    EXPECT_TRUE(is_ok(kResultTrue));
    // A value outside the known set still gets a printable name and is treated as an error, never
    // as success.
    EXPECT_EQ(result_name(12345), "unknown result");
    EXPECT_TRUE(is_error(12345));
}

// ---------------------------------------------------------------------------
// Vtables: the slot of every method in the published order. GCC (Linux and
// MinGW) uses the Itanium C++ ABI, where a pointer to a virtual member holds
// 1 + the byte offset of its slot.

#if !defined(_MSC_VER)

template <typename Pmf>
std::ptrdiff_t slot_of(Pmf pmf) {
    // The ABI stores a member function pointer as two pointer-sized words. If a target used
    // another shape, the copy below would misread it, so the build stops here.
    static_assert(sizeof(Pmf) == 2 * sizeof(void*));
    // Mirrors that pair: the function address or encoded slot first, then the adjustment applied
    // to the object pointer.
    struct Raw {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } raw{};
    // The language has no cast from a member pointer to integers, so its bytes are copied into the
    // mirror struct.
    std::memcpy(&raw, &pmf, sizeof raw);
    // An even first word is the address of an ordinary function, and a nonzero adjustment means
    // the method belongs to a base that is not at offset zero. Neither has a slot in the main
    // table, and -1 can equal no expected slot.
    if ((raw.ptr & 1u) == 0 || raw.adj != 0) {
        return -1;  // not a virtual member of the primary vtable
    }
    // Removes the marker bit and turns bytes into slots. With 8-byte pointers, slot 5 is stored as
    // 1 + 5 * 8 = 41, and (41 - 1) / 8 gives 5 back.
    return static_cast<std::ptrdiff_t>((raw.ptr - 1) / sizeof(void*));
}

// One virtual added after an interface's own lands on the slot after its last.
template <typename I>
struct NextSlot : I {
    // Must not share a name with an interface method, or it would override or hide that method
    // instead of adding a slot. Only its member pointer is taken, so the still abstract struct is
    // never instantiated.
    virtual void orvel_next_slot_probe() {}
};

template <typename I>
std::ptrdiff_t slot_count() {
    // Slots count from zero, so the index of the first added slot equals the number of slots
    // before it. FUnknown fills 0 to 2, the probe lands on 3, and the count is 3.
    return slot_of(&NextSlot<I>::orvel_next_slot_probe);
}

// One comparison, used for single method slots and for whole slot counts. The work is done while
// the row is built; the test loops only compare.
struct SlotRow {
    std::string_view name;
    std::ptrdiff_t actual;
    std::ptrdiff_t expected;
};

// Builds the label and the member pointer from the same tokens, so a row cannot name one method
// and measure another. The method must not be overloaded within the interface, as slot_of could
// not deduce its type.
#define ORVEL_SLOT(I, method, slot) SlotRow{#I "::" #method, slot_of(&I::method), slot}
// The expected figure includes inherited slots, so an interface directly on FUnknown with one
// method of its own has a count of 4.
#define ORVEL_SLOT_COUNT(I, count) SlotRow{#I, slot_count<I>(), count}

// Numbering continues from the base: FUnknown takes 0 to 2, IPluginBase 3 and 4, so IComponent's
// own methods begin at 5, while IAudioProcessor's begin at 3. Moving or inserting a declaration
// shifts every later slot, and a host would then call the wrong method.
TEST(Vst3AbiVtable, EveryMethodSitsInItsPublishedSlot) {
    const std::vector<SlotRow> rows{
        ORVEL_SLOT(FUnknown, queryInterface, 0),
        ORVEL_SLOT(FUnknown, addRef, 1),
        ORVEL_SLOT(FUnknown, release, 2),

        ORVEL_SLOT(IPluginBase, initialize, 3),
        ORVEL_SLOT(IPluginBase, terminate, 4),

        ORVEL_SLOT(IPluginFactory, getFactoryInfo, 3),
        ORVEL_SLOT(IPluginFactory, countClasses, 4),
        ORVEL_SLOT(IPluginFactory, getClassInfo, 5),
        ORVEL_SLOT(IPluginFactory, createInstance, 6),

        ORVEL_SLOT(IPluginFactory2, getClassInfo2, 7),

        ORVEL_SLOT(IPluginFactory3, getClassInfoUnicode, 8),
        ORVEL_SLOT(IPluginFactory3, setHostContext, 9),

        ORVEL_SLOT(IComponent, getControllerClassId, 5),
        ORVEL_SLOT(IComponent, setIoMode, 6),
        ORVEL_SLOT(IComponent, getBusCount, 7),
        ORVEL_SLOT(IComponent, getBusInfo, 8),
        ORVEL_SLOT(IComponent, getRoutingInfo, 9),
        ORVEL_SLOT(IComponent, activateBus, 10),
        ORVEL_SLOT(IComponent, setActive, 11),
        ORVEL_SLOT(IComponent, setState, 12),
        ORVEL_SLOT(IComponent, getState, 13),

        ORVEL_SLOT(IAudioProcessor, setBusArrangements, 3),
        ORVEL_SLOT(IAudioProcessor, getBusArrangement, 4),
        ORVEL_SLOT(IAudioProcessor, canProcessSampleSize, 5),
        ORVEL_SLOT(IAudioProcessor, getLatencySamples, 6),
        ORVEL_SLOT(IAudioProcessor, setupProcessing, 7),
        ORVEL_SLOT(IAudioProcessor, setProcessing, 8),
        ORVEL_SLOT(IAudioProcessor, process, 9),
        ORVEL_SLOT(IAudioProcessor, getTailSamples, 10),

        ORVEL_SLOT(IEditController, setComponentState, 5),
        ORVEL_SLOT(IEditController, setState, 6),
        ORVEL_SLOT(IEditController, getState, 7),
        ORVEL_SLOT(IEditController, getParameterCount, 8),
        ORVEL_SLOT(IEditController, getParameterInfo, 9),
        ORVEL_SLOT(IEditController, getParamStringByValue, 10),
        ORVEL_SLOT(IEditController, getParamValueByString, 11),
        ORVEL_SLOT(IEditController, normalizedParamToPlain, 12),
        ORVEL_SLOT(IEditController, plainParamToNormalized, 13),
        ORVEL_SLOT(IEditController, getParamNormalized, 14),
        ORVEL_SLOT(IEditController, setParamNormalized, 15),
        ORVEL_SLOT(IEditController, setComponentHandler, 16),
        ORVEL_SLOT(IEditController, createView, 17),

        ORVEL_SLOT(IEditController2, setKnobMode, 3),
        ORVEL_SLOT(IEditController2, openHelp, 4),
        ORVEL_SLOT(IEditController2, openAboutBox, 5),

        ORVEL_SLOT(IUnitInfo, getUnitCount, 3),
        ORVEL_SLOT(IUnitInfo, getUnitInfo, 4),
        ORVEL_SLOT(IUnitInfo, getProgramListCount, 5),
        ORVEL_SLOT(IUnitInfo, getProgramListInfo, 6),
        ORVEL_SLOT(IUnitInfo, getProgramName, 7),
        ORVEL_SLOT(IUnitInfo, getProgramInfo, 8),
        ORVEL_SLOT(IUnitInfo, hasProgramPitchNames, 9),
        ORVEL_SLOT(IUnitInfo, getProgramPitchName, 10),
        ORVEL_SLOT(IUnitInfo, getSelectedUnit, 11),
        ORVEL_SLOT(IUnitInfo, selectUnit, 12),
        ORVEL_SLOT(IUnitInfo, getUnitByBus, 13),
        ORVEL_SLOT(IUnitInfo, setUnitProgramData, 14),

        ORVEL_SLOT(IMidiMapping, getMidiControllerAssignment, 3),

        ORVEL_SLOT(INoteExpressionController, getNoteExpressionCount, 3),
        ORVEL_SLOT(INoteExpressionController, getNoteExpressionInfo, 4),
        ORVEL_SLOT(INoteExpressionController, getNoteExpressionStringByValue, 5),
        ORVEL_SLOT(INoteExpressionController, getNoteExpressionValueByString, 6),

        ORVEL_SLOT(IProcessContextRequirements, getProcessContextRequirements, 3),

        ORVEL_SLOT(ChannelContext::IInfoListener, setChannelContextInfos, 3),

        ORVEL_SLOT(IConnectionPoint, connect, 3),
        ORVEL_SLOT(IConnectionPoint, disconnect, 4),
        ORVEL_SLOT(IConnectionPoint, notify, 5),

        ORVEL_SLOT(IPlugView, isPlatformTypeSupported, 3),
        ORVEL_SLOT(IPlugView, attached, 4),
        ORVEL_SLOT(IPlugView, removed, 5),
        ORVEL_SLOT(IPlugView, onWheel, 6),
        ORVEL_SLOT(IPlugView, onKeyDown, 7),
        ORVEL_SLOT(IPlugView, onKeyUp, 8),
        ORVEL_SLOT(IPlugView, getSize, 9),
        ORVEL_SLOT(IPlugView, onSize, 10),
        ORVEL_SLOT(IPlugView, onFocus, 11),
        ORVEL_SLOT(IPlugView, setFrame, 12),
        ORVEL_SLOT(IPlugView, canResize, 13),
        ORVEL_SLOT(IPlugView, checkSizeConstraint, 14),

        ORVEL_SLOT(IPlugViewContentScaleSupport, setContentScaleFactor, 3),

        ORVEL_SLOT(IPlugFrame, resizeView, 3),

        ORVEL_SLOT(IComponentHandler, beginEdit, 3),
        ORVEL_SLOT(IComponentHandler, performEdit, 4),
        ORVEL_SLOT(IComponentHandler, endEdit, 5),
        ORVEL_SLOT(IComponentHandler, restartComponent, 6),

        ORVEL_SLOT(IComponentHandler2, setDirty, 3),
        ORVEL_SLOT(IComponentHandler2, requestOpenEditor, 4),
        ORVEL_SLOT(IComponentHandler2, startGroupEdit, 5),
        ORVEL_SLOT(IComponentHandler2, finishGroupEdit, 6),

        ORVEL_SLOT(IBStream, read, 3),
        ORVEL_SLOT(IBStream, write, 4),
        ORVEL_SLOT(IBStream, seek, 5),
        ORVEL_SLOT(IBStream, tell, 6),

        ORVEL_SLOT(ISizeableStream, getStreamSize, 3),
        ORVEL_SLOT(ISizeableStream, setStreamSize, 4),

        ORVEL_SLOT(IParameterChanges, getParameterCount, 3),
        ORVEL_SLOT(IParameterChanges, getParameterData, 4),
        ORVEL_SLOT(IParameterChanges, addParameterData, 5),

        ORVEL_SLOT(IParamValueQueue, getParameterId, 3),
        ORVEL_SLOT(IParamValueQueue, getPointCount, 4),
        ORVEL_SLOT(IParamValueQueue, getPoint, 5),
        ORVEL_SLOT(IParamValueQueue, addPoint, 6),

        ORVEL_SLOT(IEventList, getEventCount, 3),
        ORVEL_SLOT(IEventList, getEvent, 4),
        ORVEL_SLOT(IEventList, addEvent, 5),

        ORVEL_SLOT(IHostApplication, getName, 3),
        ORVEL_SLOT(IHostApplication, createInstance, 4),

        ORVEL_SLOT(IAttributeList, setInt, 3),
        ORVEL_SLOT(IAttributeList, getInt, 4),
        ORVEL_SLOT(IAttributeList, setFloat, 5),
        ORVEL_SLOT(IAttributeList, getFloat, 6),
        ORVEL_SLOT(IAttributeList, setString, 7),
        ORVEL_SLOT(IAttributeList, getString, 8),
        ORVEL_SLOT(IAttributeList, setBinary, 9),
        ORVEL_SLOT(IAttributeList, getBinary, 10),

        ORVEL_SLOT(IMessage, getMessageID, 3),
        ORVEL_SLOT(IMessage, setMessageID, 4),
        ORVEL_SLOT(IMessage, getAttributes, 5),

        ORVEL_SLOT(Linux::IRunLoop, registerEventHandler, 3),
        ORVEL_SLOT(Linux::IRunLoop, unregisterEventHandler, 4),
        ORVEL_SLOT(Linux::IRunLoop, registerTimer, 5),
        ORVEL_SLOT(Linux::IRunLoop, unregisterTimer, 6),

        ORVEL_SLOT(Linux::IEventHandler, onFDIsSet, 3),

        ORVEL_SLOT(Linux::ITimerHandler, onTimer, 3),

        ORVEL_SLOT(IAudioPresentationLatency, setAudioPresentationLatencySamples, 3),

        ORVEL_SLOT(IKeyswitchController, getKeyswitchCount, 3),
        ORVEL_SLOT(IKeyswitchController, getKeyswitchInfo, 4),

        ORVEL_SLOT(IProgramListData, programDataSupported, 3),
        ORVEL_SLOT(IProgramListData, getProgramData, 4),
        ORVEL_SLOT(IProgramListData, setProgramData, 5),

        ORVEL_SLOT(INoteExpressionPhysicalUIMapping, getPhysicalUIMapping, 3),

        ORVEL_SLOT(IUnitHandler, notifyUnitSelection, 3),
        ORVEL_SLOT(IUnitHandler, notifyProgramListChange, 4),

        ORVEL_SLOT(IUnitHandler2, notifyUnitByBusChange, 3),

        ORVEL_SLOT(IUnitData, unitDataSupported, 3),
        ORVEL_SLOT(IUnitData, getUnitData, 4),
        ORVEL_SLOT(IUnitData, setUnitData, 5),

        ORVEL_SLOT(IComponentHandlerBusActivation, requestBusActivation, 3),

        ORVEL_SLOT(IProgress, start, 3),
        ORVEL_SLOT(IProgress, update, 4),
        ORVEL_SLOT(IProgress, finish, 5),

        ORVEL_SLOT(IEditControllerHostEditing, beginEditFromHost, 3),
        ORVEL_SLOT(IEditControllerHostEditing, endEditFromHost, 4),

        ORVEL_SLOT(IComponentHandlerSystemTime, getSystemTime, 3),

        ORVEL_SLOT(IStreamAttributes, getFileName, 3),
        ORVEL_SLOT(IStreamAttributes, getAttributes, 4),
    };
    // Guards against a row being lost in an edit. It is not fatal, so the slots that are listed
    // still get compared.
    EXPECT_EQ(rows.size(), 146u);
    for (const SlotRow& row : rows) {
        EXPECT_EQ(row.actual, row.expected) << row.name;
    }
}

// Complements the slot test, which cannot notice a surplus method declared after the last listed
// one. A virtual destructor would also raise the count, as it takes two slots in this ABI.
TEST(Vst3AbiVtable, NoInterfaceHasMoreSlotsThanPublished) {
    // Each count is the last slot of the interface plus one: IComponent ends with getState in slot
    // 13, so it has 14.
    const std::vector<SlotRow> rows{
        ORVEL_SLOT_COUNT(FUnknown, 3),
        ORVEL_SLOT_COUNT(IPluginBase, 5),
        ORVEL_SLOT_COUNT(IPluginFactory, 7),
        ORVEL_SLOT_COUNT(IPluginFactory2, 8),
        ORVEL_SLOT_COUNT(IPluginFactory3, 10),
        ORVEL_SLOT_COUNT(IComponent, 14),
        ORVEL_SLOT_COUNT(IAudioProcessor, 11),
        ORVEL_SLOT_COUNT(IEditController, 18),
        ORVEL_SLOT_COUNT(IEditController2, 6),
        ORVEL_SLOT_COUNT(IUnitInfo, 15),
        ORVEL_SLOT_COUNT(IMidiMapping, 4),
        ORVEL_SLOT_COUNT(INoteExpressionController, 7),
        ORVEL_SLOT_COUNT(IProcessContextRequirements, 4),
        ORVEL_SLOT_COUNT(ChannelContext::IInfoListener, 4),
        ORVEL_SLOT_COUNT(IConnectionPoint, 6),
        ORVEL_SLOT_COUNT(IPlugView, 15),
        ORVEL_SLOT_COUNT(IPlugViewContentScaleSupport, 4),
        ORVEL_SLOT_COUNT(IPlugFrame, 4),
        ORVEL_SLOT_COUNT(IComponentHandler, 7),
        ORVEL_SLOT_COUNT(IComponentHandler2, 7),
        ORVEL_SLOT_COUNT(IBStream, 7),
        ORVEL_SLOT_COUNT(ISizeableStream, 5),
        ORVEL_SLOT_COUNT(IParameterChanges, 6),
        ORVEL_SLOT_COUNT(IParamValueQueue, 7),
        ORVEL_SLOT_COUNT(IEventList, 6),
        ORVEL_SLOT_COUNT(IHostApplication, 5),
        ORVEL_SLOT_COUNT(IAttributeList, 11),
        ORVEL_SLOT_COUNT(IMessage, 6),
        ORVEL_SLOT_COUNT(Linux::IRunLoop, 7),
        ORVEL_SLOT_COUNT(Linux::IEventHandler, 4),
        ORVEL_SLOT_COUNT(Linux::ITimerHandler, 4),
        ORVEL_SLOT_COUNT(IAudioPresentationLatency, 4),
        ORVEL_SLOT_COUNT(IKeyswitchController, 5),
        ORVEL_SLOT_COUNT(IProgramListData, 6),
        ORVEL_SLOT_COUNT(INoteExpressionPhysicalUIMapping, 4),
        ORVEL_SLOT_COUNT(IUnitHandler, 5),
        ORVEL_SLOT_COUNT(IUnitHandler2, 4),
        ORVEL_SLOT_COUNT(IUnitData, 6),
        ORVEL_SLOT_COUNT(IComponentHandlerBusActivation, 4),
        ORVEL_SLOT_COUNT(IProgress, 6),
        ORVEL_SLOT_COUNT(IEditControllerHostEditing, 5),
        ORVEL_SLOT_COUNT(IComponentHandlerSystemTime, 4),
        ORVEL_SLOT_COUNT(IStreamAttributes, 5),
    };
    for (const SlotRow& row : rows) {
        EXPECT_EQ(row.actual, row.expected) << row.name;
    }
}

#undef ORVEL_SLOT
#undef ORVEL_SLOT_COUNT

#endif  // !_MSC_VER

// C++ bases; interfaces documented as living on the same object do not
// derive from each other.
static_assert(std::is_base_of_v<IPluginBase, IComponent> && std::is_base_of_v<IPluginBase, IEditController>);
// Each factory version extends the one before, so a pointer to the newest also serves as a pointer
// to the older ones and the slot numbers run on from 3 to 9.
static_assert(std::is_base_of_v<IPluginFactory2, IPluginFactory3> && std::is_base_of_v<IPluginFactory, IPluginFactory2>);
// If IAudioProcessor derived from IComponent, its first method would move from slot 3 to slot 14.
// Such neighbours are obtained with queryInterface, not by a cast.
static_assert(!std::is_base_of_v<IComponent, IAudioProcessor> && !std::is_base_of_v<IBStream, ISizeableStream>);
static_assert(!std::is_base_of_v<IEditController, IMidiMapping> && !std::is_base_of_v<IPlugView, IPlugViewContentScaleSupport>);

// A host built by any compiler calls slot n as a plain function with the
// object first and references as pointers; call the vtable that way.
class QueueProbe : public IParamValueQueue {
public:
    // The probe offers no other interface. It clears the output before refusing, so a caller that
    // ignores the result finds null rather than an old pointer.
    tresult ORVEL_VST3_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // Fixed reference counts: the probe lives on the test's stack, so release must never delete
    // it.
    uint32 ORVEL_VST3_API addRef() override { return 1; }
    uint32 ORVEL_VST3_API release() override { return 1; }
    // A distinctive constant, so that a call landing in the wrong slot is unlikely to produce it
    // by accident.
    ParamID ORVEL_VST3_API getParameterId() override { return 0xC0FFEE; }
    int32 ORVEL_VST3_API getPointCount() override { return points; }
    // Answers for index 0 only. For any other index it returns before touching the output
    // arguments, so the caller's values stay as they were.
    tresult ORVEL_VST3_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
        if (index != 0) {
            return kInvalidArgument;
        }
        sampleOffset = offset;
        value = stored;
        return kResultOk;
    }
    // Holds a single point, overwritten by each call, which is enough for a test that adds one.
    tresult ORVEL_VST3_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override {
        offset = sampleOffset;
        stored = value;
        // The post-increment hands out the index before the count grows: the first call answers
        // index 0 and leaves points at 1.
        index = points++;
        return kResultOk;
    }

    // Public so that the probe needs no accessors; the count starts at zero, which makes the first
    // added point index 0.
    int32 points = 0;
    int32 offset = 0;
    double stored = 0.0;
};

template <typename Fn>
Fn vtable_slot(void* object, std::size_t slot) {
    // The first pointer-sized word of an object with virtual functions is its vtable pointer on
    // the ABIs used here. The object address must therefore be that of the interface itself.
    void** vtable = nullptr;
    std::memcpy(&vtable, object, sizeof vtable);
    Fn fn = nullptr;
    // Copies the table entry into a function pointer of the requested type. Nothing checks that
    // type, so Fn has to match the method's real signature and calling convention.
    std::memcpy(&fn, &vtable[slot], sizeof fn);
    return fn;
}

TEST(Vst3AbiVtable, CallsThroughTheRawTable) {
    QueueProbe probe;
    // Converts to the interface before dropping the type, so the void pointer holds the address at
    // which the interface's vtable pointer lies.
    void* object = static_cast<IParamValueQueue*>(&probe);

    using AddPoint = tresult(ORVEL_VST3_API*)(void*, int32, double, int32*);
    using GetPoint = tresult(ORVEL_VST3_API*)(void*, int32, int32*, double*);
    using GetId = uint32(ORVEL_VST3_API*)(void*);
    using GetCount = int32(ORVEL_VST3_API*)(void*);

    // Starts at a value addPoint never answers, so reading 0 afterwards proves that the call wrote
    // through the pointer.
    int32 index = -1;
    // Slot 6 is addPoint. Its reference parameter is passed as a plain pointer, and the different
    // argument types would expose a mix-up in their order.
    EXPECT_EQ(vtable_slot<AddPoint>(object, 6)(object, 17, 0.625, &index), kResultOk);
    EXPECT_EQ(index, 0);
    // The count of 1 shows that the raw call above changed the real object and not a copy.
    EXPECT_EQ(vtable_slot<GetCount>(object, 4)(object), 1);
    EXPECT_EQ(vtable_slot<GetId>(object, 3)(object), 0xC0FFEEu);
    int32 offset = 0;
    double value = 0.0;
    // Reads back through slot 5 what slot 6 stored, so the object pointer and both output pointers
    // must have arrived in their proper places.
    EXPECT_EQ(vtable_slot<GetPoint>(object, 5)(object, 0, &offset, &value), kResultOk);
    EXPECT_EQ(offset, 17);
    // Exact comparison is sound here because 0.625 is 5/8 and has an exact binary representation.
    EXPECT_EQ(value, 0.625);
    // An index other than 0 is refused, which shows that an error code also comes back intact
    // through the raw call.
    EXPECT_EQ(vtable_slot<GetPoint>(object, 5)(object, 3, &offset, &value), kInvalidArgument);
}

// ---------------------------------------------------------------------------
// Records: sizes, alignments and offsets are checked where they are declared;
// these only have to compile on both targets.

static_assert(sizeof(Event) == 48 && offsetof(Event, noteOn) == 24);
static_assert(sizeof(ProcessData) == 80 && sizeof(ParameterInfo) == 792 && sizeof(PClassInfoW) == 696);


// ---------------------------------------------------------------------------
// Speaker arrangements: the published values and channel counts.

TEST(Vst3AbiSpeakers, ArrangementsAndChannelCounts) {
    struct Row {
        std::string_view name;
        // The constant under test. An arrangement is a 64-bit mask, so several speakers are
        // combined by setting several bits.
        SpeakerArrangement value;
        uint64 expected;
        // In every row this equals the number of set bits in the expected mask. For k71_4, 0x2D63F
        // has 1 + 3 + 2 + 2 + 4 = 12 bits, hence 12 channels.
        int32 channels;
    };
    // The empty arrangement has no bits and so no channels. The rows with bits above 31, such as
    // kStereoWide, would fail if a mask or the count were cut to 32 bits.
    const Row rows[] = {
        {"kEmpty", SpeakerArr::kEmpty, 0x0, 0},
        {"kMono", SpeakerArr::kMono, 0x80000, 1},
        {"kStereo", SpeakerArr::kStereo, 0x3, 2},
        {"kStereoSurround", SpeakerArr::kStereoSurround, 0x30, 2},
        {"kStereoCenter", SpeakerArr::kStereoCenter, 0xC0, 2},
        {"kStereoSide", SpeakerArr::kStereoSide, 0x600, 2},
        {"kStereoCLfe", SpeakerArr::kStereoCLfe, 0xC, 2},
        {"kStereoWide", SpeakerArr::kStereoWide, 0x1800000000000000, 2},
        {"k30Cine", SpeakerArr::k30Cine, 0x7, 3},
        {"k31Cine", SpeakerArr::k31Cine, 0xF, 4},
        {"k30Music", SpeakerArr::k30Music, 0x103, 3},
        {"k31Music", SpeakerArr::k31Music, 0x10B, 4},
        {"k40Cine", SpeakerArr::k40Cine, 0x107, 4},
        {"k41Cine", SpeakerArr::k41Cine, 0x10F, 5},
        {"k40Music", SpeakerArr::k40Music, 0x33, 4},
        {"k41Music", SpeakerArr::k41Music, 0x3B, 5},
        {"k50", SpeakerArr::k50, 0x37, 5},
        {"k51", SpeakerArr::k51, 0x3F, 6},
        {"k60Cine", SpeakerArr::k60Cine, 0x137, 6},
        {"k61Cine", SpeakerArr::k61Cine, 0x13F, 7},
        {"k60Music", SpeakerArr::k60Music, 0x633, 6},
        {"k61Music", SpeakerArr::k61Music, 0x63B, 7},
        {"k70Cine", SpeakerArr::k70Cine, 0xF7, 7},
        {"k71Cine", SpeakerArr::k71Cine, 0xFF, 8},
        {"k70Music", SpeakerArr::k70Music, 0x637, 7},
        {"k71Music", SpeakerArr::k71Music, 0x63F, 8},
        {"k71CineFullRear", SpeakerArr::k71CineFullRear, 0xC00003F, 8},
        {"k51_2", SpeakerArr::k51_2, 0x503F, 8},
        {"k71_2", SpeakerArr::k71_2, 0x300063F, 10},
        {"k71_4", SpeakerArr::k71_4, 0x2D63F, 12},
        {"k51_4", SpeakerArr::k51_4, 0x2D03F, 10},
        {"k70_4", SpeakerArr::k70_4, 0x2D637, 11},
        {"k50_4", SpeakerArr::k50_4, 0x2D037, 9},
        {"k80Cube", SpeakerArr::k80Cube, 0x2D033, 8},
        {"kAmbi1stOrderACN", SpeakerArr::kAmbi1stOrderACN, 0xF00000, 4},
        {"kAmbi2cdOrderACN", SpeakerArr::kAmbi2cdOrderACN, 0x7C000F00000, 9},
        {"kAmbi3rdOrderACN", SpeakerArr::kAmbi3rdOrderACN, 0x3FFC000F00000, 16},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.value, row.expected) << row.name;
        EXPECT_EQ(channel_count(row.value), row.channels) << row.name;
    }
    // Single speakers far up the mask, bits 38 and 58. They would be lost if a constant were built
    // by shifting a 32-bit value.
    EXPECT_EQ(kSpeakerACN4, uint64{0x4000000000});
    EXPECT_EQ(kSpeakerACN24, uint64{0x400000000000000});
    // Two names for one bit, so a mask built with either compares equal.
    EXPECT_EQ(kSpeakerCs, kSpeakerS);
}

// ---------------------------------------------------------------------------
// Fixed-size texts

TEST(Vst3AbiStrings, Utf16CopyAndViewRoundTrip) {
    struct Row {
        std::u16string_view text;
        // Counts the terminating NUL, so at most capacity - 1 units of text can be kept.
        std::size_t capacity;
        // Both the text that should survive and, through its size, the count that copy_utf16
        // should return.
        std::u16string_view kept;
    };
    // The character outside the basic plane takes two units, 0xD83C and 0xDFB8. With capacity 4,
    // three units of "ab" plus the pair would fit, but the third is a high surrogate whose partner
    // is cut off, so the copy backs up to "ab".
    const Row rows[] = {
        {u"Gain", 128, u"Gain"},
        {u"", 128, u""},
        {u"abc", 4, u"abc"},                  // exactly fits with its NUL
        {u"abcd", 4, u"abc"},                 // one unit too long
        {u"ab\U0001F3B8", 5, u"ab\U0001F3B8"},  // a pair that fits
        {u"ab\U0001F3B8", 4, u"ab"},          // never half a pair
        {u"ab\U0001F3B8c", 4, u"ab"},
        {u"\u00e9t\u00e9", 3, u"\u00e9t"},
        {u"x", 1, u""},                       // room for the NUL only
    };
    for (const Row& row : rows) {
        // Filling with a visible character rather than zeros makes any unit the copy failed to
        // clear stand out.
        std::u16string buffer(row.capacity + 1, u'#');  // one guard unit
        const std::size_t n = copy_utf16(buffer.data(), row.capacity, row.text);
        EXPECT_EQ(n, row.kept.size());
        EXPECT_EQ(utf16_view(buffer.data(), row.capacity), row.kept);
        // Covers the terminator and all the padding after it: a record member keeps no leftovers
        // of an earlier, longer text.
        for (std::size_t i = n; i < row.capacity; ++i) {
            EXPECT_EQ(buffer[i], u'\0') << i;
        }
        // The guard lies just past the stated capacity, so it changes only if the copy writes one
        // unit too far.
        EXPECT_EQ(buffer[row.capacity], u'#');
    }
}

TEST(Vst3AbiStrings, RecordMembers) {
    ParameterInfo info{};
    const std::u16string long_title(200, u'w');
    // The array overload takes the capacity, 128, from the member's type, leaving 127 units for
    // the text and one for the NUL.
    EXPECT_EQ(copy_utf16(info.title, long_title), 127u);
    EXPECT_EQ(utf16_view(info.title), std::u16string_view(long_title).substr(0, 127));
    EXPECT_EQ(info.title[127], u'\0');

    PClassInfo klass{};
    // Counts bytes without the terminator: "Audio Module Class" has 18 characters.
    EXPECT_EQ(copy_cstring(klass.category, kVstAudioEffectClass), 18u);
    EXPECT_EQ(cstring_view(klass.category), "Audio Module Class");
    const std::string long_name(100, 'n');
    // 100 characters are cut to 63, since the 64th place belongs to the NUL.
    EXPECT_EQ(copy_cstring(klass.name, long_name), PClassInfo::kNameSize - 1);
    EXPECT_EQ(cstring_view(klass.name).size(), 63u);

    // A buffer without NUL is read up to its end, a null pointer as empty.
    char16 full[3] = {u'a', u'b', u'c'};
    // All three units are text, so only the array bound ends the scan. Reading on for a NUL would
    // leave the array.
    EXPECT_EQ(utf16_view(full), u"abc");
    EXPECT_TRUE(utf16_view(nullptr, 128).empty());
    // A null buffer is answered with 0 before anything is written.
    EXPECT_EQ(copy_utf16(nullptr, 128, u"x"), 0u);
    // Zero capacity must be caught before the limit is worked out: capacity - 1 would wrap around
    // to the largest size and let the copy run past the buffer.
    EXPECT_EQ(copy_cstring(klass.name, 0, "x"), 0u);
    // Still the 63 characters from before, so the call with zero capacity did not even write a
    // terminator.
    EXPECT_EQ(cstring_view(klass.name).size(), 63u);
}

}  // namespace

// Entry points: functions declared as a module declares them have the
// host's pointer types.
namespace entry_probe {
using namespace orvel::vst3::abi;
// Declared but never defined. The checks below use these functions only inside decltype, which
// needs no definition, so nothing has to be linked.
IPluginFactory* ORVEL_VST3_API GetPluginFactory();
bool ORVEL_VST3_API ModuleEntry(void* shared_library_handle);
bool ORVEL_VST3_API ExitDll();
// An exact type match covers the return type and parameters, and the calling convention where the
// compiler makes it part of the type. A host casts the looked-up symbol to this type, so a
// difference would go unnoticed until the call.
static_assert(std::is_same_v<decltype(&GetPluginFactory), GetPluginFactoryProc>);
// Not wrapped in a platform condition, so each build checks this entry type and the next one,
// whichever system it targets.
static_assert(std::is_same_v<decltype(&ModuleEntry), ModuleEntryProc>);
static_assert(std::is_same_v<decltype(&ExitDll), ExitDllProc>);
}  // namespace entry_probe
