// The enumerations' labels and their value-text formatters.

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/brindamor/enums.hpp"
#include "src/dsp/division.hpp"

namespace {

using namespace brindamor;
using vantrel::dsp::DelayNote;
using vantrel::dsp::Division;
using vantrel::dsp::FilterNote;

using Formatter = std::string (*)(double);

// The position of a label is the index that must produce it, so labels.size() is also the expected
// number of variants.
struct EnumCase {
    std::string_view name;
    Formatter format;
    std::vector<std::string> labels;
};

// Note name and octave of a MIDI note number ("C4" is 60, "C-1" is 0).
std::string note_name(int midi) {
    static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Integer division rounds towards zero, so negative numbers are first shifted by 11 to round
    // down: for -36, (-36 - 11) / 12 is -3 and the octave is -4.
    const int octave = (midi >= 0 ? midi / 12 : (midi - 11) / 12) - 1;
    // The second modulo brings a negative remainder back into 0..11: -1 gives 11, and with octave
    // -2 the name is B-2.
    const int pitch = ((midi % 12) + 12) % 12;
    return std::string(kNames[pitch]) + std::to_string(octave);
}

// Descends from 108, which is C8, to 108 - 144 = -36, which is C-4; a larger index is a lower
// note.
std::vector<std::string> delay_note_labels() {
    std::vector<std::string> out;
    for (int i = 0; i < 145; ++i) {
        out.push_back(note_name(108 - i));
    }
    return out;
}

// Ascends, unlike the delay list: 12 is C0, and the last number, 12 + 123 = 135, is D#10.
std::vector<std::string> filter_note_labels() {
    std::vector<std::string> out;
    for (int i = 0; i < 124; ++i) {
        out.push_back(note_name(12 + i));
    }
    return out;
}

const std::vector<EnumCase>& enum_cases() {
    // Built once, on the first call. LabelTablesInOrder picks rows 0 to 20 by position, so
    // inserting a row among them shifts its indexes; the two note lists at the end are covered
    // through their formatters. The en dash is written as its UTF-8 bytes in a literal of its own,
    // because a hex escape takes in as many hex digits as follow and would swallow the start of
    // 60dB.
    static const std::vector<EnumCase> cases{
        {"FilterFunction", &FilterFunction::format, {"Multiband", "DynEq", "Sidechain"}},
        {"FilterResponse", &FilterResponse::format, {"Highpass", "Bandpass", "Lowpass"}},
        {"GainComputerInput", &GainComputerInput::format, {"Magnitude", "Peak", "Rms"}},
        {"UpwardDownward", &UpwardDownward::format, {"Upward", "Downward"}},
        {"RatioPolarity", &RatioPolarity::format, {"Positive", "Negative"}},
        {"ExpandCompress", &ExpandCompress::format, {"Expand", "Compress"}},
        {"KneeMode", &KneeMode::format, {"Hard", "Soft", "Auto"}},
        {"TimeMode", &TimeMode::format, {"x10", "Active", "Bypass"}},
        {"OutputGainMode", &OutputGainMode::format, {"+60dB", "Auto", "\xE2\x80\x93" "60dB"}},
        {"StereoMode", &StereoMode::format, {"Stereo", "50%", "Mono"}},
        {"WarmMode", &WarmMode::format, {"Warm", "Blend", "Clean"}},
        {"WarmBlend", &WarmBlend::format, {"50%", "25%", "10%"}},
        {"DiffMixMode", &DiffMixMode::format, {"Dry", "Mix", "Wet"}},
        {"ModSource", &ModSource::format, {"Off", "Manual", "Crest", "Peak", "RMS", "Envelope"}},
        {"DelaySyncMode", &DelaySyncMode::format, {"Free", "Host", "Pitch"}},
        {"StereoRouting", &StereoRouting::format, {"Stereo", "Sum/Diff"}},
        {"SidechainFeed", &SidechainFeed::format, {"Wet Out", "Ext (In 3/4)"}},
        {"StereoLinkMode", &StereoLinkMode::format, {"Linked", "Adjustable", "Unlinked"}},
        {"LookaheadTime", &LookaheadTime::format, {"Off", "0.5 ms", "1 ms", "2 ms", "5 ms", "10 ms", "20 ms"}},
        {"OversamplingFactor", &OversamplingFactor::format, {"Off", "2x", "4x", "8x", "16x", "32x", "64x"}},
        {"OversamplingQuality", &OversamplingQuality::format, {"Economy", "Standard", "Ultra"}},
        {"DelayNote", &DelayNote::format, delay_note_labels()},
        {"FilterNote", &FilterNote::format, filter_note_labels()},
    };
    return cases;
}

// A failed ASSERT leaves just this function, so a table of the wrong size is not indexed and the
// caller goes on to the next enumeration. The trace names the enumeration in a failure report.
template <class E>
void expect_labels(std::string_view name, const std::vector<std::string>& expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(E::kCount, expected.size());
    ASSERT_EQ(E::labels().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(E::labels()[i], expected[i]) << i;
    }
}

// Type, name and row number must agree in each call. The name serves the trace alone, so it does
// not select the row.
TEST(Enumerations, LabelTablesInOrder) {
    const auto& c = enum_cases();
    expect_labels<FilterFunction>("FilterFunction", c[0].labels);
    expect_labels<FilterResponse>("FilterResponse", c[1].labels);
    expect_labels<GainComputerInput>("GainComputerInput", c[2].labels);
    expect_labels<UpwardDownward>("UpwardDownward", c[3].labels);
    expect_labels<RatioPolarity>("RatioPolarity", c[4].labels);
    expect_labels<ExpandCompress>("ExpandCompress", c[5].labels);
    expect_labels<KneeMode>("KneeMode", c[6].labels);
    expect_labels<TimeMode>("TimeMode", c[7].labels);
    expect_labels<OutputGainMode>("OutputGainMode", c[8].labels);
    expect_labels<StereoMode>("StereoMode", c[9].labels);
    expect_labels<WarmMode>("WarmMode", c[10].labels);
    expect_labels<WarmBlend>("WarmBlend", c[11].labels);
    expect_labels<DiffMixMode>("DiffMixMode", c[12].labels);
    expect_labels<ModSource>("ModSource", c[13].labels);
    expect_labels<DelaySyncMode>("DelaySyncMode", c[14].labels);
    expect_labels<StereoRouting>("StereoRouting", c[15].labels);
    expect_labels<SidechainFeed>("SidechainFeed", c[16].labels);
    expect_labels<StereoLinkMode>("StereoLinkMode", c[17].labels);
    expect_labels<LookaheadTime>("LookaheadTime", c[18].labels);
    expect_labels<OversamplingFactor>("OversamplingFactor", c[19].labels);
    expect_labels<OversamplingQuality>("OversamplingQuality", c[20].labels);
}

// Whole values from 0 to size - 1 need no rounding, so this covers the plain lookup for the 23
// rows, both note lists included.
TEST(Enumerations, FormatterGivesEveryLabelAtItsIndex) {
    for (const EnumCase& c : enum_cases()) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(c.format(static_cast<double>(i)), c.labels[i]) << i;
        }
    }
}

