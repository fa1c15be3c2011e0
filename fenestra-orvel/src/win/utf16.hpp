#pragma once
// UTF-16 <-> UTF-8 for key texts, titles and dropped paths.

#include <optional>
#include <string>
#include <string_view>

namespace fenestra {

// std::nullopt when the units are not valid UTF-16 (a lone or reversed surrogate).
std::optional<std::string> utf16_to_utf8(std::u16string_view units);

// As utf16_to_utf8, with each invalid unit replaced by U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

// UTF-16 of UTF-8 text; each invalid sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// The UTF-8 of one scalar value; none for surrogates and values above U+10FFFF.
std::optional<std::string> scalar_to_utf8(char32_t c);

}  // namespace fenestra
