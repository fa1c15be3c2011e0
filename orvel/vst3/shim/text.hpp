#pragma once
// Text conversions at the COM boundary: UTF-8 from the framework side into
// the host's UTF-16 members, and the host's UTF-16 back into UTF-8 or bytes.

#include <cstddef>

#include "orvel/vst3/abi/types.hpp"

namespace orvel::vst3::shim {

// UTF-8 to UTF-16 into `out` (capacity units), by the tree's strict
// converter (fenestra/utf.hpp): each malformed part becomes U+FFFD. Stops at
// the NUL or before the first code point that would not fit before the
// terminating 0 (never half a surrogate pair); always terminated. Null text
// gives an empty string. Answers the units written.
std::size_t utf8_to_utf16(const char* text, abi::char16* out, std::size_t capacity) noexcept;

// UTF-16 to UTF-8 into `out` (capacity bytes), the same way: an unpaired
// surrogate becomes U+FFFD, a pair one four-byte sequence. Stops at the
// terminating 0 or before a code point whose bytes would not fit before the
// terminating NUL. Answers the bytes written.
std::size_t utf16_to_utf8(const abi::char16* text, char* out, std::size_t capacity) noexcept;

// The low 8 bits of at most capacity - 1 units, terminated.
std::size_t utf16_low_bytes(const abi::char16* text, char* out, std::size_t capacity) noexcept;

// Copies a C string byte by byte, truncated to capacity - 1, zero-filled.
// Null text gives an empty string.
void copy_bytes(const char* text, char* out, std::size_t capacity) noexcept;

}  // namespace orvel::vst3::shim
