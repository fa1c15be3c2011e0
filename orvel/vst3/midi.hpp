#pragma once
// MIDI-style conversions between the COM layer's records and the framework's
// events, and the table that remembers the channel and key of a note id.
// Audio thread; nothing here allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "orvel/core/event.hpp"
#include "orvel/params/param_info.hpp"
#include "orvel/params/range.hpp"
#include "orvel/vst3/shim_abi.hpp"

namespace orvel::vst3 {

// The generated MIDI-controller parameters: 16 channels of 128 controllers,
// channel pressure (128) and pitch bend (129).
inline constexpr std::uint32_t kMidiParamBase = 0x2000000;
inline constexpr std::uint32_t kMidiChannels = 16;
inline constexpr std::uint32_t kMidiControllersPerChannel = 130;
inline constexpr std::uint32_t kMidiParamCount = kMidiChannels * kMidiControllersPerChannel;  // 2080
inline constexpr std::uint32_t kControllerPressure = 128;
inline constexpr std::uint32_t kControllerPitchBend = 129;
inline constexpr std::uint32_t kControllerProgram = 130;

constexpr bool is_midi_param_id(std::uint32_t id) {
    return id >= kMidiParamBase && id - kMidiParamBase < kMidiParamCount;
}

struct NoteKey {
    std::uint8_t channel = 0;
    std::uint8_t key = 0;

    friend constexpr bool operator==(const NoteKey&, const NoteKey&) = default;
};

// 128 slots from (bus, note id) to the channel and key of its note-on. Slots
// are reused first-empty, then round-robin from a cursor.
class NoteIdTable {
public:
    static constexpr std::size_t kSlots = 128;

    struct Slot {
        std::int32_t note_id = -1;  // -1: empty
        std::uint8_t bus = 0;
        std::uint8_t channel = 0;
        std::uint8_t key = 0;
    };

    // A negative note id is ignored.
    void insert(std::uint8_t bus, std::int32_t note_id, std::uint8_t channel, std::uint8_t key);
    std::optional<NoteKey> lookup(std::uint8_t bus, std::int32_t note_id) const;
    // Every slot empty, cursor 0.
    void clear();

    const Slot& slot(std::size_t i) const { return slots_[i]; }
    std::size_t cursor() const { return cursor_; }

private:
    std::array<Slot, kSlots> slots_{};
    std::size_t cursor_ = 0;
};

// x limited to 0..1 onto the full 32-bit range, rounded.
std::uint32_t unit_to_midi2_value(double x);
// A VST3 tuning value (0.5 centre, +-120 semitones) as a per-note pitch bend
// of a 48-semitone range, centre 2^31, saturating.
std::uint32_t tuning_to_midi2_pitch(double x);

// A host note velocity (0..1) as a MIDI data byte: limited to 0..1 (NaN is
// 0), scaled by 127 and truncated, and at least 1 when not zero, so that a
// soft note-on never reads as a note-off. For the COM layer's conversion.
std::uint8_t midi_velocity(double velocity);

// The event of a MIDI-controller parameter value v (0..1): channel pressure
// for controller 128, pitch bend for 129, a control change otherwise.
Event midi_cc_to_event(std::uint32_t sample_offset, std::uint8_t port, std::uint8_t channel,
                       std::uint32_t controller, float v);

// A parameter that also sends a MIDI message through its binding.
struct MidiParamRow {
    std::uint32_t id = 0;
    ParamRange range;
    std::uint8_t kind = 0;  // MidiBinding kind
    std::uint8_t controller = 0;
    std::uint8_t channel = 0;
};

Event midi_binding_to_event(std::uint32_t sample_offset, const MidiParamRow& row, double plain);

// One input record as a framework event (a note-on records its note id
// first); none for statuses below 0x80 and unusable note expressions. The
// event's offset is `sample_offset`, its port the record's bus.
std::optional<Event> midi_input_to_event(const ShimMidiEvent& in, std::uint32_t sample_offset,
                                         NoteIdTable& note_ids);

// An output event as a MIDI record; none for kinds without one.
std::optional<ShimMidiEvent> output_event_to_midi(const Event& event);

struct NoteExpressionOut {
    std::uint32_t type_id = 0;
    std::int32_t note_id = 0;
    std::int32_t sample_offset = 0;
    double value = 0.0;
    std::uint8_t bus = 0;

    friend constexpr bool operator==(const NoteExpressionOut&, const NoteExpressionOut&) = default;
};

// Kind 13, and kind 12 (class 1) with controller 1, 7, 10, 11 or 74.
std::optional<NoteExpressionOut> note_expression_of(const Event& event);

}  // namespace orvel::vst3
