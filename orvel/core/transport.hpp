/*
 * Holds the transport state as a struct and converts it to and from a flat byte image. The asserts
 * fix the struct layout, and the two functions repeat the same offsets as plain numbers, so a new
 * or moved field means changing the struct, the asserts and both functions together. Numbers are
 * copied in the machine's own byte order.
 */
#pragma once
// The host's transport state for one block.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvel {

struct TransportInfo {
    double tempo = 0.0;  // beats per minute
    std::int64_t position_samples = 0;
    double position_seconds = 0.0;
    double position_quarters = 0.0;
    double bar_start_quarters = 0.0;
    double cycle_start_quarters = 0.0;
    double cycle_end_quarters = 0.0;
    std::uint8_t time_sig_numerator = 0;
    std::uint8_t time_sig_denominator = 0;
    bool playing = false;
    bool recording = false;
    bool cycle_active = false;

    // Compares field by field, so padding does not count. A NaN in any double makes a value
    // unequal even to itself.
    friend constexpr bool operator==(const TransportInfo&, const TransportInfo&) = default;
};

// Seven 8-byte fields take 56 bytes and five single bytes end at 61; the alignment of 8 rounds
// that up to 64.
static_assert(sizeof(TransportInfo) == 64);
static_assert(offsetof(TransportInfo, tempo) == 0);
static_assert(offsetof(TransportInfo, position_samples) == 8);
static_assert(offsetof(TransportInfo, position_seconds) == 16);
static_assert(offsetof(TransportInfo, position_quarters) == 24);
static_assert(offsetof(TransportInfo, bar_start_quarters) == 32);
static_assert(offsetof(TransportInfo, cycle_start_quarters) == 40);
static_assert(offsetof(TransportInfo, cycle_end_quarters) == 48);
static_assert(offsetof(TransportInfo, time_sig_numerator) == 56);
static_assert(offsetof(TransportInfo, time_sig_denominator) == 57);
static_assert(offsetof(TransportInfo, playing) == 58);
static_assert(offsetof(TransportInfo, recording) == 59);
static_assert(offsetof(TransportInfo, cycle_active) == 60);

// What an offscreen render (no host) sees: 120 BPM, 4/4, playing, at 96000
// samples and 4 quarter notes.
inline constexpr TransportInfo kOffscreenTransport{
    .tempo = 120.0,
    .position_samples = 96000,
    .position_seconds = 0.0,
    .position_quarters = 4.0,
    .bar_start_quarters = 0.0,
    .cycle_start_quarters = 0.0,
    .cycle_end_quarters = 0.0,
    .time_sig_numerator = 4,
    .time_sig_denominator = 4,
    .playing = true,
    .recording = false,
    .cycle_active = false,
};

inline constexpr std::size_t kTransportBytes = 64;

// The 64-byte image of a transport: fields at their offsets above, bools as
// 0 or 1, bytes 61 to 63 zero.
inline void store_transport(const TransportInfo& t, std::uint8_t* out) {
    // The caller provides 64 writable bytes. Clearing them first is what sets bytes 61 to 63,
    // which no later line writes.
    std::memset(out, 0, kTransportBytes);
    // Copying the whole struct instead would carry over its padding, whose content is not defined.
    // memcpy also lets out have any alignment.
    std::memcpy(out + 0, &t.tempo, 8);
    std::memcpy(out + 8, &t.position_samples, 8);
    std::memcpy(out + 16, &t.position_seconds, 8);
    std::memcpy(out + 24, &t.position_quarters, 8);
    std::memcpy(out + 32, &t.bar_start_quarters, 8);
    std::memcpy(out + 40, &t.cycle_start_quarters, 8);
    std::memcpy(out + 48, &t.cycle_end_quarters, 8);
    out[56] = t.time_sig_numerator;
    out[57] = t.time_sig_denominator;
    out[58] = t.playing ? 1 : 0;
    out[59] = t.recording ? 1 : 0;
    out[60] = t.cycle_active ? 1 : 0;
}

// Reads a 64-byte image from any source: a flag byte other than 0 is true.
inline TransportInfo load_transport(const std::uint8_t* in) {
    TransportInfo t;
    // The numbers are taken bit for bit with no range check, so a NaN or an infinity in the image
    // ends up in the result.
    std::memcpy(&t.tempo, in + 0, 8);
    std::memcpy(&t.position_samples, in + 8, 8);
    std::memcpy(&t.position_seconds, in + 16, 8);
    std::memcpy(&t.position_quarters, in + 24, 8);
    std::memcpy(&t.bar_start_quarters, in + 32, 8);
    std::memcpy(&t.cycle_start_quarters, in + 40, 8);
    std::memcpy(&t.cycle_end_quarters, in + 48, 8);
    t.time_sig_numerator = in[56];
    t.time_sig_denominator = in[57];
    // Compared and not copied, since a bool must not hold a byte such as 2. That byte loads as
    // true and is stored again as 1.
    t.playing = in[58] != 0;
    t.recording = in[59] != 0;
    t.cycle_active = in[60] != 0;
    return t;
}

}  // namespace orvel