// Rounding half away from zero, saturation and the fallback to variant 0,
// the same for every formatter.
TEST(Enumerations, FormatterRoundingAndFallback) {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (const EnumCase& c : enum_cases()) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<double>(c.labels.size());
        const std::string& first = c.labels.front();
        // Needs at least two labels, which the shortest lists have; for those, second and last are
        // the same text.
        const std::string& second = c.labels[1];
        const std::string& last = c.labels.back();
        struct Row {
            double x;
            const std::string& expected;
        };
        // The upper limits depend on the size: with three labels, the double just below 2.5 rounds
        // to 2, the last label, while 2.5 rounds to 3 and falls back to the first. Values past the
        // end are thus not clamped to the last label. The first row is the largest double below
        // 0.5; adding 0.5 and truncating would give 1, so it catches that way of rounding.
        const Row rows[] = {
            {0.49999999999999994, first},
            {0.5, second},
            {1.4999999999999998, second},
            {-0.4, first},
            {-0.5, first},   // rounds to -1
            {-1.0, first},
            {-1e30, first},
            {n - 1.0, last},
            {std::nextafter(n - 0.5, 0.0), last},
            {n - 0.5, first},  // rounds to n
            {n, first},
            {1e30, first},
            {18446744073709551616.0, first},  // 2^64 saturates
            {kNan, first},
            {kInf, first},
            {-kInf, first},
        };
        for (const Row& r : rows) {
            EXPECT_EQ(c.format(r.x), r.expected) << "x = " << r.x;
        }
    }
}

