/*
 * Exercises a parameter set by id and the declaration checks behind it. The fixture builds a fresh
 * set of four parameters and holds it twice: as its concrete type, to reach the typed members, and
 * as an orvel::Params reference, to read and write by id. A write on one side is expected to show
 * on the other. The remaining tests do without the fixture and run the duplicate-id check and the
 * MIDI lookup on small hand-built ParamInfo lists.
 */
#include "orvel/params/params.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/params/fatal.hpp"
#include "orvel/params/param_set.hpp"

namespace {

using orvel::BoolParam;
using orvel::EnumParam;
using orvel::FloatParam;
using orvel::MidiBinding;
using orvel::ParamInfo;
using orvel::ParamRange;
using orvel::ParamRef;
using orvel::ParamUnit;
using orvel::ParamValueKind;
using orvel::SmoothingStyle;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Ids deliberately not in declaration order.
constexpr std::uint32_t kGainId = 300;
constexpr std::uint32_t kFreqId = 100;
constexpr std::uint32_t kModeId = 200;
constexpr std::uint32_t kBypassId = 50;
// Sorted, the declared ids are 50, 100, 200 and 300. These probes fall below, between and above
// them (75 lies between 50 and 100, 301 just past the top), so a lookup over sorted ids meets an
// absent id at each place it could stand.
constexpr std::uint32_t kUnknownIds[] = {0, 1, 75, 150, 250, 301, 0xFFFFFFFFu};

constexpr ParamInfo make_info(ParamRange range, std::string_view name, std::string_view short_name,
                               double default_value, std::uint32_t id, std::uint32_t flags, ParamValueKind kind,
                               ParamUnit unit) {
    ParamInfo info;
    info.range = range;
    info.name = name;
    info.short_name = short_name;
    info.default_value = default_value;
    info.id = id;
    info.flags = flags;
    info.value_kind = kind;
    info.unit = unit;
    return info;
}

constexpr ParamInfo kGain = make_info(ParamRange::linear(-24.0, 24.0), "Gain", "Gain", 0.0, kGainId, 0x11,
                                      ParamValueKind::Float, ParamUnit::Decibels);
constexpr ParamInfo kFreq = make_info(ParamRange::log(20.0, 20000.0), "Frequency", "Freq", 1000.0, kFreqId, 0x11,
                                      ParamValueKind::Float, ParamUnit::Hertz);
constexpr ParamInfo kMode = make_info(ParamRange::stepped(3), "Mode", "Mode", 1.0, kModeId, 0x11,
                                      ParamValueKind::Enum, ParamUnit::None);
constexpr ParamInfo kBypass = make_info(ParamRange::integer(0, 1), "Bypass", "Byp", 0.0, kBypassId, 0x19,
                                        ParamValueKind::Bool, ParamUnit::None);
constexpr std::string_view kModeLabels[] = {"Low", "Mid", "High"};
// Out of ascending order, so that declaration order can be told from sorted order.
constexpr std::uint32_t kMeters[] = {0x1000000, 0x1000002, 0x1000001};

// Joins the typed members to the id-based interface. refs_ is built from the four parameters, so
// it must stay declared after them: members are initialised in declaration order, whatever the
// initialiser list says. The order of the entries in refs_ is the order in which the tests expect
// infos, ids and values back.
class TestParams final : public orvel::ParamSet {
public:
    TestParams()
        : gain(kGain, SmoothingStyle::Linear, 10.0),
          freq(kFreq, SmoothingStyle::Logarithmic, 20.0),
          mode(kMode, kModeLabels),
          bypass(kBypass),
          refs_{gain, freq, mode, bypass} {
        // bind has to come first: check_unique_ids takes no arguments and works on the parameters
        // and meters handed over here.
        bind(refs_, kMeters);
        check_unique_ids();
    }

