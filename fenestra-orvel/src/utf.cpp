#include "fenestra/utf.hpp"

#include <cstdint>

namespace fenestra {

namespace {

// One UTF-16 code point at units[i].
struct Utf16Sequence {
    char32_t code_point = kReplacementCharacter;
    std::size_t length = 1;
    bool valid = false;
};

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

Utf16Sequence decode_utf16(std::u16string_view units, std::size_t i) {
    const char16_t u = units[i];
    if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
        const char32_t c =
            0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(units[i + 1]) - 0xDC00);
        return Utf16Sequence{c, 2, true};
    }
    if (is_high(u) || is_low(u)) {
        return Utf16Sequence{};
    }
    return Utf16Sequence{u, 1, true};
}

// The UTF-8 bytes of a scalar value into `out`; answers their number.
std::size_t encode_utf8(char32_t c, char (&out)[4]) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

void append_utf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, encode_utf8(c, bytes));
}

// The UTF-16 units of a scalar value into `out`; answers their number.
std::size_t encode_utf16(char32_t c, char16_t (&out)[2]) {
    if (c < 0x10000) {
        out[0] = static_cast<char16_t>(c);
        return 1;
    }
    const char32_t v = c - 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (v >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    return 2;
}

// Converts `text`, handing each code point (U+FFFD for a malformed part) to
// `emit`; stops early when `malformed` or `emit` answers false. Answers
// whether it went to the end.
template <class Text, class Decode, class OnMalformed, class Emit>
bool convert(Text text, Decode decode, OnMalformed malformed, Emit emit) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto step = decode(text, i);
        if (!step.valid && !malformed()) {
            return false;
        }
        if (!emit(step.code_point)) {
            return false;
        }
        i += step.length;
    }
    return true;
}

Utf8Sequence decode_utf8_at(std::string_view text, std::size_t i) { return decode_utf8(text.substr(i)); }

constexpr auto kReplace = [] { return true; };
constexpr auto kRefuse = [] { return false; };

}  // namespace

Utf8Sequence decode_utf8(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    if (n == 0) {
        return Utf8Sequence{kReplacementCharacter, 0, false, true};
    }
    const std::uint8_t lead = s[0];
    if (lead < 0x80) {
        return Utf8Sequence{lead, 1, true, false};
    }
    std::size_t trail = 0;
    std::uint8_t lo = 0x80;  // bounds of the first continuation byte
    std::uint8_t hi = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        c = lead & 0x0Fu;
        if (lead == 0xE0) {
            lo = 0xA0;  // overlong below U+0800
        } else if (lead == 0xED) {
            hi = 0x9F;  // surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        c = lead & 0x07u;
        if (lead == 0xF0) {
            lo = 0x90;  // overlong below U+10000
        } else if (lead == 0xF4) {
            hi = 0x8F;  // above U+10FFFF
        }
    } else {
        return Utf8Sequence{kReplacementCharacter, 1, false, false};  // 0x80..0xC1, 0xF5..0xFF
    }
    for (std::size_t k = 1; k <= trail; ++k) {
        if (k >= n) {
            return Utf8Sequence{kReplacementCharacter, k, false, true};
        }
        const std::uint8_t b = s[k];
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
            return Utf8Sequence{kReplacementCharacter, k, false, false};
        }
        c = (c << 6) | (b & 0x3Fu);
    }
    return Utf8Sequence{c, trail + 1, true, false};
}

std::optional<Utf8Error> validate_utf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Sequence step = decode_utf8(text.substr(i));
        if (!step.valid) {
            return Utf8Error{i, step.truncated ? 0 : step.length};
        }
        i += step.length;
    }
    return std::nullopt;
}

std::string describe_utf8_error(const Utf8Error& error) {
    if (error.error_len == 0) {
        return "incomplete UTF-8 byte sequence from index " + std::to_string(error.valid_up_to);
    }
    return "invalid UTF-8 sequence of " + std::to_string(error.error_len) + " bytes from index " +
           std::to_string(error.valid_up_to);
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    convert(text, decode_utf8_at, kReplace, [&](char32_t c) {
        char16_t units[2];
        out.append(units, encode_utf16(c, units));
        return true;
    });
    return out;
}

std::optional<std::u16string> try_utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const bool whole = convert(text, decode_utf8_at, kRefuse, [&](char32_t c) {
        char16_t units[2];
        out.append(units, encode_utf16(c, units));
        return true;
    });
    if (!whole) {
        return std::nullopt;
    }
    return out;
}

std::size_t utf8_to_utf16(std::string_view text, std::span<char16_t> out) noexcept {
    if (out.empty()) {
        return 0;
    }
    std::size_t n = 0;
    convert(text, decode_utf8_at, kReplace, [&](char32_t c) {
        char16_t units[2];
        const std::size_t count = encode_utf16(c, units);
        if (n + count >= out.size()) {
            return false;
        }
        for (std::size_t k = 0; k < count; ++k) {
            out[n++] = units[k];
        }
        return true;
    });
    out[n] = 0;
    return n;
}

std::string utf16_to_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    convert(units, decode_utf16, kReplace, [&](char32_t c) {
        append_utf8(out, c);
        return true;
    });
    return out;
}

std::optional<std::string> try_utf16_to_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    const bool whole = convert(units, decode_utf16, kRefuse, [&](char32_t c) {
        append_utf8(out, c);
        return true;
    });
    if (!whole) {
        return std::nullopt;
    }
    return out;
}

std::size_t utf16_to_utf8(std::u16string_view units, std::span<char> out) noexcept {
    if (out.empty()) {
        return 0;
    }
    std::size_t n = 0;
    convert(units, decode_utf16, kReplace, [&](char32_t c) {
        char bytes[4];
        const std::size_t count = encode_utf8(c, bytes);
        if (n + count >= out.size()) {
            return false;
        }
        for (std::size_t k = 0; k < count; ++k) {
            out[n++] = bytes[k];
        }
        return true;
    });
    out[n] = '\0';
    return n;
}

std::optional<std::string> scalar_to_utf8(char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return std::nullopt;
    }
    std::string out;
    append_utf8(out, c);
    return out;
}

}  // namespace fenestra