TEST(Enumerations, DivisionFormatter) {
    struct Row {
        double x;
        const char* expected;
    };
    // Samples of the table rather than its full list: 14.5 rounds up to 15, 148.49 down to 148,
    // the last index, and 148.5 up to 149, which is out of range and gives the text of index 0.
    const Row rows[] = {
        {0, "1/256"},   {1, "1/128T"},  {12, "1/8T"}, {15, "1/8"},     {14.5, "1/8"},  {74, "1/1"},
        {139, "2/1"},   {142, "4T"},    {148, "4/1"}, {148.49, "4/1"}, {148.5, "1/256"}, {149, "1/256"},
        {-1, "1/256"},  {1e30, "1/256"}, {std::numeric_limits<double>::quiet_NaN(), "1/256"},
    };
    ASSERT_EQ(Division::kCount, 149u);
    for (const Row& r : rows) {
        EXPECT_EQ(Division::format(r.x), r.expected) << "x = " << r.x;
    }
}

TEST(Enumerations, TellingValues) {
    struct Row {
        Formatter format;
        double x;
        std::string_view expected;
    };
    // Delay notes count down and filter notes up, so A4, note 69, is at 108 - 69 = 39 in one and
    // at 69 - 12 = 57 in the other. Rms and RMS differ in case between their enumerations, and 50%
    // sits at index 1 in one and index 0 in the other.
    const Row rows[] = {
        {&RatioPolarity::format, 1.0, "Negative"},
        {&RatioPolarity::format, 0.6, "Negative"},
        {&RatioPolarity::format, 0.4, "Positive"},
        {&RatioPolarity::format, -1.0, "Positive"},
        {&RatioPolarity::format, 2.0, "Positive"},
        {&ModSource::format, 5.0, "Envelope"},
        {&ModSource::format, 5.5, "Off"},
        {&ModSource::format, 6.0, "Off"},
        {&LookaheadTime::format, 6.49, "20 ms"},
        {&LookaheadTime::format, 6.5, "Off"},
        {&GainComputerInput::format, 2.0, "Rms"},
        {&ModSource::format, 4.0, "RMS"},
        {&GainComputerInput::format, 1.0, "Peak"},
        {&ModSource::format, 3.0, "Peak"},
        {&StereoMode::format, 1.0, "50%"},
        {&WarmBlend::format, 0.0, "50%"},
        {&DelayNote::format, 39.0, "A4"},
        {&DelayNote::format, 48.0, "C4"},
        {&DelayNote::format, 144.0, "C-4"},
        {&DelayNote::format, 145.0, "C8"},
        {&FilterNote::format, 57.0, "A4"},
        {&FilterNote::format, 123.0, "D#10"},
        {&FilterNote::format, 124.0, "C0"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.format(r.x), r.expected) << "x = " << r.x;
    }

    const std::string minus = OutputGainMode::format(2.0);
    // Three bytes for the en dash and four for 60dB make 7. The size is asserted first because the
    // bytes are then read by index.
    ASSERT_EQ(minus.size(), 7u);
    EXPECT_EQ(static_cast<unsigned char>(minus[0]), 0xE2);
    EXPECT_EQ(static_cast<unsigned char>(minus[1]), 0x80);
    EXPECT_EQ(static_cast<unsigned char>(minus[2]), 0x93);
    EXPECT_EQ(minus.substr(3), "60dB");
    EXPECT_EQ(OutputGainMode::format(0.0), "+60dB");
    EXPECT_EQ(SidechainFeed::format(1.0).size(), 12u);
}

}  // namespace
