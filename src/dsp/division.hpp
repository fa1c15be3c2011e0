#pragma once
// Tempo divisions of the feedback delay's host sync, and the note lists of its
// pitch sync and of the side-chain filter's note tuning.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::dsp {

// 149 tempo divisions ordered by length, shortest first: 0 "1/256" .. 148 "4/1".
struct Division {
    static constexpr std::size_t kCount = 149;
    std::uint8_t value = 0;

    // Value text of a plain (index) value; variant 0 for anything out of range.
    static std::string format(double plain);
    friend constexpr bool operator==(Division, Division) = default;
};

// 145 notes in descending pitch: value i is MIDI note 108 - i (0 "C8" .. 144 "C-4").
struct DelayNote {
    static constexpr std::size_t kCount = 145;
    std::uint8_t value = 0;

    static std::string format(double plain);
    friend constexpr bool operator==(DelayNote, DelayNote) = default;
};

// 124 notes in ascending pitch: value i is MIDI note 12 + i (0 "C0" .. 123 "D#10").
struct FilterNote {
    static constexpr std::size_t kCount = 124;
    std::uint8_t value = 0;

    static std::string format(double plain);
    friend constexpr bool operator==(FilterNote, FilterNote) = default;
};

Division division_from_index(std::uint64_t index);
std::string_view division_label(Division d);
double division_whole_notes(Division d);
double division_to_ms(Division d, double tempo_bpm);
Division nearest_division(double ms, double tempo_bpm);
bool is_common_division(Division d);
// DIVISION_ALL: the divisions in value order.
std::span<const Division, Division::kCount> division_all();
// The labels in value order (static storage), for the enum parameters.
std::span<const std::string_view, Division::kCount> division_labels();

DelayNote delay_note_from_index(std::uint64_t index);
std::string_view delay_note_label(DelayNote n);
DelayNote note_from_delay_ms(double ms, double a4_hz);
// DELAY_NOTE_ALL: the delay notes in value order.
std::span<const DelayNote, DelayNote::kCount> delay_note_all();
std::span<const std::string_view, DelayNote::kCount> delay_note_labels();

FilterNote filter_note_from_index(std::uint64_t index);
std::string_view filter_note_label(FilterNote n);
std::span<const std::string_view, FilterNote::kCount> filter_note_labels();

}  // namespace vantrel::dsp
