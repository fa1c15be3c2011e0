/*
 * Packs transport changes, MIDI messages, parameter changes and SysEx references into one
 * fixed-size record. The static constructors write fields at byte positions that depend on the
 * kind, and the readers take them back from the same positions, so both sides must change
 * together. Apart from channel and key, the value readers rely on the caller to test the kind,
 * because one byte means different things in different kinds. Typed values go through load and
 * store, which keep each access inside the payload. A SysEx event holds just an offset and a
 * length into its list's arena, not the bytes.
 */
#pragma once
// One timed event of a block. The record is also exchanged with a loader
// shell, so its 72-byte layout is fixed: payload at 0..59, kind at 60, sample
// offset at 64, port at 68.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "orvel/core/transport.hpp"

namespace orvel {

namespace event_kind {
// These numbers go into the kind byte of the exchanged record, so renumbering one changes what the
// other side reads. Kinds 0 and 1 double as byte 60 of the transport image, which is how the cycle
// state becomes part of the kind.
inline constexpr std::uint8_t kTransport = 0;       // cycle not active
inline constexpr std::uint8_t kTransportCycle = 1;  // cycle active
inline constexpr std::uint8_t kNoteOn = 2;
inline constexpr std::uint8_t kNoteOff = 3;
inline constexpr std::uint8_t kPolyPressure = 4;
inline constexpr std::uint8_t kChannelPressure = 5;
inline constexpr std::uint8_t kControlChange = 6;
inline constexpr std::uint8_t kPitchBend = 7;
inline constexpr std::uint8_t kProgramChange = 8;
inline constexpr std::uint8_t kNoteOn2 = 9;  // 16-bit velocity
inline constexpr std::uint8_t kNoteOff2 = 10;
inline constexpr std::uint8_t kPolyPressure2 = 11;  // 32-bit value
inline constexpr std::uint8_t kPerNoteController = 12;
inline constexpr std::uint8_t kPerNotePitch = 13;
inline constexpr std::uint8_t kControlChange2 = 15;
inline constexpr std::uint8_t kChannelPressure2 = 16;
inline constexpr std::uint8_t kPitchBend2 = 17;
inline constexpr std::uint8_t kProgramChange2 = 18;
inline constexpr std::uint8_t kParamChange = 21;
inline constexpr std::uint8_t kNoteParamChange = 22;
inline constexpr std::uint8_t kTransportOther = 23;  // never written; read like a transport change
inline constexpr std::uint8_t kSysEx = 24;
}  // namespace event_kind

// Splitting and dispatching in EventList both reach this test through is_transport, so a kind
// added here takes effect in both.
constexpr bool is_transport_kind(std::uint8_t kind) {
    return kind == event_kind::kTransport || kind == event_kind::kTransportCycle ||
           kind == event_kind::kTransportOther;
}

// The explicit alignment is needed because the widest member is a 32-bit integer, which alone
// would give an alignment of 4. The sizes add up without hidden padding: 60 + 1 + 3 + 4 + 1 + 3 =
// 72, a multiple of 8.
struct alignas(8) Event {
    static constexpr std::size_t kPayloadBytes = 60;
    // Marks a kind 22 event as tied to no note. EventList::next_split_point then treats it like a
    // kind 21 change, but dispatch_until still passes it over.
    static constexpr std::int32_t kNoNoteId = -1;
    static constexpr std::uint32_t kPerNotePitchCentre = 0x80000000u;

    std::array<std::uint8_t, kPayloadBytes> payload{};
    // A default-made Event has kind 0 and so counts as a transport event with an all-zero image.
    // Set the kind before the event goes into a list.
    std::uint8_t kind = 0;
    std::array<std::uint8_t, 3> padding_a{};
    std::uint32_t sample_offset = 0;
    std::uint8_t port = 0;
    std::array<std::uint8_t, 3> padding_b{};

