// The declaration table of the parameter set, checked against a transcription
// kept here: order, ids, names, ranges, defaults, units, smoothing, flags.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/brindamor/params.hpp"

namespace {

using orvel::ParamInfo;
using orvel::ParamRange;
using orvel::ParamUnit;
using orvel::ParamValueKind;
using orvel::SmoothingStyle;

// FNV-1a 32-bit, low 24 bits: computed here independently of the framework.
constexpr std::uint32_t expected_id(std::string_view text) {
    // This is the standard FNV offset basis; the multiplier in the loop is the matching 32-bit
    // prime.
    std::uint32_t h = 2166136261u;
    // Taking the bytes as unsigned char keeps a value above 127 from being sign-extended before
    // the exclusive or. The exclusive or comes before the multiplication, which is what separates
    // FNV-1a from FNV-1, and the unsigned product wraps modulo 2^32.
    for (unsigned char c : text) {
        h = (h ^ c) * 16777619u;
    }
    // The cut to 24 bits keeps each id below 0x1000000, where the meter ids start. It also makes
    // collisions likelier than with the full hash, so distinctness has a test of its own.
    return h & 0xFFFFFFu;
}

// Lin and Log are both float parameters and differ only in the range they are given.
enum class Kind { Lin, Log, Enum, Bool };
// Pct rows hold fractions such as 0 to 1, PctVal rows hold numbers such as -100 to 100. Both
// report the unit Percent, so only is_percent_valued() tells them apart.
enum class Unit { None, dB, Hz, ms, s, Pct, PctVal };  // PctVal: value already in percent
// Exp5 stands for exponential smoothing with a time of 5 ms, Off for the style None.
enum class Smooth { Off, Exp5 };

using Formatter = std::string (*)(double);

// One row of the channel-pair table. For floats a..b is the range; for enums
// a is the variant count.
struct PairRow {
    // Each stem yields three ids: stem_l, stem_r and link_stem. Since ids are hashes of these
    // strings, changing one letter changes all three numbers.
    std::string_view stem;
    std::string_view name;  // without " L" / " R"
    Kind kind;
    double a;
    double b;
    // A plain value: the variant index for enums, 0 or 1 for toggles.
    double def;
    Unit unit;
    Smooth smooth;
    // Null for floats and toggles. EnumParametersUseTheirEnumerationsTexts compares its output
    // with that of format_value().
    Formatter format;  // enums only
    // Written out in full because it cannot be derived from name: "Gain Computer Input", for
    // example, becomes "Link GC Input".
    std::string_view link_name;
};

using namespace brindamor;
using vantrel::dsp::DelayNote;
using vantrel::dsp::Division;
using vantrel::dsp::FilterNote;

constexpr Kind Lin = Kind::Lin, Log = Kind::Log, Enm = Kind::Enum, Bool = Kind::Bool;
constexpr Smooth Exp5 = Smooth::Exp5, Off = Smooth::Off;

// The rows are built on the first call and shared afterwards. Their order matters: row k fixes the
// positions 2k, 2k + 1 and 85 + k in the full list. Inserting a row above ratio_polarity would
// move it off index 11, the one pair declared right channel first, and both places that compare k
// with 11 would then be wrong.
const std::vector<PairRow>& pair_rows() {
    static const std::vector<PairRow> rows{
        {"input_gain_db", "Input Gain", Lin, -10, 10, 0, Unit::dB, Exp5, nullptr, "Link Input Gain"},
        {"filter_function", "Filter Function", Enm, 3, 0, 2, Unit::None, Off, &FilterFunction::format, "Link Filter Func"},
        {"filter_response", "Filter Response", Enm, 3, 0, 0, Unit::None, Off, &FilterResponse::format, "Link Filter Resp"},
        {"filter_freq_hz", "Filter Freq", Log, 20, 20000, 20, Unit::Hz, Off, nullptr, "Link Filter Freq"},
        {"filter_note", "Filter Note", Enm, 124, 0, 57, Unit::None, Off, &FilterNote::format, "Link Filter Note"},
        {"rms_time_ms", "RMS Time", Log, 2, 2000, 300, Unit::ms, Exp5, nullptr, "Link RMS Time"},
        {"feed_mix_pct", "Feed Mix", Lin, 0, 1, 1, Unit::Pct, Exp5, nullptr, "Link Feed Mix"},
        {"threshold_db", "Threshold", Lin, -60, 0, -30, Unit::dB, Exp5, nullptr, "Link Threshold"},
        {"gain_computer_input", "Gain Computer Input", Enm, 3, 0, 0, Unit::None, Off, &GainComputerInput::format, "Link GC Input"},
        {"upward_downward", "Upward Downward", Enm, 2, 0, 1, Unit::None, Off, &UpwardDownward::format, "Link Up/Down"},
        {"ratio_pct", "Ratio", Lin, 0, 1, 0.75, Unit::None, Exp5, nullptr, "Link Ratio"},
        {"ratio_polarity", "Ratio Polarity", Enm, 2, 0, 0, Unit::None, Off, &RatioPolarity::format, "Link Ratio Pol"},
        {"expand_compress", "Expand Compress", Enm, 2, 0, 1, Unit::None, Off, &ExpandCompress::format, "Link Exp/Comp"},
        {"knee_db", "Soft Knee", Lin, 0, 60, 48, Unit::dB, Exp5, nullptr, "Link Knee dB"},
        {"knee_mode", "Knee Mode", Enm, 3, 0, 0, Unit::None, Off, &KneeMode::format, "Link Knee Mode"},
        {"auto_knee_time_s", "Auto Knee Smooth", Log, 0.2, 20, 2, Unit::s, Exp5, nullptr, "Link Auto Knee"},
        {"attack_time_ms", "Attack", Log, 0.2, 200, 20, Unit::ms, Exp5, nullptr, "Link Attack"},
        {"attack_mode", "Attack Mode", Enm, 3, 0, 1, Unit::None, Off, &TimeMode::format, "Link Attack Mode"},
        {"release_time_ms", "Release", Log, 2, 2000, 200, Unit::ms, Exp5, nullptr, "Link Release"},
        {"release_mode", "Release Mode", Enm, 3, 0, 1, Unit::None, Off, &TimeMode::format, "Link Release Mode"},
        {"auto_attack_pct", "Auto Attack", Lin, 0, 1, 0, Unit::Pct, Exp5, nullptr, "Link Auto Attack"},
        {"auto_release_pct", "Auto Release", Lin, 0, 1, 0, Unit::Pct, Exp5, nullptr, "Link Auto Release"},
        {"output_gain_db", "Output Gain", Lin, 0, 60, 48, Unit::dB, Exp5, nullptr, "Link Output Gain"},
        {"output_gain_mode", "Output Gain Mode", Enm, 3, 0, 1, Unit::None, Off, &OutputGainMode::format, "Link Out Gain Mode"},
        {"stereo_mode", "Stereo Mode", Enm, 3, 0, 0, Unit::None, Off, &StereoMode::format, "Link Stereo CV"},
        {"warm_gain_db", "Warm Gain", Lin, 0, 30, 6, Unit::dB, Exp5, nullptr, "Link Warm Gain"},
        {"warm_mode", "Warm Mode", Enm, 3, 0, 2, Unit::None, Off, &WarmMode::format, "Link Warm Mode"},
        {"warm_blend", "Warm Blend", Enm, 3, 0, 0, Unit::None, Off, &WarmBlend::format, "Link Warm Blend"},
        {"diff_mix_pct", "Diff Mix", Lin, -1, 1, 0.5, Unit::Pct, Exp5, nullptr, "Link Diff Mix"},
        {"diff_mix_mode", "Diff Mix Mode", Enm, 3, 0, 2, Unit::None, Off, &DiffMixMode::format, "Link Diff Mode"},
        {"wet_gain_db", "Wet Gain", Lin, -45, 0, 0, Unit::dB, Exp5, nullptr, "Link Wet Gain"},
        {"feedback_delay_mode", "Feedback Delay Mode", Enm, 6, 0, 0, Unit::None, Off, &ModSource::format, "Link Feedback Delay Mode"},
        {"feedback_auto_mod_pct", "Feedback Auto Mod", Lin, -100, 100, 0, Unit::PctVal, Off, nullptr, "Link Feedback Auto Mod"},
        {"feedback_delay_sync", "Feedback Delay Sync", Bool, 0, 1, 0, Unit::None, Off, nullptr, "Link Feedback Delay Sync"},
        {"feedback_delay_sync_mode", "Feedback Delay Sync Mode", Enm, 3, 0, 0, Unit::None, Off, &DelaySyncMode::format, "Link Feedback Delay Sync Mode"},
        {"feedback_delay_time_ms", "Feedback Delay Time", Log, 0.2, 2000, 20, Unit::ms, Exp5, nullptr, "Link Feedback Delay Time ms"},
        {"feedback_delay_division", "Feedback Division", Enm, 149, 0, 15, Unit::None, Off, &Division::format, "Link Feedback Delay Time Div"},
        {"feedback_delay_pitch", "Feedback Delay Pitch", Enm, 145, 0, 48, Unit::None, Off, &DelayNote::format, "Link Feedback Delay Pitch Note"},
        {"feedback_pitch_amount", "Feedback Pitch Shift", Lin, 0, 100, 100, Unit::PctVal, Off, nullptr, "Link Feedback Delay Pitch Shift"},
        {"filter_freq_mod_mode", "Filter Freq Mod Mode", Enm, 6, 0, 0, Unit::None, Off, &ModSource::format, "Link Filter Freq Mod Mode"},
        {"filter_freq_mod_pct", "Filter Freq Mod", Lin, -100, 100, 0, Unit::PctVal, Off, nullptr, "Link Filter Freq Mod Amount"},
    };
    return rows;
}

// One expected parameter, in declaration order.
struct Row {
    // The position in the list, which is also the position expected in param_infos().
    std::size_t index;
    // Owned strings, because the ids and names are put together at run time and a view of them
    // would dangle.
    std::string id;
    std::string name;
    Kind kind;
    double a;
    double b;
    double def;
    Unit unit;
    Smooth smooth;
    Formatter format;
};

// The 132 expected parameters: pairs (pair 11 R first), routing and link mode,
// link toggles, global settings.
const std::vector<Row>& expected_rows() {
    // The lambda runs once, on the first call; later calls return the same vector.
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        const auto add = [&out](std::string id, std::string name, Kind kind, double a, double b, double def, Unit unit,
                                Smooth smooth, Formatter format) {
            // The Row is built before push_back runs, so out.size() is still the number of earlier
            // rows and gives 0 for the first one.
            out.push_back(Row{out.size(), std::move(id), std::move(name), kind, a, b, def, unit, smooth, format});
        };
        const auto& pairs = pair_rows();
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const PairRow& p = pairs[k];
            // Pair 11 is ratio_polarity, so its right channel takes index 22 and its left channel
            // 23. Elsewhere the left channel comes first.
            const bool r_first = k == 11;
            for (const char* side : r_first ? std::vector<const char*>{"r", "l"} : std::vector<const char*>{"l", "r"}) {
                // The side letter is used twice, in lower case as the id suffix and in upper case
                // in the display name.
                const std::string upper = side[0] == 'l' ? " L" : " R";
                add(std::string(p.stem) + "_" + side, std::string(p.name) + upper, p.kind, p.a, p.b, p.def, p.unit,
                    p.smooth, p.format);
            }
        }
        // The 41 pairs fill 0 to 81, so these three take 82 to 84.
        add("routing_mode", "Stereo Routing", Enm, 2, 0, 0, Unit::None, Off, &StereoRouting::format);
        add("sidechain_feed_source", "Sidechain Feed", Enm, 2, 0, 0, Unit::None, Off, &SidechainFeed::format);
        add("stereo_link_mode", "Stereo Link", Enm, 3, 0, 0, Unit::None, Off, &StereoLinkMode::format);
        // One toggle per pair, in pair order, fills 85 to 125. All of them are on by default,
        // whatever kind the linked pair has.
        for (const PairRow& p : pairs) {
            add("link_" + std::string(p.stem), std::string(p.link_name), Bool, 0, 1, 1, Unit::None, Off, nullptr);
        }
        // The six global settings take 126 to 131, which completes the 132 rows.
        add("dc_coupling", "DC Coupling", Bool, 0, 1, 0, Unit::None, Off, nullptr);
        add("lookahead", "Lookahead", Enm, 7, 0, 0, Unit::None, Off, &LookaheadTime::format);
        add("filter_pitch_track", "Filter Pitch Track", Bool, 0, 1, 0, Unit::None, Off, nullptr);
        add("master_tuning_hz", "Master Tuning", Lin, 400, 480, 440, Unit::Hz, Off, nullptr);
        add("oversampling", "Oversampling", Enm, 7, 0, 0, Unit::None, Off, &OversamplingFactor::format);
        add("oversampling_quality", "Oversampling Quality", Enm, 3, 0, 1, Unit::None, Off, &OversamplingQuality::format);
        return out;
    }();
    return rows;
}

