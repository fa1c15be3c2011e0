/*
 * Turns parameter indices into tempo divisions, delay notes and filter notes, and finds the
 * division or note closest to a time in milliseconds. The labels, lengths and value lists are
 * built at compile time from one division table and one table of note names, and static assertions
 * check their order and anchor points. Lookups pass through slot, which keeps hand-built values
 * inside the tables, while the index conversions replace an index past the end with 0. The spans
 * and string views handed out point to static storage.
 */
#include "src/dsp/division.hpp"

#include <algorithm>
#include <cmath>

#include "orvel/params/numeric.hpp"

namespace vantrel::dsp {
namespace {

// One row of the division table. A label ending in T is two thirds of the length it names: "1/8T"
// is 1/8 * 2/3 = 1/12.
struct DivisionEntry {
    std::string_view label;
    // Length in whole notes as a fraction in lowest terms.
    std::uint16_t num;
    std::uint16_t den;
};

// The row position is the Division value, so moving or inserting a row changes what existing
// indices mean. A missing row would leave a 0/0 entry at the end and stop compilation.
constexpr std::array<DivisionEntry, Division::kCount> kDivisions{{
    {"1/256", 1, 256}, {"1/128T", 1, 192}, {"1/128", 1, 128}, {"1/64T", 1, 96}, {"3/256", 3, 256},
    {"1/64", 1, 64}, {"1/32T", 1, 48}, {"1/32", 1, 32}, {"1/16T", 1, 24}, {"3/64", 3, 64}, {"1/16", 1, 16},
    {"5/64", 5, 64}, {"1/8T", 1, 12}, {"3/32", 3, 32}, {"7/64", 7, 64}, {"1/8", 1, 8}, {"9/64", 9, 64},
    {"5/32", 5, 32}, {"1/4T", 1, 6}, {"11/64", 11, 64}, {"3/16", 3, 16}, {"13/64", 13, 64}, {"7/32", 7, 32},
    {"15/64", 15, 64}, {"1/4", 1, 4}, {"17/64", 17, 64}, {"9/32", 9, 32}, {"19/64", 19, 64}, {"5/16", 5, 16},
    {"21/64", 21, 64}, {"1/2T", 1, 3}, {"11/32", 11, 32}, {"23/64", 23, 64}, {"3/8", 3, 8},
    {"25/64", 25, 64}, {"13/32", 13, 32}, {"27/64", 27, 64}, {"7/16", 7, 16}, {"29/64", 29, 64},
    {"15/32", 15, 32}, {"31/64", 31, 64}, {"1/2", 1, 2}, {"33/64", 33, 64}, {"17/32", 17, 32},
    {"35/64", 35, 64}, {"9/16", 9, 16}, {"37/64", 37, 64}, {"19/32", 19, 32}, {"39/64", 39, 64},
    {"5/8", 5, 8}, {"41/64", 41, 64}, {"21/32", 21, 32}, {"1T", 2, 3}, {"43/64", 43, 64}, {"11/16", 11, 16},
    {"45/64", 45, 64}, {"23/32", 23, 32}, {"47/64", 47, 64}, {"3/4", 3, 4}, {"49/64", 49, 64},
    {"25/32", 25, 32}, {"51/64", 51, 64}, {"13/16", 13, 16}, {"53/64", 53, 64}, {"27/32", 27, 32},
    {"55/64", 55, 64}, {"7/8", 7, 8}, {"57/64", 57, 64}, {"29/32", 29, 32}, {"59/64", 59, 64},
    {"15/16", 15, 16}, {"61/64", 61, 64}, {"31/32", 31, 32}, {"63/64", 63, 64}, {"1/1", 1, 1},
    {"65/64", 65, 64}, {"33/32", 33, 32}, {"67/64", 67, 64}, {"17/16", 17, 16}, {"69/64", 69, 64},
    {"35/32", 35, 32}, {"71/64", 71, 64}, {"9/8", 9, 8}, {"73/64", 73, 64}, {"37/32", 37, 32},
    {"75/64", 75, 64}, {"19/16", 19, 16}, {"77/64", 77, 64}, {"39/32", 39, 32}, {"79/64", 79, 64},
    {"5/4", 5, 4}, {"81/64", 81, 64}, {"41/32", 41, 32}, {"83/64", 83, 64}, {"21/16", 21, 16},
    {"85/64", 85, 64}, {"2T", 4, 3}, {"43/32", 43, 32}, {"87/64", 87, 64}, {"11/8", 11, 8},
    {"89/64", 89, 64}, {"45/32", 45, 32}, {"91/64", 91, 64}, {"23/16", 23, 16}, {"93/64", 93, 64},
    {"47/32", 47, 32}, {"95/64", 95, 64}, {"3/2", 3, 2}, {"97/64", 97, 64}, {"49/32", 49, 32},
    {"99/64", 99, 64}, {"25/16", 25, 16}, {"101/64", 101, 64}, {"51/32", 51, 32}, {"103/64", 103, 64},
    {"13/8", 13, 8}, {"105/64", 105, 64}, {"53/32", 53, 32}, {"107/64", 107, 64}, {"27/16", 27, 16},
    {"109/64", 109, 64}, {"55/32", 55, 32}, {"111/64", 111, 64}, {"7/4", 7, 4}, {"113/64", 113, 64},
    {"57/32", 57, 32}, {"115/64", 115, 64}, {"29/16", 29, 16}, {"117/64", 117, 64}, {"59/32", 59, 32},
    {"119/64", 119, 64}, {"15/8", 15, 8}, {"121/64", 121, 64}, {"61/32", 61, 32}, {"123/64", 123, 64},
    {"31/16", 31, 16}, {"125/64", 125, 64}, {"63/32", 63, 32}, {"127/64", 127, 64}, {"2/1", 2, 1},
    {"9/4", 9, 4}, {"5/2", 5, 2}, {"4T", 8, 3}, {"11/4", 11, 4}, {"3/1", 3, 1}, {"13/4", 13, 4},
    {"7/2", 7, 2}, {"15/4", 15, 4}, {"4/1", 4, 1}
}};

// Labels are copied into an array of their own because division_labels hands out a contiguous span
// of string views, which the mixed rows cannot provide.
constexpr std::array<std::string_view, Division::kCount> kDivisionLabels = [] {
    std::array<std::string_view, Division::kCount> out{};
    for (std::size_t i = 0; i < Division::kCount; ++i) {
        out[i] = kDivisions[i].label;
    }
    return out;
}();

// Both terms are exact doubles, so one division gives the nearest double to the fraction.
constexpr std::array<double, Division::kCount> kDivisionLengths = [] {
    std::array<double, Division::kCount> out{};
    for (std::size_t i = 0; i < Division::kCount; ++i) {
        out[i] = static_cast<double>(kDivisions[i].num) / static_cast<double>(kDivisions[i].den);
    }
    return out;
}();

// The strict comparison also rejects two rows of equal length. The order is what makes
// nearest_division settle a tie on the shorter division.
static_assert([] {
    for (std::size_t i = 1; i < Division::kCount; ++i) {
        if (!(kDivisionLengths[i - 1] < kDivisionLengths[i])) {
            return false;
        }
    }
    return true;
}(), "divisions must be strictly ordered by length");

constexpr std::array<Division, Division::kCount> kDivisionAll = [] {
    std::array<Division, Division::kCount> out{};
    for (std::size_t i = 0; i < Division::kCount; ++i) {
        out[i] = Division{static_cast<std::uint8_t>(i)};
    }
    return out;
}();

// The size test has to come first: for a shorter s the subtraction would wrap and substr would
// throw.
constexpr bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Drops the finer steps from the common set: "5/64" and "3/256" are rejected, while "3/32" passes.
// The triplet test runs first, and the plain 1/64 and 1/256 are accepted by name before the suffix
// rule can reject them.
constexpr bool common_label(std::string_view label) {
    if (ends_with(label, "T")) {
        return true;
    }
    if (label == "1/256" || label == "1/128" || label == "1/64") {
        return true;
    }
    return !(ends_with(label, "/64") || ends_with(label, "/256"));
}

constexpr std::array<bool, Division::kCount> kCommon = [] {
    std::array<bool, Division::kCount> out{};
    for (std::size_t i = 0; i < Division::kCount; ++i) {
        out[i] = common_label(kDivisions[i].label);
    }
    return out;
}();

// Note labels for MIDI notes -36 ("C-4") to 135 ("D#10"): name, then octave floor(m / 12) - 1.
constexpr int kLowestMidi = -36;
constexpr int kHighestMidi = 135;
constexpr std::size_t kNoteTextCount = static_cast<std::size_t>(kHighestMidi - kLowestMidi + 1);

// Holds text without a terminator, so size is needed to read it. Four characters are enough for
// the range: the longest labels are a sharp with a negative one-digit octave, "C#-4", or with a
// two-digit octave, "D#10".
struct NoteText {
    std::array<char, 4> chars{};
    std::size_t size = 0;
};

constexpr std::array<NoteText, kNoteTextCount> kNoteTexts = [] {
    constexpr std::array<std::string_view, 12> names = {"C",  "C#", "D",  "D#", "E",  "F",
                                                        "F#", "G",  "G#", "A",  "A#", "B"};
    std::array<NoteText, kNoteTextCount> out{};
    for (std::size_t i = 0; i < kNoteTextCount; ++i) {
        const int midi = kLowestMidi + static_cast<int>(i);
        // The % operator keeps the sign of a negative note, hence the second step. For midi -35
        // the remainder is -11, which becomes 1, "C#".
        const int pitch_class = ((midi % 12) + 12) % 12;
        // Taking the pitch class off first makes the division exact, so truncation towards zero
        // does no harm below 0: (-35 - 1) / 12 - 1 = -4, giving "C#-4".
        const int octave = (midi - pitch_class) / 12 - 1;
        NoteText& text = out[i];
        for (const char c : names[static_cast<std::size_t>(pitch_class)]) {
            text.chars[text.size++] = c;
        }
        int magnitude = octave;
        if (octave < 0) {
            text.chars[text.size++] = '-';
            magnitude = -octave;
        }
        if (magnitude >= 10) {
            text.chars[text.size++] = static_cast<char>('0' + magnitude / 10);
        }
        text.chars[text.size++] = static_cast<char>('0' + magnitude % 10);
    }
    return out;
}();

// Does no range check: midi must lie from kLowestMidi to kHighestMidi. The view points into
// kNoteTexts, not at a copy.
constexpr std::string_view note_text(int midi) {
    const NoteText& text = kNoteTexts[static_cast<std::size_t>(midi - kLowestMidi)];
    return {text.chars.data(), text.size};
}

// Delay note i is MIDI 108 - i.
constexpr std::array<std::string_view, DelayNote::kCount> kDelayNoteLabels = [] {
    // The last value, 144, reaches MIDI -36, the lowest note in kNoteTexts; the filter list
    // reaches the highest, 12 + 123 = 135. A longer list needs a wider note range.
    std::array<std::string_view, DelayNote::kCount> out{};
    for (std::size_t i = 0; i < DelayNote::kCount; ++i) {
        out[i] = note_text(108 - static_cast<int>(i));
    }
    return out;
}();

constexpr std::array<DelayNote, DelayNote::kCount> kDelayNoteAll = [] {
    std::array<DelayNote, DelayNote::kCount> out{};
    for (std::size_t i = 0; i < DelayNote::kCount; ++i) {
        out[i] = DelayNote{static_cast<std::uint8_t>(i)};
    }
    return out;
}();

// Filter note i is MIDI 12 + i.
constexpr std::array<std::string_view, FilterNote::kCount> kFilterNoteLabels = [] {
    std::array<std::string_view, FilterNote::kCount> out{};
    for (std::size_t i = 0; i < FilterNote::kCount; ++i) {
        out[i] = note_text(12 + static_cast<int>(i));
    }
    return out;
}();

// Index 39 being "A4" (MIDI 69) is also what note_from_delay_ms counts from, so the two must
// change together.
static_assert(kDelayNoteLabels.front() == "C8" && kDelayNoteLabels[39] == "A4" &&
              kDelayNoteLabels[48] == "C4" && kDelayNoteLabels.back() == "C-4");
static_assert(kFilterNoteLabels.front() == "C0" && kFilterNoteLabels[57] == "A4" &&
              kFilterNoteLabels.back() == "D#10");

// A value outside its list (only possible by building the struct by hand) reads as value 0.
template <class T>
constexpr std::size_t slot(T v) {
    // The byte can hold up to 255, more than any of the three counts, so every table lookup by
    // value goes through here.
    return v.value < T::kCount ? v.value : 0;
}

// Raised to at least 10, then lowered to at most 1000; NaN passes through.
double clamp_tempo(double bpm) {
    if (bpm < 10.0) {
        bpm = 10.0;
    }
    if (bpm > 1000.0) {
        bpm = 1000.0;
    }
    return bpm;
}

// Counts four beats of 60000 ms each: 120 BPM gives 2000 ms. The clamp keeps the result between
// 240 and 24000 ms, so nearest_division does not divide by zero.
double whole_note_ms(double bpm) {
    return 240000.0 / clamp_tempo(bpm);
}

}  // namespace

// Rounds to the nearest index before the lookup, so 24.4 shows the label of division 24, "1/4".
std::string Division::format(double plain) {
    return std::string(division_label(division_from_index(orvel::round_to<std::uint64_t>(plain))));
}

std::string DelayNote::format(double plain) {
    return std::string(delay_note_label(delay_note_from_index(orvel::round_to<std::uint64_t>(plain))));
}

std::string FilterNote::format(double plain) {
    return std::string(filter_note_label(filter_note_from_index(orvel::round_to<std::uint64_t>(plain))));
}

Division division_from_index(std::uint64_t index) {
    // The comparison uses all 64 bits before narrowing; cast first, index 257 would wrap to 1 and
    // pass as valid.
    return Division{index < Division::kCount ? static_cast<std::uint8_t>(index) : std::uint8_t{0}};
}

std::string_view division_label(Division d) {
    return kDivisionLabels[slot(d)];
}

double division_whole_notes(Division d) {
    return kDivisionLengths[slot(d)];
}

// At 120 BPM "1/4" gives 2000 * 0.25 = 500 ms. Tempo is clamped, so 5 BPM yields the same time as
// 10.
double division_to_ms(Division d, double tempo_bpm) {
    return whole_note_ms(tempo_bpm) * division_whole_notes(d);
}

// Compares lengths in whole notes: 500 ms at 120 BPM is 0.25, so "1/4" wins with error 0. A NaN
// time or tempo makes each comparison false and leaves division 0.
Division nearest_division(double ms, double tempo_bpm) {
    const double target = ms / whole_note_ms(tempo_bpm);
    Division best = kDivisionAll[0];
    double best_error = std::abs(kDivisionLengths[0] - target);
    for (std::size_t i = 1; i < Division::kCount; ++i) {
        const double error = std::abs(kDivisionLengths[i] - target);
        // Strictly greater, so the earlier, shorter division keeps a tie: 6250 ms at 120 BPM is
        // 3.125, halfway between "3/1" and "13/4", and gives "3/1".
        if (best_error > error) {
            best = kDivisionAll[i];
        }
        best_error = std::min(best_error, error);
    }
    return best;
}

bool is_common_division(Division d) {
    return kCommon[slot(d)];
}

// The span's fixed extent ties its length to kCount at compile time.
std::span<const Division, Division::kCount> division_all() {
    return kDivisionAll;
}

std::span<const std::string_view, Division::kCount> division_labels() {
    return kDivisionLabels;
}

DelayNote delay_note_from_index(std::uint64_t index) {
    // The fallback 0 is "C8", the highest delay note; for filter notes it is "C0", the lowest.
    return DelayNote{index < DelayNote::kCount ? static_cast<std::uint8_t>(index) : std::uint8_t{0}};
}

std::string_view delay_note_label(DelayNote n) {
    return kDelayNoteLabels[slot(n)];
}

// Treats the delay as one period of a tone and finds the nearest note. With a4_hz 440, 1 ms is
// 1000 Hz, 14.2 semitones above A4; that rounds to 14 and gives index 25, "B5". The tuning is not
// clamped and must be positive for the logarithm.
DelayNote note_from_delay_ms(double ms, double a4_hz) {
    double t = ms;
    // Zero and negative times end up here too, which keeps 1000 / t finite.
    if (t < 0.2) {
        t = 0.2;
    }
    if (t > 2000.0) {
        t = 2000.0;
    }
    const double semitones = 12.0 * std::log2((1000.0 / t) / a4_hz);
    // Subtracted because the list descends in pitch. Widening to 64 bits first keeps the
    // subtraction from overflowing at the 32-bit limits.
    const std::int64_t index = 39 - static_cast<std::int64_t>(orvel::round_to<std::int32_t>(semitones));
    const std::int64_t last = static_cast<std::int64_t>(DelayNote::kCount) - 1;
    // The time limits alone do not keep the index in the list: at 440 Hz tuning, 0.2 ms gives -3
    // and 2000 ms gives 156, which become 0 and 144.
    return kDelayNoteAll[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, last))];
}

std::span<const DelayNote, DelayNote::kCount> delay_note_all() {
    return kDelayNoteAll;
}

std::span<const std::string_view, DelayNote::kCount> delay_note_labels() {
    return kDelayNoteLabels;
}

FilterNote filter_note_from_index(std::uint64_t index) {
    return FilterNote{index < FilterNote::kCount ? static_cast<std::uint8_t>(index) : std::uint8_t{0}};
}

std::string_view filter_note_label(FilterNote n) {
    return kFilterNoteLabels[slot(n)];
}

// Views into static storage, in ascending pitch, so position i is the label of FilterNote value i.
std::span<const std::string_view, FilterNote::kCount> filter_note_labels() {
    return kFilterNoteLabels;
}

}  // namespace vantrel::dsp
