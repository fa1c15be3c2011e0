/*
 * Checks WAV reading and writing, the platform's audio file path, the test signal generator and
 * the decibel texts. WAV input is mostly built byte by byte with small helpers, so a test controls
 * the header fields and can break one at a time; the other WAV tests write a known ramp and
 * compare what comes back exactly. Signal tests measure generated audio and compare peak and RMS
 * with values worked out from the requested level. Tests that touch the disk use temporary paths
 * and remove their files at the end.
 */
#include "tools/orvel-host/audio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/orvel-host/error.hpp"

#if defined(ORVEL_HOST_HAS_SNDFILE)
#include <sndfile.h>
#endif

namespace {

using orvel::host::Audio;
using orvel::host::HostError;
using Bytes = std::vector<std::uint8_t>;

// The running test's name is part of the path, so two tests using the same file name do not
// overwrite each other. It has to be called from inside a test, because current_test_info is null
// elsewhere.
std::string temp_path(const std::string& name) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return (std::filesystem::temp_directory_path() /
            (std::string("orvel-host-") + info->name() + "-" + name))
        .string();
}

// Low byte first, as RIFF stores its numbers: 0x4000 becomes 00 40. put32 builds on it and puts
// the low half first for the same reason.
void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(Bytes& b, unsigned long v) {
    put16(b, static_cast<unsigned>(v & 0xFFFF));
    put16(b, static_cast<unsigned>((v >> 16) & 0xFFFF));
}
// Copies exactly four characters without a terminator, so the text must have at least four; "fmt "
// needs its trailing space.
void tag(Bytes& b, const char* t) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(t[i]));
    }
}