// Pct and PctVal deliberately end in the same unit. There is no default label, so an enumerator
// added without a case would come out as None.
ParamUnit to_param_unit(Unit u) {
    switch (u) {
        case Unit::dB: return ParamUnit::Decibels;
        case Unit::Hz: return ParamUnit::Hertz;
        case Unit::ms: return ParamUnit::Milliseconds;
        case Unit::s: return ParamUnit::Seconds;
        case Unit::Pct:
        case Unit::PctVal: return ParamUnit::Percent;
        case Unit::None: break;
    }
    return ParamUnit::None;
}

// For enums, a is the number of variants, so 149 becomes stepped(149) with indexes 0 to 148.
// Toggles leave the switch and get the integer range 0 to 1, without reading a and b.
ParamRange expected_range(const Row& r) {
    switch (r.kind) {
        case Kind::Lin: return ParamRange::linear(r.a, r.b);
        case Kind::Log: return ParamRange::log(r.a, r.b);
        case Kind::Enum: return ParamRange::stepped(static_cast<std::uint64_t>(r.a));
        case Kind::Bool: break;
    }
    return ParamRange::integer(0, 1);
}

// Lin and Log both leave the switch and become Float; the scale is visible only in the range.
ParamValueKind expected_value_kind(Kind k) {
    switch (k) {
        case Kind::Enum: return ParamValueKind::Enum;
        case Kind::Bool: return ParamValueKind::Bool;
        case Kind::Lin:
        case Kind::Log: break;
    }
    return ParamValueKind::Float;
}

