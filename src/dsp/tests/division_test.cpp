/*
 * Checks three lists of selectable values, note lengths, delay notes and filter notes, whose types
 * wrap a small index into a label table. Lengths and labels are compared with lists rebuilt here
 * from a rule in exact integer arithmetic, then with a few literal values. Further tests cover the
 * conversions: raw index to value, length to milliseconds and back, delay time to nearest note,
 * and plain number to label. They concentrate on the edges, where out-of-range, infinite and NaN
 * inputs must still give a defined result.
 */
#include "src/dsp/division.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

using vantrel::dsp::DelayNote;
using vantrel::dsp::Division;
using vantrel::dsp::FilterNote;
namespace dsp = vantrel::dsp;

// NaN fails every ordered comparison, so it passes through range checks in ways ordinary numbers
// do not; the tests feed it to each numeric conversion.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kMaxIndex = std::numeric_limits<std::uint64_t>::max();

// A tempo at which a whole note lasts exactly 1024 ms, so ms <-> whole notes is exact.
constexpr double kTempo1024 = 234.375;

// Wraps the raw index without a range check, so callers here pass indices that belong to the list.
Division div(std::uint8_t v) { return Division{v}; }

// Looks a division up by its label; fails the test if there is none.
Division by_label(std::string_view label) {
    const auto labels = dsp::division_labels();
    const auto it = std::find(labels.begin(), labels.end(), label);
    EXPECT_NE(it, labels.end()) << label;
    // The position in the label list is the division's index, so the lookup needs no table of its
    // own.
    return div(static_cast<std::uint8_t>(it - labels.begin()));
}

struct Fraction {
    std::uint64_t num;
    std::uint64_t den;
};

// Lowest terms make the label unique: 32 sixty-fourths become 1/2. Neither argument may leave a
// divisor of zero, which holds here as every numerator is at least 1.
Fraction reduced(std::uint64_t num, std::uint64_t den) {
    const std::uint64_t g = std::gcd(num, den);
    return {num / g, den / g};
}

std::string fraction_label(Fraction f) {
    return std::to_string(f.num) + "/" + std::to_string(f.den);
}

struct Expected {
    Fraction length;
    std::string label;
};

// The division list rebuilt from its construction rule.
std::vector<Expected> rule_divisions() {
    std::vector<Expected> out;
    auto add_straight = [&](std::uint64_t num, std::uint64_t den) {
        const Fraction f = reduced(num, den);
        out.push_back({f, fraction_label(f)});
    };
    // The ranges do not overlap: 256ths stop at 3 because 4/256 is 1/64, and quarters start at 9
    // because 8/4 is 128/64. With ten triplets this gives 3 + 128 + 8 + 10 = 149 entries.
    for (std::uint64_t n = 1; n <= 3; ++n) add_straight(n, 256);
    for (std::uint64_t n = 1; n <= 128; ++n) add_straight(n, 64);
    for (std::uint64_t n = 9; n <= 16; ++n) add_straight(n, 4);
    const std::vector<Fraction> triplet_bases = {{1, 128}, {1, 64}, {1, 32}, {1, 16}, {1, 8},
                                                 {1, 4},   {1, 2},  {1, 1},  {2, 1},  {4, 1}};
    for (const Fraction base : triplet_bases) {
        const std::string straight = base.den == 1 ? std::to_string(base.num) : fraction_label(base);
        // A triplet lasts two thirds of its base: 1/128 becomes 2/384, reduced to 1/192. The label
        // still names the base, and a whole-number base drops its denominator, hence "1T" and not
        // "1/1T".
        out.push_back({reduced(2 * base.num, 3 * base.den), straight + "T"});
    }
    std::sort(out.begin(), out.end(), [](const Expected& a, const Expected& b) {
        // Cross-multiplying compares the fractions in integers, so no rounding can reorder close
        // neighbours; the products are far too small to overflow.
        return a.length.num * b.length.den < b.length.num * a.length.den;
    });
    return out;
}