    FloatParam gain;
    FloatParam freq;
    EnumParam mode;
    BoolParam bypass;

private:
    std::array<ParamRef, 4> refs_;
};

// Turns the outcome of f into a string, so that declarations that fail and those that succeed are
// compared in the same way.
std::string fatal_message(const std::function<void()>& f) {
    try {
        f();
    } catch (const orvel::FatalError& e) {
        return e.what();
    }
    return "<no FatalError>";
}

// googletest constructs a new fixture for each test, so a test starts from the declared defaults
// 0, 1000, 1 and 0. set_ must stay declared before params_, which is bound to the object that set_
// owns.
class ParamsTest : public ::testing::Test {
protected:
    ParamsTest() : set_(std::make_shared<TestParams>()), params_(*set_) {}

    std::vector<double> values() const { return params_.param_ids().values; }

    // Moves every parameter away from its default, and away from what a
    // non-finite value would be turned into by the record rules.
    void set_distinct_values() {
        params_.set_plain(kGainId, 6.0);
        params_.set_plain(kFreqId, 440.0);
        params_.set_plain(kModeId, 2.0);
        params_.set_plain(kBypassId, 1.0);
        // A failed ASSERT returns from this helper only; the calling test would carry on with its
        // remaining checks.
        ASSERT_EQ(values(), (std::vector<double>{6.0, 440.0, 2.0, 1.0}));
    }

    // Stores a value other than `plain`, so that a later store of `plain` is seen.
    void move_away_from(std::uint32_t id, double plain) {
        // Tries the top of the range and takes the bottom if the top is the value to avoid. For
        // gain and 24.0 the first store gives 24.0, so the second moves it to -24.0.
        params_.set_normalized(id, 1.0);
        if (params_.get_plain(id) == plain) {
            params_.set_normalized(id, 0.0);
        }
    }

