#include "fenestra/utf.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fenestra {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr char16_t R = 0xFFFD;  // U+FFFD in the expected UTF-16

std::u16string replacements(std::size_t n) { return std::u16string(n, R); }

std::string repeat(std::string_view text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += text;
    }
    return out;
}

// Each case in every form: the replacing and the refusing conversion, the
// validation's first error and, with room to spare, the fixed buffer.
struct Utf8Case {
    std::string_view utf8;
    std::u16string replaced;
    std::optional<Utf8Error> error;  // none: well-formed, converts to `replaced`
};

void check_utf8_case(const Utf8Case& c) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.utf8)));
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.replaced);
    EXPECT_EQ(validate_utf8(c.utf8), c.error);
    EXPECT_EQ(try_utf8_to_utf16(c.utf8), c.error ? std::nullopt : std::optional<std::u16string>(c.replaced));
    std::vector<char16_t> out(c.replaced.size() + 3, u'#');
    const std::size_t n = utf8_to_utf16(c.utf8, out);
    EXPECT_EQ(std::u16string(out.data(), n), c.replaced);
    EXPECT_EQ(out[n], u'\0');
}

TEST(Utf8ToUtf16, WellFormedTextAndItsEdges) {
    const Utf8Case cases[] = {
        {""sv, u""s, std::nullopt},
        {"Brindamor"sv, u"Brindamor"s, std::nullopt},
        {"a\0b"sv, u"a\0b"s, std::nullopt},                             // a NUL byte is a character
        {"\x7f"sv, u"\u007f"s, std::nullopt},                           // largest of one byte
        {"\xc2\x80\xdf\xbf"sv, u"\u0080\u07ff"s, std::nullopt},         // smallest and largest of two
        {"\xe0\xa0\x80\xef\xbf\xbf"sv, u"\u0800\uffff"s, std::nullopt},  // of three
        {"\xed\x9f\xbf\xee\x80\x80"sv, u"\ud7ff\ue000"s, std::nullopt},  // around the surrogates
        {"\xef\xbf\xbd"sv, u"\ufffd"s, std::nullopt},                   // U+FFFD itself is no error
        {"\xf0\x90\x80\x80"sv, u"\U00010000"s, std::nullopt},           // smallest of four: a pair
        {"\xf4\x8f\xbf\xbf"sv, u"\U0010FFFF"s, std::nullopt},           // the last code point
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9"sv, u"caf\u00e9 \u20ac \U0001F3B9"s, std::nullopt},
    };
    for (const Utf8Case& c : cases) {
        check_utf8_case(c);
    }
}

