#pragma once
// Text conversions between the host's UTF-8 and the interfaces' UTF-16.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::host {

// Strict: none for malformed input (a stray or missing continuation byte, an
// overlong form, an encoded surrogate, a code point above U+10FFFF, a
// sequence cut off by the end). Code points above U+FFFF become a surrogate
// pair. A NUL byte is converted like any other character.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// An unpaired surrogate becomes U+FFFD; everything else converts exactly.
std::string utf16_to_utf8(std::u16string_view text);

// A file path from UTF-8 text, whatever the system's narrow encoding.
inline std::filesystem::path to_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace orvel::host