    std::shared_ptr<TestParams> set_;
    orvel::Params& params_;
};

TEST_F(ParamsTest, DescribesItsParametersInDeclarationOrder) {
    const std::vector<ParamInfo> infos = params_.param_infos();
    ASSERT_EQ(infos.size(), 4u);
    EXPECT_EQ(infos[0], kGain);
    EXPECT_EQ(infos[1], kFreq);
    EXPECT_EQ(infos[2], kMode);
    EXPECT_EQ(infos[3], kBypass);
    EXPECT_EQ(params_.param_count(), 4u);

    // The vector is seeded to show that appending keeps what is there: five entries, with kBypass
    // at both ends.
    std::vector<ParamInfo> appended = {kBypass};
    params_.append_param_infos(appended);
    ASSERT_EQ(appended.size(), 5u);
    EXPECT_EQ(appended[0], kBypass);
    EXPECT_EQ(appended[1], kGain);
    EXPECT_EQ(appended[4], kBypass);

    EXPECT_EQ(params_.meter_ids(), (std::vector<std::uint32_t>{0x1000000, 0x1000002, 0x1000001}));

    const orvel::ParamIdsAndValues ids = params_.param_ids();
    EXPECT_EQ(ids.ids, (std::vector<std::uint32_t>{kGainId, kFreqId, kModeId, kBypassId}));
    EXPECT_EQ(ids.values, (std::vector<double>{0.0, 1000.0, 1.0, 0.0}));
}

TEST_F(ParamsTest, PlainAndNormalisedValuesOfEachKind) {
    EXPECT_EQ(params_.get_plain(kGainId), 0.0);
    EXPECT_EQ(params_.get_plain(kFreqId), 1000.0);
    EXPECT_EQ(params_.get_plain(kModeId), 1.0);
    EXPECT_EQ(params_.get_plain(kBypassId), 0.0);
    EXPECT_EQ(params_.get_normalized(kGainId), 0.5);
    ASSERT_TRUE(params_.get_normalized(kFreqId).has_value());
    // The expected position is ln(1000 / 20) / ln(20000 / 20), about 0.566.
    EXPECT_NEAR(*params_.get_normalized(kFreqId), std::log(50.0) / std::log(1000.0), 1e-12);
    EXPECT_EQ(params_.get_normalized(kModeId), 0.5);
    EXPECT_EQ(params_.get_normalized(kBypassId), 0.0);

    // Written through the typed members and read back by id, so the references must see the live
    // objects and not copies of them.
    set_->bypass.set(true);
    set_->mode.set_index(2);
    EXPECT_EQ(params_.get_plain(kBypassId), 1.0);
    EXPECT_EQ(params_.get_normalized(kBypassId), 1.0);
    EXPECT_EQ(params_.get_plain(kModeId), 2.0);
    EXPECT_EQ(params_.get_normalized(kModeId), 1.0);
}

TEST_F(ParamsTest, UnknownIdsGiveNoneOrDoNothing) {
    // None of these values equals what a store of 0.0 would leave, plain or normalised (gain 0 or
    // -24, frequency 20, mode 0, bypass 0), so a write that reached a wrong parameter would change
    // the snapshot.
    set_distinct_values();
    const std::vector<double> before = values();
    for (const std::uint32_t id : kUnknownIds) {
        EXPECT_EQ(params_.get_plain(id), std::nullopt) << id;
        EXPECT_EQ(params_.get_normalized(id), std::nullopt) << id;
        EXPECT_EQ(params_.format_value(id, 1.0), std::nullopt) << id;
        EXPECT_EQ(params_.parse_value(id, "1"), std::nullopt) << id;
        EXPECT_EQ(params_.set_normalized_get_plain(id, 0.0), std::nullopt) << id;
        EXPECT_EQ(params_.set_normalized_get_normalized(id, 0.0), std::nullopt) << id;
        params_.set_plain(id, 0.0);
        params_.set_normalized(id, 0.0);
        const orvel::ParamValuePair pair{id, 0.0};
        params_.apply_values({&pair, 1});
        EXPECT_EQ(values(), before) << id;
    }
}

// Non-finite input has to be stopped before it reaches the typed records. EnumParam::set_plain on
// its own turns minus infinity into index 0, whereas here the mode must keep its 2.
TEST_F(ParamsTest, NonFiniteInputLeavesTheParameterUnchanged) {
    set_distinct_values();
    const std::vector<double> before = values();
    const std::vector<double> normalized_before = {*params_.get_normalized(kGainId), *params_.get_normalized(kFreqId),
                                                   *params_.get_normalized(kModeId),
                                                   *params_.get_normalized(kBypassId)};
    // Declaration order, because i also indexes the two snapshots.
    const std::uint32_t ids[] = {kGainId, kFreqId, kModeId, kBypassId};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t id = ids[i];
        for (const double bad : {kNaN, kInf, -kInf}) {
            params_.set_plain(id, bad);
            EXPECT_EQ(values(), before) << "set_plain id " << id << " value " << bad;
            params_.set_normalized(id, bad);
            EXPECT_EQ(values(), before) << "set_normalized id " << id << " value " << bad;
            // The returning setters report the value still in force; an empty optional is the
            // answer for an unknown id.
            EXPECT_EQ(params_.set_normalized_get_plain(id, bad), before[i]) << id;
            EXPECT_EQ(params_.set_normalized_get_normalized(id, bad), normalized_before[i]) << id;
            const orvel::ParamValuePair pair{id, bad};
            params_.apply_values({&pair, 1});
            EXPECT_EQ(values(), before) << "apply_values id " << id << " value " << bad;
        }
    }
}

struct StoreCase {
    std::uint32_t id;
    double plain;
    double stored;
};