// Checks the generated rows on their own, so that a slip in the expansion is not mistaken for a
// fault in the parameter set. The fixed indexes follow from the counts: 2 * 41 = 82, three mode
// settings lead to 85, and the last toggle is at 85 + 40 = 125.
TEST(ParamTable, TranscriptionIsSelfConsistent) {
    const auto& rows = expected_rows();
    ASSERT_EQ(rows.size(), 132u);
    EXPECT_EQ(rows[22].name, "Ratio Polarity R");
    EXPECT_EQ(rows[23].name, "Ratio Polarity L");
    EXPECT_EQ(rows[82].id, "routing_mode");
    EXPECT_EQ(rows[85].id, "link_input_gain_db");
    EXPECT_EQ(rows[125].id, "link_filter_freq_mod_pct");
    EXPECT_EQ(rows[126].id, "dc_coupling");
}

TEST(ParamTable, InfosMatchTheDeclarationTable) {
    const auto params = build_params();
    const std::vector<ParamInfo> infos = params->param_infos();
    const auto& rows = expected_rows();
    // Must stop the test on a mismatch, because the loop indexes infos with row.index.
    ASSERT_EQ(infos.size(), rows.size());
    EXPECT_EQ(params->param_count(), 132u);

    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "index " << row.index << " " << row.id);
        const ParamInfo& info = infos[row.index];
        EXPECT_EQ(info.id, expected_id(row.id));
        EXPECT_EQ(info.name, row.name);
        EXPECT_EQ(info.short_name, row.name);
        // The group, the flags and the MIDI binding are the same for all parameters, so they are
        // literals here and have no column in Row.
        EXPECT_TRUE(info.group.empty());
        EXPECT_EQ(info.flags, 0x11u);
        EXPECT_EQ(info.midi.kind, 255u);
        EXPECT_EQ(info.midi, orvel::MidiBinding::none());
        EXPECT_EQ(info.value_kind, expected_value_kind(row.kind));
        EXPECT_EQ(info.range, expected_range(row));
        // For enums the default is the variant index as a double, such as 57 for the filter note.
        EXPECT_EQ(info.default_value, row.def);
        EXPECT_EQ(info.unit, to_param_unit(row.unit));
        // True for just three pairs, feedback auto mod, feedback pitch shift and filter freq mod,
        // which makes six parameters.
        EXPECT_EQ(is_percent_valued(info.id), row.unit == Unit::PctVal);

        // Every record starts at its default.
        EXPECT_EQ(params->get_plain(info.id), row.def);
    }
}

