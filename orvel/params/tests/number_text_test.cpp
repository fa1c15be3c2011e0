#include "orvel/params/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using orvel::kCNumber;
using orvel::kFirstNumber;
using orvel::kPlainNumber;
using orvel::kSignedFirstNumber;
using orvel::parse_number;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::nullopt_t none = std::nullopt;

using Read = std::optional<double>;

// One text read in each syntax.
struct Row {
    std::string text;
    Read c;             // kCNumber
    Read first;         // kFirstNumber
    Read signed_first;  // kSignedFirstNumber
    Read plain;         // kPlainNumber
};

std::string shown(const Read& r) { return r ? std::to_string(*r) : "none"; }

bool same(const Read& got, const Read& want) {
    if (!got || !want) {
        return got.has_value() == want.has_value();
    }
    if (std::isnan(*want)) {
        return std::isnan(*got);
    }
    return *got == *want && std::signbit(*got) == std::signbit(*want);
}

TEST(ParseNumber, EachSyntaxReadsItsOwnForms) {
    const std::string zeros400(400, '0');
    const std::vector<Row> rows = {
        // Plain decimals.
        {"150", 150.0, 150.0, 150.0, 150.0},
        {" 75 ", 75.0, 75.0, 75.0, 75.0},
        {"\t7\t", 7.0, 7.0, 7.0, 7.0},
        {"\n 7", 7.0, 7.0, 7.0, none},  // a line break is C white space, no blank
        {"007", 7.0, 7.0, 7.0, 7.0},
        {"12.", 12.0, 12.0, 12.0, 12.0},
        {".5", 0.5, 5.0, 5.0, 0.5},
        {"0", 0.0, 0.0, 0.0, 0.0},
        {"9007199254740993", 9007199254740992.0, 9007199254740992.0, 9007199254740992.0, 9007199254740992.0},
        // Signs.
        {"-12.5", -12.5, 12.5, -12.5, -12.5},
        {" -12.5 %", -12.5, 12.5, -12.5, none},
        {"+3", 3.0, 3.0, 3.0, 3.0},
        {"-.5", -0.5, 5.0, -5.0, -0.5},
        {"-0", -0.0, 0.0, -0.0, -0.0},
        {"x-3", none, 3.0, -3.0, none},
        {"- 3", none, 3.0, 3.0, none},
        {"--1", none, 1.0, -1.0, none},
        {"+-1", none, 1.0, -1.0, none},
        {"-", none, none, none, none},
        // Text after the number.
        {"150%", 150.0, 150.0, 150.0, none},
        {"12 dB", 12.0, 12.0, 12.0, none},
        {"1 2", 1.0, 1.0, 1.0, none},
        {"1+2", 1.0, 1.0, 1.0, none},
        {"2*3", 2.0, 2.0, 2.0, none},
        {"1,5", 1.0, 1.0, 1.0, none},
        {"1..5", 1.0, 1.0, 1.0, none},
        {"1.5.6", 1.5, 1.5, 1.5, none},
        {"3.14abc", 3.14, 3.14, 3.14, none},
        // Text before the number.
        {"zoom 1.5.6", none, 1.5, 1.5, none},
        {"A=442.5Hz", none, 442.5, 442.5, none},
        {"\xEF\xBC\x91" "2", none, 2.0, 2.0, none},  // a fullwidth one is no digit
        // C's forms.
        {"1e3", 1000.0, 1.0, 1.0, none},
        {".5e1%", 5.0, 5.0, 5.0, none},
        {"1E-2", 0.01, 1.0, 1.0, none},
        {"1e", 1.0, 1.0, 1.0, none},
        {"1e+", 1.0, 1.0, 1.0, none},
        {"0x10", 16.0, 0.0, 0.0, none},
        {"0X1.8p1", 3.0, 0.0, 0.0, none},
        {"-0x1p-2", -0.25, 0.0, -0.0, none},
        {"0x", 0.0, 0.0, 0.0, none},
        {"0xg", 0.0, 0.0, 0.0, none},
        {"inf", kInf, none, none, none},
        {"-Infinity", -kInf, none, none, none},
        {"nan", kNaN, none, none, none},
        // Beyond the doubles' range: an infinity or a zero of the sign.
        {"1e400", kInf, 1.0, 1.0, none},
        {"-1e400", -kInf, 1.0, -1.0, none},
        {"1e-400", 0.0, 1.0, 1.0, none},
        {"-1e-400", -0.0, 1.0, -1.0, none},
        {"0x1p99999", kInf, 0.0, 0.0, none},
        {"0x1p-99999", 0.0, 0.0, 0.0, none},
        {"1" + zeros400, kInf, kInf, kInf, none},
        {"-1" + zeros400, -kInf, kInf, -kInf, none},
        {"0." + zeros400 + "1", 0.0, 0.0, 0.0, none},
        {"1" + zeros400 + "e-390", 1e10, kInf, kInf, none},  // the digits' order and the exponent together
        {"0." + zeros400 + "1e405", 1e4, 0.0, 0.0, none},
        {"0." + std::string(323, '0') + "5", 5e-324, 5e-324, 5e-324, 5e-324},  // the smallest subnormal
        // No number.
        {"", none, none, none, none},
        {" ", none, none, none, none},
        {"abc", none, none, none, none},
        {".", none, none, none, none},
        {"-.", none, none, none, none},
        {"dB", none, none, none, none},
    };
    for (const Row& row : rows) {
        const std::string text = row.text.size() > 40 ? row.text.substr(0, 40) + "..." : row.text;
        struct Column {
            const char* name;
            const orvel::NumberSyntax& syntax;
            const Read& want;
        };
        for (const Column& col : {Column{"C", kCNumber, row.c}, Column{"first", kFirstNumber, row.first},
                                  Column{"signed first", kSignedFirstNumber, row.signed_first},
                                  Column{"plain", kPlainNumber, row.plain}}) {
            const Read got = parse_number(row.text, col.syntax);
            EXPECT_TRUE(same(got, col.want))
                << col.name << " of \"" << text << "\": " << shown(got) << ", want " << shown(col.want);
        }
    }
}

}  // namespace