// Floats are clamped to their bounds. Mode and bypass are rounded, with 0.5 going up to 1, and
// then limited to their ends, so 1.5 stores index 2, 99.0 also stores 2 and a bypass of 3.0 stores
// 1.
TEST_F(ParamsTest, SetPlainFollowsTheRecordRules) {
    const std::vector<StoreCase> cases = {
        {kGainId, 3.5, 3.5},    {kGainId, 100.0, 24.0},  {kGainId, -30.0, -24.0}, {kFreqId, 5.0, 20.0},
        {kFreqId, 1e6, 20000.0}, {kModeId, 1.5, 2.0},    {kModeId, 0.49, 0.0},    {kModeId, 0.5, 1.0},
        {kModeId, -3.0, 0.0},   {kModeId, 99.0, 2.0},    {kModeId, 1e20, 2.0},    {kBypassId, 0.5, 1.0},
        {kBypassId, 0.49, 0.0}, {kBypassId, 3.0, 1.0},   {kBypassId, -2.0, 0.0},
    };
    for (const StoreCase& c : cases) {
        // Otherwise a store that did nothing could pass on the value left by the row before, as in
        // the two neighbouring mode rows that end at 2.0.
        move_away_from(c.id, c.stored);
        params_.set_plain(c.id, c.plain);
        EXPECT_EQ(params_.get_plain(c.id), c.stored) << "id " << c.id << " plain " << c.plain;
    }
}

struct SnapCase {
    std::uint32_t id;
    double normalized;
    double plain;
    double snapped;
    double tolerance;
};

// The input is limited to 0..1, mapped, and rounded to a value the parameter can hold. With three
// variants 0.74 becomes 1.48, so index 1, which reads back as 0.5; 0.75 becomes 1.5, so index 2,
// which reads back as 1.0. Gain is continuous: 0.25 gives -24 + 0.25 * 48 = -12 and reads back
// unchanged.
TEST_F(ParamsTest, SetNormalizedStoresAndReturnsTheSnappedValue) {
    const double log_mid = std::sqrt(20.0 * 20000.0);
    const std::vector<SnapCase> cases = {
        {kModeId, 0.74, 1.0, 0.5, 0},   {kModeId, 0.75, 2.0, 1.0, 0},     {kModeId, 0.24, 0.0, 0.0, 0},
        {kModeId, 0.25, 1.0, 0.5, 0},   {kModeId, 5.0, 2.0, 1.0, 0},      {kBypassId, 0.5, 1.0, 1.0, 0},
        {kBypassId, 0.49, 0.0, 0.0, 0}, {kBypassId, -1.0, 0.0, 0.0, 0},   {kGainId, 0.25, -12.0, 0.25, 0},
        {kGainId, 1.7, 24.0, 1.0, 0},   {kGainId, -0.2, -24.0, 0.0, 0},   {kFreqId, 0.5, log_mid, 0.5, 1e-9},
        {kFreqId, 0.0, 20.0, 0.0, 1e-9},
    };
    for (const SnapCase& c : cases) {
        const std::optional<double> plain = params_.set_normalized_get_plain(c.id, c.normalized);
        ASSERT_TRUE(plain.has_value());
        // The first call has already stored the result, so the value is moved off it to make the
        // second call prove its own store.
        move_away_from(c.id, *plain);
        const std::optional<double> snapped = params_.set_normalized_get_normalized(c.id, c.normalized);
        ASSERT_TRUE(snapped.has_value());
        if (c.tolerance == 0.0) {
            EXPECT_EQ(*plain, c.plain) << "id " << c.id << " n " << c.normalized;
            EXPECT_EQ(*snapped, c.snapped) << "id " << c.id << " n " << c.normalized;
        } else {
            EXPECT_NEAR(*plain, c.plain, c.tolerance) << "id " << c.id << " n " << c.normalized;
            EXPECT_NEAR(*snapped, c.snapped, c.tolerance) << "id " << c.id << " n " << c.normalized;
        }
        // Exact even for the frequency, because both calls map the same input.
        EXPECT_EQ(params_.get_plain(c.id), plain) << "id " << c.id << " n " << c.normalized;
    }
}

