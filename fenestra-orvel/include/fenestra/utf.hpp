#pragma once
// UTF-8 <-> UTF-16, strict, for the whole tree. Well-formed means Unicode's
// definition: no overlong forms, no encoded surrogates (so no CESU-8 pairs),
// nothing above U+10FFFF, no stray continuation bytes, no sequence cut off;
// in UTF-16 no unpaired or reversed surrogates.
//
// Malformed input is either refused (the try_ forms: none) or replaced, by
// one rule: each maximal ill-formed part of a UTF-8 sequence (a lead byte and
// the continuation bytes that could still have followed it, or a single byte
// that starts nothing) becomes one U+FFFD, and so does each unpaired UTF-16
// surrogate. The forms that write into a fixed buffer replace, stop before
// the first code point that would not fit before a terminating 0 (never half
// a surrogate pair or half a UTF-8 sequence), always terminate a buffer of at
// least one element, and allocate nothing.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fenestra {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One UTF-8 sequence at the start of `text`.
struct Utf8Sequence {
    char32_t code_point = kReplacementCharacter;  // U+FFFD unless valid
    std::size_t length = 0;  // bytes of the sequence, or of its maximal ill-formed part (0 for empty text)
    bool valid = false;
    bool truncated = false;  // ill-formed only because `text` ends inside it
};
Utf8Sequence decode_utf8(std::string_view text) noexcept;

struct Utf8Error {
    std::size_t valid_up_to = 0;  // bytes before the bad sequence
    std::size_t error_len = 0;    // bytes of the bad sequence; 0 when the input ends inside it

    friend constexpr bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// std::nullopt when all of `text` is well-formed UTF-8, else the first error.
std::optional<Utf8Error> validate_utf8(std::string_view text) noexcept;

// "invalid UTF-8 sequence of 1 bytes from index 3" or
// "incomplete UTF-8 byte sequence from index 3".
std::string describe_utf8_error(const Utf8Error& error);

// UTF-8 to UTF-16. A NUL byte converts like any other character.
std::u16string utf8_to_utf16(std::string_view text);
std::optional<std::u16string> try_utf8_to_utf16(std::string_view text);
// Into `out`; answers the units written before the terminating 0.
std::size_t utf8_to_utf16(std::string_view text, std::span<char16_t> out) noexcept;

// UTF-16 to UTF-8.
std::string utf16_to_utf8(std::u16string_view units);
std::optional<std::string> try_utf16_to_utf8(std::u16string_view units);
// Into `out`; answers the bytes written before the terminating NUL.
std::size_t utf16_to_utf8(std::u16string_view units, std::span<char> out) noexcept;

// The UTF-8 of one scalar value; none for surrogates and values above U+10FFFF.
std::optional<std::string> scalar_to_utf8(char32_t c);

}  // namespace fenestra