TEST(DivisionTable, LabelsAndLengthsFollowTheConstructionRule) {
    const std::vector<Expected> expected = rule_divisions();
    // Fatal on purpose, since the loops below index both lists up to kCount.
    ASSERT_EQ(expected.size(), Division::kCount);
    for (std::size_t i = 1; i < expected.size(); ++i) {
        const Fraction a = expected[i - 1].length;
        const Fraction b = expected[i].length;
        // Strictly rising lengths leave the sort only one possible order, so position alone can
        // identify an entry.
        ASSERT_LT(a.num * b.den, b.num * a.den) << "equal lengths at " << i;
    }

    const auto labels = dsp::division_labels();
    const auto all = dsp::division_all();
    for (std::size_t i = 0; i < Division::kCount; ++i) {
        SCOPED_TRACE(i);
        const Division d = div(static_cast<std::uint8_t>(i));
        EXPECT_EQ(all[i], d);
        EXPECT_EQ(labels[i], expected[i].label);
        EXPECT_EQ(dsp::division_label(d), expected[i].label);
        const double exact = static_cast<double>(expected[i].length.num) /
                             static_cast<double>(expected[i].length.den);
        // Compared for exact equality: the stored length has to be the double nearest the
        // fraction, including thirds such as 2/3 that no double holds exactly.
        EXPECT_EQ(dsp::division_whole_notes(d), exact);
    }
}

TEST(DivisionTable, TellingValuesAndTripletLengths) {
    struct Case {
        std::uint8_t value;
        std::string_view label;
        double whole_notes;
    };
    const std::vector<Case> cases = {
        {0, "1/256", 0.00390625},
        {1, "1/128T", 0.005208333333333333},
        {15, "1/8", 0.125},
        {52, "1T", 0.6666666666666666},
        {74, "1/1", 1.0},
        {96, "2T", 1.3333333333333333},
        {139, "2/1", 2.0},
        {142, "4T", 2.6666666666666665},
        {148, "4/1", 4.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsp::division_label(div(c.value)), c.label);
        EXPECT_EQ(dsp::division_whole_notes(div(c.value)), c.whole_notes) << c.label;
    }
}

// Equal data pointers across calls show that the views refer to lasting tables and not to strings
// built per call, so a caller may keep a view.
TEST(DivisionTable, LabelsHaveStaticStorage) {
    const auto first = dsp::division_labels();
    const auto second = dsp::division_labels();
    EXPECT_EQ(first.data(), second.data());
    EXPECT_EQ(dsp::division_label(div(15)).data(), first[15].data());
    EXPECT_EQ(dsp::delay_note_labels().data(), dsp::delay_note_labels().data());
    EXPECT_EQ(dsp::filter_note_labels().data(), dsp::filter_note_labels().data());
}