// Formatting rounds differently from storing. A bypass of 0.5 prints Off and 0.51 prints On, while
// storing 0.5 switches it on. A mode of 7.0 prints the first label, while storing a value past the
// end gives the last variant.
TEST_F(ParamsTest, FormatValueOfEachKindUsesTheGivenValue) {
    const std::vector<std::pair<std::uint32_t, double>> inputs = {
        {kGainId, -6.0}, {kFreqId, 1000.0}, {kFreqId, 999.6}, {kModeId, 1.0}, {kModeId, 1.5}, {kModeId, 7.0},
        {kModeId, kNaN}, {kBypassId, 0.5}, {kBypassId, 0.51}, {kBypassId, 1.0}, {kBypassId, 0.0}, {kBypassId, kNaN},
    };
    // Matched to inputs by index. 999.6 is below 1000, so it stays in hertz and rounds to 1000 Hz,
    // whereas 1000.0 switches to kilohertz.
    const std::vector<std::string> texts = {"-6.0 dB", "1.0 kHz", "1000 Hz", "Mid", "High", "Low",
                                            "Low",     "Off",     "On",      "On",  "Off",  "Off"};
    ASSERT_EQ(inputs.size(), texts.size());
    const std::vector<double> before = values();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(params_.format_value(inputs[i].first, inputs[i].second), texts[i])
            << "id " << inputs[i].first << " value " << inputs[i].second;
    }
    EXPECT_EQ(values(), before);
}

TEST_F(ParamsTest, ParamIdsReportsCurrentValuesIndexForIndex) {
    set_distinct_values();
    const orvel::ParamIdsAndValues ids = params_.param_ids();
    const std::vector<ParamInfo> infos = params_.param_infos();
    ASSERT_EQ(ids.ids.size(), infos.size());
    ASSERT_EQ(ids.values.size(), infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(ids.ids[i], infos[i].id);
        EXPECT_EQ(ids.values[i], params_.get_plain(ids.ids[i]));
    }
}

TEST_F(ParamsTest, ApplyValuesSetsEachPairInOrder) {
    const std::vector<orvel::ParamValuePair> pairs = {
        {kModeId, 2.0}, {kGainId, 6.0}, {999, 1.0}, {kGainId, kNaN}, {kModeId, 0.0}, {kBypassId, 0.5},
        {kFreqId, 1e9},
    };
    // Pairs are applied front to back: the later mode pair replaces 2 with 0, id 999 is passed
    // over without ending the run, and the NaN leaves gain at 6. The values come back in
    // declaration order, not in that of the pairs.
    params_.apply_values(pairs);
    EXPECT_EQ(values(), (std::vector<double>{6.0, 20000.0, 0.0, 1.0}));
}

TEST_F(ParamsTest, ResetSmoothersAndSetSampleRateReachEveryFloat) {
    params_.set_plain(kGainId, 6.0);
    params_.set_plain(kFreqId, 440.0);
    EXPECT_EQ(set_->gain.smoother.current, 0.0);  // only the audio thread moves it
    // One linear step towards 6.0. At the initial 44100 Hz, 10 ms is 441 samples, so current moves
    // from 0 to 6 / 441, the number checked further down.
    set_->gain.smoother.next(set_->gain.value());
    EXPECT_EQ(set_->gain.smoother.target, 6.0);

    // A new rate recomputes the coefficient and clears the target to NaN, but leaves current where
    // the smoother stood.
    params_.set_sample_rate(48000.0);
    for (const FloatParam* p : {&set_->gain, &set_->freq}) {
        EXPECT_EQ(p->smoother.sample_rate, 48000.0);
        EXPECT_TRUE(std::isnan(p->smoother.target));
    }
    EXPECT_DOUBLE_EQ(set_->gain.smoother.coefficient, 1.0 / 480.0);
    // The logarithmic style approaches its target exponentially; 20 ms at 48 samples per
    // millisecond puts 960 in the exponent. The linear style above covers 1 / 480 per sample for
    // 10 ms.
    EXPECT_DOUBLE_EQ(set_->freq.smoother.coefficient, 1.0 - std::exp(-1.0 / 960.0));
    EXPECT_NEAR(set_->gain.smoother.current, 6.0 / 441.0, 1e-15);  // kept
    EXPECT_EQ(set_->freq.smoother.current, 1000.0);

    set_->gain.smoother.next(6.0);
    // A reset jumps current to the stored plain value and clears the target, so the next step
    // towards that same value stays put.
    params_.reset_smoothers();
    EXPECT_EQ(set_->gain.smoother.current, 6.0);
    EXPECT_EQ(set_->freq.smoother.current, 440.0);
    EXPECT_TRUE(std::isnan(set_->gain.smoother.target));
    EXPECT_EQ(set_->gain.smoother.next(6.0), 6.0);
    EXPECT_EQ(values(), (std::vector<double>{6.0, 440.0, 1.0, 0.0}));
}

