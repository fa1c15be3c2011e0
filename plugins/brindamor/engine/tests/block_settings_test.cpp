// The mapping from the parameters to a block's settings and a frame's
// coefficient inputs, which the engine and the reference engine share (so
// comparing the two cannot find a fault in it): each parameter's value
// reaches the stage it sets, and only that channel's.

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/brindamor/engine/engine_core.hpp"
#include "plugins/brindamor/enums.hpp"

namespace brindamor::testing {
namespace {

namespace id = param_ids;

// The host rate for both the mapping and the expected values, which is why delays in the table
// come out in samples: 5 ms reads 240.
constexpr double kRate = 48000.0;

// What the mapping yields for one block of a reset engine.
struct Mapped {
    BlockSettings block;
    std::array<EngineCore::ChannelFrame, 2> frame;
    std::array<double, 2> feedback_delay{};  // as the line applies it
    // Both needs count samples at the oversampled rate. A 2 ms lookahead without oversampling
    // needs 96; a feedback delay needs one sample more than its length, so 200 ms needs 9601.
    std::uint64_t lookahead_need = 0;
    std::uint64_t feedback_need = 0;
    std::uint8_t quality = 0;
};

// The shared part of the engine without a chain.
class Mapping : public EngineCore {
public:
    // Resets at 48 kHz, sets up a block of 64 frames (two inputs, two
    // outputs) at `tempo` with the last note `semitones` from A4, and its
    // first frame, whose modulation sources all read 1.
    Mapped map(BrindamorParams& p, double tempo, double semitones) {
        // The smoothers are reset before the one frame is computed, because the test expects the
        // plain values to within 1e-12 at that first frame. Values still gliding towards their
        // targets would miss it.
        p.set_sample_rate(kRate);
        p.reset_smoothers();
        set_sample_rate(kRate);
        clear(p);
        prepare(p, true);
        // Has to be in place before the frame is computed, since the filter frequency depends on
        // it: an offset of 12 turns a setting of 100 Hz into 200 Hz.
        set_pitch_note_offset(semitones);
        // Silent buffers that serve as input and output at once. Their length must match the frame
        // count given to the block below.
        std::array<std::vector<double>, 2> audio{std::vector<double>(64), std::vector<double>(64)};
        const std::array<const double*, 2> in{audio[0].data(), audio[1].data()};
        const std::array<double*, 2> out{audio[0].data(), audio[1].data()};
        EngineBlock io;
        io.inputs = in.data();
        io.input_count = 2;
        io.outputs = out.data();
        io.output_count = 2;
        io.frames = 64;
        // Matters to the host-synced delay only: division 15 is half a beat, so at 100 BPM, with
        // beats of 600 ms, it gives 300 ms.
        io.tempo = tempo;
        Mapped m;
        // Fills the block settings that update_frame() reads next. EXPECT and not ASSERT, because
        // ASSERT returns without a value and this function has to return a Mapped.
        EXPECT_TRUE(begin_block(p, io, m.block));
        ModSourceValues sources;
        // With every source at 1, whichever one a case selects applies its amount in full. An
        // amount of 50 % then moves the filter by half of three decades, a factor of sqrt(1000):
        // 100 Hz becomes about 3162 Hz.
        sources.values.fill(1.0);
        update_frame(p, m.block, sources);
        // Copied out of the engine, so the result can still be read once the engine is gone; the
        // test takes its defaults from a temporary one.
        m.frame = frame_;
        m.feedback_delay = {feedback_delay(0), feedback_delay(1)};
        m.lookahead_need = lookahead_need();
        m.feedback_need = feedback_need();
        m.quality = cached_quality();
        return m;
    }
};

// Not an index. It marks rows that read a value both channels share, or whose setting moves both
// channels, such as the tuning or the played note; the test reads these at channel 0 and skips the
// check that the other channel stayed put.
constexpr int kBlockWide = -1;

// One row of the table: what to set, where to look and what to find there. The last two members
// have defaults, so only rows that depend on tempo or on a played note spell them out.
struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, double>> plain;  // parameter id, plain value
    int ch;  // the channel `read` looks at, or kBlockWide
    // A plain function pointer, so a reader can't capture anything. It returns double whatever the
    // field's type, which lets switches, enumerators and counts share one comparison with the
    // smoothed values.
    double (*read)(const Mapped& m, std::size_t ch);
    double expected;
    double tempo = 120.0;
    // Given to the engine under test only; the engine with default settings gets 0.
    double semitones = 0.0;  // of the last note played
};

// What the coefficients are computed from.
const ChannelCoefficientInputs& in(const Mapped& m, std::size_t ch) { return m.frame[ch].inputs; }

// Wraps an expression over `m` and `ch` in a lambda without captures, which converts to the
// pointer in Case::read. Block-wide expressions leave `ch` unused, hence the attributes. Commas in
// the expression must stay inside parentheses, as in in(m, ch), or the preprocessor splits the
// argument.
#define BRINDAMOR_READ(expr) \
    []([[maybe_unused]] const Mapped& m, [[maybe_unused]] std::size_t ch) -> double { return (expr); }

TEST(BlockSettings, EachParameterReachesItsStage) {
    // Some rows undo the engine's arithmetic to get a readable number. The feedback modulation row
    // takes exp(gain + log base): 2 ms times 10^(0.5 * 4) is 200 ms. The pitch shift row solves k
    // = 1 - exp(-1 / (rate * t)) for t, and 50 % of 0.05 s is 0.025 s. A new row needs a value
    // that differs from the parameter's default, and a channel only if its setting leaves the
    // other channel alone.
    const Case cases[] = {
        // The smoothed values, as the frame computes its coefficients from them.
        {"input gain", {{id::input_gain_db_l, 6.0}}, 0, BRINDAMOR_READ(in(m, ch).input_gain_db), 6.0},
        {"RMS time", {{id::rms_time_ms_r, 50.0}}, 1, BRINDAMOR_READ(in(m, ch).rms_time_ms), 50.0},
        {"feed mix", {{id::feed_mix_pct_l, 0.25}}, 0, BRINDAMOR_READ(in(m, ch).feed_mix), 0.25},
        {"threshold", {{id::threshold_db_l, -20.0}}, 0, BRINDAMOR_READ(in(m, ch).threshold_db), -20.0},
        {"ratio", {{id::ratio_pct_l, 0.5}}, 0, BRINDAMOR_READ(in(m, ch).ratio), 0.5},
        {"soft knee", {{id::knee_db_l, 12.0}}, 0, BRINDAMOR_READ(in(m, ch).soft_knee_db), 12.0},
        {"auto knee smoothing", {{id::auto_knee_time_s_l, 0.5}}, 0, BRINDAMOR_READ(in(m, ch).auto_knee_time_s), 0.5},
        {"attack", {{id::attack_time_ms_l, 5.0}}, 0, BRINDAMOR_READ(in(m, ch).attack_ms), 5.0},
        {"release", {{id::release_time_ms_r, 50.0}}, 1, BRINDAMOR_READ(in(m, ch).release_ms), 50.0},
        {"auto attack", {{id::auto_attack_pct_l, 0.5}}, 0, BRINDAMOR_READ(in(m, ch).auto_attack), 0.5},
        {"auto release", {{id::auto_release_pct_l, 0.25}}, 0, BRINDAMOR_READ(in(m, ch).auto_release), 0.25},
        {"output gain", {{id::output_gain_db_l, 12.0}}, 0, BRINDAMOR_READ(in(m, ch).output_gain_db), 12.0},
        {"warm gain", {{id::warm_gain_db_l, 3.0}}, 0, BRINDAMOR_READ(in(m, ch).warm_gain_db), 3.0},
        {"diff mix", {{id::diff_mix_pct_l, -0.5}}, 0, BRINDAMOR_READ(in(m, ch).diff_mix), -0.5},
        {"wet gain", {{id::wet_gain_db_r, -6.0}}, 1, BRINDAMOR_READ(in(m, ch).wet_gain_db), -6.0},
        // The switches the block fixes.
        {"filter function", {{id::filter_function_l, FilterFunction::Multiband}}, 0,
         BRINDAMOR_READ(in(m, ch).filter_function), FilterFunction::Multiband},
        {"filter response", {{id::filter_response_l, FilterResponse::Lowpass}}, 0,
         BRINDAMOR_READ(in(m, ch).filter_response), FilterResponse::Lowpass},
        {"gain computer input", {{id::gain_computer_input_r, GainComputerInput::Rms}}, 1,
         BRINDAMOR_READ(in(m, ch).gc_input), GainComputerInput::Rms},
        {"upward", {{id::upward_downward_l, UpwardDownward::Upward}}, 0, BRINDAMOR_READ(in(m, ch).downward), 0.0},
        {"negative ratio", {{id::ratio_polarity_l, RatioPolarity::Negative}}, 0,
         BRINDAMOR_READ(in(m, ch).negative), 1.0},
        {"expand", {{id::expand_compress_l, ExpandCompress::Expand}}, 0, BRINDAMOR_READ(in(m, ch).compress), 0.0},
        {"knee mode", {{id::knee_mode_l, KneeMode::Auto}}, 0, BRINDAMOR_READ(in(m, ch).knee_mode), KneeMode::Auto},
        {"attack mode", {{id::attack_mode_l, TimeMode::X10}}, 0, BRINDAMOR_READ(in(m, ch).attack_mode),
         TimeMode::X10},
        {"release mode", {{id::release_mode_l, TimeMode::Bypass}}, 0, BRINDAMOR_READ(in(m, ch).release_mode),
         TimeMode::Bypass},
        {"output gain mode", {{id::output_gain_mode_l, OutputGainMode::Plus60dB}}, 0,
         BRINDAMOR_READ(in(m, ch).output_gain_mode), OutputGainMode::Plus60dB},
        {"diff mix mode", {{id::diff_mix_mode_l, DiffMixMode::Mix}}, 0, BRINDAMOR_READ(in(m, ch).diff_mix_mode),
         DiffMixMode::Mix},
        {"warm", {{id::warm_mode_l, WarmMode::Warm}}, 0, BRINDAMOR_READ(in(m, ch).warm_amount), 1.0},
        {"warm blend", {{id::warm_mode_l, WarmMode::Blend}, {id::warm_blend_l, WarmBlend::Percent10}}, 0,
         BRINDAMOR_READ(in(m, ch).warm_amount), 0.1},
        // The side-chain filter's frequency: a source of 1 moves it by the
        // amount's share of three decades.
        {"filter frequency", {{id::filter_freq_hz_l, 1000.0}}, 0, BRINDAMOR_READ(in(m, ch).filter_freq_hz), 1000.0},
        {"filter modulation up",
         {{id::filter_freq_hz_l, 100.0}, {id::filter_freq_mod_mode_l, ModSource::Peak},
          {id::filter_freq_mod_pct_l, 50.0}},
         0, BRINDAMOR_READ(in(m, ch).filter_freq_hz), 100.0 * std::sqrt(1000.0)},
        {"filter modulation down",
         {{id::filter_freq_hz_r, 10000.0}, {id::filter_freq_mod_mode_r, ModSource::Envelope},
          {id::filter_freq_mod_pct_r, -50.0}},
         1, BRINDAMOR_READ(in(m, ch).filter_freq_hz), 10000.0 / std::sqrt(1000.0)},
        {"filter note", {{id::filter_pitch_track, 1.0}, {id::filter_note_l, 69.0}}, kBlockWide,
         BRINDAMOR_READ(in(m, 0).filter_freq_hz), 880.0},
        {"played note", {{id::filter_freq_hz_l, 100.0}}, kBlockWide, BRINDAMOR_READ(in(m, 0).filter_freq_hz), 200.0,
         120.0, 12.0},
        {"master tuning", {{id::filter_pitch_track, 1.0}, {id::master_tuning_hz, 432.0}}, kBlockWide,
         BRINDAMOR_READ(in(m, 1).filter_freq_hz), 432.0},
        // The feedback delay: its time on the line, by each sync mode; a
        // source of 1 scales the time by the amount's share of four decades,
        // and the line has room for that.
        {"feedback delay time", {{id::feedback_delay_mode_l, ModSource::Manual}, {id::feedback_delay_time_ms_l, 5.0}},
         0, BRINDAMOR_READ(m.feedback_delay[ch]), 240.0},
        {"feedback host sync",
         {{id::feedback_delay_sync_mode_l, DelaySyncMode::Host}, {id::feedback_delay_division_l, 15.0}}, 0,
         BRINDAMOR_READ(m.block.feedback_base_ms[ch]), 300.0, 100.0},
        {"feedback pitch sync",
         {{id::feedback_delay_sync_mode_r, DelaySyncMode::Pitch}, {id::feedback_delay_pitch_r, 39.0}}, 1,
         BRINDAMOR_READ(m.block.feedback_base_ms[ch]), 1000.0 / 440.0},
        {"feedback modulation",
         {{id::feedback_delay_mode_l, ModSource::Crest}, {id::feedback_delay_time_ms_l, 2.0},
          {id::feedback_auto_mod_pct_l, 50.0}},
         0, BRINDAMOR_READ(std::exp(m.block.feedback_gain[ch] + m.block.feedback_log_base[ch])), 200.0},
        {"feedback modulation's reach",
         {{id::feedback_delay_mode_l, ModSource::Crest}, {id::feedback_delay_time_ms_l, 2.0},
          {id::feedback_auto_mod_pct_l, 50.0}},
         kBlockWide, BRINDAMOR_READ(static_cast<double>(m.feedback_need)), 0.2 * kRate + 1.0},
        {"feedback source", {{id::feedback_delay_mode_r, ModSource::Envelope}}, 1,
         BRINDAMOR_READ(m.block.feedback_mode[ch]), ModSource::Envelope},
        // Glide towards a new delay with a time constant of 0.05 s at 100 %.
        {"feedback pitch shift", {{id::feedback_pitch_amount_l, 50.0}}, 0,
         BRINDAMOR_READ(-1.0 / (m.block.rate * std::log(1.0 - m.block.glide_k[ch]))), 0.025},
        // The block as a whole.
        {"oversampling rate", {{id::oversampling, OversamplingFactor::X4}}, kBlockWide, BRINDAMOR_READ(m.block.rate),
         4.0 * kRate},
        {"oversampling stages", {{id::oversampling, OversamplingFactor::X64}}, kBlockWide,
         BRINDAMOR_READ(m.block.stages), 6.0},
        {"oversampling quality", {{id::oversampling_quality, OversamplingQuality::Ultra}}, kBlockWide,
         BRINDAMOR_READ(m.quality), OversamplingQuality::Ultra},
        {"lookahead", {{id::lookahead, LookaheadTime::Ms2}, {id::oversampling, OversamplingFactor::X4}}, kBlockWide,
         BRINDAMOR_READ(m.block.lookahead_delay), 0.002 * 4.0 * kRate},
        {"lookahead's line", {{id::lookahead, LookaheadTime::Ms2}}, kBlockWide,
         BRINDAMOR_READ(static_cast<double>(m.lookahead_need)), 0.002 * kRate},
        {"sum/diff routing", {{id::routing_mode, StereoRouting::SumDiff}}, kBlockWide, BRINDAMOR_READ(m.block.sum_diff),
         1.0},
        {"external side-chain", {{id::sidechain_feed_source, SidechainFeed::External}}, kBlockWide,
         BRINDAMOR_READ(m.block.external_sidechain), 1.0},
        {"DC coupling", {{id::dc_coupling, 1.0}}, kBlockWide, BRINDAMOR_READ(m.block.dc_coupled), 1.0},
        {"stereo mode", {{id::stereo_mode_l, StereoMode::Half}}, kBlockWide, BRINDAMOR_READ(m.block.own), 0.75},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh parameters and a fresh engine for each row, so no setting or state carries over
        // from the row before.
        auto params = build_params();
        for (const auto& [param, value] : c.plain) {
            params->set_plain(param, value);
        }
        Mapping mapping;
        const Mapped m = mapping.map(*params, c.tempo, c.semitones);
        // The same tempo as above, so a difference between the two results can't come from the
        // tempo. The parameters are a temporary that lives until the end of this statement, long
        // enough for map().
        const Mapped defaults = Mapping().map(*build_params(), c.tempo, 0.0);
        // kBlockWide has to be replaced before the cast: -1 would become a huge index.
        const std::size_t ch = c.ch == kBlockWide ? 0 : static_cast<std::size_t>(c.ch);
        // Relative for large values and absolute below 1. An expected 192000 allows 1.92e-7, while
        // 0.25 and the switches that expect 0 allow 1e-12; a purely relative tolerance would
        // shrink to nothing at 0.
        const double tolerance = 1e-12 * std::fmax(1.0, std::fabs(c.expected));
        EXPECT_NEAR(c.read(m, ch), c.expected, tolerance);
        // Without this, a row whose expected value equals the default would pass even if the
        // parameter reached nothing. When a default changes to a row's value, this check fails and
        // the row needs another value.
        EXPECT_GT(std::fabs(c.read(defaults, ch) - c.expected), tolerance) << "the default already gives it";
        if (c.ch != kBlockWide) {
            // Compared exactly, since both engines compute this channel from the same inputs. It
            // catches a setting of one channel that also reaches the other, which the check of the
            // channel itself can't see.
            EXPECT_EQ(c.read(m, 1 - ch), c.read(defaults, 1 - ch)) << "the other channel moved";
        }
    }
}

#undef BRINDAMOR_READ

}  // namespace
}  // namespace brindamor::testing
