/*
 * Checks the two UTF conversions against tables of literal values and then against each other. A
 * refused UTF-8 input shows up as an empty optional, while bad UTF-16 shows up as U+FFFD in the
 * output, so the two tables test different failure behaviour. The round trip feeds the result of
 * one direction into the other at code points around the places where the encoded length changes.
 */
#include "tools/orvel-host/utf.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using orvel::host::utf16_to_utf8;
using orvel::host::utf8_to_utf16;
using namespace std::string_literals;
using namespace std::string_view_literals;

// Empty input must give an optional that holds an empty string, since nullopt means refusal. The
// sv and s suffixes keep a literal's full length, so a\0b is tested as three characters and does
// not stop at the NUL.
TEST(Utf8ToUtf16, ConvertsValidTextAndRefusesMalformedText) {
    struct Case {
        std::string_view utf8;
        std::optional<std::u16string> utf16;
    };
    const std::vector<Case> cases{
        {""sv, u""s},
        {"C:/Plug-Ins/Brindamor.vst3"sv, u"C:/Plug-Ins/Brindamor.vst3"s},
        {"a\0b"sv, u"a\0b"s},
        {"caf\xc3\xa9"sv, u"caf\u00e9"s},
        {"\xe2\x82\xac"sv, u"\u20ac"s},
        {"\xed\x9f\xbf\xee\x80\x80"sv, u"\ud7ff\ue000"s},            // around the surrogates
        {"\xf0\x9f\x8e\xb8"sv, u"\U0001F3B8"s},                        // a surrogate pair
        {"\xf4\x8f\xbf\xbf"sv, u"\U0010FFFF"s},
        {"\xc2\x80\xdf\xbf\xe0\xa0\x80"sv, u"\u0080\u07ff\u0800"s},   // smallest and largest of each length
        {"\x80"sv, std::nullopt},                                      // continuation byte as lead
        {"\xff"sv, std::nullopt},
        {"\xf8\x88\x80\x80\x80"sv, std::nullopt},                      // five-byte form
        {"\xc0\xaf"sv, std::nullopt},                                  // overlong
        {"\xe0\x80\xaf"sv, std::nullopt},
        {"\xf0\x8f\xbf\xbf"sv, std::nullopt},
        {"\xed\xa0\x80"sv, std::nullopt},                              // encoded surrogate U+D800
        {"\xed\xbf\xbf"sv, std::nullopt},                              // U+DFFF
        {"\xf4\x90\x80\x80"sv, std::nullopt},                          // above U+10FFFF
        {"ab\xe2\x82"sv, std::nullopt},                                // cut off by the end
        {"\xe2\x28\xa1"sv, std::nullopt},                              // second byte not a continuation
        {"\xf0\x9f\x8e\x41"sv, std::nullopt},
    };
    for (const Case& c : cases) {
        // PrintToString escapes unprintable bytes, so a failing malformed case can still be
        // recognised in the output.
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << testing::PrintToString(std::string(c.utf8));
    }
}

// In the last case D800 is followed by another high surrogate, so it becomes EF BF BD by itself;
// the remaining D800 DC00 joins into U+10000, which is F0 90 80 80.
TEST(Utf16ToUtf8, ConvertsPairsAndReplacesUnpairedSurrogates) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const std::vector<Case> cases{
        {u"", ""},
        {u"Gain", "Gain"},
        {u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
        {u"\U0001F3B8", "\xf0\x9f\x8e\xb8"},
        {u"x\xd800"s, "x\xef\xbf\xbd"},           // high surrogate at the end
        {u"\xdc00y"s, "\xef\xbf\xbdy"},           // low surrogate first
        {u"\xd800\xd800\xdc00"s, "\xef\xbf\xbd\xf0\x90\x80\x80"},  // high, then a pair
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << testing::PrintToString(c.utf8);
    }
}

TEST(Utf16ToUtf8, IsTheInverseOfTheStrictConversion) {
    std::string text;
    for (const char32_t cp : {U'\x01', U'\x7f', U'\x80', U'\x7ff', U'\x800', U'\xd7ff', U'\xe000', U'\xfffd',
                              U'\xffff', U'\x10000', U'\x10ffff'}) {
        std::u32string one(1, cp);
        // Built through the inverse direction, then back.
        std::u16string wide;
        if (cp < 0x10000) {
            wide.push_back(static_cast<char16_t>(cp));
        } else {
            // The pair is worked out here by hand, independently of the converter: U+10000 gives
            // D800 DC00 and U+10FFFF gives DBFF DFFF.
            wide.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        const std::string narrow = utf16_to_utf8(wide);
        EXPECT_EQ(utf8_to_utf16(narrow), wide) << static_cast<unsigned>(cp);
        text += narrow;
    }
    const std::optional<std::u16string> all = utf8_to_utf16(text);
    // A refusal has to stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(utf16_to_utf8(*all), text);
}

}  // namespace
