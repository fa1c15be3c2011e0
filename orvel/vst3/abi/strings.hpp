#pragma once
// Fixed-size text members and text parameters: views bounded by their
// buffer, and truncating, always-terminated copies into them.

#include <cstddef>
#include <string_view>

#include "orvel/vst3/abi/types.hpp"

namespace orvel::vst3::abi {

namespace detail {

template <typename Char>
constexpr std::basic_string_view<Char> bounded_view(const Char* text, std::size_t capacity) noexcept {
    if (text == nullptr) {
        return {};
    }
    std::size_t n = 0;
    while (n < capacity && text[n] != Char{}) {
        ++n;
    }
    return {text, n};
}

constexpr bool is_high_surrogate(char16 unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace detail

// The text up to its NUL, or all `capacity` units when there is none; empty
// for null.
constexpr std::u16string_view utf16_view(const char16* text, std::size_t capacity) noexcept {
    return detail::bounded_view(text, capacity);
}

constexpr std::string_view cstring_view(const char8* text, std::size_t capacity) noexcept {
    return detail::bounded_view(text, capacity);
}

template <std::size_t N>
constexpr std::u16string_view utf16_view(const char16 (&text)[N]) noexcept {
    return utf16_view(text, N);
}

template <std::size_t N>
constexpr std::string_view cstring_view(const char8 (&text)[N]) noexcept {
    return cstring_view(text, N);
}

// Copies at most capacity - 1 units, never the first half of a surrogate pair
// without its second, then a NUL; the rest of the buffer is zeroed. Answers
// the units copied. Nothing happens for a null or empty buffer.
constexpr std::size_t copy_utf16(char16* out, std::size_t capacity, std::u16string_view text) noexcept {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    if (n > 0 && n < text.size() && detail::is_high_surrogate(text[n - 1])) {
        --n;
    }
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = text[i];
    }
    for (std::size_t i = n; i < capacity; ++i) {
        out[i] = u'\0';
    }
    return n;
}

// Copies at most capacity - 1 bytes (byte by byte, whatever their encoding),
// then a NUL; the rest of the buffer is zeroed. Answers the bytes copied.
constexpr std::size_t copy_cstring(char8* out, std::size_t capacity, std::string_view text) noexcept {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = text[i];
    }
    for (std::size_t i = n; i < capacity; ++i) {
        out[i] = '\0';
    }
    return n;
}

template <std::size_t N>
constexpr std::size_t copy_utf16(char16 (&out)[N], std::u16string_view text) noexcept {
    return copy_utf16(out, N, text);
}

template <std::size_t N>
constexpr std::size_t copy_cstring(char8 (&out)[N], std::string_view text) noexcept {
    return copy_cstring(out, N, text);
}

}  // namespace orvel::vst3::abi
