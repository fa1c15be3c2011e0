/*
 * Pairs the numeric positions of choice parameters with display text. In every struct the
 * enumerators count up from 0 without gaps, and the same number indexes kLabels, so an enumerator
 * and its label must move together. One macro adds the count, a view of the labels and the
 * formatter, which turns a plain parameter value into text through orvel::enum_label. The structs
 * hold static members only and share no state; wrapping each plain enum in a struct lets names
 * such as Off, Auto, Peak and Stereo recur with different numbers.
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

// Expects the struct to have an array named kLabels, and a count equal to its size; the count is
// passed by hand, so adding a variant means changing the enumerators, the array size, the labels
// and this argument together. The span from labels() stays valid for the whole program, as the
// array is static, while format returns a string of its own.
#define BRINDAMOR_ENUM_COMMON(count)                                                   \
    static constexpr std::size_t kCount = count;                                      \
    static std::span<const std::string_view> labels() { return kLabels; }             \
    static std::string format(double plain) { return std::string(orvel::enum_label(kLabels, plain)); }

struct FilterFunction {
    enum Value : std::uint8_t { Multiband, DynEq, Sidechain };
    static constexpr std::array<std::string_view, 3> kLabels{"Multiband", "DynEq", "Sidechain"};
    BRINDAMOR_ENUM_COMMON(3)
};

struct FilterResponse {
    enum Value : std::uint8_t { Highpass, Bandpass, Lowpass };
    static constexpr std::array<std::string_view, 3> kLabels{"Highpass", "Bandpass", "Lowpass"};
    BRINDAMOR_ENUM_COMMON(3)
};

// Peak and Rms are 1 and 2 here but 3 and 4 in ModSource, so a number from one must not be read as
// the other.
struct GainComputerInput {
    enum Value : std::uint8_t { Magnitude, Peak, Rms };
    static constexpr std::array<std::string_view, 3> kLabels{"Magnitude", "Peak", "Rms"};
    BRINDAMOR_ENUM_COMMON(3)
};

struct UpwardDownward {
    enum Value : std::uint8_t { Upward, Downward };
    static constexpr std::array<std::string_view, 2> kLabels{"Upward", "Downward"};
    BRINDAMOR_ENUM_COMMON(2)
};

struct RatioPolarity {
    enum Value : std::uint8_t { Positive, Negative };
    static constexpr std::array<std::string_view, 2> kLabels{"Positive", "Negative"};
    BRINDAMOR_ENUM_COMMON(2)
};

struct ExpandCompress {
    enum Value : std::uint8_t { Expand, Compress };
    static constexpr std::array<std::string_view, 2> kLabels{"Expand", "Compress"};
    BRINDAMOR_ENUM_COMMON(2)
};

struct KneeMode {
    enum Value : std::uint8_t { Hard, Soft, Auto };
    static constexpr std::array<std::string_view, 3> kLabels{"Hard", "Soft", "Auto"};
    BRINDAMOR_ENUM_COMMON(3)
};

// The first label is "x10" although the enumerator is X10, since an identifier could not carry the
// display form in general; format yields the label.
struct TimeMode {
    enum Value : std::uint8_t { X10, Active, Bypass };
    static constexpr std::array<std::string_view, 3> kLabels{"x10", "Active", "Bypass"};
    BRINDAMOR_ENUM_COMMON(3)
};

// The dash bytes form a literal of their own because a hex escape takes in every hex digit after
// it: joined up, the last escape would swallow 6, 0, d and B too.
struct OutputGainMode {
    enum Value : std::uint8_t { Plus60dB, Auto, Minus60dB };
    // The third label begins with an en dash (U+2013).
    static constexpr std::array<std::string_view, 3> kLabels{"+60dB", "Auto", "\xE2\x80\x93" "60dB"};
    BRINDAMOR_ENUM_COMMON(3)
};

struct StereoMode {
    enum Value : std::uint8_t { Stereo, Half, Mono };
    static constexpr std::array<std::string_view, 3> kLabels{"Stereo", "50%", "Mono"};
    BRINDAMOR_ENUM_COMMON(3)
};

struct WarmMode {
    enum Value : std::uint8_t { Warm, Blend, Clean };
    static constexpr std::array<std::string_view, 3> kLabels{"Warm", "Blend", "Clean"};
    BRINDAMOR_ENUM_COMMON(3)
};

// The order falls, so 0 means 50% and 2 means 10%; a larger value is a smaller share.
struct WarmBlend {
    enum Value : std::uint8_t { Percent50, Percent25, Percent10 };
    static constexpr std::array<std::string_view, 3> kLabels{"50%", "25%", "10%"};
    BRINDAMOR_ENUM_COMMON(3)
};

struct DiffMixMode {
    enum Value : std::uint8_t { Dry, Mix, Wet };
    static constexpr std::array<std::string_view, 3> kLabels{"Dry", "Mix", "Wet"};
    BRINDAMOR_ENUM_COMMON(3)
};

struct ModSource {
    enum Value : std::uint8_t { Off, Manual, Crest, Peak, Rms, Envelope };
    static constexpr std::array<std::string_view, 6> kLabels{"Off", "Manual", "Crest", "Peak", "RMS", "Envelope"};
    BRINDAMOR_ENUM_COMMON(6)
};

struct DelaySyncMode {
    enum Value : std::uint8_t { Free, Host, Pitch };
    static constexpr std::array<std::string_view, 3> kLabels{"Free", "Host", "Pitch"};
    BRINDAMOR_ENUM_COMMON(3)
};

struct StereoRouting {
    enum Value : std::uint8_t { Stereo, SumDiff };
    static constexpr std::array<std::string_view, 2> kLabels{"Stereo", "Sum/Diff"};
    BRINDAMOR_ENUM_COMMON(2)
};

struct SidechainFeed {
    enum Value : std::uint8_t { WetOut, External };
    static constexpr std::array<std::string_view, 2> kLabels{"Wet Out", "Ext (In 3/4)"};
    BRINDAMOR_ENUM_COMMON(2)
};

struct StereoLinkMode {
    enum Value : std::uint8_t { Linked, Adjustable, Unlinked };
    static constexpr std::array<std::string_view, 3> kLabels{"Linked", "Adjustable", "Unlinked"};
    BRINDAMOR_ENUM_COMMON(3)
};

// The value is a position, not a time: Ms5 is 4 and Ms20 is 6.
struct LookaheadTime {
    enum Value : std::uint8_t { Off, Ms0_5, Ms1, Ms2, Ms5, Ms10, Ms20 };
    static constexpr std::array<std::string_view, 7> kLabels{"Off", "0.5 ms", "1 ms", "2 ms",
                                                             "5 ms", "10 ms", "20 ms"};
    BRINDAMOR_ENUM_COMMON(7)
};

// The value is the power of two of the labelled factor: X8 is 3, as 2 to the 3rd is 8, and Off is
// 0, a factor of 1.
struct OversamplingFactor {
    enum Value : std::uint8_t { Off, X2, X4, X8, X16, X32, X64 };
    static constexpr std::array<std::string_view, 7> kLabels{"Off", "2x", "4x", "8x", "16x", "32x", "64x"};
    BRINDAMOR_ENUM_COMMON(7)
};

struct OversamplingQuality {
    enum Value : std::uint8_t { Economy, Standard, Ultra };
    static constexpr std::array<std::string_view, 3> kLabels{"Economy", "Standard", "Ultra"};
    BRINDAMOR_ENUM_COMMON(3)
};

#undef BRINDAMOR_ENUM_COMMON

}  // namespace brindamor