    // -- Constructors by kind (sample offset and port first). --

    // Kind 0, or 1 when the cycle is active: the payload and the kind byte
    // together are the transport's 64-byte image.
    static Event transport(std::uint32_t sample_offset, std::uint8_t port, const TransportInfo& info) {
        std::uint8_t image[kTransportBytes];
        store_transport(info, image);
        // Byte 60 of the image becomes the kind and the 60 bytes before it the payload; bytes 61
        // to 63 are not carried.
        Event e = make(image[kPayloadBytes], sample_offset, port);
        std::memcpy(e.payload.data(), image, kPayloadBytes);
        return e;
    }
    static Event note_on(std::uint32_t sample_offset, std::uint8_t port, std::uint8_t channel, std::uint8_t key,
                         std::uint8_t velocity) {
        return midi3(event_kind::kNoteOn, sample_offset, port, channel, key, velocity);
    }
    static Event note_off(std::uint32_t sample_offset, std::uint8_t port, std::uint8_t channel, std::uint8_t key,
                          std::uint8_t velocity) {
        return midi3(event_kind::kNoteOff, sample_offset, port, channel, key, velocity);
    }
    static Event poly_pressure(std::uint32_t sample_offset, std::uint8_t port, std::uint8_t channel,
                               std::uint8_t key, std::uint8_t pressure) {
        return midi3(event_kind::kPolyPressure, sample_offset, port, channel, key, pressure);
    }
    static Event channel_pressure(std::uint32_t sample_offset, std::uint8_t port, std::uint8_t channel,
                                  std::uint8_t pressure) {
        // The pressure lands at byte 2, not at byte 3 as in poly_pressure; the pressure reader
        // chooses between the two by kind.
        return midi3(event_kind::kChannelPressure, sample_offset, port, channel, pressure, 0);
    }
    static Event control_change(std::uint32_t sample_offset, std::uint8_t port, std::uint8_t channel,
                                std::uint8_t controller, std::uint8_t value) {
        return midi3(event_kind::kControlChange, sample_offset, port, channel, controller, value);
    }
    // 14-bit value, centre 8192.
    static Event pitch_bend(std::uint32_t sample_offset, std::uint8_t port, std::uint8_t channel,
                            std::uint16_t value) {
        Event e = make(event_kind::kPitchBend, sample_offset, port);
        // The value fills bytes 0 and 1, so the channel goes to byte 3 instead of byte 1. The
        // value is stored as given, with no clamp to 16383.
        e.set_u16(0, value);
        e.payload[3] = channel;
        return e;
    }
    static Event program_change(std::uint32_t sample_offset, std::uint8_t port, std::uint8_t channel,
                                std::uint8_t program) {
        return midi3(event_kind::kProgramChange, sample_offset, port, channel, program, 0);
    }
    // Controller class 1.
    static Event per_note_controller(std::uint32_t sample_offset, std::uint8_t port, std::uint8_t channel,
                                     std::uint8_t key, std::uint8_t controller, std::uint32_t value) {
        Event e = make(event_kind::kPerNoteController, sample_offset, port);
        // Value in bytes 0 to 3, byte 4 left at 0, then channel, key, controller and class:
        // channel 2, key 60 and controller 74 give 2, 60, 74, 1 in bytes 5 to 8.
        e.set_u32(0, value);
        e.payload[5] = channel;
        e.payload[6] = key;
        e.payload[7] = controller;
        e.payload[8] = 1;
        return e;
    }
    // Centre kPerNotePitchCentre.
    static Event per_note_pitch(std::uint32_t sample_offset, std::uint8_t port, std::uint8_t channel,
                                std::uint8_t key, std::uint32_t value) {
        Event e = make(event_kind::kPerNotePitch, sample_offset, port);
        e.set_u32(0, value);
        e.payload[5] = channel;
        e.payload[6] = key;
        e.payload[8] = 1;
        return e;
    }
    static Event param_change(std::uint32_t sample_offset, std::uint8_t port, std::uint32_t id, double plain) {
        Event e = make(event_kind::kParamChange, sample_offset, port);
        // The plain value takes bytes 0 to 7 and the id bytes 8 to 11. Bytes 12 to 15 stay 0, so
        // note_id on this kind reads 0 and not kNoNoteId.
        e.set_f64(0, plain);
        e.set_u32(8, id);
        return e;
    }
    // kNoNoteId: not tied to a note.
    static Event note_param_change(std::uint32_t sample_offset, std::uint8_t port, std::uint32_t id, double plain,
                                   std::int32_t note_id) {
        Event e = param_change(sample_offset, port, id, plain);
        e.kind = event_kind::kNoteParamChange;
        e.set_i32(12, note_id);
        return e;
    }
    // A reference into an event list's SysEx arena; EventList::push_sysex
    // makes these with a valid range.
    static Event sysex(std::uint32_t sample_offset, std::uint8_t port, std::uint32_t arena_offset,
                       std::uint32_t length) {
        Event e = make(event_kind::kSysEx, sample_offset, port);
        e.set_u32(0, arena_offset);
        e.set_u32(4, length);
        return e;
    }

