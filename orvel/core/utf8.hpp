#pragma once
// Strict UTF-8 validation: no overlong forms, no surrogates, nothing above
// U+10FFFF.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvel {

struct Utf8Error {
    std::size_t valid_up_to = 0;  // bytes before the bad sequence
    std::size_t error_len = 0;    // bytes of the bad sequence; 0 when the input ends inside it

    friend constexpr bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// std::nullopt when all of `bytes` is valid UTF-8, else the first error.
std::optional<Utf8Error> validate_utf8(std::span<const std::uint8_t> bytes);

// "invalid UTF-8 sequence of 1 bytes from index 3" or
// "incomplete UTF-8 byte sequence from index 3".
std::string describe_utf8_error(const Utf8Error& error);

// UTF-16 of a UTF-8 text; each invalid sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace orvel
