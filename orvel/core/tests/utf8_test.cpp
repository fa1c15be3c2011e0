/*
 * Checks the UTF-8 functions with tables of byte strings: where the first error lies and how long
 * it is, the message for it, and the UTF-16 text with replacement characters. The table loops
 * print the input of a failing case.
 */
#include "orvel/core/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using orvel::Utf8Error;

std::optional<Utf8Error> check(std::string_view s) {
    return orvel::validate_utf8({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

TEST(Utf8, Validation) {
    struct Case {
        // The sv literals carry their length, so "\0" is an input of one zero byte and not an
        // empty one.
        std::string_view bytes;
        std::optional<Utf8Error> expected;
    };
    using namespace std::string_view_literals;
    // An expected error is the count of good bytes before it, then its length. "ab\xff" gives {2,
    // 1}; "\xe2\x9c\x41" gives {0, 2}, as the 0x41 is not part of the bad sequence.
    const std::vector<Case> cases{
        {""sv, std::nullopt},
        {"plain/ascii.png"sv, std::nullopt},
        {"\0"sv, std::nullopt},
        {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xb8"sv, std::nullopt},
        {"\xed\x9f\xbf \xee\x80\x80 \xf4\x8f\xbf\xbf"sv, std::nullopt},  // U+D7FF, U+E000, U+10FFFF
        {"ab\xff"sv, Utf8Error{2, 1}},
        {"\x80"sv, Utf8Error{0, 1}},                 // lone continuation byte
        {"\xc0\xaf"sv, Utf8Error{0, 1}},             // overlong two-byte form
        {"\xc1\xbf"sv, Utf8Error{0, 1}},
        {"\xe0\x80\xaf"sv, Utf8Error{0, 1}},         // overlong three-byte form
        {"\xf0\x8f\xbf\xbf"sv, Utf8Error{0, 1}},     // overlong four-byte form
        {"x\xed\xa0\x80"sv, Utf8Error{1, 1}},        // surrogate U+D800
        {"\xf4\x90\x80\x80"sv, Utf8Error{0, 1}},     // above U+10FFFF
        {"\xf5\x80\x80\x80"sv, Utf8Error{0, 1}},
        {"\xe2\x9c"sv, Utf8Error{0, 0}},             // input ends inside a sequence
        {"ok\xf0\x9f\x8e"sv, Utf8Error{2, 0}},
        {"\xe2\x9c\x41"sv, Utf8Error{0, 2}},         // third byte is not a continuation
        {"\xf0\x9f\x8e\x41"sv, Utf8Error{0, 3}},
        {"\xc3\xa9\xc3"sv, Utf8Error{2, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check(c.bytes), c.expected) << testing::PrintToString(std::string(c.bytes));
    }
}

TEST(Utf8, ErrorTexts) {
    // The wording has no singular, so a length of 1 also reads "1 bytes"; length 0 selects the
    // other text.
    EXPECT_EQ(orvel::describe_utf8_error({3, 1}), "invalid UTF-8 sequence of 1 bytes from index 3");
    EXPECT_EQ(orvel::describe_utf8_error({0, 2}), "invalid UTF-8 sequence of 2 bytes from index 0");
    EXPECT_EQ(orvel::describe_utf8_error({5, 0}), "incomplete UTF-8 byte sequence from index 5");
}

TEST(Utf8, ToUtf16) {
    struct Case {
        std::string_view utf8;
        std::u16string utf16;
    };
    // A bad sequence gives one U+FFFD however many bytes it has, and the byte that broke it is
    // kept, as the A after it shows. The literal "a\xff" "b" is split because a hex escape would
    // take the b as another digit.
    const std::vector<Case> cases{
        {"", u""},
        {"C:\\shots\\a.png", u"C:\\shots\\a.png"},
        {"caf\xc3\xa9", u"caf\u00e9"},
        {"\xe2\x9c\x93", u"\u2713"},
        {"\xf0\x9f\x8e\xb8", u"\U0001F3B8"},  // surrogate pair
        {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
        {"a\xff" "b", u"a\uFFFDb"},
        {"\xe2\x9c\x41", u"\uFFFDA"},
        {"z\xf0\x9f\x8e", u"z\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orvel::utf8_to_utf16(c.utf8), c.utf16) << testing::PrintToString(std::string(c.utf8));
    }
}

}  // namespace
