/*
 * Checks the conversions between the shim's MIDI records and the engine's events in both
 * directions, with no plugin instance involved. On the way in, a note-on that carries a note id is
 * entered in a NoteIdTable, and a later note expression finds its channel and key there, so the
 * same table has to be passed to both calls. On the way out, an event becomes a plain MIDI record
 * or a note expression, and per-note controllers are divided between the two by controller number.
 * The value helpers are tested at their limits, where clamping and rounding show.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "orvel/vst3/midi.hpp"

namespace orvel::vst3 {
namespace {

// The leading 7 is the record's own sample offset. The converter takes the event's offset from its
// second argument instead, so that argument decides what the tests see. A note id of -1 means the
// record has none.
ShimMidiEvent midi(std::uint8_t status, std::uint8_t d1, std::uint8_t d2, std::int32_t note_id = -1,
                   double value = 0.0, std::uint8_t bus = 0) {
    return ShimMidiEvent{7, status, d1, d2, bus, note_id, value};
}

TEST(NoteIdTable, InsertLookupAndReplacement) {
    NoteIdTable t;
    t.insert(0, 5, 2, 60);
    t.insert(1, 5, 3, 61);  // same id on another bus is another note
    t.insert(0, -1, 4, 62);  // ignored
    EXPECT_EQ(t.lookup(0, 5), (NoteKey{2, 60}));
    EXPECT_EQ(t.lookup(1, 5), (NoteKey{3, 61}));
    EXPECT_FALSE(t.lookup(0, -1));
    EXPECT_FALSE(t.lookup(2, 5));
    t.insert(0, 5, 9, 70);  // same id and bus: overwritten in place
    EXPECT_EQ(t.lookup(0, 5), (NoteKey{9, 70}));
    // The second insert of (bus 0, id 5) reused slot 0, and the insert with id -1 took no slot.
    // With bus 1 in slot 1, slot 2 is therefore still free, which -1 marks.
    EXPECT_EQ(t.slot(0).note_id, 5);
    EXPECT_EQ(t.slot(2).note_id, -1);
}

TEST(NoteIdTable, TheHundredTwentyNinthDistinctIdReplacesSlotZero) {
    NoteIdTable t;
    // Fills the 128 slots with ids 1000 to 1127. The cursor is then back at slot 0, so the next
    // two new ids replace the two oldest entries and leave the cursor at 2.
    for (std::int32_t id = 0; id < 128; ++id) {
        t.insert(0, 1000 + id, 0, static_cast<std::uint8_t>(id));
    }
    t.insert(0, 5000, 1, 1);
    EXPECT_EQ(t.slot(0).note_id, 5000);
    EXPECT_FALSE(t.lookup(0, 1000));
    t.insert(0, 5001, 1, 2);
    EXPECT_EQ(t.slot(1).note_id, 5001);
    EXPECT_EQ(t.cursor(), 2u);
    t.clear();
    EXPECT_EQ(t.cursor(), 0u);
    EXPECT_FALSE(t.lookup(0, 5000));
}

TEST(MidiCcToEvent, ControllerValues) {
    struct Case {
        std::uint32_t controller;
        float value;
        std::uint8_t kind;
        std::uint32_t expected;  // pitch-bend value, pressure or controller value
    };
    // Values are scaled to the full range and rounded to the nearest step: 0.5 * 16383 = 8191.5
    // becomes 8192, and 0.5 * 127 = 63.5 becomes 64. Controllers 128 and 129 are channel pressure
    // and pitch bend, which lie past the 128 real MIDI controllers.
    const Case cases[] = {
        {129, 1.0f, event_kind::kPitchBend, 16383}, {129, 0.5f, event_kind::kPitchBend, 8192},
        {129, 0.0f, event_kind::kPitchBend, 0},     {128, 0.5f, event_kind::kChannelPressure, 64},
        {7, 0.5f, event_kind::kControlChange, 64},   {7, 1.0f, event_kind::kControlChange, 127},
        {7, 0.0f, event_kind::kControlChange, 0},
    };
    for (const Case& c : cases) {
        const Event e = midi_cc_to_event(3, 1, 2, c.controller, c.value);
        EXPECT_EQ(e.kind, c.kind) << c.controller << " " << c.value;
        EXPECT_EQ(e.channel(), 2);
        EXPECT_EQ(e.sample_offset, 3u);
        EXPECT_EQ(e.port, 1);
        switch (e.kind) {
            case event_kind::kPitchBend: EXPECT_EQ(e.pitch_bend_value(), c.expected) << c.value; break;
            case event_kind::kChannelPressure: EXPECT_EQ(e.pressure(), c.expected); break;
            default:
                EXPECT_EQ(e.controller(), c.controller);
                EXPECT_EQ(e.controller_value(), c.expected) << c.value;
        }
    }
    // A controller number outside the table, such as 300, still gives an event, with controller 0.
    EXPECT_EQ(midi_cc_to_event(0, 0, 0, 300, 0.5f).controller(), 0);
}

TEST(MidiVelocity, SoftNotesStayNotes) {
    struct Case {
        double velocity;
        std::uint8_t byte;
    };
    // Velocity is cut down, not rounded: 0.5 * 127 = 63.5 gives 63. A velocity above zero gives at
    // least 1, because a note-on with velocity 0 would be read as a note-off; 0.001 * 127 = 0.127
    // would otherwise end up there.
    const Case cases[] = {{0.0, 0},   {1.0, 127}, {0.5, 63}, {0.001, 1}, {1e-9, 1},
                          {1.5, 127}, {-0.2, 0},  {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(midi_velocity(c.velocity), c.byte) << c.velocity;
    }
}

TEST(MidiInput, StatusesBecomeEvents) {
    struct Case {
        ShimMidiEvent in;
        std::uint8_t kind;
        std::uint8_t channel;
        std::uint8_t b2;  // key, controller, program or pressure
        std::uint8_t b3;  // velocity, value or pressure
    };
    const Case cases[] = {
        {midi(0x83, 60, 40), event_kind::kNoteOff, 3, 60, 40},
        {midi(0x93, 60, 100), event_kind::kNoteOn, 3, 60, 100},
        {midi(0x93, 60, 0), event_kind::kNoteOff, 3, 60, 0},         // velocity 0 is a note-off
        {midi(0x93, 60, 200), event_kind::kNoteOn, 3, 60, 127},      // limited, not masked to 72
        {midi(0x93, 0xBC, 1), event_kind::kNoteOn, 3, 0x3C, 1},      // key masked
        {midi(0xA1, 61, 50), event_kind::kPolyPressure, 1, 61, 50},
        {midi(0xB2, 7, 99), event_kind::kControlChange, 2, 7, 99},
        {midi(0xC4, 9, 0), event_kind::kProgramChange, 4, 9, 0},
        {midi(0xD5, 33, 0), event_kind::kChannelPressure, 5, 33, 0},
    };
    for (const Case& c : cases) {
        NoteIdTable ids;
        const std::optional<Event> e = midi_input_to_event(c.in, 7, ids);
        ASSERT_TRUE(e) << int(c.in.status);
        EXPECT_EQ(e->kind, c.kind) << int(c.in.status);
        EXPECT_EQ(e->channel(), c.channel);
        EXPECT_EQ(e->payload[2], c.b2) << int(c.in.status);
        // Program change and channel pressure have a single data byte, so there is no second one
        // to compare.
        if (c.kind != event_kind::kProgramChange && c.kind != event_kind::kChannelPressure) {
            EXPECT_EQ(e->payload[3], c.b3) << int(c.in.status) << " " << int(c.in.data2);
        }
        EXPECT_EQ(e->sample_offset, 7u);
    }
    NoteIdTable ids;
    // The first data byte holds the low seven bits: 127 + 127 * 128 = 16383, the top of the bend
    // range.
    const std::optional<Event> bend = midi_input_to_event(midi(0xE6, 0x7F, 0x7F), 0, ids);
    ASSERT_TRUE(bend);
    EXPECT_EQ(bend->pitch_bend_value(), 16383);
    EXPECT_EQ(bend->channel(), 6);
    // 0x40 has its top bit clear, so it is a data byte and not a status.
    EXPECT_FALSE(midi_input_to_event(midi(0x40, 1, 2), 0, ids));
}

TEST(MidiInput, NoteExpressionsFollowTheNoteIdOfTheirNoteOn) {
    NoteIdTable ids;
    ASSERT_TRUE(midi_input_to_event(midi(0x92, 60, 100, 5), 0, ids));
    EXPECT_EQ(ids.lookup(0, 5), (NoteKey{2, 60}));

    // Status 0xF0 marks a note expression here: the first data byte is the expression type and the
    // value travels in the double. Channel 2 and key 60 come from the table entry made by the
    // note-on above, not from this record.
    const std::optional<Event> tuning = midi_input_to_event(midi(0xF0, 2, 0, 5, 0.5), 0, ids);
    ASSERT_TRUE(tuning);
    EXPECT_EQ(tuning->kind, event_kind::kPerNotePitch);
    EXPECT_EQ(tuning->per_note_value(), 0x80000000u);
    EXPECT_EQ(tuning->channel(), 2);
    EXPECT_EQ(tuning->key(), 60);

    struct Case {
        std::uint8_t type;
        std::uint8_t controller;
    };
    // Type 2 is absent from the list because it is tuning, checked above, and becomes a per-note
    // pitch instead of a controller.
    for (const Case c : {Case{0, 7}, Case{1, 10}, Case{3, 1}, Case{4, 11}, Case{5, 74}}) {
        const std::optional<Event> e = midi_input_to_event(midi(0xF0, c.type, 0, 5, 1.0), 0, ids);
        ASSERT_TRUE(e) << int(c.type);
        EXPECT_EQ(e->kind, event_kind::kPerNoteController);
        EXPECT_EQ(e->controller(), c.controller);
        EXPECT_EQ(e->per_note_value(), 0xFFFFFFFFu);
        EXPECT_EQ(e->controller_class(), 1);
    }
    EXPECT_FALSE(midi_input_to_event(midi(0xF0, 0, 0, 6, 1.0), 0, ids));  // never seen
    EXPECT_FALSE(midi_input_to_event(midi(0xF0, 6, 0, 5, 1.0), 0, ids));  // no such type
    EXPECT_FALSE(midi_input_to_event(midi(0xF0, 0, 0, 5, 1.0, 1), 0, ids));  // other bus
}

TEST(Midi2Values, UnitAndTuning) {
    EXPECT_EQ(unit_to_midi2_value(0.0), 0u);
    EXPECT_EQ(unit_to_midi2_value(1.0), 0xFFFFFFFFu);
    EXPECT_EQ(unit_to_midi2_value(2.0), 0xFFFFFFFFu);
    EXPECT_EQ(unit_to_midi2_value(-1.0), 0u);
    EXPECT_EQ(unit_to_midi2_value(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(tuning_to_midi2_pitch(0.5), 0x80000000u);
    // Tuning counts 240 semitones over the unit range around 0.5, while the 32-bit pitch spans 48
    // semitones either way. So 0.7 already reaches the top, and 0.0, at -120 semitones, stops at
    // the bottom.
    EXPECT_EQ(tuning_to_midi2_pitch(0.5 + 48.0 / 240.0), 0xFFFFFFFFu);  // +48 semitones: the top
    EXPECT_EQ(tuning_to_midi2_pitch(1.0), 0xFFFFFFFFu);                 // saturates beyond
    EXPECT_EQ(tuning_to_midi2_pitch(0.0), 0u);
}

TEST(MidiOutput, EventsAsRecords) {
    struct Case {
        Event event;
        std::uint8_t status;
        std::uint8_t data1;
        std::uint8_t data2;
    };
    Event note_on2 = Event::note_on(0, 0, 0, 0, 0);
    note_on2.kind = event_kind::kNoteOn2;
    // The 16-bit velocity loses nine bits to become seven. The 0 that results is raised to 1, as
    // the expected record shows, since 0 would turn the note into a note-off.
    note_on2.set_u16(0, 100);  // 100 >> 9 == 0: still a note-on
    note_on2.payload[5] = 0x13;  // channel taken & 0x0F
    note_on2.payload[6] = 64;
    Event cc2 = Event::note_on(0, 0, 0, 0, 0);
    cc2.kind = event_kind::kControlChange2;
    cc2.set_u32(0, 0xFF000000u);
    cc2.payload[5] = 1;
    cc2.payload[6] = 20;
    Event bend2 = cc2;
    bend2.kind = event_kind::kPitchBend2;
    // A 32-bit bend keeps its top 14 bits: 0x80000000 >> 18 = 8192, sent as low byte 0x00 and high
    // byte 0x40.
    bend2.set_u32(0, 0x80000000u);
    Event program2 = cc2;
    program2.kind = event_kind::kProgramChange2;
    // A program change keeps its channel in byte 4 and the program in byte 5, one place earlier
    // than the controller event it is copied from.
    program2.payload[4] = 3;
    program2.payload[5] = 9;
    const Case cases[] = {
        {Event::note_on(4, 0, 2, 60, 100), 0x92, 60, 100},
        {Event::note_off(4, 0, 2, 60, 10), 0x82, 60, 10},
        {Event::poly_pressure(4, 0, 1, 61, 5), 0xA1, 61, 5},
        {Event::channel_pressure(4, 0, 1, 77), 0xD1, 77, 0},
        {Event::control_change(4, 0, 15, 7, 99), 0xBF, 7, 99},
        {Event::pitch_bend(4, 0, 3, 16383), 0xE3, 0x7F, 0x7F},
        {Event::program_change(4, 0, 3, 12), 0xC3, 12, 0},
        {Event::per_note_controller(4, 0, 2, 60, 20, 0xFE000000u), 0xB2, 20, 0x7F},
        {note_on2, 0x93, 64, 1},
        {cc2, 0xB1, 20, 0x7F},
        {bend2, 0xE1, 0x00, 0x40},
        {program2, 0xC3, 9, 0},
    };
    for (const Case& c : cases) {
        const std::optional<ShimMidiEvent> m = output_event_to_midi(c.event);
        ASSERT_TRUE(m) << int(c.event.kind);
        EXPECT_EQ(m->status, c.status) << int(c.event.kind);
        EXPECT_EQ(m->data1, c.data1) << int(c.event.kind);
        EXPECT_EQ(m->data2, c.data2) << int(c.event.kind);
        EXPECT_EQ(m->note_id, -1);
    }
    Event cc2_high = cc2;
    cc2_high.payload[6] = 128;
    // Controller 74 and per-note pitch go out through note_expression_of() instead, whereas
    // per-note controller 20 above falls back to an ordinary control change for the channel.
    // Controller 128 does not fit a seven-bit data byte.
    for (const Event& none : {Event::per_note_controller(0, 0, 0, 60, 74, 1), Event::per_note_pitch(0, 0, 0, 60, 1),
                              Event::param_change(0, 0, 1, 0.5), cc2_high}) {
        EXPECT_FALSE(output_event_to_midi(none)) << int(none.kind);
    }
}

TEST(MidiOutput, NoteExpressions) {
    const std::optional<NoteExpressionOut> brightness =
        note_expression_of(Event::per_note_controller(9, 3, 2, 60, 74, 0xFFFFFFFFu));
    ASSERT_TRUE(brightness);
    EXPECT_EQ(brightness->type_id, 5u);
    // The outgoing note id is made from channel and key, channel * 128 + key, so here it is 316.
    EXPECT_EQ(brightness->note_id, 2 * 128 + 60);
    EXPECT_EQ(brightness->value, 1.0);
    EXPECT_EQ(brightness->sample_offset, 9);
    EXPECT_EQ(brightness->bus, 3);

    const std::optional<NoteExpressionOut> tuning =
        note_expression_of(Event::per_note_pitch(0, 0, 1, 1, tuning_to_midi2_pitch(0.55)));
    ASSERT_TRUE(tuning);
    EXPECT_EQ(tuning->type_id, 2u);
    // One step of the 32-bit pitch is 0.4 / 2^32 of the unit value, about 1e-10, so the tolerance
    // covers the rounding of the round trip.
    EXPECT_NEAR(tuning->value, 0.55, 1e-9);

    EXPECT_FALSE(note_expression_of(Event::per_note_controller(0, 0, 0, 60, 20, 1)));
    EXPECT_FALSE(note_expression_of(Event::note_on(0, 0, 0, 60, 1)));
}

}  // namespace
}  // namespace orvel::vst3
