/*
 * Pins the in-memory layout of an event byte by byte and checks that its readers agree with it.
 * Each builder writes a payload at positions that depend on the kind; the kind itself sits at byte
 * 60, the sample offset at 64 and the port at 68. A transport is the exception: its own bytes run
 * on over byte 60, where the cycle flag and the kind share one value. The tests look at raw copies
 * of the bytes, so they rely on a little-endian host.
 */
#include "orvel/core/event.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "orvel/core/transport.hpp"

namespace {

using orvel::Event;
using orvel::TransportInfo;
namespace kind = orvel::event_kind;

using Bytes = std::array<std::uint8_t, sizeof(Event)>;

// Copies the bytes instead of casting a pointer; this is well defined only while Event stays
// trivially copyable.
Bytes bytes_of(const Event& e) {
    Bytes b;
    std::memcpy(b.data(), &e, sizeof(Event));
    return b;
}

// Reads a value in host byte order from any position; memcpy needs no alignment, and the caller
// must keep at + sizeof(T) within the array.
template <class T>
T read_at(const Bytes& b, std::size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

TEST(Event, FixedFieldsSitAtTheirOffsets) {
    // The bytes within each integer differ, so a swapped or shifted field would show.
    const Bytes b = bytes_of(Event::param_change(0x01020304u, 0x7F, 0xA1B2C3u, -2.5));
    EXPECT_EQ(read_at<double>(b, 0), -2.5);
    EXPECT_EQ(read_at<std::uint32_t>(b, 8), 0xA1B2C3u);
    EXPECT_EQ(b[60], kind::kParamChange);
    EXPECT_EQ(read_at<std::uint32_t>(b, 64), 0x01020304u);
    EXPECT_EQ(b[68], 0x7F);
    // The gaps after the kind and after the port must hold 0, not leftover memory, so that equal
    // events give equal bytes.
    for (const std::size_t pad : {61u, 62u, 63u, 69u, 70u, 71u}) {
        EXPECT_EQ(b[pad], 0) << pad;
    }
}

TEST(Event, PayloadBytesByKind) {
    struct Case {
        const char* name;
        Event event;
        std::uint8_t kind;
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // payload positions
    };
    // Multi-byte values are stored low byte first: bend 0x2345 gives 0x45, 0x23, and note id -2
    // gives 0xFE followed by three 0xFF. The channel moves with the kind: byte 1 for notes, 3 for
    // pitch bend, 5 for the per-note controller and pitch, whose first four bytes hold the value.
    // Only the listed positions are compared.
    const Case cases[] = {
        {"note on", Event::note_on(1, 0, 2, 60, 100), kind::kNoteOn, {{0, 0}, {1, 2}, {2, 60}, {3, 100}}},
        {"note off", Event::note_off(1, 0, 3, 61, 0), kind::kNoteOff, {{0, 0}, {1, 3}, {2, 61}, {3, 0}}},
        {"poly pressure", Event::poly_pressure(1, 0, 4, 62, 90), kind::kPolyPressure, {{1, 4}, {2, 62}, {3, 90}}},
        {"channel pressure", Event::channel_pressure(1, 0, 5, 80), kind::kChannelPressure, {{1, 5}, {2, 80}}},
        {"control change", Event::control_change(1, 0, 6, 7, 64), kind::kControlChange, {{1, 6}, {2, 7}, {3, 64}}},
        {"pitch bend", Event::pitch_bend(1, 0, 9, 0x2345), kind::kPitchBend,
         {{0, 0x45}, {1, 0x23}, {2, 0}, {3, 9}}},
        {"program change", Event::program_change(1, 0, 10, 42), kind::kProgramChange, {{1, 10}, {2, 42}}},
        {"per-note controller", Event::per_note_controller(1, 0, 11, 64, 74, 0x80706050u), kind::kPerNoteController,
         {{0, 0x50}, {1, 0x60}, {2, 0x70}, {3, 0x80}, {4, 0}, {5, 11}, {6, 64}, {7, 74}, {8, 1}}},
        {"per-note pitch", Event::per_note_pitch(1, 0, 12, 65, 0x80000000u), kind::kPerNotePitch,
         {{0, 0}, {1, 0}, {2, 0}, {3, 0x80}, {5, 12}, {6, 65}, {8, 1}}},
        {"note parameter change", Event::note_param_change(1, 0, 0x030201u, 0.0, -2), kind::kNoteParamChange,
         {{8, 1}, {9, 2}, {10, 3}, {11, 0}, {12, 0xFE}, {13, 0xFF}, {14, 0xFF}, {15, 0xFF}}},
        {"sysex", Event::sysex(1, 0, 0x04030201u, 0x08070605u), kind::kSysEx,
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}},
    };
    for (const Case& c : cases) {
        const Bytes b = bytes_of(c.event);
        EXPECT_EQ(b[60], c.kind) << c.name;
        for (const auto& [at, value] : c.bytes) {
            EXPECT_EQ(b[at], value) << c.name << " byte " << at;
        }
    }
}

TEST(Event, ReadersAnswerByKind) {
    const Event on = Event::note_on(0, 0, 2, 60, 100);
    EXPECT_EQ(on.channel(), 2);
    EXPECT_EQ(on.key(), 60);
    EXPECT_EQ(on.velocity(), 100);

    EXPECT_EQ(Event::poly_pressure(0, 0, 4, 62, 90).pressure(), 90);
    EXPECT_EQ(Event::channel_pressure(0, 0, 5, 80).pressure(), 80);
    EXPECT_EQ(Event::channel_pressure(0, 0, 5, 80).channel(), 5);

    const Event cc = Event::control_change(0, 0, 6, 7, 64);
    EXPECT_EQ(cc.channel(), 6);
    EXPECT_EQ(cc.controller(), 7);
    EXPECT_EQ(cc.controller_value(), 64);

    const Event bend = Event::pitch_bend(0, 0, 9, 16383);
    EXPECT_EQ(bend.channel(), 9);  // byte 3, not byte 1
    EXPECT_EQ(bend.pitch_bend_value(), 16383);

    EXPECT_EQ(Event::program_change(0, 0, 10, 42).program(), 42);

    const Event pnc = Event::per_note_controller(0, 0, 11, 64, 74, 123456u);
    EXPECT_EQ(pnc.channel(), 11);
    EXPECT_EQ(pnc.key(), 64);
    EXPECT_EQ(pnc.controller(), 74);
    EXPECT_EQ(pnc.controller_class(), 1);
    EXPECT_EQ(pnc.per_note_value(), 123456u);

    const Event pitch = Event::per_note_pitch(0, 0, 12, 65, Event::kPerNotePitchCentre);
    EXPECT_EQ(pitch.channel(), 12);
    EXPECT_EQ(pitch.key(), 65);
    EXPECT_EQ(pitch.per_note_value(), 0x80000000u);

    const Event npc = Event::note_param_change(3, 1, 77, 0.25, Event::kNoNoteId);
    EXPECT_EQ(npc.param_id(), 77u);
    EXPECT_EQ(npc.param_value(), 0.25);
    EXPECT_EQ(npc.note_id(), -1);
    EXPECT_EQ(npc.sample_offset, 3u);
    EXPECT_EQ(npc.port, 1);

    const Event sx = Event::sysex(0, 0, 10, 20);
    EXPECT_EQ(sx.sysex_offset(), 10u);
    EXPECT_EQ(sx.sysex_length(), 20u);

    // Kinds without a channel or key answer 0.
    EXPECT_EQ(Event::param_change(0, 0, 0x0505u, 1.0).channel(), 0);
    // Byte 2 holds the controller number 2 here, so key() must look at the kind before it reads
    // that byte.
    EXPECT_EQ(Event::control_change(0, 0, 1, 2, 3).key(), 0);
}

TEST(Event, PayloadAccessStaysInsideThePayload) {
    Event e = Event::note_on(0, 3, 1, 2, 3);
    // This write and the next are refused as a whole: 57 + 4 = 61 and 56 + 8 = 64 pass the
    // payload's end at 60. A read out of range gives 0.
    e.set_u32(57, 0xFFFFFFFFu);  // would reach byte 60, the kind
    e.set_f64(56, 1.0);
    EXPECT_EQ(e.kind, kind::kNoteOn);
    EXPECT_EQ(e.u32_at(57), 0u);
    // 56 + 4 = 60, so this is the last position where four bytes fit.
    e.set_u32(56, 0xDEADBEEFu);
    EXPECT_EQ(e.u32_at(56), 0xDEADBEEFu);
    EXPECT_EQ(e.kind, kind::kNoteOn);
}

// No field is left at its default, apart from the cycle flag when false is passed, so a field lost
// on the way into the event and back shows. The negative sample position needs a signed reader.
TransportInfo sample_transport(bool cycle) {
    TransportInfo t;
    t.tempo = 133.5;
    t.position_samples = -48000;
    t.position_seconds = -1.0;
    t.position_quarters = 17.25;
    t.bar_start_quarters = 16.0;
    t.cycle_start_quarters = 8.0;
    t.cycle_end_quarters = 24.0;
    t.time_sig_numerator = 7;
    t.time_sig_denominator = 8;
    t.playing = true;
    t.recording = true;
    t.cycle_active = cycle;
    return t;
}

TEST(Event, TransportFillsTheFirstSixtyFourBytes) {
    for (const bool cycle : {false, true}) {
        const TransportInfo t = sample_transport(cycle);
        const Event e = Event::transport(99, 2, t);
        EXPECT_EQ(e.kind, cycle ? kind::kTransportCycle : kind::kTransport);
        EXPECT_TRUE(e.is_transport());
        EXPECT_EQ(e.sample_offset, 99u);
        EXPECT_EQ(e.port, 2);

        const Bytes b = bytes_of(e);
        EXPECT_EQ(read_at<double>(b, 0), 133.5);
        EXPECT_EQ(read_at<std::int64_t>(b, 8), -48000);
        EXPECT_EQ(read_at<double>(b, 48), 24.0);
        EXPECT_EQ(b[56], 7);
        EXPECT_EQ(b[57], 8);
        EXPECT_EQ(b[58], 1);
        EXPECT_EQ(b[59], 1);
        // The kind values 0 and 1 double as the cycle flag, so that flag needs no byte of its own.
        EXPECT_EQ(b[60], cycle ? 1 : 0);

        EXPECT_EQ(e.transport_info(), t);
    }
}

TEST(Event, TransportReadFromForeignBytes) {
    // Kind 23 is read like a transport; a flag byte other than 0 is true.
    Event e = Event::transport(0, 0, sample_transport(false));
    // Kind 23 overwrites the shared byte 60, which held 0 for no cycle. Being other than 0, it now
    // reads back as an active cycle, although the source transport had none.
    e.kind = kind::kTransportOther;
    e.payload[58] = 0;
    e.payload[59] = 0xFE;
    EXPECT_TRUE(e.is_transport());
    const TransportInfo t = e.transport_info();
    EXPECT_FALSE(t.playing);
    EXPECT_TRUE(t.recording);
    EXPECT_TRUE(t.cycle_active);
    EXPECT_EQ(t.tempo, 133.5);

    for (std::uint8_t k = 0; k < 30; ++k) {
        EXPECT_EQ(orvel::is_transport_kind(k), k == 0 || k == 1 || k == 23) << int{k};
    }
}

TEST(TransportInfo, OffscreenDefaults) {
    const TransportInfo& t = orvel::kOffscreenTransport;
    EXPECT_EQ(t.tempo, 120.0);
    EXPECT_EQ(t.position_samples, 96000);
    EXPECT_EQ(t.position_seconds, 0.0);
    EXPECT_EQ(t.position_quarters, 4.0);
    EXPECT_EQ(t.bar_start_quarters, 0.0);
    EXPECT_EQ(t.cycle_start_quarters, 0.0);
    EXPECT_EQ(t.cycle_end_quarters, 0.0);
    EXPECT_EQ(t.time_sig_numerator, 4);
    EXPECT_EQ(t.time_sig_denominator, 4);
    EXPECT_TRUE(t.playing);
    EXPECT_FALSE(t.recording);
    EXPECT_FALSE(t.cycle_active);
    EXPECT_EQ(TransportInfo{}.tempo, 0.0);  // no host transport: every field 0
}

}  // namespace
