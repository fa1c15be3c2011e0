#pragma once
// Small numeric helpers of the DSP library.

#include <optional>
#include <string_view>

namespace vantrel::dsp {

// The first decimal number in a typed text: from the first ASCII digit, the
// longest run of ASCII digits and at most one full stop, parsed to the nearest
// double. Anything before the first digit (signs included) is ignored; no
// exponent, no comma separator, no other digits. A run ending in a full stop
// is accepted. std::nullopt when the text holds no ASCII digit. Locale-independent.
std::optional<double> parse_first_number(std::string_view text);

}  // namespace vantrel::dsp
