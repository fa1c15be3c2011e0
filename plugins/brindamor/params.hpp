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

// What each meter id carries. Seven level groups of eight ids come first;
// the single values follow as L/R pairs: each entry below names the pair's L
// id (module A), its R id (module B) is the next one.
namespace meter_ids {
// Level group g spans level_group(g) + 0 to 7, L then R of each level kind.
enum LevelGroup : std::uint32_t { input, input_sum_diff, dry, sidechain, wet, output_sum_diff, output };
inline constexpr std::uint32_t kLevelGroupCount = 7;
inline constexpr std::uint32_t kLevelGroupSize = 8;
enum LevelKind : std::uint32_t { peak = 0, held_peak = 2, rms = 4, held_rms = 6 };
constexpr std::uint32_t level_group(std::uint32_t group) { return kMeterIdBase + kLevelGroupSize * group; }

inline constexpr std::uint32_t input_clip_positive = kMeterIdBase + 0x38;  // held excesses, linear
inline constexpr std::uint32_t input_clip_negative = kMeterIdBase + 0x3a;
inline constexpr std::uint32_t detector_level = kMeterIdBase + 0x3c;       // dB
inline constexpr std::uint32_t auto_knee = kMeterIdBase + 0x3e;            // dB
inline constexpr std::uint32_t ratio = kMeterIdBase + 0x40;
inline constexpr std::uint32_t knee_width = kMeterIdBase + 0x42;           // dB
inline constexpr std::uint32_t static_gain = kMeterIdBase + 0x44;          // dB, signed
inline constexpr std::uint32_t attack_time = kMeterIdBase + 0x46;          // ms, effective
inline constexpr std::uint32_t release_time = kMeterIdBase + 0x48;         // ms, effective
inline constexpr std::uint32_t auto_attack = kMeterIdBase + 0x4a;          // 0 to 1
inline constexpr std::uint32_t auto_release = kMeterIdBase + 0x4c;         // 0 to 1
inline constexpr std::uint32_t makeup = kMeterIdBase + 0x4e;               // dB
inline constexpr std::uint32_t linked_gain = kMeterIdBase + 0x50;          // dB applied
inline constexpr std::uint32_t output_clip_positive = kMeterIdBase + 0x52;  // held excesses, linear
inline constexpr std::uint32_t output_clip_negative = kMeterIdBase + 0x54;
inline constexpr std::uint32_t wet_gain = kMeterIdBase + 0x56;             // dB
inline constexpr std::uint32_t feedback_time = kMeterIdBase + 0x58;        // ms

// A pair's id for channel (module) 0 or 1.
constexpr std::uint32_t of(std::uint32_t pair, int ch) { return pair + (ch == 0 ? 0u : 1u); }

static_assert(level_group(kLevelGroupCount) == input_clip_positive);
static_assert(feedback_time + 2 == kMeterIdBase + kMeterCount);
}  // namespace meter_ids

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