TEST(ParamTable, RecordKindsSmoothingAndVariantCounts) {
    const auto params = build_params();
    for (const Row& row : expected_rows()) {
        SCOPED_TRACE(row.id);
        // The lookup uses the hash computed here, so it also proves that the record is filed under
        // the id of its string.
        const orvel::ParamRef* ref = params->find(expected_id(row.id));
        ASSERT_NE(ref, nullptr);
        switch (row.kind) {
            case Kind::Lin:
            case Kind::Log: {
                const orvel::FloatParam* f = ref->as_float();
                ASSERT_NE(f, nullptr);
                EXPECT_EQ(f->value(), row.def);
                // The smoother already starts at the default, not at zero.
                EXPECT_EQ(f->smoother.current, row.def);
                // The rate in use until set_sample_rate() is called.
                EXPECT_EQ(f->smoother.sample_rate, 44100.0);
                EXPECT_TRUE(std::isnan(f->smoother.target));
                if (row.smooth == Smooth::Exp5) {
                    EXPECT_EQ(f->smoother.style, SmoothingStyle::Exponential);
                    EXPECT_EQ(f->smoother.time_ms, 5.0);
                    // At 44100 Hz, 5 ms is 220.5 samples, so the coefficient is 1 - exp(-1/220.5),
                    // about 0.00452. The sample count stays fractional; rounding it would miss the
                    // expected value.
                    EXPECT_DOUBLE_EQ(f->smoother.coefficient, 1.0 - std::exp(-1.0 / (44100.0 * 5.0 / 1000.0)));
                } else {
                    EXPECT_EQ(f->smoother.style, SmoothingStyle::None);
                    EXPECT_EQ(f->smoother.coefficient, 1.0);
                }
                break;
            }
            case Kind::Enum: {
                const orvel::EnumParam* e = ref->as_enum();
                ASSERT_NE(e, nullptr);
                // The table holds counts and defaults as doubles, so both are converted back to
                // integers for the comparison.
                EXPECT_EQ(e->variant_count(), static_cast<std::uint32_t>(row.a));
                EXPECT_EQ(e->index(), static_cast<std::uint32_t>(row.def));
                break;
            }
            case Kind::Bool: {
                const orvel::BoolParam* b = ref->as_bool();
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->value(), row.def == 1.0);
                break;
            }
        }
    }
}

