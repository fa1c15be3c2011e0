/*
 * Converts text between UTF-8 and UTF-16 in fixed buffers, without allocating or throwing. The
 * functions share one contract: a null or zero-sized output is left alone, null text counts as
 * empty, and any other output ends in a NUL within the capacity. Text that doesn't fit is cut
 * before the first character that would need the terminator's place. Malformed UTF-8 doesn't stop
 * a conversion; decode() replaces it and moves on by one byte.
 */
#include "orvel/vst3/shim/text.hpp"

#include <cstdint>

namespace orvel::vst3::shim {

namespace {

constexpr abi::char16 kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0u) == 0x80u; }

// Decodes one sequence at `p`; answers the bytes consumed (at least 1).
std::size_t decode(const unsigned char* p, std::uint32_t& cp) {
    const unsigned char b0 = p[0];
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (b0 < 0x80u) {
        cp = b0;
        return 1;
    }
    // The number of leading one bits gives the sequence length, and the bits below them are the
    // first part of the value. Continuation bytes and 0xF8 and above match no pattern and are
    // replaced.
    if ((b0 & 0xE0u) == 0xC0u) {
        length = 2;
        value = b0 & 0x1Fu;
    } else if ((b0 & 0xF0u) == 0xE0u) {
        length = 3;
        value = b0 & 0x0Fu;
    } else if ((b0 & 0xF8u) == 0xF0u) {
        length = 4;
        value = b0 & 0x07u;
    } else {
        cp = kReplacement;
        return 1;
    }
    // A NUL is no continuation byte, so this never reads past the end.
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(p[i])) {
            // Only the lead byte is consumed, so the byte that broke the sequence is looked at
            // again: E2 82 41 gives two replacements and then 'A'.
            cp = kReplacement;
            return 1;
        }
        value = (value << 6) | (p[i] & 0x3Fu);
    }
    // Four bytes can encode up to 0x1FFFFF. F4 90 80 80, for example, is 0x110000, which no
    // surrogate pair can express.
    if (value > 0x10FFFFu) {
        cp = kReplacement;
        return 1;
    }
    cp = value;
    return length;
}

}  // namespace

std::size_t utf8_to_utf16(const char* text, abi::char16* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    std::size_t n = 0;
    if (text != nullptr) {
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        // The condition n + 1 < capacity keeps one unit free for the NUL.
        while (*p != 0 && n + 1 < capacity) {
            std::uint32_t cp = 0;
            const std::size_t used = decode(p, cp);
            if (cp < 0x10000u) {
                out[n++] = static_cast<abi::char16>(cp);
            } else {
                // A pair needs two units and the NUL. With capacity 4 and n at 2 it doesn't fit,
                // and half a pair would be invalid text.
                if (n + 2 >= capacity) {
                    break;
                }
                // Splits the 20 remaining bits: U+1F3B9 leaves 0xF3B9, whose upper ten bits give
                // 0xD83C and lower ten 0xDFB9.
                const std::uint32_t v = cp - 0x10000u;
                out[n++] = static_cast<abi::char16>(0xD800u + (v >> 10));
                out[n++] = static_cast<abi::char16>(0xDC00u + (v & 0x3FFu));
            }
            p += used;
        }
    }
    out[n] = 0;
    return n;
}

std::size_t utf16_to_utf8(const abi::char16* text, char* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    std::size_t n = 0;
    if (text != nullptr) {
        for (const abi::char16* p = text; *p != 0; ++p) {
            const std::uint32_t u = *p;
            // A single unit is at most 0xFFFF, so three bytes are enough. Surrogates aren't
            // joined: each half is encoded by itself as three bytes.
            const std::size_t need = u < 0x80u ? 1 : (u < 0x800u ? 2 : 3);
            // Equality also stops, because the NUL needs a byte: at n = 2 a three-byte unit needs
            // capacity 6.
            if (n + need >= capacity) {
                break;
            }
            if (need == 1) {
                out[n++] = static_cast<char>(u);
            } else if (need == 2) {
                out[n++] = static_cast<char>(0xC0u | (u >> 6));
                out[n++] = static_cast<char>(0x80u | (u & 0x3Fu));
            } else {
                out[n++] = static_cast<char>(0xE0u | (u >> 12));
                out[n++] = static_cast<char>(0x80u | ((u >> 6) & 0x3Fu));
                out[n++] = static_cast<char>(0x80u | (u & 0x3Fu));
            }
        }
    }
    out[n] = '\0';
    return n;
}

std::size_t utf16_low_bytes(const abi::char16* text, char* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    std::size_t n = 0;
    if (text != nullptr) {
        while (n + 1 < capacity && text[n] != 0) {
            // Keeps ASCII and Latin-1 values; from other units only the low byte remains, so
            // U+0131 becomes '1'.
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
    // Clears all the rest, not just one byte, so no old content remains in a fixed-size field. n
    // is at most capacity - 1, so this also writes the terminator.
    for (std::size_t i = n; i < capacity; ++i) {
        out[i] = '\0';
    }
}

}  // namespace orvel::vst3::shim
