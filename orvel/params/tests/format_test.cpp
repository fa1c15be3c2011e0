/*
 * Pins down the exact text that parameter values, unit labels and C string copies produce. Most
 * checks are rows in a table that a loop runs through, with info_with building a fresh parameter
 * description for each formatting row. The expected texts fix the rounding rules as well as the
 * layout, so a change of rounding method shows up here even when the units stay the same. No state
 * is shared between the tests.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/params/param_info.hpp"

namespace {

using orvel::ParamInfo;
using orvel::ParamUnit;
using orvel::ParamValueKind;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr ParamValueKind kFloat = ParamValueKind::Float;
constexpr ParamValueKind kInteger = ParamValueKind::Integer;
// A number outside the named units, used to check the fallback.
constexpr ParamUnit kUnknownUnit = static_cast<ParamUnit>(42);

// The range is wide and plays no part in the expected texts; the cases differ in unit and value
// kind alone.
ParamInfo info_with(ParamUnit unit, ParamValueKind kind) {
    ParamInfo info;
    info.range = orvel::ParamRange::linear(-1e9, 1e9);
    info.name = "Test";
    info.unit = unit;
    info.value_kind = kind;
    return info;
}

// One table row: the value formatted with this unit and kind must give exactly this text.
struct FormatCase {
    ParamUnit unit;
    ParamValueKind kind;
    double value;
    const char* text;
};

// Two rounding rules meet in this table. Float texts follow the stored binary value, with exact
// ties going to the even digit, so 0.125 gives 0.12 but 0.375 gives 0.38. Integer texts round
// halves away from zero, so 2.5 gives 3 and -2.5 gives -3. Units without an integer variant keep
// the float rule for both kinds: 440.5 Hz as an integer is still 440 Hz, not 441.
TEST(FormatParamValue, EveryUnitAndValueKind) {
    // The unit switch looks at the value before rounding: 999.6 Hz stays in hertz and prints as
    // 1000 Hz, while 1000.0 prints as 1.0 kHz, and 0.9996 s prints as 1000 ms. Out-of-range
    // integers stop at the 64-bit bounds, and pan at the 32-bit ones: negative infinity shows
    // 2147483648L, a magnitude one above the largest 32-bit signed integer, so the sign cannot
    // simply be flipped in that type. Pan 0.004 is 0.4 percent, rounds to 0 and shows C; 0.005
    // rounds to 1.
    const std::vector<FormatCase> cases = {
        // None: two fixed decimals, or the rounded integer.
        {ParamUnit::None, kFloat, 1.0, "1.00"},
        {ParamUnit::None, kFloat, -3.14159, "-3.14"},
        {ParamUnit::None, kFloat, 0.125, "0.12"},  // exact tie goes to even
        {ParamUnit::None, kFloat, 0.375, "0.38"},
        {ParamUnit::None, kFloat, 0.615, "0.61"},  // 0.615 is stored just below the tie
        {ParamUnit::None, kInteger, 2.5, "3"},
        {ParamUnit::None, kInteger, -2.5, "-3"},
        {ParamUnit::None, kInteger, 0.49999999999999994, "0"},
        {ParamUnit::None, kInteger, 1e30, "9223372036854775807"},
        {ParamUnit::None, kInteger, -1e30, "-9223372036854775808"},
        {ParamUnit::None, kInteger, kNaN, "0"},
        // Bool and enum value kinds carry no integer variant.
        {ParamUnit::None, ParamValueKind::Bool, 1.0, "1.00"},
        {ParamUnit::None, ParamValueKind::Enum, 2.0, "2.00"},
        // Decibels.
        {ParamUnit::Decibels, kFloat, -6.02, "-6.0 dB"},
        {ParamUnit::Decibels, kFloat, 0.25, "0.2 dB"},
        {ParamUnit::Decibels, kFloat, 0.35, "0.3 dB"},  // stored as 0.34999...
        {ParamUnit::Decibels, kFloat, 12.0, "12.0 dB"},
        {ParamUnit::Decibels, kInteger, -2.5, "-3 dB"},
        {ParamUnit::Decibels, kInteger, 12.4, "12 dB"},
        // Hertz: no integer variant; switches to kHz at 1000.
        {ParamUnit::Hertz, kFloat, 999.6, "1000 Hz"},
        {ParamUnit::Hertz, kFloat, 999.4, "999 Hz"},
        {ParamUnit::Hertz, kFloat, 1000.0, "1.0 kHz"},
        {ParamUnit::Hertz, kFloat, 12345.0, "12.3 kHz"},
        {ParamUnit::Hertz, kFloat, 1999.96, "2.0 kHz"},
        {ParamUnit::Hertz, kFloat, 20.0, "20 Hz"},
        {ParamUnit::Hertz, kFloat, 2.5, "2 Hz"},
        {ParamUnit::Hertz, kInteger, 440.5, "440 Hz"},
        {ParamUnit::Hertz, kInteger, 2000.0, "2.0 kHz"},
        // Milliseconds.
        {ParamUnit::Milliseconds, kFloat, 12.25, "12.2 ms"},
        {ParamUnit::Milliseconds, kFloat, 0.0, "0.0 ms"},
        {ParamUnit::Milliseconds, kInteger, 12.5, "13 ms"},
        // Seconds: no integer variant; below 1 s in milliseconds.
        {ParamUnit::Seconds, kFloat, 0.5, "500 ms"},
        {ParamUnit::Seconds, kFloat, 2.0, "2.00 s"},
        {ParamUnit::Seconds, kFloat, 1.0, "1.00 s"},
        {ParamUnit::Seconds, kFloat, 0.9996, "1000 ms"},
        {ParamUnit::Seconds, kFloat, 12.345, "12.35 s"},
        {ParamUnit::Seconds, kInteger, 2.0, "2.00 s"},
        {ParamUnit::Seconds, kInteger, 0.25, "250 ms"},
        // Percent: scaled by 100, no space, no integer variant.
        {ParamUnit::Percent, kFloat, 0.756, "76%"},
        {ParamUnit::Percent, kFloat, 1.0, "100%"},
        {ParamUnit::Percent, kFloat, 0.0, "0%"},
        {ParamUnit::Percent, kFloat, -0.25, "-25%"},
        {ParamUnit::Percent, kFloat, 0.125, "12%"},
        {ParamUnit::Percent, kInteger, 0.756, "76%"},
        // Semitones.
        {ParamUnit::Semitones, kFloat, -12.0, "-12.0 st"},
        {ParamUnit::Semitones, kFloat, 0.05, "0.1 st"},
        {ParamUnit::Semitones, kInteger, 7.5, "8 st"},
        {ParamUnit::Semitones, kInteger, -7.5, "-8 st"},
        // Pan: percent rounded half away from zero, side letter after it.
        {ParamUnit::Pan, kFloat, -0.5, "50L"},
        {ParamUnit::Pan, kFloat, 0.004, "C"},
        {ParamUnit::Pan, kFloat, -0.004, "C"},
        {ParamUnit::Pan, kFloat, 0.0, "C"},
        {ParamUnit::Pan, kFloat, 0.005, "1R"},
        {ParamUnit::Pan, kFloat, -0.005, "1L"},
        {ParamUnit::Pan, kFloat, 1.0, "100R"},
        {ParamUnit::Pan, kFloat, -1.0, "100L"},
        {ParamUnit::Pan, kFloat, kNaN, "C"},
        {ParamUnit::Pan, kFloat, 1e300, "2147483647R"},
        {ParamUnit::Pan, kFloat, -kInf, "2147483648L"},
        {ParamUnit::Pan, kInteger, 0.333, "33R"},
        // Degrees.
        {ParamUnit::Degrees, kFloat, 45.0, "45.0\xC2\xB0"},
        {ParamUnit::Degrees, kFloat, -90.25, "-90.2\xC2\xB0"},
        {ParamUnit::Degrees, kInteger, 44.5, "45\xC2\xB0"},
        // Any other unit byte formats as None.
        {kUnknownUnit, kFloat, 1.0, "1.00"},
        {kUnknownUnit, kInteger, 3.4, "3"},
    };
    for (const FormatCase& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row;
        // the streamed unit, kind and value tell which row it was.
        EXPECT_EQ(orvel::format_param_value(info_with(c.unit, c.kind), c.value), c.text)
            << "unit " << static_cast<int>(c.unit) << " kind " << static_cast<int>(c.kind) << " value "
            << c.value;
    }
}

// The value lies far below the range set here, so clamping before formatting would print 0.0 dB
// instead.
TEST(FormatParamValue, IgnoresTheRange) {
    ParamInfo info = info_with(ParamUnit::Decibels, kFloat);
    info.range = orvel::ParamRange::linear(0.0, 1.0);
    EXPECT_EQ(orvel::format_param_value(info, -40.0), "-40.0 dB");
}

// Pan has no label because its side letter is part of the formatted value. The two numbers without
// a named unit must give an empty label as well.
TEST(UnitLabel, LabelsOfEveryUnit) {
    const std::vector<std::pair<ParamUnit, std::string_view>> cases = {
        {ParamUnit::None, ""},         {ParamUnit::Decibels, "dB"},        {ParamUnit::Hertz, "Hz"},
        {ParamUnit::Milliseconds, "ms"}, {ParamUnit::Seconds, "s"},        {ParamUnit::Percent, "%"},
        {ParamUnit::Semitones, "st"},  {ParamUnit::Pan, ""},               {ParamUnit::Degrees, "\xC2\xB0"},
        {kUnknownUnit, ""},            {static_cast<ParamUnit>(255), ""},
    };
    for (const auto& [unit, label] : cases) {
        EXPECT_EQ(orvel::unit_label(unit), label) << "unit " << static_cast<int>(unit);
    }
}

// A text with a NUL inside must come out empty, not cut short at the NUL, since a C reader would
// otherwise see a different, plausible name. Clean texts pass through unchanged.
TEST(ParamCStrings, CopiesTextsAndEmptiesOnesHoldingANul) {
    ParamInfo info = info_with(ParamUnit::Decibels, kFloat);
    info.name = "Input Gain";
    info.short_name = "In";
    info.group = "Main";
    orvel::ParamCStrings s = orvel::param_c_strings(info);
    EXPECT_EQ(s.name, "Input Gain");
    EXPECT_EQ(s.short_name, "In");
    EXPECT_EQ(s.unit, "dB");
    EXPECT_EQ(s.group, "Main");
    // The terminator must directly follow the last character.
    EXPECT_EQ(s.name.c_str()[s.name.size()], '\0');

    using namespace std::string_view_literals;
    // The sv suffix keeps the length of the whole literal, here 12 characters. Built from a plain
    // char pointer, the view would end at the NUL and the case would test nothing.
    info.name = "Gain\0 hidden"sv;
    info.short_name = "\0"sv;
    info.group = ""sv;
    // The unit text comes from the unit itself, so it is unaffected by the emptied names.
    info.unit = ParamUnit::Degrees;
    s = orvel::param_c_strings(info);
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.short_name, "");
    EXPECT_EQ(s.unit, "\xC2\xB0");
    EXPECT_EQ(s.group, "");

    info.name = "Pan";
    info.short_name = "P";
    // A NUL in last place is enough to empty the text: this view has 4 characters, the fourth
    // being NUL.
    info.group = "Out\0"sv;
    info.unit = ParamUnit::Pan;
    s = orvel::param_c_strings(info);
    EXPECT_EQ(s.name, "Pan");
    EXPECT_EQ(s.short_name, "P");
    // Empty because Pan has no label, not because of a NUL.
    EXPECT_EQ(s.unit, "");
    EXPECT_EQ(s.group, "");
}

}  // namespace