TEST(ParamTable, EnumParametersUseTheirEnumerationsTexts) {
    const auto params = build_params();
    for (const Row& row : expected_rows()) {
        if (row.kind != Kind::Enum) {
            continue;
        }
        SCOPED_TRACE(row.id);
        ASSERT_NE(row.format, nullptr);
        // Signed on purpose, since the loop starts at -1.
        const auto n = static_cast<int>(row.a);
        // Runs one step past both ends. With three variants it covers -1 to 3, so the parameter
        // and its enumeration also have to agree on the text of an index that does not exist.
        for (int i = -1; i <= n; ++i) {
            EXPECT_EQ(params->format_value(expected_id(row.id), i), row.format(i)) << "value " << i;
        }
    }
}

TEST(ParamTable, StaticInfosEqualThoseOfABuiltSet) {
    const std::vector<ParamInfo> statics = static_param_infos();
    const auto params = build_params();
    EXPECT_EQ(statics, params->param_infos());
    // A second call must give the same list, so nothing may accumulate between calls.
    EXPECT_EQ(statics, static_param_infos());
    // The sizes must match before the loop indexes the table by position.
    ASSERT_EQ(param_info_table().size(), statics.size());
    for (std::size_t i = 0; i < statics.size(); ++i) {
        EXPECT_EQ(param_info_table()[i], statics[i]) << i;
    }
}

TEST(ParamTable, Counts) {
    const auto params = build_params();
    int floats = 0, linear = 0, log = 0, enums = 0, bools = 0, smoothed = 0;
    for (const ParamInfo& info : params->param_infos()) {
        const orvel::ParamRef* ref = params->find(info.id);
        ASSERT_NE(ref, nullptr);
        if (const orvel::FloatParam* f = ref->as_float()) {
            ++floats;
            // Each comparison adds 0 or 1, so one pass fills all the counters.
            linear += info.range.kind == orvel::RangeKind::Linear;
            log += info.range.kind == orvel::RangeKind::Log;
            smoothed += f->smoother.style != SmoothingStyle::None;
        }
        enums += ref->as_enum() != nullptr;
        bools += ref->as_bool() != nullptr;
    }
    // The totals tie together: 29 linear and 12 logarithmic make 41 floats, and 41 + 46 + 45 =
    // 132. The 9 floats without smoothing are the filter frequency, feedback auto mod, feedback
    // pitch shift and filter freq mod pairs, plus master tuning.
    EXPECT_EQ(floats, 41);
    EXPECT_EQ(linear, 29);
    EXPECT_EQ(log, 12);
    EXPECT_EQ(smoothed, 32);
    EXPECT_EQ(enums, 46);
    EXPECT_EQ(bools, 45);
}

