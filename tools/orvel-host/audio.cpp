/*
 * Generates test signals, meters runs of samples and moves audio between files and planar float
 * buffers. The WAV codec works on bytes in memory: parse_wav and encode_wav_float32 do the format
 * work, while read_wav_file and write_wav_file add the file access and put the path into error
 * messages. read_audio_file and write_audio_file exist in one of two forms, through libsndfile
 * when ORVEL_HOST_HAS_SNDFILE is defined and as plain calls to the codec's file functions
 * otherwise. Nothing is kept from one call to the next.
 */
#include "tools/orvel-host/audio.hpp"
#include "tools/orvel-host/path.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>

#include "orvel/params/numeric.hpp"
#include "tools/orvel-host/error.hpp"

#if defined(ORVEL_HOST_HAS_SNDFILE)
#include <sndfile.h>
#endif

namespace orvel::host {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
// The real sample format then stands in the sub-format field, which parse_wav reads in its place,
// so decode_sample never sees this value.
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kMaxChannels = 256;

// Puts the value together byte by byte, lowest first, so the result depends neither on the
// machine's byte order nor on p being aligned. Four bytes must be readable at p; 44 AC 00 00 gives
// 0xAC44, which is 44100.
std::uint32_t get_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t get_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu));
    }
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFFu));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

bool tag_is(const std::uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

// Decodes one sample of the given format at p.
float decode_sample(const std::uint8_t* p, std::uint16_t format, std::uint16_t bits) {
    if (format == kFormatFloat) {
        if (bits == 32) {
            const std::uint32_t raw = get_u32(p);
            float v;
            std::memcpy(&v, &raw, sizeof v);
            return v;
        }
        // parse_wav admits float samples of 32 or 64 bits only, so what is left here is a 64-bit
        // double, narrowed to float at the end.
        const std::uint64_t raw = static_cast<std::uint64_t>(get_u32(p)) |
                                  (static_cast<std::uint64_t>(get_u32(p + 4)) << 32);
        double v;
        std::memcpy(&v, &raw, sizeof v);
        return static_cast<float>(v);
    }
    switch (bits) {
        case 8:
            // 8-bit WAV samples are unsigned with silence at 128, unlike the wider ones: 0 becomes
            // -1, 128 becomes 0 and 255 becomes 0.9921875.
            return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
        case 16:
            return static_cast<float>(static_cast<std::int16_t>(get_u16(p))) / 32768.0f;
        case 24: {
            std::int32_t v = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
            // Bit 23 is the sign of a 24-bit sample. Subtracting 2^24 extends it to 32 bits: FF FF
            // FF reads as 16777215 and becomes -1.
            if ((v & 0x800000) != 0) {
                v -= 0x1000000;
            }
            return static_cast<float>(static_cast<double>(v) / 8388608.0);
        }
        default:
            return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(get_u32(p))) / 2147483648.0);
    }
}

std::uint32_t wav_sample_rate(double rate) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The upper bound is the largest value of the header's 32-bit field and keeps the rounding
    // below within the type.
    if (!(rate >= 1.0 && rate <= 4294967295.0)) {
        throw HostError(fmt::format("a WAV file cannot hold the sample rate {}", rate));
    }
    return orvel::round_to<std::uint32_t>(rate);
}

}  // namespace

// Compares the whole name, with case, against a fixed table. On false, kind keeps the value the
// caller gave it.
bool parse_signal_kind(std::string_view name, SignalKind& kind) {
    struct Entry {
        std::string_view name;
        SignalKind kind;
    };
    constexpr Entry kKinds[] = {{"sine", SignalKind::sine},
                                {"burst", SignalKind::burst},
                                {"noise", SignalKind::noise},
                                {"impulse", SignalKind::impulse},
                                {"silence", SignalKind::silence}};
    for (const Entry& e : kKinds) {
        if (e.name == name) {
            kind = e.kind;
            return true;
        }
    }
    return false;
}

