#pragma once
// BrindamorParams: the plug-in's 132 parameters, its 90 meter ids and the
// fields the editor and the engine share.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "orvel/params/fnv.hpp"
#include "orvel/params/param_set.hpp"
#include "plugins/brindamor/enums.hpp"
#include "plugins/brindamor/param_list.hpp"
#include "src/dsp/division.hpp"

namespace brindamor {

// Enumerations of the shared DSP routines, as the parameter table uses them.
struct DivisionEnum {
    static constexpr std::size_t kCount = vantrel::dsp::Division::kCount;
    static std::span<const std::string_view> labels() { return vantrel::dsp::division_labels(); }
};
struct DelayNoteEnum {
    static constexpr std::size_t kCount = vantrel::dsp::DelayNote::kCount;
    static std::span<const std::string_view> labels() { return vantrel::dsp::delay_note_labels(); }
};
struct FilterNoteEnum {
    static constexpr std::size_t kCount = vantrel::dsp::FilterNote::kCount;
    static std::span<const std::string_view> labels() { return vantrel::dsp::filter_note_labels(); }
};

// Declaration index of every parameter: param_index::input_gain_db_l == 0, ...
namespace param_index {
enum : std::size_t {
#define BRINDAMOR_INDEX(field, ...) field,
    BRINDAMOR_FOR_EACH_PARAM(BRINDAMOR_INDEX, BRINDAMOR_INDEX, BRINDAMOR_INDEX)
#undef BRINDAMOR_INDEX
    kCount
};
}  // namespace param_index

inline constexpr std::size_t kParamCount = param_index::kCount;
inline constexpr std::size_t kMeterCount = 90;
inline constexpr std::uint32_t kMeterIdBase = 0x1000000;
static_assert(kParamCount == 132);

// Parameter ids: FNV-1a of the id string, low 24 bits.
namespace param_ids {
#define BRINDAMOR_ID(field, ...) inline constexpr std::uint32_t field = orvel::param_id(#field);
BRINDAMOR_FOR_EACH_PARAM(BRINDAMOR_ID, BRINDAMOR_ID, BRINDAMOR_ID)
#undef BRINDAMOR_ID
}  // namespace param_ids

// The 132 descriptors in declaration order, without an instance (built on
// first use, kept for the process lifetime).
const std::array<orvel::ParamInfo, kParamCount>& param_info_table();
std::vector<orvel::ParamInfo> static_param_infos();

// The six parameters whose plain value is already in percent: their text is
// the value itself followed by "%", without the scaling by 100.
bool is_percent_valued(std::uint32_t id);

class BrindamorParams final : public orvel::ParamSet {
public:
    BrindamorParams();

    std::optional<std::string> format_value(std::uint32_t id, double plain) const override;

#define BRINDAMOR_FLOAT_FIELD(field, ...) orvel::FloatParam field;
#define BRINDAMOR_ENUM_FIELD(field, ...) orvel::EnumParam field;
#define BRINDAMOR_BOOL_FIELD(field, ...) orvel::BoolParam field;
    BRINDAMOR_FOR_EACH_PARAM(BRINDAMOR_FLOAT_FIELD, BRINDAMOR_ENUM_FIELD, BRINDAMOR_BOOL_FIELD)
#undef BRINDAMOR_FLOAT_FIELD
#undef BRINDAMOR_ENUM_FIELD
#undef BRINDAMOR_BOOL_FIELD

    std::array<std::uint32_t, kMeterCount> meters{};
    std::atomic<std::uint32_t> ui_zoom_percent{0};  // 0 reads as 100 %
    std::atomic<bool> input_is_mono{false};
    std::atomic<bool> meters_collapsed{false};

private:
    std::array<orvel::ParamRef, kParamCount> refs_;
};

// A new set with every parameter at its default.
std::unique_ptr<BrindamorParams> build_params();

}  // namespace brindamor
