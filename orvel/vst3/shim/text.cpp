/*
 * Converts or copies C strings into buffers whose size the caller gives. The two UTF conversions
 * turn null text into an empty view and leave the rest to the tree's converter, while the other
 * two helpers loop by hand. A null output buffer is left alone by all four.
 */
#include "orvel/vst3/shim/text.hpp"

#include <span>
#include <string_view>

#include "fenestra/utf.hpp"

namespace orvel::vst3::shim {

std::size_t utf8_to_utf16(const char* text, abi::char16* out, std::size_t capacity) noexcept {
    if (out == nullptr) {
        return 0;
    }
    return fenestra::utf8_to_utf16(text != nullptr ? std::string_view(text) : std::string_view(),
                                   std::span<char16_t>(out, capacity));
}

std::size_t utf16_to_utf8(const abi::char16* text, char* out, std::size_t capacity) noexcept {
    if (out == nullptr) {
        return 0;
    }
    return fenestra::utf16_to_utf8(text != nullptr ? std::u16string_view(text) : std::u16string_view(),
                                   std::span<char>(out, capacity));
}

std::size_t utf16_low_bytes(const abi::char16* text, char* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    std::size_t n = 0;
    if (text != nullptr) {
        // Testing n + 1 keeps one place for the terminator: a capacity of 64 takes at most 63
        // units.
        while (n + 1 < capacity && text[n] != 0) {
            out[n] = static_cast<char>(text[n] & 0xFFu);
            ++n;
        }
    }
    out[n] = '\0';
    return n;
}

void copy_bytes(const char* text, char* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) {
        return;
    }
    std::size_t n = 0;
    if (text != nullptr) {
        while (n + 1 < capacity && text[n] != '\0') {
            out[n] = text[n];
            ++n;
        }
    }
    // Starting at n also writes the terminator, since the loop above leaves n at capacity - 1 or
    // less.
    for (std::size_t i = n; i < capacity; ++i) {
        out[i] = '\0';
    }
}

}  // namespace orvel::vst3::shim