Audio generate_signal(const SignalSettings& settings) {
    require(settings.channels >= 1 && static_cast<std::size_t>(settings.channels) <= kMaxChannels,
            fmt::format("a signal needs 1 to {} channels, not {}", kMaxChannels, settings.channels));
    // The checks are phrased as what must hold, so a NaN fails them. They also bound the buffer:
    // 3600 s at 768000 Hz is 2764800000 frames per channel, more than a signed 32-bit count could
    // hold.
    require(settings.sample_rate >= 1000.0 && settings.sample_rate <= 768000.0,
            fmt::format("the sample rate {} lies outside 1000 to 768000 Hz", settings.sample_rate));
    require(settings.seconds >= 0.0 && settings.seconds <= 3600.0,
            fmt::format("the signal length {} s lies outside 0 to 3600 s", settings.seconds));
    require(std::isfinite(settings.level_db) && settings.level_db <= 24.0,
            fmt::format("the level {} dBFS is not a finite value up to +24", settings.level_db));
    require(std::isfinite(settings.frequency) && settings.frequency > 0.0 && settings.frequency < settings.sample_rate / 2.0,
            fmt::format("the frequency {} Hz lies outside 0 to half the sample rate", settings.frequency));

    const auto frames = orvel::round_to<std::int64_t>(settings.seconds * settings.sample_rate);
    // Level to linear peak: -12 dBFS gives 10^(-0.6), about 0.251.
    const double amplitude = std::pow(10.0, settings.level_db / 20.0);
    std::vector<float> samples(static_cast<std::size_t>(frames), 0.0f);
    // Radians per frame; 1000 Hz at 48000 Hz gives about 0.1309, so 48 frames make one cycle. The
    // loops take the phase from the frame index, so no rounding error builds up from frame to
    // frame.
    const double step = 2.0 * std::numbers::pi * settings.frequency / settings.sample_rate;
    switch (settings.kind) {
        case SignalKind::sine:
            for (std::size_t n = 0; n < samples.size(); ++n) {
                samples[n] = static_cast<float>(amplitude * std::sin(step * static_cast<double>(n)));
            }
            break;
        case SignalKind::burst: {
            // A quarter of a second in frames, 12000 at 48000 Hz: frames 0 to 11999 are loud,
            // 12000 to 23999 quiet. The sine's phase runs on across each switch, so only the level
            // changes.
            const auto period = std::max<std::int64_t>(1, orvel::round_to<std::int64_t>(0.25 * settings.sample_rate));
            const double quiet = amplitude * std::pow(10.0, -24.0 / 20.0);
            for (std::size_t n = 0; n < samples.size(); ++n) {
                const bool loud = (static_cast<std::int64_t>(n) / period) % 2 == 0;
                samples[n] = static_cast<float>((loud ? amplitude : quiet) * std::sin(step * static_cast<double>(n)));
            }
            break;
        }
        case SignalKind::noise: {
            // A xorshift generator with a fixed start value. The state must not be zero, as the
            // three steps would then give zero for ever.
            std::uint32_t state = 0x2545F491u;
            for (float& s : samples) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const double unit = static_cast<double>(state >> 8) / 8388608.0 - 1.0;  // [-1, 1)
                s = static_cast<float>(amplitude * unit);
            }
            break;
        }
        case SignalKind::impulse:
            if (!samples.empty()) {
                samples[0] = static_cast<float>(amplitude);
            }
            break;
        case SignalKind::silence:
            break;
    }
    Audio audio;
    audio.sample_rate = settings.sample_rate;
    audio.channels.assign(static_cast<std::size_t>(settings.channels), samples);
    return audio;
}

// Takes the peak and the sum of squares in one pass, in double so that small squares are not lost
// to float rounding in a long run. An empty span gives 0 for both instead of dividing by zero.
Meter measure(std::span<const float> samples) {
    Meter m;
    double sum = 0.0;
    for (const float s : samples) {
        const double v = s;
        m.peak = std::max(m.peak, std::fabs(v));
        sum += v * v;
    }
    m.rms = samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
    return m;
}

std::string format_db(double level) {
    // Zero, negative and NaN levels all end here, so log10 gets positive values only; 0.5 gives
    // "-6.0".
    if (!(level > 0.0)) {
        return "-inf";
    }
    return fmt::format("{:.1f}", 20.0 * std::log10(level));
}

