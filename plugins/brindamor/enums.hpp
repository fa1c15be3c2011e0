/*
 * Pairs each choice parameter's one-byte enum with a compile-time label array and adds, through
 * one macro, a count, a view of the labels and a text formatter. The link between the two lists is
 * position alone: an enumerator's number is the index of its label. The enums are unscoped inside
 * their structs, so values read as KneeMode::Soft and convert to integers without a cast.
 * Reordering one list without the other would show the wrong text for a value.
 */
#pragma once
// The plug-in's enumerations: variant values in order, their labels, and the
// value-text formatter of each.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orvel/params/records.hpp"

namespace brindamor {

// Must be expanded after kLabels within a struct, because the initializer of kCount can only use
// members declared before it. The span from labels() points at a static array, so it stays valid
// for the whole run, while format() hands out a string of its own.
#define BRINDAMOR_ENUM_COMMON()                                                        \
    static constexpr std::size_t kCount = kLabels.size();                             \
    static std::span<const std::string_view> labels() { return kLabels; }             \
    static std::string format(double plain) { return std::string(orvel::enum_label(kLabels, plain)); }

struct FilterFunction {
    enum Value : std::uint8_t { Multiband, DynEq, Sidechain };
    // to_array takes its length from the list, so kCount is 3 here and grows with each added
    // label. The enumerators do not feed into it, so both lists have to be edited together.
    static constexpr auto kLabels = std::to_array<std::string_view>({"Multiband", "DynEq", "Sidechain"});
    BRINDAMOR_ENUM_COMMON()
};

struct FilterResponse {
    enum Value : std::uint8_t { Highpass, Bandpass, Lowpass };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Highpass", "Bandpass", "Lowpass"});
    BRINDAMOR_ENUM_COMMON()
};

struct GainComputerInput {
    enum Value : std::uint8_t { Magnitude, Peak, Rms };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Magnitude", "Peak", "Rms"});
    BRINDAMOR_ENUM_COMMON()
};

struct UpwardDownward {
    enum Value : std::uint8_t { Upward, Downward };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Upward", "Downward"});
    BRINDAMOR_ENUM_COMMON()
};

struct RatioPolarity {
    enum Value : std::uint8_t { Positive, Negative };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Positive", "Negative"});
    BRINDAMOR_ENUM_COMMON()
};

struct ExpandCompress {
    enum Value : std::uint8_t { Expand, Compress };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Expand", "Compress"});
    BRINDAMOR_ENUM_COMMON()
};

struct KneeMode {
    enum Value : std::uint8_t { Hard, Soft, Auto };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Hard", "Soft", "Auto"});
    BRINDAMOR_ENUM_COMMON()
};

struct TimeMode {
    // Zero is X10, not an off state, so a zeroed value selects "x10".
    enum Value : std::uint8_t { X10, Active, Bypass };
    static constexpr auto kLabels = std::to_array<std::string_view>({"x10", "Active", "Bypass"});
    BRINDAMOR_ENUM_COMMON()
};

struct OutputGainMode {
    // Auto sits in the middle at 1. The last label's literal is split after \x93 because 6, 0, d
    // and B are all hex digits, and in one literal they would be read as part of the escape.
    enum Value : std::uint8_t { Plus60dB, Auto, Minus60dB };
    // The third label begins with an en dash (U+2013).
    static constexpr auto kLabels = std::to_array<std::string_view>({"+60dB", "Auto", "\xE2\x80\x93" "60dB"});
    BRINDAMOR_ENUM_COMMON()
};

struct StereoMode {
    enum Value : std::uint8_t { Stereo, Half, Mono };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Stereo", "50%", "Mono"});
    BRINDAMOR_ENUM_COMMON()
};

struct WarmMode {
    enum Value : std::uint8_t { Warm, Blend, Clean };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Warm", "Blend", "Clean"});
    BRINDAMOR_ENUM_COMMON()
};

struct WarmBlend {
    // The number is an index and not the percentage: Percent25 is 1.
    enum Value : std::uint8_t { Percent50, Percent25, Percent10 };
    static constexpr auto kLabels = std::to_array<std::string_view>({"50%", "25%", "10%"});
    BRINDAMOR_ENUM_COMMON()
};

struct DiffMixMode {
    enum Value : std::uint8_t { Dry, Mix, Wet };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Dry", "Mix", "Wet"});
    BRINDAMOR_ENUM_COMMON()
};

struct ModSource {
    enum Value : std::uint8_t { Off, Manual, Crest, Peak, Rms, Envelope };
    // "RMS" is in capitals here but "Rms" in GainComputerInput, so text comparisons must not share
    // one spelling.
    static constexpr auto kLabels =
        std::to_array<std::string_view>({"Off", "Manual", "Crest", "Peak", "RMS", "Envelope"});
    BRINDAMOR_ENUM_COMMON()
};

struct DelaySyncMode {
    enum Value : std::uint8_t { Free, Host, Pitch };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Free", "Host", "Pitch"});
    BRINDAMOR_ENUM_COMMON()
};

struct StereoRouting {
    enum Value : std::uint8_t { Stereo, SumDiff };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Stereo", "Sum/Diff"});
    BRINDAMOR_ENUM_COMMON()
};

struct SidechainFeed {
    enum Value : std::uint8_t { WetOut, External };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Wet Out", "Ext (In 3/4)"});
    BRINDAMOR_ENUM_COMMON()
};

struct StereoLinkMode {
    enum Value : std::uint8_t { Linked, Adjustable, Unlinked };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Linked", "Adjustable", "Unlinked"});
    BRINDAMOR_ENUM_COMMON()
};

struct LookaheadTime {
    // The values are steps and not milliseconds: Ms5 is 4. Time has to be looked up by enumerator.
    enum Value : std::uint8_t { Off, Ms0_5, Ms1, Ms2, Ms5, Ms10, Ms20 };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Off", "0.5 ms", "1 ms", "2 ms",
                                                             "5 ms", "10 ms", "20 ms"});
    BRINDAMOR_ENUM_COMMON()
};

struct OversamplingFactor {
    // The factor is 1 shifted left by the value: Off gives 1, X16 is 4 and gives 16, X64 is 6 and
    // gives 64. Inserting a step out of order would break that relation.
    enum Value : std::uint8_t { Off, X2, X4, X8, X16, X32, X64 };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Off", "2x", "4x", "8x", "16x", "32x", "64x"});
    BRINDAMOR_ENUM_COMMON()
};

struct OversamplingQuality {
    enum Value : std::uint8_t { Economy, Standard, Ultra };
    static constexpr auto kLabels = std::to_array<std::string_view>({"Economy", "Standard", "Ultra"});
    BRINDAMOR_ENUM_COMMON()
};

#undef BRINDAMOR_ENUM_COMMON

}  // namespace brindamor