// A WAV file with the given format chunk body and data, and optional chunks
// in front of the format chunk.
Bytes wav(const Bytes& fmt, const Bytes& data, const Bytes& before = {}) {
    // The body is built first because the RIFF size counts everything after its own 8-byte header,
    // "WAVE" included. No padding is added, so a caller passing an odd-sized chunk in `before` has
    // to include the pad byte.
    Bytes body;
    tag(body, "WAVE");
    body.insert(body.end(), before.begin(), before.end());
    tag(body, "fmt ");
    put32(body, fmt.size());
    body.insert(body.end(), fmt.begin(), fmt.end());
    tag(body, "data");
    put32(body, data.size());
    body.insert(body.end(), data.begin(), data.end());
    Bytes file;
    tag(file, "RIFF");
    put32(file, body.size());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The 16-byte PCM layout, with byte rate and block size derived from the other fields. Stereo at
// 44100 Hz and 16 bits gives 176400 bytes per second and blocks of 4. The division truncates, so
// mono at 12 bits gets a block size of 1.
Bytes fmt_chunk(unsigned format, unsigned channels, unsigned long rate, unsigned bits) {
    Bytes f;
    put16(f, format);
    put16(f, channels);
    put32(f, rate);
    put32(f, rate * channels * bits / 8);
    put16(f, channels * bits / 8);
    put16(f, bits);
    return f;
}

// The channels differ so that swapped or merged channels show up. The first rises from -0.5 to
// just below 0.5; the second cycles through seven values from -1.25 to 1.0, which float holds
// exactly, so a writer that clips would be caught.
Audio stereo_ramp(std::size_t frames) {
    Audio a;
    a.sample_rate = 44100.0;
    a.channels.assign(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        a.channels[0][i] = static_cast<float>(i) / static_cast<float>(frames) - 0.5f;
        a.channels[1][i] = -1.25f + static_cast<float>(i % 7) * 0.375f;  // beyond full scale too
    }
    return a;
}

TEST(Wav, FloatWriterAndReaderRoundTripExactly) {
    const Audio a = stereo_ramp(1001);
    const Bytes bytes = orvel::host::encode_wav_float32(a);
    // The headers take 58 bytes, then each stereo frame takes two 4-byte floats: 58 + 8008 = 8066.
    EXPECT_EQ(bytes.size(), 8u + 4u + 26u + 12u + 8u + 1001u * 8u);
    const Audio b = orvel::host::parse_wav(bytes);
    EXPECT_EQ(b.sample_rate, 44100.0);
    EXPECT_EQ(b.channels, a.channels);

    const std::string path = temp_path("round-trip.wav");
    orvel::host::write_wav_file(path, a);
    EXPECT_EQ(orvel::host::read_wav_file(path).channels, a.channels);
    std::filesystem::remove(path);
}

TEST(Wav, ReadsPcmAndExtensibleFormats) {
    {
        Bytes data;
        // 16-bit samples are divided by 32768: 0x4000 is 16384, giving 0.5, and 0x8000 is -32768
        // as a signed value, giving -1.
        put16(data, 0x4000);  // 0.5
        put16(data, 0x8000);  // -1
        const Audio a = orvel::host::parse_wav(wav(fmt_chunk(1, 1, 8000, 16), data));
        ASSERT_EQ(a.channels.size(), 1u);
        EXPECT_EQ(a.channels[0], (std::vector<float>{0.5f, -1.0f}));
    }
    {
        // Three bytes per sample, low byte first. 0xC00000 is -4194304, and divided by 8388608
        // that is -0.5; 0x7FFFFF falls one step short of 1, hence the tolerance below.
        const Bytes data{0x00, 0x00, 0xC0, 0xFF, 0xFF, 0x7F};  // -0.5, then the largest value
        const Audio a = orvel::host::parse_wav(wav(fmt_chunk(1, 2, 48000, 24), data));
        ASSERT_EQ(a.channels.size(), 2u);
        EXPECT_EQ(a.channels[0], std::vector<float>{-0.5f});
        EXPECT_NEAR(a.channels[1][0], 1.0f, 1e-6f);
    }
    {
        // 8-bit WAV samples are unsigned with 128 as silence: 0x80 gives 0, 0x00 gives -1, and
        // 0xC0 is 64 above the middle, giving 0.5.
        const Audio a = orvel::host::parse_wav(wav(fmt_chunk(1, 1, 8000, 8), Bytes{0x80, 0x00, 0xC0}));
        EXPECT_EQ(a.channels[0], (std::vector<float>{0.0f, -1.0f, 0.5f}));
    }
    {
        // WAVE_FORMAT_EXTENSIBLE with the float sub-format, and an odd-sized
        // chunk (padded) before the format chunk.
        Bytes fmt = fmt_chunk(0xFFFE, 1, 96000, 32);
        // The extension is 22 bytes long: valid bits, channel mask and the 16-byte sub-format. Its
        // last 14 bytes are zero here, so the case passes only when the reader goes by the leading
        // format code.
        put16(fmt, 22);
        put16(fmt, 32);
        put32(fmt, 4);
        put16(fmt, 3);  // sub-format GUID starts with the format code
        fmt.insert(fmt.end(), 14, 0);
        Bytes data(4);
        const float v = 0.125f;
        std::memcpy(data.data(), &v, 4);
        Bytes list;
        tag(list, "LIST");
        // The stated size leaves out the pad byte. A reader that skips just 3 bytes lands on the
        // padding and misses the format chunk behind it.
        put32(list, 3);
        list.insert(list.end(), {'a', 'b', 'c', 0});
        const Audio a = orvel::host::parse_wav(wav(fmt, data, list));
        EXPECT_EQ(a.sample_rate, 96000.0);
        EXPECT_EQ(a.channels[0], std::vector<float>{0.125f});
    }
}

TEST(Wav, RefusesMalformedFiles) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    Bytes no_format;
    tag(no_format, "RIFF");
    // 12 bytes follow the RIFF header: "WAVE" and the 8-byte header of an empty data chunk.
    put32(no_format, 12);
    tag(no_format, "WAVE");
    tag(no_format, "data");
    put32(no_format, 0);
    const Bytes pcm16 = fmt_chunk(1, 2, 44100, 16);
    Bytes bad_align = pcm16;
    // Byte 12 is the low half of the block size, after format, channels, rate and byte rate (2 + 2
    // + 4 + 4). Two 16-bit channels need 4, so 3 contradicts the other fields.
    bad_align[12] = 3;
    Bytes truncated = wav(pcm16, Bytes(8));
    // The format body starts at byte 20, after 12 bytes of RIFF header and 8 of chunk header, so
    // 10 of its 16 bytes remain.
    truncated.resize(30);  // inside the format chunk
    const std::vector<Case> cases{
        {"empty", {}, "not a WAV file (no RIFF/WAVE header)"},
        {"other RIFF", [] {
             Bytes b;
             tag(b, "RIFF");
             put32(b, 4);
             tag(b, "AVI ");
             return b;
         }(), "not a WAV file (no RIFF/WAVE header)"},
        {"no format", no_format, "the WAV file has no format chunk before its data"},
        {"truncated format", truncated, "the WAV format chunk is truncated"},
        {"no data", [&] {
             Bytes b = wav(pcm16, {});
             // The data is empty, so its chunk is just an 8-byte header; cutting that off leaves a
             // file that ends after a complete format chunk.
             b.resize(b.size() - 8);
             return b;
         }(), "the WAV file has no data chunk"},
        {"A-law", wav(fmt_chunk(6, 1, 8000, 8), Bytes(4)), "unsupported WAV sample format 6 with 8 bits"},
        {"12-bit", wav(fmt_chunk(1, 1, 8000, 12), Bytes(4)), "unsupported WAV sample format 1 with 12 bits"},
        {"no channels", wav(fmt_chunk(1, 0, 8000, 16), Bytes(4)), "unsupported WAV channel count 0"},
        {"rate 0", wav(fmt_chunk(3, 1, 0, 32), Bytes(4)), "the WAV file has a sample rate of 0"},
        {"block size", wav(bad_align, Bytes(4)), "inconsistent WAV block size 3 for 2 channels of 16 bits"},
    };
    // The whole message is compared, so a case refused for a different reason than the intended
    // one fails too.
    for (const Case& c : cases) {
        try {
            orvel::host::parse_wav(c.bytes);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const HostError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
    }
}

TEST(Wav, AcceptsADataChunkWhoseSizeWasNeverPatched) {
    Bytes data;
    put16(data, 0x2000);
    put16(data, 0x2000);
    Bytes file = wav(fmt_chunk(1, 1, 8000, 16), data);
    // The 4 data bytes end the file and the size field sits in the 4 bytes before them. A size far
    // beyond the file has to be read as "up to the end", giving both samples: 0x2000 / 32768 =
    // 0.25.
    for (std::size_t i = file.size() - 8; i < file.size() - 4; ++i) {
        file[i] = 0xFF;  // data size 0xFFFFFFFF
    }
    EXPECT_EQ(orvel::host::parse_wav(file).channels[0], (std::vector<float>{0.25f, 0.25f}));
}

TEST(Wav, WriterRefusesWhatAFileCannotHold) {
    Audio none;
    EXPECT_THROW(orvel::host::encode_wav_float32(none), HostError);
    Audio uneven = stereo_ramp(10);
    // One channel now has 9 frames and the other 10, which cannot be interleaved into whole
    // frames.
    uneven.channels[1].pop_back();
    EXPECT_THROW(orvel::host::encode_wav_float32(uneven), HostError);
    Audio bad_rate = stereo_ramp(10);
    bad_rate.sample_rate = 0.0;
    EXPECT_THROW(orvel::host::encode_wav_float32(bad_rate), HostError);
    EXPECT_THROW(orvel::host::read_wav_file(temp_path("missing.wav")), HostError);
}

#if defined(ORVEL_HOST_HAS_SNDFILE)
TEST(Wav, AgreesWithLibsndfile) {
    const Audio a = stereo_ramp(500);
    const std::string ours = temp_path("ours.wav");
    orvel::host::write_wav_file(ours, a);
    SF_INFO info{};
    SNDFILE* file = sf_open(ours.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.frames, 500);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> interleaved(1000);
    // Normalisation is switched off so that the stored floats come back as they are and can be
    // compared exactly, including those beyond full scale.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    EXPECT_EQ(sf_readf_float(file, interleaved.data(), 500), 500);
    sf_close(file);
    for (std::size_t i = 0; i < 500; ++i) {
        EXPECT_EQ(interleaved[2 * i], a.channels[0][i]);
        EXPECT_EQ(interleaved[2 * i + 1], a.channels[1][i]);
    }

    const std::string theirs = temp_path("theirs.wav");
    SF_INFO out{};
    out.channels = 1;
    out.samplerate = 22050;
    out.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* w = sf_open(theirs.c_str(), SFM_WRITE, &out);
    ASSERT_NE(w, nullptr);
    // The library takes full-scale 32-bit integers and keeps the upper 24 bits for this format.
    // 0x40000000 is a quarter of 2^32, or half of full scale, so it reads back as 0.5.
    const std::vector<int> samples{0, 0x40000000, -0x40000000, 0x7FFFFF00};
    sf_writef_int(w, samples.data(), 4);
    sf_close(w);
    const Audio b = orvel::host::read_wav_file(theirs);
    EXPECT_EQ(b.sample_rate, 22050.0);
    ASSERT_EQ(b.channels.size(), 1u);
    EXPECT_EQ(b.channels[0][0], 0.0f);
    EXPECT_EQ(b.channels[0][1], 0.5f);
    EXPECT_EQ(b.channels[0][2], -0.5f);
    EXPECT_NEAR(b.channels[0][3], 1.0f, 1e-6f);
    EXPECT_EQ(orvel::host::read_audio_file(theirs).channels, b.channels);

    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
}
#endif

TEST(AudioFile, WritesAndReadsBackThroughThePlatformsCodec) {
    const Audio a = stereo_ramp(300);
    const std::string path = temp_path("platform.wav");
    orvel::host::write_audio_file(path, a);
    const Audio b = orvel::host::read_audio_file(path);
    EXPECT_EQ(b.sample_rate, a.sample_rate);
    EXPECT_EQ(b.channels, a.channels);
    std::filesystem::remove(path);
}

TEST(Signal, LevelsOfTheGeneratedSignals) {
    orvel::host::SignalSettings settings;
    settings.seconds = 1.0;
    settings.frequency = 1000.0;
    settings.level_db = -12.0;
    // -12 dB is a factor of about 0.251.
    const double amplitude = std::pow(10.0, -12.0 / 20.0);

    const Audio sine = orvel::host::generate_signal(settings);
    ASSERT_EQ(sine.channel_count(), 2u);
    // The settings leave rate and channel count at their defaults, so this also pins 48000 Hz and
    // two channels.
    EXPECT_EQ(sine.frames(), 48000u);
    EXPECT_EQ(sine.channels[0], sine.channels[1]);
    const orvel::host::Meter m = orvel::host::measure(sine.channels[0]);
    EXPECT_NEAR(m.peak, amplitude, 1e-6);
    // A sine's RMS is its peak divided by the square root of 2. One second at 1000 Hz holds whole
    // periods, so no partial cycle disturbs the average.
    EXPECT_NEAR(m.rms, amplitude / std::sqrt(2.0), 1e-6);

    settings.kind = orvel::host::SignalKind::burst;
    const Audio burst = orvel::host::generate_signal(settings);
    const std::span<const float> all(burst.channels[0]);
    // The first quarter second is at the full level and the next is 24 dB lower, a peak of about
    // 0.0158. The span points into `burst`, which has to outlive it.
    EXPECT_NEAR(orvel::host::measure(all.subspan(0, 12000)).peak, amplitude, 1e-6);
    EXPECT_NEAR(orvel::host::measure(all.subspan(12000, 12000)).peak, amplitude * std::pow(10.0, -24.0 / 20.0), 1e-6);

    settings.kind = orvel::host::SignalKind::impulse;
    const Audio impulse = orvel::host::generate_signal(settings);
    EXPECT_FLOAT_EQ(impulse.channels[0][0], static_cast<float>(amplitude));
    // Everything after the first sample must be exactly zero, so the peak is compared without a
    // tolerance.
    EXPECT_EQ(orvel::host::measure(std::span<const float>(impulse.channels[0]).subspan(1)).peak, 0.0);

    settings.kind = orvel::host::SignalKind::noise;
    const Audio noise = orvel::host::generate_signal(settings);
    EXPECT_EQ(noise.channels[0], orvel::host::generate_signal(settings).channels[0]);  // the same on every run
    const orvel::host::Meter n = orvel::host::measure(noise.channels[0]);
    EXPECT_LE(n.peak, amplitude);
    // Uniformly spread noise has an RMS of its limit divided by the square root of 3, about 0.145
    // here. The tolerance allows for a finite run of random values.
    EXPECT_NEAR(n.rms, amplitude / std::sqrt(3.0), 0.01 * amplitude);

    settings.kind = orvel::host::SignalKind::silence;
    EXPECT_EQ(orvel::host::measure(orvel::host::generate_signal(settings).channels[0]).peak, 0.0);
}

TEST(Signal, RefusesImpossibleSettings) {
    // Starts from the default settings and changes one field, so a refusal can be traced to that
    // field. A frequency of 24000 is half the default rate, and the NAN cases catch range checks
    // that a comparison with NAN would slip through.
    const auto with = [](auto change) {
        orvel::host::SignalSettings s;
        change(s);
        return s;
    };
    const std::vector<orvel::host::SignalSettings> bad{
        with([](auto& s) { s.channels = 0; }),      with([](auto& s) { s.sample_rate = 100.0; }),
        with([](auto& s) { s.seconds = -1.0; }),    with([](auto& s) { s.frequency = 24000.0; }),
        with([](auto& s) { s.level_db = NAN; }),    with([](auto& s) { s.seconds = NAN; }),
    };
    for (const auto& s : bad) {
        EXPECT_THROW(orvel::host::generate_signal(s), HostError);
    }
}

TEST(Signal, DecibelTexts) {
    EXPECT_EQ(orvel::host::format_db(0.0), "-inf");
    EXPECT_EQ(orvel::host::format_db(1.0), "0.0");
    // 20 * log10(0.5) is -6.02, shown with one decimal; silence has no finite level and gets its
    // own text.
    EXPECT_EQ(orvel::host::format_db(0.5), "-6.0");
    EXPECT_EQ(orvel::host::format_db(2.0), "6.0");
}

}  // namespace