// Walks the chunks after the 12-byte header, takes the format from "fmt " and stops at the first
// "data", so the format has to come before the samples. Other chunks are skipped, and the size in
// the RIFF header is not consulted. Sample format, channel count, rate and block size are checked
// after the walk and before the first sample is decoded.
Audio parse_wav(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || !tag_is(bytes.data(), "RIFF") || !tag_is(bytes.data() + 8, "WAVE")) {
        throw HostError("not a WAV file (no RIFF/WAVE header)");
    }
    bool have_format = false;
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
    const std::uint8_t* data = nullptr;
    std::size_t data_size = 0;

    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::size_t size = get_u32(chunk + 4);
        const std::size_t available = bytes.size() - at - 8;
        if (tag_is(chunk, "fmt ")) {
            if (size < 16 || size > available) {
                throw HostError("the WAV format chunk is truncated");
            }
            format = get_u16(chunk + 8);
            channels = get_u16(chunk + 10);
            rate = get_u32(chunk + 12);
            block_align = get_u16(chunk + 20);
            bits = get_u16(chunk + 22);
            if (format == kFormatExtensible) {
                if (size < 40) {
                    throw HostError("the WAV extensible format chunk is truncated");
                }
                format = get_u16(chunk + 32);  // first two bytes of the sub-format GUID
            }
            have_format = true;
        } else if (tag_is(chunk, "data")) {
            data = chunk + 8;
            data_size = std::min(size, available);  // a writer that never patched its sizes
            break;
        }
        if (size > available) {
            break;
        }
        // Chunks start at even offsets, so an odd size is followed by one pad byte: a size of 5
        // moves on by 14.
        at += 8 + size + (size & 1u);
    }

    if (!have_format) {
        throw HostError("the WAV file has no format chunk before its data");
    }
    if (data == nullptr) {
        throw HostError("the WAV file has no data chunk");
    }
    const bool pcm = format == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floating = format == kFormatFloat && (bits == 32 || bits == 64);
    if (!pcm && !floating) {
        throw HostError(fmt::format("unsupported WAV sample format {} with {} bits", format, bits));
    }
    if (channels == 0 || channels > kMaxChannels) {
        throw HostError(fmt::format("unsupported WAV channel count {}", channels));
    }
    if (rate == 0) {
        throw HostError("the WAV file has a sample rate of 0");
    }
    const std::size_t bytes_per_sample = bits / 8u;
    // Frames are addressed by block_align and the samples within them by bytes_per_sample, so the
    // two must agree; 16-bit stereo needs 4. With channels and bits checked above, this also rules
    // out a block size of 0 for the division below.
    if (block_align != channels * bytes_per_sample) {
        throw HostError(fmt::format("inconsistent WAV block size {} for {} channels of {} bits", block_align,
                                    channels, bits));
    }

    // A partial frame at the end is dropped: 10 bytes of 4-byte frames give 2 frames.
    const std::size_t frames = data_size / block_align;
    Audio audio;
    audio.sample_rate = rate;
    audio.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            audio.channels[c][f] = decode_sample(data + f * block_align + c * bytes_per_sample, format, bits);
        }
    }
    return audio;
}

std::vector<std::uint8_t> encode_wav_float32(const Audio& audio) {
    const std::size_t channels = audio.channel_count();
    if (channels == 0 || channels > kMaxChannels) {
        throw HostError(fmt::format("a WAV file cannot hold {} channels", channels));
    }
    const std::size_t frames = audio.frames();
    // frames() looks at the first channel alone, so the others are compared with it before the
    // loop at the end indexes them.
    for (const auto& channel : audio.channels) {
        require(channel.size() == frames, "the channels of the audio differ in length");
    }
    const std::uint32_t rate = wav_sample_rate(audio.sample_rate);
    constexpr std::size_t kHeader = 4 + (8 + 18) + (8 + 4) + 8;  // after "RIFF" and its size
    const std::size_t block = channels * 4;
    // The RIFF size field has 32 bits and counts header and samples together. The frames are
    // limited by a division before they are multiplied by the block size.
    if (frames > (std::numeric_limits<std::uint32_t>::max() - kHeader - 1) / block) {
        throw HostError("the audio is too long for a WAV file");
    }
    const std::size_t data_size = frames * block;

    std::vector<std::uint8_t> out;
    out.reserve(8 + kHeader + data_size);
    put_tag(out, "RIFF");
    // For 100 stereo frames this is 50 + 800 = 850, and the whole file has 858 bytes.
    put_u32(out, static_cast<std::uint32_t>(kHeader + data_size));
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 18);
    put_u16(out, kFormatFloat);
    put_u16(out, static_cast<std::uint16_t>(channels));
    put_u32(out, rate);
    put_u32(out, static_cast<std::uint32_t>(rate * block));
    put_u16(out, static_cast<std::uint16_t>(block));
    put_u16(out, 32);
    put_u16(out, 0);  // no extension
    put_tag(out, "fact");
    put_u32(out, 4);
    put_u32(out, static_cast<std::uint32_t>(frames));
    put_tag(out, "data");
    put_u32(out, static_cast<std::uint32_t>(data_size));
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            std::uint32_t raw;
            std::memcpy(&raw, &audio.channels[c][f], sizeof raw);
            put_u32(out, raw);
        }
    }
    return out;
}