TEST(IndexConversion, KeepsValidIndicesAndFallsBackToValueZero) {
    struct Case {
        std::uint64_t index;
        std::uint8_t division;
        std::uint8_t delay_note;
        std::uint8_t filter_note;
    };
    // The lists end at different indices: 148 for divisions, 144 for delay notes and 123 for
    // filter notes. Index 124 is therefore still valid for two of them and falls back to 0 for the
    // third. The check has to come before the index is narrowed to 8 bits, or 271 would turn into
    // 15.
    const std::vector<Case> cases = {
        {0, 0, 0, 0},
        {57, 57, 57, 57},
        {123, 123, 123, 123},
        {124, 124, 124, 0},
        {144, 144, 144, 0},
        {145, 145, 0, 0},
        {148, 148, 0, 0},
        {149, 0, 0, 0},
        {255, 0, 0, 0},
        {256 + 15, 0, 0, 0},  // must not wrap to 15
        {kMaxIndex, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(dsp::division_from_index(c.index), div(c.division));
        EXPECT_EQ(dsp::delay_note_from_index(c.index), DelayNote{c.delay_note});
        EXPECT_EQ(dsp::filter_note_from_index(c.index), FilterNote{c.filter_note});
    }
    EXPECT_EQ(dsp::division_label(dsp::division_from_index(148)), "4/1");
    EXPECT_EQ(dsp::division_label(dsp::division_from_index(149)), "1/256");
    EXPECT_EQ(dsp::delay_note_label(dsp::delay_note_from_index(145)), "C8");
    EXPECT_EQ(dsp::filter_note_label(dsp::filter_note_from_index(124)), "C0");
}

TEST(DivisionToMs, ScalesWholeNoteByClampedTempo) {
    struct Case {
        std::string_view label;
        double tempo;
        double ms;
    };
    // The time is the length times 240000 / tempo, with the tempo held between 10 and 1000. At 120
    // a whole note lasts 2000 ms, so 1/8 gives 250 ms. At 5 the tempo counts as 10, a whole note
    // lasts 24000 ms, and 1/8 gives 3000 ms.
    const std::vector<Case> cases = {
        {"1/8", 120.0, 250.0},  {"1/8", 5.0, 3000.0},   {"1/8", 10.0, 3000.0},
        {"1/8", 2000.0, 30.0},  {"1/8", 1000.0, 30.0},  {"1/8", -50.0, 3000.0},
        {"1/8", kInf, 30.0},    {"1/1", 120.0, 2000.0}, {"4/1", 60.0, 16000.0},
        {"1/256", 240.0, 3.90625}, {"3/2", 90.0, 4000.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(dsp::division_to_ms(by_label(c.label), c.tempo), c.ms)
            << c.label << " at " << c.tempo;
    }
    // NaN survives the tempo clamp and reaches the result instead of turning into one of the
    // limits.
    EXPECT_TRUE(std::isnan(dsp::division_to_ms(by_label("1/8"), kNaN)));
}

TEST(NearestDivision, PicksClosestLength) {
    struct Case {
        double ms;
        double tempo;
        std::string_view label;
    };
    // The tempo is clamped as in division_to_ms before lengths are compared. At 120, 255 ms lies
    // between 250 ms (1/8) and 281.25 ms (9/64) and is nearer the first. Times outside the list go
    // to its ends, and a NaN in either argument selects the first entry.
    const std::vector<Case> cases = {
        {250.0, 120.0, "1/8"},
        {0.0, 120.0, "1/256"},
        {-500.0, 120.0, "1/256"},
        {100000.0, 120.0, "4/1"},
        {3000.0, 5.0, "1/8"},   // tempo raised to 10
        {30.0, 2000.0, "1/8"},  // tempo lowered to 1000
        {255.0, 120.0, "1/8"},
        {2667.0, 120.0, "2T"},
        {kNaN, 120.0, "1/256"},
        {250.0, kNaN, "1/256"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsp::division_label(dsp::nearest_division(c.ms, c.tempo)), c.label)
            << c.ms << " ms at " << c.tempo;
    }
}

TEST(NearestDivision, EveryDivisionMapsBackToItself) {
    // Tempos such as 133 make the conversion inexact, so the round trip also shows that rounding
    // never pushes a length past the midpoint to a neighbour.
    for (const double tempo : {60.0, 120.0, 133.0, kTempo1024, 999.0}) {
        for (const Division d : dsp::division_all()) {
            EXPECT_EQ(dsp::nearest_division(dsp::division_to_ms(d, tempo), tempo), d)
                << dsp::division_label(d) << " at " << tempo;
        }
    }
}

TEST(NearestDivision, HalfwayTimeGoesToTheShorterDivision) {
    // Exactly halfway between "1/8" (250 ms) and "9/64" (281.25 ms) at 120 BPM.
    EXPECT_EQ(dsp::division_label(dsp::nearest_division(265.625, 120.0)), "1/8");
    EXPECT_EQ(dsp::division_label(dsp::nearest_division(265.63, 120.0)), "9/64");

    int exact_midpoints = 0;
    for (std::size_t i = 0; i + 1 < Division::kCount; ++i) {
        const Division shorter = div(static_cast<std::uint8_t>(i));
        const Division longer = div(static_cast<std::uint8_t>(i + 1));
        const double a = dsp::division_whole_notes(shorter);
        const double b = dsp::division_whole_notes(longer);
        const double mid = (a + b) / 2.0;
        // Keeps only pairs whose midpoint is exact in a double. A triplet length is rounded, so
        // its midpoint with a neighbour may not be a true tie.
        if (!(a < mid && mid < b && mid - a == b - mid)) {
            continue;
        }
        ++exact_midpoints;
        SCOPED_TRACE(dsp::division_label(shorter));
        EXPECT_EQ(dsp::nearest_division(mid * 1024.0, kTempo1024), shorter);
        // At this tempo the conversion only scales by 1024, a power of two, so both the tie and
        // the next double above it arrive unrounded. That smallest possible step must already
        // choose the longer division.
        EXPECT_EQ(dsp::nearest_division(std::nextafter(mid, kInf) * 1024.0, kTempo1024), longer);
    }
    // The 149 divisions form 148 neighbouring pairs. Ten triplets touch at most 20 of them, which
    // leaves at least 128 pairs with exact midpoints.
    EXPECT_GT(exact_midpoints, 100);  // the sweep must not be vacuous
}

TEST(CommonDivision, KnownLabels) {
    for (const std::string_view label : {"1/256", "1/128", "1/64", "1/8T", "1T", "4T", "3/32", "1/1", "4/1"}) {
        EXPECT_TRUE(dsp::is_common_division(by_label(label))) << label;
    }
    for (const std::string_view label : {"3/256", "3/64", "5/64", "65/64", "127/64"}) {
        EXPECT_FALSE(dsp::is_common_division(by_label(label))) << label;
    }
}

TEST(CommonDivision, UncommonAreThreeOver256AndOddSixtyFourths) {
    int common = 0;
    for (const Division d : dsp::division_all()) {
        const std::string label(dsp::division_label(d));
        bool odd_sixty_fourth = false;
        const auto slash = label.find('/');
        // Comparing the whole tail keeps "1/64T" out, as its tail is "/64T".
        if (slash != std::string::npos && label.substr(slash) == "/64") {
            const int num = std::stoi(label.substr(0, slash));
            // Starts at 3 because 1/64 itself counts as common.
            odd_sixty_fourth = num >= 3 && num % 2 == 1;
        }
        const bool expected = !(label == "3/256" || odd_sixty_fourth);
        EXPECT_EQ(dsp::is_common_division(d), expected) << label;
        common += dsp::is_common_division(d) ? 1 : 0;
    }
    // The odd numerators from 3 to 127 make 63 divisions, and 3/256 adds one more: 149 - 64 = 85.
    EXPECT_EQ(common, 85);
}

// Note label by the naming rule, with floor division done in floating point.
std::string rule_note_label(int midi) {
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Rounding toward minus infinity matters below zero. For -1 the floor is -1, so the name index
    // is -1 + 12 = 11 and the label is "B-2". Truncation would give 0 and an index of -1, outside
    // the array.
    const int octave = static_cast<int>(std::floor(midi / 12.0));
    return std::string(names[midi - 12 * octave]) + std::to_string(octave - 1);
}

// The lists run in opposite directions. Delay notes fall from 108 (C8) to -36 (C-4), so a higher
// index means a longer period, while filter notes rise from 12 (C0) to 135 (D#10).
TEST(NoteLabels, FollowNamingRuleOverBothLists) {
    const auto delay = dsp::delay_note_labels();
    const auto all = dsp::delay_note_all();
    for (std::size_t i = 0; i < DelayNote::kCount; ++i) {
        const DelayNote n{static_cast<std::uint8_t>(i)};
        EXPECT_EQ(all[i], n);
        EXPECT_EQ(delay[i], rule_note_label(108 - static_cast<int>(i))) << i;
        EXPECT_EQ(dsp::delay_note_label(n), delay[i]);
    }
    const auto filter = dsp::filter_note_labels();
    for (std::size_t i = 0; i < FilterNote::kCount; ++i) {
        EXPECT_EQ(filter[i], rule_note_label(12 + static_cast<int>(i))) << i;
        EXPECT_EQ(dsp::filter_note_label(FilterNote{static_cast<std::uint8_t>(i)}), filter[i]);
    }
}

TEST(NoteLabels, KnownValues) {
    struct DelayCase {
        std::uint8_t value;
        std::string_view label;
    };
    for (const DelayCase& c : std::vector<DelayCase>{{0, "C8"},
                                                     {39, "A4"},
                                                     {48, "C4"},
                                                     {97, "B-1"},
                                                     {108, "C-1"},
                                                     {109, "B-2"},
                                                     {107, "C#-1"},
                                                     {144, "C-4"}}) {
        EXPECT_EQ(dsp::delay_note_label(DelayNote{c.value}), c.label);
    }
    for (const DelayCase& c :
         std::vector<DelayCase>{{0, "C0"}, {57, "A4"}, {109, "C#9"}, {120, "C10"}, {123, "D#10"}}) {
        EXPECT_EQ(dsp::filter_note_label(FilterNote{c.value}), c.label);
    }
    // The same pitch sits at different indices, 108 - 69 = 39 and 69 - 12 = 57, yet must read the
    // same in both lists.
    EXPECT_EQ(dsp::filter_note_label(FilterNote{57}), dsp::delay_note_label(DelayNote{39}));
}

TEST(NoteFromDelayMs, NearestNoteForPeriod) {
    struct Case {
        double ms;
        double a4;
        std::uint8_t value;
        std::string_view label;
    };
    // The period becomes a frequency, 1000 / ms, and its distance from a4 in semitones is rounded
    // and counted down from index 39. For 440 Hz against 480 Hz, 12 * log2(440 / 480) is about
    // -1.51, which rounds to -2 and gives index 41, G4. Time is clamped before the logarithm and
    // the index after it, so zero, negative and infinite inputs still end inside the list.
    const std::vector<Case> cases = {
        {1000.0 / 440.0, 440.0, 39, "A4"},
        {1000.0 / 440.0, 480.0, 41, "G4"},
        {1000.0 / 440.0, 400.0, 37, "B4"},
        {1000.0 / 261.6256, 440.0, 48, "C4"},
        {1000.0 / 880.0, 440.0, 27, "A5"},
        // Time clamped to 0.2 ms: 5000 Hz against A4 = 5000 Hz.
        {0.1, 5000.0, 39, "A4"},
        {0.0, 5000.0, 39, "A4"},
        {-3.0, 5000.0, 39, "A4"},
        {-kInf, 5000.0, 39, "A4"},
        // Time clamped to 2000 ms: 0.5 Hz against A4 = 0.5 Hz.
        {4000.0, 0.5, 39, "A4"},
        {kInf, 0.5, 39, "A4"},
        // Index clamped into the list.
        {0.1, 440.0, 0, "C8"},
        {1000.0, 440.0, 144, "C-4"},
        {2000.0, 440.0, 144, "C-4"},
        {1e9, 440.0, 144, "C-4"},
        {1.0, 1e-300, 0, "C8"},
        {1.0, 0.0, 0, "C8"},        // infinite ratio saturates high
        {1.0, kInf, 144, "C-4"},    // log2(0) saturates low
        // NaN semitones convert to 0: A4.
        {kNaN, 440.0, 39, "A4"},
        {1.0, kNaN, 39, "A4"},
        {1.0, -440.0, 39, "A4"},
    };
    for (const Case& c : cases) {
        const DelayNote n = dsp::note_from_delay_ms(c.ms, c.a4);
        EXPECT_EQ(n, DelayNote{c.value}) << c.ms << " ms, a4 " << c.a4;
        EXPECT_EQ(dsp::delay_note_label(n), c.label);
    }
}

TEST(NoteFromDelayMs, EveryNotePeriodMapsToItsNote) {
    for (const double a4 : {440.0, 432.0}) {
        // The periods run from about 0.24 ms to just under 1000 ms at both tunings, inside the 0.2
        // to 2000 ms limits, so the time clamp does not alter any of them.
        for (int midi = 108; midi >= -36; --midi) {
            const double hz = a4 * std::exp2((midi - 69) / 12.0);
            const DelayNote n = dsp::note_from_delay_ms(1000.0 / hz, a4);
            EXPECT_EQ(n, DelayNote{static_cast<std::uint8_t>(108 - midi)}) << midi << " at " << a4;
        }
    }
}

TEST(Formatters, RoundThenFallBackToVariantZero) {
    struct Case {
        double plain;
        std::string division;
        std::string delay_note;
        std::string filter_note;
    };
    // The number is rounded to nearest, halves upward, before the range check: 148.49 still gives
    // the last division, but 148.5 becomes 149 and falls back. 0.49999999999999994 must give 0,
    // although adding 0.5 and flooring would give 1. Values of 2^64 and above, infinities and NaN
    // have no 64-bit integer form, so they must be caught before any conversion to an index.
    const std::vector<Case> cases = {
        {0.0, "1/256", "C8", "C0"},
        {0.49999999999999994, "1/256", "C8", "C0"},
        {0.5, "1/128T", "B7", "C#0"},
        {14.5, "1/8", "A6", "D#1"},
        {15.0, "1/8", "A6", "D#1"},
        {39.0, "15/32", "A4", "D#3"},
        {57.0, "47/64", "D#3", "A4"},
        {123.0, "7/4", "A-3", "D#10"},
        {123.4, "7/4", "A-3", "D#10"},
        {124.0, "113/64", "G#-3", "C0"},
        {144.0, "3/1", "C-4", "C0"},
        {145.0, "13/4", "C8", "C0"},
        {148.0, "4/1", "C8", "C0"},
        {148.49, "4/1", "C8", "C0"},
        {148.5, "1/256", "C8", "C0"},
        {149.0, "1/256", "C8", "C0"},
        {256.0 + 15.0, "1/256", "C8", "C0"},
        {-0.4, "1/256", "C8", "C0"},
        {-1.0, "1/256", "C8", "C0"},
        {-148.0, "1/256", "C8", "C0"},
        {kNaN, "1/256", "C8", "C0"},
        {1e30, "1/256", "C8", "C0"},
        {18446744073709551616.0, "1/256", "C8", "C0"},
        {kInf, "1/256", "C8", "C0"},
        {-kInf, "1/256", "C8", "C0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(Division::format(c.plain), c.division);
        EXPECT_EQ(DelayNote::format(c.plain), c.delay_note);
        EXPECT_EQ(FilterNote::format(c.plain), c.filter_note);
    }
}

// Walks every index of the three lists, so a fallback that fired too early would show up as a
// repeated first label.
TEST(Formatters, WholeValuesGiveTheirLabels) {
    for (std::size_t i = 0; i < Division::kCount; ++i) {
        EXPECT_EQ(Division::format(static_cast<double>(i)), dsp::division_labels()[i]);
    }
    for (std::size_t i = 0; i < DelayNote::kCount; ++i) {
        EXPECT_EQ(DelayNote::format(static_cast<double>(i)), dsp::delay_note_labels()[i]);
    }
    for (std::size_t i = 0; i < FilterNote::kCount; ++i) {
        EXPECT_EQ(FilterNote::format(static_cast<double>(i)), dsp::filter_note_labels()[i]);
    }
}

}  // namespace
