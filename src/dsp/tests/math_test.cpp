/*
 * Feeds strings to parse_first_number and compares the value it returns exactly, with no
 * tolerance. The cases first pin down which characters make up the number, then the inputs that
 * must give an empty optional, and last how the digits become a double, at halfway values and at
 * both ends of the range.
 */
#include "src/dsp/math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using vantrel::dsp::parse_first_number;

TEST(ParseFirstNumber, ReadsTheFirstRunOfDigitsAndOneFullStop) {
    struct Case {
        std::string text;
        double value;
    };
    const std::vector<Case> cases = {
        {"150%", 150.0},
        {" 75 ", 75.0},
        {"zoom 1.5.6", 1.5},
        {"1..5", 1.0},
        {".5", 5.0},
        {"12.", 12.0},
        {"12. 5", 12.0},
        {"-5", 5.0},        // signs are ignored
        {"+3.25", 3.25},
        {"1e3", 1.0},       // no exponent
        {"1,5", 1.0},       // no comma separator
        {"1 2", 1.0},
        {"3.14abc", 3.14},
        {"007", 7.0},
        {"0", 0.0},
        {"0.", 0.0},
        {"size: 125 %", 125.0},
        {"\xEF\xBC\x91" "2", 2.0},  // a fullwidth one is not a digit
        {"\xD9\xA1" "4.5", 4.5},      // nor an Arabic-Indic one
    };
    for (const Case& c : cases) {
        const std::optional<double> v = parse_first_number(c.text);
        // ASSERT leaves the test here, because the next line dereferences the optional and an
        // empty one has no value to read.
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
}

TEST(ParseFirstNumber, NoAsciiDigitGivesNone) {
    // The last two strings hold digits of other scripts, whose UTF-8 bytes are all above 0x7F, so
    // a byte-wise search finds no '0' to '9' in them.
    for (const std::string text : {"", "abc", ".", "-.", "%", "\xD9\xA1\xD9\xA2", "\xEF\xBC\x91\xEF\xBC\x92"}) {
        EXPECT_FALSE(parse_first_number(text).has_value()) << text;
    }
}

TEST(ParseFirstNumber, RoundsToTheNearestDouble) {
    struct Case {
        std::string text;
        double value;
    };
    // 2^53 + 3 is also halfway, between ...994 and ...996, and goes up, so cutting off the excess
    // would fail here. The thousand zeros before 2.5 add digits but no magnitude.
    const std::vector<Case> cases = {
        {"0.1", 0.1},
        {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
        // 2^53 + 1 lies halfway between two doubles: ties to even.
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740995", 9007199254740996.0},
        {"1" + std::string(308, '0'), 1e308},
        {"1" + std::string(400, '0'), std::numeric_limits<double>::infinity()},
        {"0." + std::string(400, '0') + "1", 0.0},
        {"0." + std::string(323, '0') + "5", 5e-324},  // the smallest subnormal
        {"x" + std::string(1000, '0') + "2.5", 2.5},
    };
    for (const Case& c : cases) {
        const std::optional<double> v = parse_first_number(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
}

}  // namespace