TEST(ParamIds, CheckValues) {
    struct Case {
        std::string_view id;
        std::uint32_t value;
    };
    // Fixed numbers anchor the hash. The other tests compare one computed id with another, so an
    // error shared by both sides would pass there but not here.
    const Case cases[] = {
        {"input_gain_db_l", 0x2d31a9},  {"rms_time_ms_l", 0x01dc93},    {"knee_db_l", 0x0b500a},
        {"ratio_polarity_r", 0x7ec55c}, {"routing_mode", 0xc36069},     {"link_stereo_mode", 0x3635a0},
        {"master_tuning_hz", 0x324cc8}, {"oversampling_quality", 0xffe0c0},
    };
    const auto params = build_params();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(expected_id(c.id), c.value);
        // Shows that the number leads to a real record in a built set and is not just the correct
        // hash of a string.
        EXPECT_TRUE(params->get_plain(c.value).has_value());
    }
    // The same eight ids as above, in the same order but in decimal, now checked against the named
    // constants: 0x2d31a9 is 2961833.
    EXPECT_EQ(param_ids::input_gain_db_l, 2961833u);
    EXPECT_EQ(param_ids::rms_time_ms_l, 122003u);
    EXPECT_EQ(param_ids::knee_db_l, 741386u);
    EXPECT_EQ(param_ids::ratio_polarity_r, 8308060u);
    EXPECT_EQ(param_ids::routing_mode, 12804201u);
    EXPECT_EQ(param_ids::link_stereo_mode, 3552672u);
    EXPECT_EQ(param_ids::master_tuning_hz, 3296456u);
    EXPECT_EQ(param_ids::oversampling_quality, 16769216u);
}

TEST(ParamIds, DistinctAndBelowTheMeterIds) {
    std::set<std::uint32_t> seen;
    for (const ParamInfo& info : static_param_infos()) {
        // The meter ids start at 0x1000000, so staying below it keeps the two groups apart.
        EXPECT_LT(info.id, 0x1000000u) << info.name;
        // insert() reports false in second when the id is already present, so the message names
        // the later of two colliding parameters.
        EXPECT_TRUE(seen.insert(info.id).second) << info.name;
    }
    EXPECT_EQ(seen.size(), 132u);
}

TEST(ParamTable, LinkTogglesFollowTheirPairs) {
    const std::vector<ParamInfo> infos = static_param_infos();
    const auto& pairs = pair_rows();
    ASSERT_EQ(pairs.size(), 41u);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        SCOPED_TRACE(pairs[k].stem);
        // 85 is the 82 channel parameters plus the three mode settings, so k = 0 gives 85 and k =
        // 40 gives 125.
        const ParamInfo& link = infos[85 + k];
        EXPECT_EQ(link.id, expected_id("link_" + std::string(pairs[k].stem)));
        EXPECT_EQ(link.value_kind, ParamValueKind::Bool);
        EXPECT_EQ(link.default_value, 1.0);
        // The pair itself sits at 2k and 2k+1.
        const std::string l = std::string(pairs[k].stem) + "_l";
        const std::string r = std::string(pairs[k].stem) + "_r";
        // first is the position of the left channel and second that of the right, whichever was
        // declared earlier. For k = 11 they are 23 and 22; for k = 10 they are 20 and 21.
        const std::size_t first = k == 11 ? 2 * k + 1 : 2 * k;
        const std::size_t second = k == 11 ? 2 * k : 2 * k + 1;
        EXPECT_EQ(infos[first].id, expected_id(l));
        EXPECT_EQ(infos[second].id, expected_id(r));
        // Both channels share everything but name and id.
        EXPECT_EQ(infos[first].range, infos[second].range);
        EXPECT_EQ(infos[first].default_value, infos[second].default_value);
        EXPECT_EQ(infos[first].unit, infos[second].unit);
        EXPECT_EQ(infos[first].value_kind, infos[second].value_kind);
    }
    // In contrast to the link toggles, these two start off.
    EXPECT_EQ(infos[126].default_value, 0.0);  // DC Coupling
    EXPECT_EQ(infos[128].default_value, 0.0);  // Filter Pitch Track
}

