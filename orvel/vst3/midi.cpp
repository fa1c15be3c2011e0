/*
 * Translates between the wrapper's MIDI and note-expression records and the plug-in's events, in
 * both directions. Incoming note-ons store their note id in a NoteIdTable supplied by the caller,
 * and later expression records use it to find the channel and key, so a note-on has to be
 * converted before its expressions. Host controller values and bound parameters become events
 * through the same scaling helpers. On the way out, output_event_to_midi and note_expression_of
 * divide the events between them: no event gets a result from both, and some get none.
 */
#include "orvel/vst3/midi.hpp"

#include <algorithm>
#include <cmath>

#include "orvel/params/numeric.hpp"

namespace orvel::vst3 {

namespace {

constexpr double kTwo31 = 2147483648.0;
constexpr double kU32Max = 4294967295.0;

// Note-expression type ids 0..5 as per-note controllers; tuning (2) is the
// per-note pitch instead.
constexpr std::array<std::uint8_t, 6> kExpressionControllers{7, 10, 0, 1, 11, 74};
constexpr std::uint32_t kTuningType = 2;

// Scales 0 to 1 onto 0 to 127; a negative input ends at 0.
std::uint8_t seven_bit(float v) {
    const std::int32_t r = round_to<std::int32_t>(static_cast<double>(v * 127.0f));
    return static_cast<std::uint8_t>(std::clamp(r, 0, 255));
}

// Centres the input before scaling: 0 gives 0 and 0.5 gives 8192. An input of 1 gives 16384, one
// more than 14 bits hold, so the final clamp brings it to 16383.
std::uint16_t pitch_bend_14(float v) {
    const float centred = std::clamp(2.0f * v - 1.0f, -1.0f, 1.0f);
    const std::int32_t r = round_to<std::int32_t>(static_cast<double>(centred * 8192.0f + 8192.0f));
    return static_cast<std::uint16_t>(std::clamp(r, 0, 16383));
}

// Inverse of kExpressionControllers, so the two must change together. Type 2 is absent because
// tuning travels as pitch, and its 0 entry in the array is therefore not matched here.
std::optional<std::uint32_t> expression_type_of(std::uint8_t controller) {
    switch (controller) {
        case 7: return 0;
        case 10: return 1;
        case 1: return 3;
        case 11: return 4;
        case 74: return 5;
        default: return std::nullopt;
    }
}

ShimMidiEvent midi_record(const Event& e, std::uint8_t status, std::uint8_t channel, std::uint8_t data1,
                          std::uint8_t data2) {
    ShimMidiEvent m{};
    m.sample_offset = static_cast<std::int32_t>(e.sample_offset);
    m.status = static_cast<std::uint8_t>(status | (channel & 0x0F));
    m.data1 = data1;
    m.data2 = data2;
    m.bus = e.port;
    // Channel messages built here carry no note id; -1 is also what NoteIdTable ignores.
    m.note_id = -1;
    m.value = 0.0;
    return m;
}

}  // namespace

// Negative ids are refused because a negative id marks a free slot. An id already present on the
// same bus has its slot overwritten, so lookup finds the latest note and no duplicates build up.
// Otherwise the first free slot is taken.
void NoteIdTable::insert(std::uint8_t bus, std::int32_t note_id, std::uint8_t channel, std::uint8_t key) {
    if (note_id < 0) {
        return;
    }
    Slot* target = nullptr;
    for (Slot& s : slots_) {
        if (s.note_id == note_id && s.bus == bus) {
            target = &s;
            break;
        }
    }
    if (target == nullptr) {
        for (Slot& s : slots_) {
            if (s.note_id < 0) {
                target = &s;
                break;
            }
        }
    }
    if (target == nullptr) {
        // With the table full, the cursor picks the slot to overwrite and moves on, wrapping at
        // kSlots, so repeated overwrites go round the whole table instead of hitting one slot.
        target = &slots_[cursor_];
        cursor_ = (cursor_ + 1) % kSlots;
    }
    *target = Slot{note_id, bus, channel, key};
}

std::optional<NoteKey> NoteIdTable::lookup(std::uint8_t bus, std::int32_t note_id) const {
    // Without this test a negative id could match a free slot.
    if (note_id < 0) {
        return std::nullopt;
    }
    for (const Slot& s : slots_) {
        if (s.note_id == note_id && s.bus == bus) {
            return NoteKey{s.channel, s.key};
        }
    }
    return std::nullopt;
}

void NoteIdTable::clear() {
    slots_.fill(Slot{});
    cursor_ = 0;
}

std::uint32_t unit_to_midi2_value(double x) {
    // std::clamp lets NaN through, so it is turned into 0 beforehand. The ends map exactly: 0 to 0
    // and 1 to 4294967295.
    const double limited = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
    return round_to<std::uint32_t>(limited * kU32Max);
}

// The input spans 240 semitones around 0.5, while the 32-bit pitch spans 48 either way around
// 2^31. For 0.6 that is 24 semitones, half of the upper side, giving 3221225472. From 0.7 upwards
// the result passes the 32-bit range, which is why the cast has to saturate.
std::uint32_t tuning_to_midi2_pitch(double x) {
    const double semitones = (x - 0.5) * 240.0;
    return saturate_cast<std::uint32_t>(semitones / 48.0 * kTwo31 + kTwo31);
}

std::uint8_t midi_velocity(double velocity) {
    if (!(velocity > 0.0)) {
        return 0;  // zero, negative or NaN
    }
    const double limited = std::min(velocity, 1.0);
    const auto byte = saturate_cast<std::uint8_t>(limited * 127.0);
    // A positive velocity must not become 0, since a note-on with velocity 0 means note-off. An
    // input of 0.001 gives 0.127 and is raised to 1.
    return std::max<std::uint8_t>(byte, 1);
}

Event midi_cc_to_event(std::uint32_t sample_offset, std::uint8_t port, std::uint8_t channel,
                       std::uint32_t controller, float v) {
    // Pressure and pitch bend share the controller numbering but have their own MIDI messages, so
    // they are picked out before the number is cut to seven bits.
    if (controller == kControllerPressure) {
        return Event::channel_pressure(sample_offset, port, channel, seven_bit(v));
    }
    if (controller == kControllerPitchBend) {
        return Event::pitch_bend(sample_offset, port, channel, pitch_bend_14(v));
    }
    // Numbers below 256 keep their low seven bits, so 200 becomes 72; larger ones become 0.
    const auto number = static_cast<std::uint8_t>(controller < 256 ? controller & 0x7F : 0);
    return Event::control_change(sample_offset, port, channel, number, seven_bit(v));
}

Event midi_binding_to_event(std::uint32_t sample_offset, const MidiParamRow& row, double plain) {
    // Normalizing with the parameter's own range lets one set of scalers serve every binding: on a
    // linear range of 0 to 100, a plain 50 becomes 0.5 and, for kind 1, bend 8192.
    const auto x = static_cast<float>(row.range.normalize(plain));
    switch (row.kind) {
        case 1: return Event::pitch_bend(sample_offset, 0, row.channel, pitch_bend_14(x));
        case 2: return Event::channel_pressure(sample_offset, 0, row.channel, seven_bit(x));
        case 3: return Event::program_change(sample_offset, 0, row.channel, seven_bit(x));
        default: return Event::control_change(sample_offset, 0, row.channel, row.controller, seven_bit(x));
    }
}

// The event is stamped with t, not with the record's own sample offset. The table is written by
// note-ons and read by expression records; note-offs leave their entry in place, so an expression
// that arrives after the note-off can still find its note.
std::optional<Event> midi_input_to_event(const ShimMidiEvent& in, std::uint32_t t, NoteIdTable& note_ids) {
    const std::uint8_t channel = in.status & 0x0F;
    const std::uint8_t port = in.bus;
    const auto d1 = static_cast<std::uint8_t>(in.data1 & 0x7F);
    const auto d2 = static_cast<std::uint8_t>(in.data2 & 0x7F);
    // Velocities are limited to 127 rather than masked: a masked 128 would
    // turn a loud note-on into a silent one.
    const auto velocity = std::min<std::uint8_t>(in.data2, 127);
    switch (in.status & 0xF0) {
        case 0x80:
            return Event::note_off(t, port, channel, d1, velocity);
        case 0x90:
            // MIDI treats a note-on with velocity 0 as a note-off, so it must not enter the table.
            if (in.data2 == 0) {
                return Event::note_off(t, port, channel, d1, 0);
            }
            note_ids.insert(port, in.note_id, channel, in.data1);
            return Event::note_on(t, port, channel, d1, velocity);
        case 0xA0:
            return Event::poly_pressure(t, port, channel, d1, d2);
        case 0xB0:
            return Event::control_change(t, port, channel, d1, d2);
        case 0xC0:
            return Event::program_change(t, port, channel, d1);
        case 0xD0:
            return Event::channel_pressure(t, port, channel, d1);
        case 0xE0:
            // data1 holds the low seven bits and data2 the high seven: 0 and 64 give the centre,
            // 8192.
            return Event::pitch_bend(t, port, channel, static_cast<std::uint16_t>(d2 * 128 + d1));
        // Here 0xF0 marks a note expression rather than a system message: data1 is the type and
        // the amount is in value. Channel and key come from the table, not from the status byte,
        // and a record for an unknown note or type is dropped.
        case 0xF0: {
            const std::uint32_t type = in.data1;
            const std::optional<NoteKey> note = note_ids.lookup(port, in.note_id);
            if (!note || type >= kExpressionControllers.size()) {
                return std::nullopt;
            }
            if (type == kTuningType) {
                return Event::per_note_pitch(t, port, note->channel, note->key, tuning_to_midi2_pitch(in.value));
            }
            return Event::per_note_controller(t, port, note->channel, note->key, kExpressionControllers[type],
                                              unit_to_midi2_value(in.value));
        }
        default:
            return std::nullopt;  // statuses below 0x80
    }
}

std::optional<ShimMidiEvent> output_event_to_midi(const Event& e) {
    const auto& p = e.payload;
    // For events with a 32-bit value in the first four payload bytes, p[3] is the top byte, and
    // its upper seven bits become the MIDI data byte: 0xFF gives 127.
    const auto top7 = [&] { return static_cast<std::uint8_t>(p[3] >> 1); };
    switch (e.kind) {
        case event_kind::kNoteOn: return midi_record(e, 0x90, p[1], p[2], p[3]);
        case event_kind::kNoteOff: return midi_record(e, 0x80, p[1], p[2], p[3]);
        case event_kind::kPolyPressure: return midi_record(e, 0xA0, p[1], p[2], p[3]);
        case event_kind::kChannelPressure: return midi_record(e, 0xD0, p[1], p[2], 0);
        case event_kind::kControlChange: return midi_record(e, 0xB0, p[1], p[2], p[3]);
        case event_kind::kPitchBend: {
            const std::uint16_t v = e.u16_at(0);
            return midi_record(e, 0xE0, p[3], static_cast<std::uint8_t>(v & 0x7F),
                               static_cast<std::uint8_t>((v >> 7) & 0x7F));
        }
        case event_kind::kProgramChange: return midi_record(e, 0xC0, p[1], p[2], 0);
        case event_kind::kNoteOn2: {
            // Keeps the top seven of 16 bits. A velocity below 512 would shift to 0 and read as a
            // note-off, so it is raised to 1; the note-off case below needs no such floor.
            const auto velocity = static_cast<std::uint8_t>(e.u16_at(0) >> 9);
            return midi_record(e, 0x90, p[5], p[6], std::max<std::uint8_t>(velocity, 1));
        }
        case event_kind::kNoteOff2:
            return midi_record(e, 0x80, p[5], p[6], static_cast<std::uint8_t>(e.u16_at(0) >> 9));
        case event_kind::kPolyPressure2: return midi_record(e, 0xA0, p[5], p[6], top7());
        case event_kind::kPerNoteController:
            // Controllers with a matching expression type are left to note_expression_of, so they
            // are not sent twice. The others go out as a control change for the whole channel,
            // which loses the key.
            if (p[8] != 1 || p[7] >= 128 || expression_type_of(p[7])) {
                return std::nullopt;
            }
            return midi_record(e, 0xB0, p[5], p[7], top7());
        case event_kind::kControlChange2:
            if (p[6] >= 128) {
                return std::nullopt;
            }
            return midi_record(e, 0xB0, p[5], p[6], top7());
        case event_kind::kChannelPressure2: return midi_record(e, 0xD0, p[5], top7(), 0);
        case event_kind::kPitchBend2: {
            // Keeps the top 14 of 32 bits, so the centre 0x80000000 becomes 8192 and is sent as 0
            // and 64.
            const std::uint32_t top14 = e.u32_at(0) >> 18;
            return midi_record(e, 0xE0, p[5], static_cast<std::uint8_t>(top14 & 0x7F),
                               static_cast<std::uint8_t>((top14 >> 7) & 0x7F));
        }
        case event_kind::kProgramChange2: return midi_record(e, 0xC0, p[4], p[5], 0);
        default: return std::nullopt;
    }
}

std::optional<NoteExpressionOut> note_expression_of(const Event& e) {
    std::uint32_t type = 0;
    double value = 0.0;
    if (e.kind == event_kind::kPerNotePitch) {
        type = kTuningType;
        // Reverses tuning_to_midi2_pitch: 3221225472 lies half way up the upper side, so 0.5 * 48
        // / 240 + 0.5 gives 0.6. Results stay between 0.3 and 0.7, the 48 semitones either way
        // that the pitch can hold.
        value = (static_cast<double>(e.u32_at(0)) - kTwo31) / kTwo31 * 48.0 / 240.0 + 0.5;
    } else if (e.kind == event_kind::kPerNoteController && e.payload[8] == 1) {
        const std::optional<std::uint32_t> t = expression_type_of(e.payload[7]);
        if (!t) {
            return std::nullopt;
        }
        type = *t;
        value = static_cast<double>(e.u32_at(0)) / kU32Max;
    } else {
        return std::nullopt;
    }
    NoteExpressionOut out;
    out.type_id = type;
    // The id is built from channel and key, so each pair has its own number: channel 2 with key 60
    // gives 316.
    out.note_id = (e.payload[5] & 0x0F) * 128 + (e.payload[6] & 0x7F);
    out.sample_offset = static_cast<std::int32_t>(e.sample_offset);
    out.value = value;
    out.bus = e.port;
    return out;
}

}  // namespace orvel::vst3
