/*
 * Checks the text helpers at the edges of their output buffers: how many units they answer, where
 * the terminator lands and what is dropped when the text does not fit. The UTF-8 to UTF-16 cases
 * run as a table through one parameterised test, each with its own capacity. The other helpers are
 * called directly on small local arrays.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvel/vst3/shim/text.hpp"

namespace {

using orvel::vst3::shim::copy_bytes;
using orvel::vst3::shim::utf16_low_bytes;
using orvel::vst3::shim::utf16_to_utf8;
using orvel::vst3::shim::utf8_to_utf16;

std::u16string to16(const char* text, std::size_t capacity) {
    // The '#' fill makes a terminator that was not written show up at out[n]; a zeroed buffer
    // would hide it. The capacity must be at least 1, because out[n] is read even for an empty
    // result.
    std::vector<char16_t> out(capacity, u'#');
    const std::size_t n = utf8_to_utf16(text, out.data(), capacity);
    EXPECT_EQ(out[n], u'\0');
    return std::u16string(out.data(), n);
}

struct Utf8Case {
    const char* name;
    const char* text;
    std::size_t capacity;
    std::u16string expected;
};

class Utf8ToUtf16 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16, Converts) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(to16(c.text, c.capacity), c.expected);
}

// The conversion itself is the tree's converter's (fenestra-orvel/tests/utf_test.cpp);
// these are the C-string and String128 sides of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16,
    testing::Values(
        Utf8Case{"ascii", "Brindamor", 128, u"Brindamor"},
        Utf8Case{"four_bytes_pair", "a\xF0\x9F\x8E\xB9", 128, u"a\U0001F3B9"},
        Utf8Case{"malformed_replaced", "\xC0\xAF\xED\xA0\x80" "x", 128, u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDx"},
        Utf8Case{"cut_by_nul", "\xE2\x82", 128, u"\uFFFD"},
        // Truncation: capacity - 1 units, never half a pair.
        Utf8Case{"truncated", "abcdef", 4, u"abc"},
        Utf8Case{"pair_does_not_fit", "ab\xF0\x9F\x8E\xB9", 4, u"ab"},
        Utf8Case{"capacity_one", "abc", 1, u""},
        Utf8Case{"null_text", nullptr, 8, u""}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(Utf16ToUtf8, ConvertsPairsReplacesLoneSurrogatesAndStopsBeforeACharacterThatDoesNotFit) {
    // The three characters take 1 + 2 + 3 = 6 bytes, so they fit in 8 with the NUL.
    char out[8];
    EXPECT_EQ(utf16_to_utf8(u"a\u00E9\u20AC", out, sizeof(out)), 6u);
    EXPECT_STREQ(out, "a\xC3\xA9\xE2\x82\xAC");

    char pair[16];
    utf16_to_utf8(u"\U0001F3B9", pair, sizeof(pair));
    EXPECT_STREQ(pair, "\xF0\x9F\x8E\xB9");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    utf16_to_utf8(lone, pair, sizeof(pair));
    EXPECT_STREQ(pair, "a\xEF\xBF\xBD" "b");

    // Five bytes are usable before the NUL. The two letters and one three-byte character fill them
    // exactly, so the second three-byte character is dropped whole.
    char small[6];
    EXPECT_EQ(utf16_to_utf8(u"ab\u20AC\u20AC", small, sizeof(small)), 5u);
    EXPECT_STREQ(small, "ab\xE2\x82\xAC");
    EXPECT_EQ(utf16_to_utf8(nullptr, small, sizeof(small)), 0u);
    EXPECT_STREQ(small, "");
}

TEST(Utf16ToUtf8, LongTextPassesOnlyWholeCharactersThatFit255Bytes) {
    std::u16string text(200, u'\u00E9');  // 400 bytes of UTF-8
    // Of the 255 usable bytes, 127 two-byte characters take 254; the last one stays unused rather
    // than hold half a character.
    char out[256];
    EXPECT_EQ(utf16_to_utf8(text.c_str(), out, sizeof(out)), 254u);
    EXPECT_EQ(std::string(out).size(), 254u);
}

TEST(Utf16LowBytes, KeepsTheLowByteOfAtMost63Units) {
    std::u16string text(100, u'7');
    text[0] = u'\u0131';  // low byte 0x31 = '1'
    char out[64];
    EXPECT_EQ(utf16_low_bytes(text.c_str(), out, sizeof(out)), 63u);
    EXPECT_EQ(out[0], '1');
    EXPECT_EQ(out[63], '\0');
}

TEST(CopyBytes, TruncatesAndZeroFills) {
    char out[6];
    std::fill(std::begin(out), std::end(out), 'x');
    copy_bytes("abcdefgh", out, sizeof(out));
    // The explicit length of 6 brings the final NUL into the comparison.
    EXPECT_EQ(std::string(out, 6), std::string("abcde\0", 6));
    // The buffer still holds "abcde" here, so this proves that null text clears all six bytes and
    // not just the first.
    copy_bytes(nullptr, out, sizeof(out));
    EXPECT_EQ(std::string(out, 6), std::string(6, '\0'));
}

}  // namespace
