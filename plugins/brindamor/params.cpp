/*
 * Turns the declaration table into compile-time descriptors and into the live parameter set. Each
 * expansion follows the same order, so an index from param_index selects the same parameter in the
 * descriptors, the percent flags and the references. The constructor builds every field from its
 * descriptor, collects references to the fields, fills in the meter ids and then hands both to the
 * base class.
 */
#include "plugins/brindamor/params.hpp"

#include <fmt/format.h>

namespace brindamor {
namespace {

using orvel::ParamInfo;
using orvel::ParamRange;
using orvel::ParamUnit;
using orvel::ParamValueKind;
using orvel::SmoothingStyle;

constexpr std::uint32_t kFlags = orvel::param_flags::kAutomatable | orvel::param_flags::kDeferred;

// Unit column of the declaration table.
enum class UnitColumn { None, Decibels, Hertz, Milliseconds, Seconds, Percent, PercentValue };

// Percent and PercentValue end up as the same unit, so the difference between a 0..1 fraction and
// a value already in percent survives only in kPercentValued.
constexpr ParamUnit to_unit(UnitColumn u) {
    switch (u) {
        case UnitColumn::Decibels: return ParamUnit::Decibels;
        case UnitColumn::Hertz: return ParamUnit::Hertz;
        case UnitColumn::Milliseconds: return ParamUnit::Milliseconds;
        case UnitColumn::Seconds: return ParamUnit::Seconds;
        case UnitColumn::Percent:
        case UnitColumn::PercentValue: return ParamUnit::Percent;
        case UnitColumn::None: break;
    }
    return ParamUnit::None;
}

// The enumerator names are the words of the table's smoothing column, which the constructor's
// macros put behind Smoothing::.
enum class Smoothing { NoSmoothing, Exp5 };

constexpr SmoothingStyle smoothing_style(Smoothing s) {
    return s == Smoothing::Exp5 ? SmoothingStyle::Exponential : SmoothingStyle::None;
}
constexpr double smoothing_ms(Smoothing s) { return s == Smoothing::Exp5 ? 5.0 : 0.0; }

constexpr ParamRange linear(double min, double max) { return ParamRange::linear(min, max); }
// The table's range column calls this by its bare name; inside this namespace it is found ahead of
// the C library's log.
constexpr ParamRange log(double min, double max) { return ParamRange::log(min, max); }

constexpr ParamInfo make_info(ParamRange range, std::string_view name, double def, std::uint32_t id,
                              ParamValueKind kind, ParamUnit unit) {
    ParamInfo info;
    info.range = range;
    info.name = name;
    info.short_name = name;
    info.group = "";
    info.default_value = def;
    info.id = id;
    info.flags = kFlags;
    info.midi = orvel::MidiBinding::none();
    info.value_kind = kind;
    info.unit = unit;
    return info;
}

// Built at compile time. Enum ranges take their step count from the type, so a default index has
// to stay below kCount.
constexpr std::array<ParamInfo, kParamCount> kInfos{{
#define BRINDAMOR_FLOAT_INFO(field, name, range, def, unit, smoothing) \
    make_info(range, name, def, param_ids::field, ParamValueKind::Float, to_unit(UnitColumn::unit)),
#define BRINDAMOR_ENUM_INFO(field, name, EnumType, def) \
    make_info(ParamRange::stepped(EnumType::kCount), name, def, param_ids::field, ParamValueKind::Enum, ParamUnit::None),
#define BRINDAMOR_BOOL_INFO(field, name, def) \
    make_info(ParamRange::integer(0, 1), name, def, param_ids::field, ParamValueKind::Bool, ParamUnit::None),
    BRINDAMOR_FOR_EACH_PARAM(BRINDAMOR_FLOAT_INFO, BRINDAMOR_ENUM_INFO, BRINDAMOR_BOOL_INFO)
#undef BRINDAMOR_FLOAT_INFO
#undef BRINDAMOR_ENUM_INFO
#undef BRINDAMOR_BOOL_INFO
}};

// Runs parallel to kInfos. Three table rows use PercentValue, which makes six true entries with
// their two channels.
constexpr bool kPercentValued[kParamCount] = {
#define BRINDAMOR_FLOAT_PCT(field, name, range, def, unit, smoothing) UnitColumn::unit == UnitColumn::PercentValue,
#define BRINDAMOR_OTHER_PCT(field, ...) false,
    BRINDAMOR_FOR_EACH_PARAM(BRINDAMOR_FLOAT_PCT, BRINDAMOR_OTHER_PCT, BRINDAMOR_OTHER_PCT)
#undef BRINDAMOR_FLOAT_PCT
#undef BRINDAMOR_OTHER_PCT
};

}  // namespace

const std::array<ParamInfo, kParamCount>& param_info_table() { return kInfos; }

std::vector<ParamInfo> static_param_infos() { return {kInfos.begin(), kInfos.end()}; }

// Searches by id, because ids are hashes and give no index. An unknown id answers false.
bool is_percent_valued(std::uint32_t id) {
    for (std::size_t i = 0; i < kParamCount; ++i) {
        if (kInfos[i].id == id) {
            return kPercentValued[i];
        }
    }
    return false;
}

// The header declares the fields from the same table, so they are initialised in this order. refs_
// is declared after them and so refers to fields that are already constructed.
BrindamorParams::BrindamorParams()
    : orvel::ParamSet()
#define BRINDAMOR_FLOAT_INIT(field, name, range, def, unit, smoothing) \
    , field(kInfos[param_index::field], smoothing_style(Smoothing::smoothing), smoothing_ms(Smoothing::smoothing))
#define BRINDAMOR_ENUM_INIT(field, name, EnumType, def) , field(kInfos[param_index::field], EnumType::labels())
#define BRINDAMOR_BOOL_INIT(field, name, def) , field(kInfos[param_index::field])
      BRINDAMOR_FOR_EACH_PARAM(BRINDAMOR_FLOAT_INIT, BRINDAMOR_ENUM_INIT, BRINDAMOR_BOOL_INIT)
#undef BRINDAMOR_FLOAT_INIT
#undef BRINDAMOR_ENUM_INIT
#undef BRINDAMOR_BOOL_INIT
      ,
      refs_{{
#define BRINDAMOR_REF(field, ...) orvel::ParamRef(field),
          BRINDAMOR_FOR_EACH_PARAM(BRINDAMOR_REF, BRINDAMOR_REF, BRINDAMOR_REF)
#undef BRINDAMOR_REF
      }} {
    // The ids run from 0x1000000 to 0x1000059. Parameter ids have 24 bits, at most 0xFFFFFF, so
    // the two ranges cannot meet.
    for (std::size_t n = 0; n < kMeterCount; ++n) {
        meters[n] = kMeterIdBase + static_cast<std::uint32_t>(n);
    }
    // Both arrays must be filled before this call.
    bind(refs_, meters);
    // Ids are hashes of the field names, so two different names could produce the same one.
    check_unique_ids();
}

// A plain value of 37.6 reads "38%" here. Ids that are not in this set, and all other parameters,
// take the base class's text.
std::optional<std::string> BrindamorParams::format_value(std::uint32_t id, double plain) const {
    if (find(id) != nullptr && is_percent_valued(id)) {
        return fmt::format("{:.0f}%", plain);
    }
    return ParamSet::format_value(id, plain);
}

std::unique_ptr<BrindamorParams> build_params() { return std::make_unique<BrindamorParams>(); }

}  // namespace brindamor