Audio read_wav_file(const std::string& path) {
    std::ifstream in(to_path(path), std::ios::binary);
    if (!in) {
        throw HostError(fmt::format("cannot open '{}'", path));
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw HostError(fmt::format("cannot read '{}'", path));
    }
    try {
        return parse_wav(bytes);
    } catch (const HostError& e) {
        throw HostError(fmt::format("'{}': {}", path, e.what()));
    }
}

void write_wav_file(const std::string& path, const Audio& audio) {
    // Encoding comes before opening: audio that cannot be encoded throws while an existing file at
    // the path is still untouched, since opening truncates it.
    const std::vector<std::uint8_t> bytes = encode_wav_float32(audio);
    std::ofstream out(to_path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the stream is tested after it; a failed open or
    // write has left its mark in the same state.
    out.close();
    if (!out) {
        throw HostError(fmt::format("cannot write '{}'", path));
    }
}

#if defined(ORVEL_HOST_HAS_SNDFILE)

Audio read_audio_file(const std::string& path) {
    // Zeroed because libsndfile wants format 0 in the structure when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw HostError(fmt::format("cannot read '{}': {}", path, sf_strerror(nullptr)));
    }
    if (info.channels < 1 || static_cast<std::size_t>(info.channels) > kMaxChannels || info.samplerate < 1 ||
        info.frames < 0) {
        sf_close(file);
        throw HostError(fmt::format("'{}' has {} channels at {} Hz, which the host does not take", path,
                                    info.channels, info.samplerate));
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * channels);
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    Audio audio;
    audio.sample_rate = info.samplerate;
    // The channels get the length that was really read, which may be less than the frame count
    // announced in info.
    const auto frames = static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
    audio.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            audio.channels[c][f] = interleaved[f * channels + c];
        }
    }
    return audio;
}

void write_audio_file(const std::string& path, const Audio& audio) {
    const std::size_t channels = audio.channel_count();
    if (channels == 0 || channels > kMaxChannels) {
        throw HostError(fmt::format("a WAV file cannot hold {} channels", channels));
    }
    SF_INFO info{};
    info.channels = static_cast<int>(channels);
    // wav_sample_rate allows all 32 unsigned bits but SF_INFO holds an int, so higher rates are
    // capped at 2147483647.
    info.samplerate = static_cast<int>(std::min<std::uint32_t>(wav_sample_rate(audio.sample_rate),
                                                               std::numeric_limits<int>::max()));
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw HostError(fmt::format("cannot write '{}': {}", path, sf_strerror(nullptr)));
    }
    const std::size_t frames = audio.frames();
    std::vector<float> interleaved(frames * channels);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            interleaved[f * channels + c] = audio.channels[c][f];
        }
    }
    const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    // Taken before sf_close, since the handle is gone afterwards, and copied into a string for the
    // message below.
    const std::string reason = sf_strerror(file);
    const int closed = sf_close(file);
    if (written != static_cast<sf_count_t>(frames) || closed != 0) {
        throw HostError(fmt::format("cannot write '{}': {}", path, reason));
    }
}

#else

Audio read_audio_file(const std::string& path) { return read_wav_file(path); }
void write_audio_file(const std::string& path, const Audio& audio) { write_wav_file(path, audio); }

#endif

}  // namespace orvel::host
