/*
 * Decodes UTF-8 one sequence at a time. Validation and conversion share the same decoder, so they
 * agree on what is bad and how long it is: the first stops at the first bad step, the second
 * writes a replacement character and goes on.
 */
#include "orvel/core/utf8.hpp"

#include <fmt/format.h>

namespace orvel {

namespace {

// One sequence starting at `i`: its code point and length, or, when it is
// invalid, the number of bytes that form the bad part (0: input ends early).
struct Step {
    char32_t code_point = 0;
    std::size_t length = 0;
    bool valid = false;
};

// Needs i < n, as the lead byte is read without a check.
Step decode_at(const std::uint8_t* s, std::size_t n, std::size_t i) {
    const std::uint8_t lead = s[i];
    if (lead < 0x80) {
        return Step{lead, 1, true};
    }
    std::size_t trail = 0;
    // Only the first continuation byte ever has narrower bounds. That is enough to refuse bad
    // forms early: after 0xE0 the byte 0x80 is below 0xA0, so the error covers one byte.
    std::uint8_t lo = 0x80;  // bounds of the first continuation byte
    std::uint8_t hi = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        cp = lead & 0x0Fu;
        if (lead == 0xE0) {
            lo = 0xA0;  // overlong below U+0800
        } else if (lead == 0xED) {
            hi = 0x9F;  // surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        cp = lead & 0x07u;
        if (lead == 0xF0) {
            lo = 0x90;  // overlong below U+10000
        } else if (lead == 0xF4) {
            hi = 0x8F;  // above U+10FFFF
        }
    } else {
        // Reached for leads 0x80 to 0xC1 and 0xF5 to 0xFF, which start no valid sequence.
        return Step{0, 1, false};
    }
    for (std::size_t k = 1; k <= trail; ++k) {
        // Tested byte by byte, so a wrong byte before the end of input is reported as invalid and
        // not as incomplete.
        if (i + k >= n) {
            return Step{0, 0, false};
        }
        const std::uint8_t c = s[i + k];
        const std::uint8_t min = k == 1 ? lo : std::uint8_t{0x80};
        const std::uint8_t max = k == 1 ? hi : std::uint8_t{0xBF};
        if (c < min || c > max) {
            // k counts the bytes that fitted, without the wrong one, which is then decoded as a
            // new lead.
            return Step{0, k, false};
        }
        // For E2 9C 93 the value goes from 0x2 to 0x9C to 0x2713.
        cp = (cp << 6) | (c & 0x3Fu);
    }
    return Step{cp, trail + 1, true};
}

}  // namespace

std::optional<Utf8Error> validate_utf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Step step = decode_at(bytes.data(), bytes.size(), i);
        if (!step.valid) {
            return Utf8Error{i, step.length};
        }
        i += step.length;
    }
    return std::nullopt;
}

std::string describe_utf8_error(const Utf8Error& error) {
    if (error.error_len == 0) {
        return fmt::format("incomplete UTF-8 byte sequence from index {}", error.valid_up_to);
    }
    return fmt::format("invalid UTF-8 sequence of {} bytes from index {}", error.error_len, error.valid_up_to);
}

std::u16string utf8_to_utf16(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::u16string out;
    // Enough for any input, since no sequence gives more UTF-16 units than it has bytes.
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const Step step = decode_at(s, n, i);
        if (!step.valid) {
            out.push_back(u'\uFFFD');
            // Length 0 means that the rest is a cut-off sequence, so skip to the end; adding 0
            // would loop forever.
            i += step.length == 0 ? n - i : step.length;
            continue;
        }
        const char32_t cp = step.code_point;
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // U+1F3B8 leaves 0xF3B8, which splits into 0xD83C and 0xDFB8.
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
        i += step.length;
    }
    return out;
}

}  // namespace orvel