    // -- Typed payload access (native byte order, any alignment). A value
    // that would reach past the payload reads as 0 and is not written. --

    std::uint16_t u16_at(std::size_t at) const { return load<std::uint16_t>(at); }
    std::uint32_t u32_at(std::size_t at) const { return load<std::uint32_t>(at); }
    std::int32_t i32_at(std::size_t at) const { return load<std::int32_t>(at); }
    double f64_at(std::size_t at) const { return load<double>(at); }
    void set_u16(std::size_t at, std::uint16_t v) { store(at, v); }
    void set_u32(std::size_t at, std::uint32_t v) { store(at, v); }
    void set_i32(std::size_t at, std::int32_t v) { store(at, v); }
    void set_f64(std::size_t at, double v) { store(at, v); }

    // -- Readers by kind. --

    bool is_transport() const { return is_transport_kind(kind); }
    // Kinds 0, 1 and 23: the transport whose image the payload and kind byte
    // hold (a kind other than 0 reads as an active cycle).
    TransportInfo transport_info() const {
        // The zeroed buffer makes the three bytes after the kind read as 0. Check is_transport
        // first, or another kind's payload is read as transport fields.
        std::uint8_t image[kTransportBytes] = {};
        std::memcpy(image, payload.data(), kPayloadBytes);
        image[kPayloadBytes] = kind;
        return load_transport(image);
    }