// TestParams overrides none of these functions, so the inherited behaviour shows: nothing is
// saved, loaded bytes change nothing, and parsing gives no value even for a known id.
TEST_F(ParamsTest, ExtraStateDefaults) {
    EXPECT_TRUE(params_.save_extra_state().empty());
    const std::uint8_t bytes[] = {1, 2, 3};
    params_.load_extra_state(bytes);
    EXPECT_TRUE(params_.save_extra_state().empty());
    EXPECT_EQ(values(), (std::vector<double>{0.0, 1000.0, 1.0, 0.0}));
    EXPECT_EQ(params_.parse_value(kGainId, "3 dB"), std::nullopt);
}

// A set that declares a clash; its constructor runs the declaration check.
class ClashingParams final : public orvel::ParamSet {
public:
    // The first parameter has id 50; second_id and meters decide which clash arises. On a clash
    // the FatalError leaves this constructor and no object comes into being.
    ClashingParams(std::uint32_t second_id, std::span<const std::uint32_t> meters)
        : first(kBypass), second(with_id(kBypass, second_id, "Mute")), refs_{first, second} {
        bind(refs_, meters);
        check_unique_ids();
    }

    static ParamInfo with_id(ParamInfo info, std::uint32_t id, std::string_view name) {
        info.id = id;
        info.name = name;
        return info;
    }

    BoolParam first;
    BoolParam second;

private:
    std::array<ParamRef, 2> refs_;
};

TEST(ParamSet, ConstructionRunsTheDeclarationCheck) {
    EXPECT_EQ(fatal_message([] { ClashingParams p(kBypassId, {}); }),
              "duplicate parameter ID 50: 'Bypass' and 'Mute' (likely a parent / nested-struct collision; the "
              "per-struct compile-time check can't see across nested types)");
    constexpr std::uint32_t meters[] = {7, 51};
    EXPECT_EQ(fatal_message([&] { ClashingParams p(51, meters); }),
              "meter ID 51 collides with parameter ID for 'Mute'");
    EXPECT_EQ(fatal_message([&] { ClashingParams p(52, meters); }), "<no FatalError>");
}

ParamInfo named(std::uint32_t id, std::string_view name) {
    ParamInfo info;
    info.id = id;
    info.name = name;
    return info;
}

struct UniqueIdsCase {
    const char* what;
    std::vector<ParamInfo> infos;
    std::vector<std::uint32_t> meters;
    std::string message;
};

