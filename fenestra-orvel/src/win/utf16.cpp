/*
 * Converts between UTF-16 and UTF-8 in plain C++. Both UTF-16 readers share one decoding loop and
 * differ in their callback: the strict one gives up at the first unpaired surrogate, the lossy one
 * writes U+FFFD and goes on. The UTF-8 reader replaces malformed bytes in the same way and has no
 * strict form. Empty input gives an empty string, not a missing one.
 */
#include "fenestra-orvel/src/win/utf16.hpp"

#include <cstdint>

namespace fenestra {

namespace {

// Does not check its input, so callers must pass a valid scalar value. U+20AC takes the three-byte
// branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes `units`; each invalid unit is reported through `bad`, which answers
// whether decoding goes on.
template <class OnBad>
bool decode(std::u16string_view units, std::string& out, OnBad bad) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                               (static_cast<char32_t>(units[i + 1]) - 0xDC00);
            append_utf8(out, c);
            ++i;
        } else if (is_high(u) || is_low(u)) {
            if (!bad(out)) {
                return false;
            }
        } else {
            append_utf8(out, u);
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
    std::string out;
    if (!decode(units, out, [](std::string&) { return false; })) {
        // Text decoded before the bad unit is discarded.
        return std::nullopt;
    }
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view units) {
    std::string out;
    decode(units, out, [](std::string& o) {
        append_utf8(o, 0xFFFD);
        return true;
    });
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t lead = s[i];
        std::size_t trail = 0;
        char32_t c = 0;
        // Bounds for the first continuation byte, narrowed below for some leads; later ones may be
        // anything from 0x80 to 0xBF.
        std::uint8_t lo = 0x80;
        std::uint8_t hi = 0xBF;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            c = lead & 0x0F;
            // After E0, a byte below A0 would be an overlong form; after ED, one above 9F would
            // encode a surrogate.
            lo = lead == 0xE0 ? 0xA0 : 0x80;
            hi = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            c = lead & 0x07;
            // After F0, a byte below 90 would be overlong; after F4, one above 8F would exceed
            // U+10FFFF.
            lo = lead == 0xF0 ? 0x90 : 0x80;
            hi = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence; each gives
            // its own U+FFFD.
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k <= trail; ++k) {
            if (i + k >= n) {
                break;
            }
            const std::uint8_t b = s[i + k];
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
                break;
            }
            c = (c << 6) | (b & 0x3F);
        }
        // The loop stopped early, on a byte that does not fit or at the end of the text. For E2 82
        // 41, k stops at 2: one U+FFFD covers E2 82, and 41 is then read as "A".
        if (k <= trail) {
            out.push_back(u'\uFFFD');
            i += k;  // the lead and the continuation bytes that fitted
            continue;
        }
        if (c >= 0x10000) {
            // Splits into a pair: 0x1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower
            // bits 0x200 give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += trail + 1;
    }
    return out;
}

std::optional<std::string> scalar_to_utf8(char32_t c) {
    // Surrogates and values above U+10FFFF are refused here because append_utf8 would encode them
    // unchecked. Zero is accepted and gives a string of one null byte.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return std::nullopt;
    }
    std::string out;
    append_utf8(out, c);
    return out;
}

}  // namespace fenestra
