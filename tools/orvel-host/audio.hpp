#pragma once
// Audio in the host: planar buffers, test signals, level meters, and WAV
// files (our own reader and 32-bit float writer; libsndfile natively).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::host {

struct Audio {
    double sample_rate = 48000.0;
    std::vector<std::vector<float>> channels;  // planar, all of one length

    std::size_t channel_count() const noexcept { return channels.size(); }
    std::size_t frames() const noexcept { return channels.empty() ? 0 : channels.front().size(); }
};

enum class SignalKind { sine, burst, noise, impulse, silence };

struct SignalSettings {
    SignalKind kind = SignalKind::sine;
    double frequency = 1000.0;  // sine and burst
    double level_db = -12.0;    // peak level in dBFS
    double seconds = 2.0;
    double sample_rate = 48000.0;
    int channels = 2;
};

// "sine", "burst", "noise", "impulse", "silence"; false for anything else.
bool parse_signal_kind(std::string_view name, SignalKind& kind);

// sine: a steady sine at the level; burst: the same sine, alternately at the
// level and 24 dB below it, switching every 250 ms (something for a dynamics
// processor to act on); noise: uniform white noise (a fixed seed, the same on
// every run) peaking at the level; impulse: one sample at the level, then
// silence; silence. Every channel carries the same signal.
Audio generate_signal(const SignalSettings& settings);

struct Meter {
    double peak = 0.0;  // absolute
    double rms = 0.0;
};

Meter measure(std::span<const float> samples);

// "-inf" for 0, else 20 log10(level) with one decimal.
std::string format_db(double level);

// Our own WAV codec. parse_wav reads PCM (8, 16, 24, 32 bits) and IEEE float
// (32, 64 bits), plain or WAVE_FORMAT_EXTENSIBLE, into float samples;
// encode_wav_float32 writes a 32-bit float WAV (fmt, fact and data chunks).
// Both throw HostError naming the fault.
Audio parse_wav(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode_wav_float32(const Audio& audio);

// Files (UTF-8 paths). Natively through libsndfile (read: any format it
// knows; write: 32-bit float WAV); on Windows through the codec above.
Audio read_audio_file(const std::string& path);
void write_audio_file(const std::string& path, const Audio& audio);

// The codec's file forms, on every platform.
Audio read_wav_file(const std::string& path);
void write_wav_file(const std::string& path, const Audio& audio);

}  // namespace orvel::host