    // MIDI channel of kinds 2 to 13 and 15 to 18; 0 for other kinds.
    std::uint8_t channel() const {
        // The positions mirror what the constructors write. The fallback 0 looks the same as
        // channel 0, so test the kind where the difference matters.
        switch (kind) {
            case event_kind::kNoteOn:
            case event_kind::kNoteOff:
            case event_kind::kPolyPressure:
            case event_kind::kChannelPressure:
            case event_kind::kControlChange:
            case event_kind::kProgramChange:
                return payload[1];
            case event_kind::kPitchBend:
                return payload[3];
            case event_kind::kNoteOn2:
            case event_kind::kNoteOff2:
            case event_kind::kPolyPressure2:
            case event_kind::kPerNoteController:
            case event_kind::kPerNotePitch:
            case event_kind::kControlChange2:
            case event_kind::kChannelPressure2:
            case event_kind::kPitchBend2:
                return payload[5];
            case event_kind::kProgramChange2:
                return payload[4];
            default:
                return 0;
        }
    }
    // Key of the note kinds (2 to 4, 9 to 13); 0 for other kinds.
    std::uint8_t key() const {
        switch (kind) {
            case event_kind::kNoteOn:
            case event_kind::kNoteOff:
            case event_kind::kPolyPressure:
                return payload[2];
            case event_kind::kNoteOn2:
            case event_kind::kNoteOff2:
            case event_kind::kPolyPressure2:
            case event_kind::kPerNoteController:
            case event_kind::kPerNotePitch:
                return payload[6];
            default:
                return 0;
        }
    }
    // Kinds 2 and 3 (byte 3).
    std::uint8_t velocity() const { return payload[3]; }
    // Kind 4 (byte 3) and kind 5 (byte 2).
    std::uint8_t pressure() const { return kind == event_kind::kChannelPressure ? payload[2] : payload[3]; }
    // Kind 6 (byte 2) and kind 12 (byte 7).
    std::uint8_t controller() const { return kind == event_kind::kPerNoteController ? payload[7] : payload[2]; }
    // Kind 6 (byte 3).
    std::uint8_t controller_value() const { return payload[3]; }
    // Kind 8 (byte 2).
    std::uint8_t program() const { return payload[2]; }
    // Kind 7.
    std::uint16_t pitch_bend_value() const { return u16_at(0); }
    // Kinds 12 and 13: the 32-bit value; byte 8 the controller class.
    std::uint32_t per_note_value() const { return u32_at(0); }
    // Byte 8 has this meaning only for the per-note kinds; in kinds 21 and 22 it is the first byte
    // of the parameter id.
    std::uint8_t controller_class() const { return payload[8]; }
    // Kinds 21 and 22.
    double param_value() const { return f64_at(0); }
    std::uint32_t param_id() const { return u32_at(8); }
    // Kind 22.
    std::int32_t note_id() const { return i32_at(12); }
    // Kind 24.
    std::uint32_t sysex_offset() const { return u32_at(0); }
    std::uint32_t sysex_length() const { return u32_at(4); }

    // Compares raw bytes, unused and padding ones included, so parameter changes to 0.0 and -0.0
    // are different events.
    friend bool operator==(const Event&, const Event&) = default;

private:
    // Starts from a zeroed payload, so bytes that a kind does not set compare equal between two
    // events.
    static Event make(std::uint8_t kind, std::uint32_t sample_offset, std::uint8_t port) {
        Event e;
        e.kind = kind;
        e.sample_offset = sample_offset;
        e.port = port;
        return e;
    }
    // Byte 0 stays 0, then come the channel and two data bytes. Nothing is masked, so the caller
    // keeps the values in MIDI range.
    static Event midi3(std::uint8_t kind, std::uint32_t sample_offset, std::uint8_t port, std::uint8_t channel,
                       std::uint8_t data1, std::uint8_t data2) {
        Event e = make(kind, sample_offset, port);
        e.payload[1] = channel;
        e.payload[2] = data1;
        e.payload[3] = data2;
        return e;
    }
    template <class T>
    T load(std::size_t at) const {
        T v{};
        // Subtracting from 60 avoids the overflow that at + sizeof(T) could have with a huge
        // index. For a double the last valid position is 52, since 52 + 8 = 60; 53 is refused.
        if (at > kPayloadBytes - sizeof(T)) {
            return v;
        }
        // memcpy works at unaligned positions and keeps to the aliasing rules, which a cast
        // pointer would not.
        std::memcpy(&v, payload.data() + at, sizeof(T));
        return v;
    }
    template <class T>
    void store(std::size_t at, T v) {
        if (at > kPayloadBytes - sizeof(T)) {
            return;
        }
        std::memcpy(payload.data() + at, &v, sizeof(T));
    }
};

// These checks stop the build when a changed member moves a field of the exchanged layout.
static_assert(sizeof(Event) == 72);
static_assert(alignof(Event) == 8);
static_assert(offsetof(Event, payload) == 0);
static_assert(offsetof(Event, kind) == 60);
static_assert(offsetof(Event, sample_offset) == 64);
static_assert(offsetof(Event, port) == 68);

}  // namespace orvel