TEST(Utf8ToUtf16, EachMaximalIllFormedPartIsOneReplacement) {
    const Utf8Case cases[] = {
        // Stray continuation bytes and bytes that start nothing.
        {"\x80"sv, replacements(1), Utf8Error{0, 1}},
        {"a\xbf" "b"sv, u"a\ufffdb"s, Utf8Error{1, 1}},
        {"\x80\x80\x80"sv, replacements(3), Utf8Error{0, 1}},
        {"\xfe\xff"sv, replacements(2), Utf8Error{0, 1}},
        {"\xf8\x88\x80\x80\x80"sv, replacements(5), Utf8Error{0, 1}},  // five-byte form
        // Overlong forms: the lead byte cannot start them.
        {"\xc0\xaf"sv, replacements(2), Utf8Error{0, 1}},
        {"\xc1\xbf"sv, replacements(2), Utf8Error{0, 1}},
        {"\xe0\x80\xaf"sv, replacements(3), Utf8Error{0, 1}},
        {"\xe0\x9f\xbf"sv, replacements(3), Utf8Error{0, 1}},          // U+07FF in three bytes
        {"\xf0\x8f\xbf\xbf"sv, replacements(4), Utf8Error{0, 1}},      // U+FFFF in four bytes
        // Encoded surrogates, lone, reversed and paired (CESU-8).
        {"x\xed\xa0\x80"sv, u"x"s + replacements(3), Utf8Error{1, 1}},   // U+D800
        {"\xed\xbf\xbf"sv, replacements(3), Utf8Error{0, 1}},           // U+DFFF
        {"\xed\xb8\x80\xed\xa0\xbd"sv, replacements(6), Utf8Error{0, 1}},  // low, then high
        {"\xed\xa0\xbd\xed\xb8\x80"sv, replacements(6), Utf8Error{0, 1}},  // U+1F600 as CESU-8
        // Above U+10FFFF.
        {"\xf4\x90\x80\x80"sv, replacements(4), Utf8Error{0, 1}},
        {"\xf5\x80\x80\x80"sv, replacements(4), Utf8Error{0, 1}},
        {"\xf7\xbf\xbf\xbf"sv, replacements(4), Utf8Error{0, 1}},
        // Truncated: the lead byte and the continuation bytes present are one part.
        {"\xc3"sv, replacements(1), Utf8Error{0, 0}},
        {"\xe2\x82"sv, replacements(1), Utf8Error{0, 0}},
        {"ok\xf0\x9f\x8e"sv, u"ok"s + replacements(1), Utf8Error{2, 0}},
        {"\xc3\xa9\xc3"sv, u"\u00e9"s + replacements(1), Utf8Error{2, 0}},
        {"\xe2\x82" "A"sv, u"\ufffdA"s, Utf8Error{0, 2}},
        {"\xf0\x9f\x8e" "A"sv, u"\ufffdA"s, Utf8Error{0, 3}},
        {"\xe2\x28\xa1"sv, u"\ufffd(\ufffd"s, Utf8Error{0, 1}},
        {"\xe1\x80\xe2\xf0\x91\x92\xf1\xbf\x41"sv, u"\ufffd\ufffd\ufffd\ufffdA"s, Utf8Error{0, 2}},
    };
    for (const Utf8Case& c : cases) {
        check_utf8_case(c);
    }
}

TEST(Utf8ToUtf16, DecodesOneSequence) {
    EXPECT_EQ(decode_utf8("\xe2\x82\xac!"sv).code_point, U'\u20ac');
    EXPECT_EQ(decode_utf8("\xe2\x82\xac!"sv).length, 3u);
    EXPECT_TRUE(decode_utf8("\xe2\x82\xac!"sv).valid);
    const Utf8Sequence cut = decode_utf8("\xe2\x82"sv);
    EXPECT_FALSE(cut.valid);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.length, 2u);
    EXPECT_EQ(cut.code_point, kReplacementCharacter);
    EXPECT_EQ(decode_utf8(""sv).length, 0u);
}

TEST(Utf8ToUtf16, DescribesTheFirstError) {
    EXPECT_EQ(describe_utf8_error({3, 1}), "invalid UTF-8 sequence of 1 bytes from index 3");
    EXPECT_EQ(describe_utf8_error({0, 2}), "invalid UTF-8 sequence of 2 bytes from index 0");
    EXPECT_EQ(describe_utf8_error({5, 0}), "incomplete UTF-8 byte sequence from index 5");
}

TEST(Utf16ToUtf8, PairsConvertAndUnpairedSurrogatesAreReplacedOrRefused) {
    struct Case {
        std::u16string utf16;
        std::string replaced;
        bool well_formed;
    };
    const Case cases[] = {
        {u"", "", true},
        {u"a\0b"s, "a\0b"s, true},
        {u"Gain \u00e9\u20ac", "Gain \xc3\xa9\xe2\x82\xac", true},
        {u"\ud7ff\ue000\uffff", "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf", true},
        {u"\U00010000\U0001F3B9\U0010FFFF", "\xf0\x90\x80\x80\xf0\x9f\x8e\xb9\xf4\x8f\xbf\xbf", true},
        {u"x\xd800"s, "x\xef\xbf\xbd", false},              // high surrogate at the end
        {u"\xd800y"s, "\xef\xbf\xbdy", false},              // high surrogate before a non-surrogate
        {u"\xdc00y"s, "\xef\xbf\xbdy", false},              // low surrogate first
        {u"\xdc00\xd800"s, "\xef\xbf\xbd\xef\xbf\xbd", false},  // reversed pair
        {u"\xd800\xd800\xdc00"s, "\xef\xbf\xbd\xf0\x90\x80\x80", false},  // two highs, one low
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.replaced));
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.replaced);
        EXPECT_EQ(try_utf16_to_utf8(c.utf16), c.well_formed ? std::optional<std::string>(c.replaced) : std::nullopt);
        std::vector<char> out(c.replaced.size() + 5, '#');
        const std::size_t n = utf16_to_utf8(c.utf16, out);
        EXPECT_EQ(std::string(out.data(), n), c.replaced);
        EXPECT_EQ(out[n], '\0');
    }
}

