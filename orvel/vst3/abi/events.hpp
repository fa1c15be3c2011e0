/*
 * Defines the records for notes, data and other events of one processing block and the list that
 * carries them between host and plug-in. Event holds what is common to all kinds, and its type
 * field says which union member is valid; a reader has to test type before touching the union.
 * Sizes and offsets must match the host's, padding included. Pointers inside the records refer to
 * memory held elsewhere, so copying an Event doesn't copy text or bytes.
 */
#pragma once
// Events of a processing block and the host's event list.

#include "orvel/vst3/abi/funknown.hpp"
#include "orvel/vst3/abi/vst_types.hpp"

#pragma pack(push, 16)

namespace orvel::vst3::abi {

// Note ids are -1 when the host has none; pitch 0 to 127 (A3 = 440 Hz),
// tuning in cents, velocity and pressure 0.0 to 1.0, length in samples.
struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};
ORVEL_VST3_CHECK_RECORD(NoteOnEvent, 20, 4);
ORVEL_VST3_CHECK_FIELD(NoteOnEvent, channel, 0, 2);
ORVEL_VST3_CHECK_FIELD(NoteOnEvent, pitch, 2, 2);
ORVEL_VST3_CHECK_FIELD(NoteOnEvent, tuning, 4, 4);
ORVEL_VST3_CHECK_FIELD(NoteOnEvent, velocity, 8, 4);
ORVEL_VST3_CHECK_FIELD(NoteOnEvent, length, 12, 4);
ORVEL_VST3_CHECK_FIELD(NoteOnEvent, noteId, 16, 4);

// tuning is the last field here but the third in NoteOnEvent, so the two records can't be filled
// or copied alike.
struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};
ORVEL_VST3_CHECK_RECORD(NoteOffEvent, 16, 4);
ORVEL_VST3_CHECK_FIELD(NoteOffEvent, channel, 0, 2);
ORVEL_VST3_CHECK_FIELD(NoteOffEvent, pitch, 2, 2);
ORVEL_VST3_CHECK_FIELD(NoteOffEvent, velocity, 4, 4);
ORVEL_VST3_CHECK_FIELD(NoteOffEvent, noteId, 8, 4);
ORVEL_VST3_CHECK_FIELD(NoteOffEvent, tuning, 12, 4);

struct DataEvent {
    // type
    static constexpr uint32 kMidiSysEx = 0;

    uint32 size;
    uint32 type;
    // Points to size bytes; the event stores only the address, and its 8-byte width makes these
    // layouts fit 64-bit builds only.
    const uint8* bytes;
};
ORVEL_VST3_CHECK_RECORD(DataEvent, 16, 8);
ORVEL_VST3_CHECK_FIELD(DataEvent, size, 0, 4);
ORVEL_VST3_CHECK_FIELD(DataEvent, type, 4, 4);
ORVEL_VST3_CHECK_FIELD(DataEvent, bytes, 8, 8);

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};
ORVEL_VST3_CHECK_RECORD(PolyPressureEvent, 12, 4);
ORVEL_VST3_CHECK_FIELD(PolyPressureEvent, channel, 0, 2);
ORVEL_VST3_CHECK_FIELD(PolyPressureEvent, pitch, 2, 2);
ORVEL_VST3_CHECK_FIELD(PolyPressureEvent, pressure, 4, 4);
ORVEL_VST3_CHECK_FIELD(PolyPressureEvent, noteId, 8, 4);

struct NoteExpressionValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    // An 8-byte field at offset 8; the two 4-byte ones before it fill the space exactly, without
    // padding.
    NoteExpressionValue value;
};
ORVEL_VST3_CHECK_RECORD(NoteExpressionValueEvent, 16, 8);
ORVEL_VST3_CHECK_FIELD(NoteExpressionValueEvent, typeId, 0, 4);
ORVEL_VST3_CHECK_FIELD(NoteExpressionValueEvent, noteId, 4, 4);
ORVEL_VST3_CHECK_FIELD(NoteExpressionValueEvent, value, 8, 8);

// textLen fields count UTF-16 units without the terminating zero.
struct NoteExpressionTextEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint32 textLen;
    // textLen ends at 12, but the pointer needs an 8-byte boundary, hence 4 bytes of padding and
    // offset 16.
    const TChar* text;
};
ORVEL_VST3_CHECK_RECORD(NoteExpressionTextEvent, 24, 8);
ORVEL_VST3_CHECK_FIELD(NoteExpressionTextEvent, typeId, 0, 4);
ORVEL_VST3_CHECK_FIELD(NoteExpressionTextEvent, noteId, 4, 4);
ORVEL_VST3_CHECK_FIELD(NoteExpressionTextEvent, textLen, 8, 4);
ORVEL_VST3_CHECK_FIELD(NoteExpressionTextEvent, text, 16, 8);

struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    // Only 16 bits wide here, against 32 in NoteExpressionTextEvent, so a length above 65535 would
    // be cut on assignment.
    uint16 textLen;
    const TChar* text;
};
ORVEL_VST3_CHECK_RECORD(ChordEvent, 16, 8);
ORVEL_VST3_CHECK_FIELD(ChordEvent, root, 0, 2);
ORVEL_VST3_CHECK_FIELD(ChordEvent, bassNote, 2, 2);
ORVEL_VST3_CHECK_FIELD(ChordEvent, mask, 4, 2);
ORVEL_VST3_CHECK_FIELD(ChordEvent, textLen, 6, 2);
ORVEL_VST3_CHECK_FIELD(ChordEvent, text, 8, 8);

struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    // Three 2-byte fields end at 6; two bytes of padding bring text to offset 8.
    const TChar* text;
};
ORVEL_VST3_CHECK_RECORD(ScaleEvent, 16, 8);
ORVEL_VST3_CHECK_FIELD(ScaleEvent, root, 0, 2);
ORVEL_VST3_CHECK_FIELD(ScaleEvent, mask, 2, 2);
ORVEL_VST3_CHECK_FIELD(ScaleEvent, textLen, 4, 2);
ORVEL_VST3_CHECK_FIELD(ScaleEvent, text, 8, 8);

// Output only (from the plug-in during process). controlNumber takes a
// controller number; 130 (program change) and 131 (poly pressure, value =
// pitch, value2 = pressure) and 132 (quarter frame) are legacy extras;
// pitch bend (129) uses value and value2.
struct LegacyMIDICCOutEvent {
    // Unsigned, since 129 to 132 don't fit in an int8, whose largest value is 127.
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};
ORVEL_VST3_CHECK_RECORD(LegacyMIDICCOutEvent, 4, 1);
ORVEL_VST3_CHECK_FIELD(LegacyMIDICCOutEvent, controlNumber, 0, 1);
ORVEL_VST3_CHECK_FIELD(LegacyMIDICCOutEvent, channel, 1, 1);
ORVEL_VST3_CHECK_FIELD(LegacyMIDICCOutEvent, value, 2, 1);
ORVEL_VST3_CHECK_FIELD(LegacyMIDICCOutEvent, value2, 3, 1);

struct Event {
    // type: which union member is set
    static constexpr uint16 kNoteOnEvent = 0;
    static constexpr uint16 kNoteOffEvent = 1;
    static constexpr uint16 kDataEvent = 2;
    static constexpr uint16 kPolyPressureEvent = 3;
    static constexpr uint16 kNoteExpressionValueEvent = 4;
    static constexpr uint16 kNoteExpressionTextEvent = 5;
    static constexpr uint16 kChordEvent = 6;
    static constexpr uint16 kScaleEvent = 7;
    // Out of sequence at the top of the uint16 range, so a table indexed by type needs a special
    // case for it.
    static constexpr uint16 kLegacyMIDICCOutEvent = 0xFFFF;

    // flags
    static constexpr uint16 kIsLive = 1u << 0;
    static constexpr uint16 kUserReserved1 = 1u << 14;
    static constexpr uint16 kUserReserved2 = 1u << 15;

    int32 busIndex;
    // Counts samples from the start of the current block, not of the song.
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    // Starts at 24 rather than 20, because members with pointers or doubles need 8-byte alignment.
    // The largest one, noteExpressionText with 24 bytes, sets the total of 24 + 24 = 48.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};
ORVEL_VST3_CHECK_RECORD(Event, 48, 8);
ORVEL_VST3_CHECK_FIELD(Event, busIndex, 0, 4);
ORVEL_VST3_CHECK_FIELD(Event, sampleOffset, 4, 4);
ORVEL_VST3_CHECK_FIELD(Event, ppqPosition, 8, 8);
ORVEL_VST3_CHECK_FIELD(Event, flags, 16, 2);
ORVEL_VST3_CHECK_FIELD(Event, type, 18, 2);
ORVEL_VST3_CHECK_FIELD(Event, noteOn, 24, 20);
ORVEL_VST3_CHECK_FIELD(Event, noteOff, 24, 16);
ORVEL_VST3_CHECK_FIELD(Event, data, 24, 16);
ORVEL_VST3_CHECK_FIELD(Event, polyPressure, 24, 12);
ORVEL_VST3_CHECK_FIELD(Event, noteExpressionValue, 24, 16);
ORVEL_VST3_CHECK_FIELD(Event, noteExpressionText, 24, 24);
ORVEL_VST3_CHECK_FIELD(Event, chord, 24, 16);
ORVEL_VST3_CHECK_FIELD(Event, scale, 24, 16);
ORVEL_VST3_CHECK_FIELD(Event, midiCCOut, 24, 4);

// Note ids from -10000 to -1000 are the plug-in's own; hosts never use them.
inline constexpr int32 kNoteIDUserRangeLowerBound = -10000;
// The no-id value -1 lies outside this range, so the two can't be confused.
inline constexpr int32 kNoteIDUserRangeUpperBound = -1000;

class IEventList : public FUnknown {
public:
    virtual int32 ORVEL_VST3_API getEventCount() = 0;
    // index runs from 0 to getEventCount() - 1, and the event is written into the caller's e.
    virtual tresult ORVEL_VST3_API getEvent(int32 index, Event& e) = 0;
    virtual tresult ORVEL_VST3_API addEvent(Event& e) = 0;

    static constexpr Uid iid = make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

protected:
    // Keeps outside code from deleting the list through this pointer; its lifetime goes by the
    // reference count of FUnknown.
    ~IEventList() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IEventList);

}  // namespace orvel::vst3::abi

#pragma pack(pop)