// The records are fields named by id string, bound to the records that the
// Params interface reaches under the same id.
#define PAIR_STEMS(X)                                                                                               \
    X(input_gain_db) X(filter_function) X(filter_response) X(filter_freq_hz) X(filter_note) X(rms_time_ms)          \
    X(feed_mix_pct) X(threshold_db) X(gain_computer_input) X(upward_downward) X(ratio_pct) X(ratio_polarity)        \
    X(expand_compress) X(knee_db) X(knee_mode) X(auto_knee_time_s) X(attack_time_ms) X(attack_mode)                 \
    X(release_time_ms) X(release_mode) X(auto_attack_pct) X(auto_release_pct) X(output_gain_db) X(output_gain_mode) \
    X(stereo_mode) X(warm_gain_db) X(warm_mode) X(warm_blend) X(diff_mix_pct) X(diff_mix_mode) X(wet_gain_db)       \
    X(feedback_delay_mode) X(feedback_auto_mod_pct) X(feedback_delay_sync) X(feedback_delay_sync_mode)              \
    X(feedback_delay_time_ms) X(feedback_delay_division) X(feedback_delay_pitch) X(feedback_pitch_amount)           \
    X(filter_freq_mod_mode) X(filter_freq_mod_pct)
// The nine parameters without a channel pair. The 41 stems above stand for three fields each, so
// both lists together cover 41 * 3 + 9 = 132.
#define SINGLE_FIELDS(X)                                                                                   \
    X(routing_mode) X(sidechain_feed_source) X(stereo_link_mode) X(dc_coupling) X(lookahead) X(filter_pitch_track) \
    X(master_tuning_hz) X(oversampling) X(oversampling_quality)

TEST(ParamTable, FieldsAreNamedByIdString) {
    const auto params = build_params();
    const BrindamorParams& p = *params;
    // Ties three things to one string: the named constant, the id inside the field's info, and the
    // record that find() returns.
    const auto check = [&p](std::string_view id_string, std::uint32_t id_constant, const ParamInfo& field_info) {
        SCOPED_TRACE(id_string);
        EXPECT_EQ(id_constant, expected_id(id_string));
        EXPECT_EQ(field_info.id, expected_id(id_string));
        const orvel::ParamRef* ref = p.find(expected_id(id_string));
        ASSERT_NE(ref, nullptr);
        // Compares addresses, not contents: an equal copy would pass a value comparison although
        // writes by id would then never reach the field.
        EXPECT_EQ(&ref->info(), &field_info);
    };
    // Collects the stems in macro order for the comparison with pair_rows() at the end.
    std::vector<std::string_view> stems;
// The string, the constant and the field all come from one token, so they cannot drift apart. For
// threshold_db the first line checks "threshold_db_l", param_ids::threshold_db_l and
// p.threshold_db_l.info.
#define CHECK_PAIR(stem)                                          \
    check(#stem "_l", param_ids::stem##_l, p.stem##_l.info);       \
    check(#stem "_r", param_ids::stem##_r, p.stem##_r.info);       \
    check("link_" #stem, param_ids::link_##stem, p.link_##stem.info); \
    stems.push_back(#stem);
#define CHECK_SINGLE(field) check(#field, param_ids::field, p.field.info);
    // No semicolons are needed, because each expansion ends with its own.
    PAIR_STEMS(CHECK_PAIR)
    SINGLE_FIELDS(CHECK_SINGLE)
#undef CHECK_PAIR
#undef CHECK_SINGLE
    ASSERT_EQ(stems.size(), pair_rows().size());
    // The stem list is written twice in the file, once here as macros and once in pair_rows(), so
    // both have to be changed together. A stem that is missing or out of place in either fails
    // here.
    for (std::size_t k = 0; k < stems.size(); ++k) {
        EXPECT_EQ(stems[k], pair_rows()[k].stem);
    }
}

#undef PAIR_STEMS
#undef SINGLE_FIELDS

}  // namespace