// The check stops at its first finding. Parameters are walked before meters, and a repeat is
// reported where its second occurrence stands: ids 1, 2, 2, 1 report 2, because 1 repeats only at
// the last index. A meter is compared with the parameters before the earlier meters, so meters 2,
// 2 report a collision, while 10, 10, 2 report the duplicate.
TEST(CheckUniqueIds, ReportsTheFirstClashWithTheEarlierNameFirst) {
    const std::string dup_param_tail =
        " (likely a parent / nested-struct collision; the per-struct compile-time check can't see across nested "
        "types)";
    const std::string dup_meter_tail =
        " (two #[nested] structs each declare a meter; nested meters aren't supported - keep meters in a single "
        "Params struct)";
    const std::string collides_b = "meter ID 2 collides with parameter ID for 'B'";
    const std::vector<ParamInfo> ab = {named(1, "A"), named(2, "B")};
    const std::vector<UniqueIdsCase> cases = {
        {"none", ab, {10, 11}, "<no FatalError>"},
        {"empty", {}, {}, "<no FatalError>"},
        {"dup param",
         {named(1, "A"), named(2, "B"), named(1, "C")},
         {},
         "duplicate parameter ID 1: 'A' and 'C'" + dup_param_tail},
        {"first later dup wins",
         {named(1, "A"), named(2, "B"), named(2, "C"), named(1, "D")},
         {},
         "duplicate parameter ID 2: 'B' and 'C'" + dup_param_tail},
        {"triple",
         {named(5, "A"), named(5, "B"), named(5, "C")},
         {},
         "duplicate parameter ID 5: 'A' and 'B'" + dup_param_tail},
        {"params before meters",
         {named(1, "A"), named(1, "B")},
         {1, 1},
         "duplicate parameter ID 1: 'A' and 'B'" + dup_param_tail},
        {"meter collides", ab, {10, 2}, collides_b},
        {"collision before duplicate", ab, {2, 2}, collides_b},
        {"dup meter", {named(1, "A")}, {10, 11, 10}, "duplicate meter ID 10" + dup_meter_tail},
        {"meters walked in order", ab, {10, 10, 2}, "duplicate meter ID 10" + dup_meter_tail},
        {"meters walked in order 2", ab, {10, 2, 10}, collides_b},
    };
    for (const UniqueIdsCase& c : cases) {
        EXPECT_EQ(fatal_message([&] { orvel::check_unique_ids(c.infos, c.meters); }), c.message) << c.what;
    }
}

ParamInfo bound(std::uint32_t id, MidiBinding midi) {
    ParamInfo info;
    info.id = id;
    info.midi = midi;
    return info;
}

struct MidiCase {
    std::uint8_t channel;
    std::uint8_t kind;
    std::uint8_t controller;
    std::optional<std::uint32_t> id;
};

// The first match in list order wins: CC 10 on channel 3 finds id 2, and on channel 4 falls
// through to id 4. Of the modes used, only channel_mode 1 compares the channel; id 3 has mode 2
// with channel 3 and still answers on channel 9. The controller counts for kind 0 but not for
// kinds 1 and 4, so controller 55 matches the binding that holds 99.
TEST(FindParamByMidi, FirstMatchingBinding) {
    const std::vector<ParamInfo> infos = {
        bound(1, {.channel_mode = 0, .channel = 5, .kind = 0, .controller = 7}),   // CC 7, any channel
        bound(2, {.channel_mode = 1, .channel = 3, .kind = 0, .controller = 10}),  // CC 10, channel 3 only
        bound(3, {.channel_mode = 2, .channel = 3, .kind = 1, .controller = 99}),  // other kind, any channel
        bound(4, {.channel_mode = 0, .channel = 0, .kind = 0, .controller = 10}),  // CC 10, any channel
        bound(5, MidiBinding::none()),
        bound(6, {.channel_mode = 1, .channel = 0, .kind = 0, .controller = 7}),  // shadowed by 1
        bound(7, {.channel_mode = 1, .channel = 2, .kind = 4, .controller = 0}),  // kind 4, channel 2 only
    };
    const std::vector<MidiCase> cases = {
        {0, 0, 7, 1},   {15, 0, 7, 1},  {3, 0, 10, 2},  {4, 0, 10, 4},  {9, 1, 0, 3},           {9, 1, 55, 3},
        {2, 4, 9, 7},   {3, 4, 0, std::nullopt},        {0, 0, 11, std::nullopt},               {0, 2, 0, std::nullopt},
    };
    for (const MidiCase& c : cases) {
        // A std::uint8_t would be streamed as a character, hence the conversions to int.
        EXPECT_EQ(orvel::find_param_by_midi(infos, c.channel, c.kind, c.controller), c.id)
            << "channel " << int{c.channel} << " kind " << int{c.kind} << " controller " << int{c.controller};
    }
    EXPECT_EQ(orvel::find_param_by_midi({}, 0, 0, 7), std::nullopt);
}

}  // namespace