TEST(FixedBuffers, StopBeforeTheCodePointThatWouldNotFitAndTerminate) {
    struct To16 {
        std::string_view utf8;
        std::size_t capacity;
        std::u16string expected;
    };
    const To16 to16[] = {
        {"abcdef"sv, 4, u"abc"s},
        {"ab\xf0\x9f\x8e\xb9"sv, 4, u"ab"s},                // the pair does not fit
        {"a\xf0\x9f\x8e\xb9"sv, 4, u"a\U0001F3B9"s},        // just fits
        {"a\xc0" "bc"sv, 4, u"a\ufffdb"s},                  // a replacement takes one unit
        {"abc"sv, 1, u""s},
    };
    for (const To16& c : to16) {
        std::vector<char16_t> out(c.capacity + 1, u'#');
        const std::size_t n = utf8_to_utf16(c.utf8, std::span<char16_t>(out.data(), c.capacity));
        EXPECT_EQ(std::u16string(out.data(), n), c.expected) << c.capacity;
        EXPECT_EQ(out[n], u'\0');
        EXPECT_EQ(out[c.capacity], u'#');
    }
    struct To8 {
        std::u16string utf16;
        std::size_t capacity;
        std::string expected;
    };
    const To8 to8[] = {
        {u"ab\u20ac\u20ac", 6, "ab\xe2\x82\xac"},   // a second three-byte character does not fit
        {u"ab\u20ac", 5, "ab"},
        {u"a\U0001F3B9", 5, "a"},                   // nor half of a four-byte one
        {u"a\U0001F3B9", 6, "a\xf0\x9f\x8e\xb9"},
        {u"a\xd800"s, 4, "a"},                      // nor half of a replacement
        {std::u16string(200, u'\u00e9'), 256, repeat("\xc3\xa9", 127)},  // 127 whole characters of 2 bytes
    };
    for (const To8& c : to8) {
        std::vector<char> out(c.capacity + 1, '#');
        const std::size_t n = utf16_to_utf8(c.utf16, std::span<char>(out.data(), c.capacity));
        EXPECT_EQ(std::string(out.data(), n), c.expected) << c.capacity;
        EXPECT_EQ(out[n], '\0');
        EXPECT_EQ(out[c.capacity], '#');
    }
    // An empty buffer is left alone.
    EXPECT_EQ(utf8_to_utf16("abc"sv, std::span<char16_t>()), 0u);
    EXPECT_EQ(utf16_to_utf8(u"abc"sv, std::span<char>()), 0u);
}

TEST(RoundTrip, EveryScalarValue) {
    std::string text;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp == 0xD800) {
            cp = 0xE000;
        }
        const std::optional<std::string> one = scalar_to_utf8(cp);
        ASSERT_TRUE(one.has_value()) << static_cast<unsigned>(cp);
        text += *one;
    }
    const std::optional<std::u16string> wide = try_utf8_to_utf16(text);
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->size(), 0x10000u - 0x800u + 2u * 0x100000u);
    EXPECT_EQ(try_utf16_to_utf8(*wide), text);
    EXPECT_FALSE(validate_utf8(text).has_value());
}

TEST(ScalarValues, SurrogatesAndValuesAboveTheLastAreNone) {
    EXPECT_EQ(scalar_to_utf8(0xD800), std::nullopt);
    EXPECT_EQ(scalar_to_utf8(0xDFFF), std::nullopt);
    EXPECT_EQ(scalar_to_utf8(0x110000), std::nullopt);
    EXPECT_EQ(scalar_to_utf8(U'\u00E9'), std::optional<std::string>("\xC3\xA9"));
    EXPECT_EQ(scalar_to_utf8(0x10FFFF), std::optional<std::string>("\xF4\x8F\xBF\xBF"));
}

}  // namespace
}  // namespace fenestra
