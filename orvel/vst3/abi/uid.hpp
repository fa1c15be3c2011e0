#pragma once
// Interface and class identifiers built from their four published 32-bit
// words, in the byte order of the platform.

#include <array>
#include <cstddef>

#include "orvel/vst3/abi/types.hpp"

namespace orvel::vst3::abi {

enum class UidLayout {
    // Windows GUID in memory: word 1 little-endian, the two halves of word 2
    // each little-endian, words 3 and 4 big-endian.
    com,
    // Every word big-endian (Linux, macOS).
    big_endian,
};

inline constexpr UidLayout kUidLayout = kComCompatible ? UidLayout::com : UidLayout::big_endian;

using UidWords = std::array<uint32, 4>;

// 16 identifier bytes as they lie in memory; `data()` is what a `TUID`
// parameter takes.
struct Uid {
    TUID bytes{};

    constexpr const char* data() const noexcept { return bytes; }

    // True when the 16 bytes at `raw` are this identifier; false for null.
    constexpr bool matches(const char* raw) const noexcept {
        if (raw == nullptr) {
            return false;
        }
        for (std::size_t i = 0; i < 16; ++i) {
            if (raw[i] != bytes[i]) {
                return false;
            }
        }
        return true;
    }

    // Writes the 16 bytes into a caller's `TUID` buffer.
    constexpr void copy_to(char* out) const noexcept {
        for (std::size_t i = 0; i < 16; ++i) {
            out[i] = bytes[i];
        }
    }

    static constexpr Uid from_bytes(const char* raw) noexcept {
        Uid uid;
        for (std::size_t i = 0; i < 16; ++i) {
            uid.bytes[i] = raw[i];
        }
        return uid;
    }

    friend constexpr bool operator==(const Uid&, const Uid&) = default;
};

static_assert(sizeof(Uid) == 16 && alignof(Uid) == 1);

namespace detail {

constexpr void put_be32(char* out, uint32 w) {
    out[0] = static_cast<char>((w >> 24) & 0xFFu);
    out[1] = static_cast<char>((w >> 16) & 0xFFu);
    out[2] = static_cast<char>((w >> 8) & 0xFFu);
    out[3] = static_cast<char>(w & 0xFFu);
}

constexpr uint32 get_be32(const char* in) {
    return (static_cast<uint32>(static_cast<uint8>(in[0])) << 24) |
           (static_cast<uint32>(static_cast<uint8>(in[1])) << 16) |
           (static_cast<uint32>(static_cast<uint8>(in[2])) << 8) |
           static_cast<uint32>(static_cast<uint8>(in[3]));
}

// Swaps bytes 0-3, 4-5 and 6-7 (big-endian words <-> COM GUID layout); its
// own inverse.
constexpr void swap_com_head(char* b) {
    char t = b[0];
    b[0] = b[3];
    b[3] = t;
    t = b[1];
    b[1] = b[2];
    b[2] = t;
    t = b[4];
    b[4] = b[5];
    b[5] = t;
    t = b[6];
    b[6] = b[7];
    b[7] = t;
}

}  // namespace detail

constexpr Uid make_uid(uint32 w1, uint32 w2, uint32 w3, uint32 w4,
                       UidLayout layout = kUidLayout) noexcept {
    Uid uid;
    detail::put_be32(uid.bytes + 0, w1);
    detail::put_be32(uid.bytes + 4, w2);
    detail::put_be32(uid.bytes + 8, w3);
    detail::put_be32(uid.bytes + 12, w4);
    if (layout == UidLayout::com) {
        detail::swap_com_head(uid.bytes);
    }
    return uid;
}

constexpr Uid make_uid(const UidWords& words, UidLayout layout = kUidLayout) noexcept {
    return make_uid(words[0], words[1], words[2], words[3], layout);
}

// The four words an identifier was made of (inverse of make_uid).
constexpr UidWords uid_words(const Uid& uid, UidLayout layout = kUidLayout) noexcept {
    Uid be = uid;
    if (layout == UidLayout::com) {
        detail::swap_com_head(be.bytes);
    }
    return {detail::get_be32(be.bytes + 0), detail::get_be32(be.bytes + 4),
            detail::get_be32(be.bytes + 8), detail::get_be32(be.bytes + 12)};
}

// The 32-digit text form (the four words in upper-case hex, in order, the
// same on every platform), NUL-terminated.
constexpr std::array<char, 33> uid_hex(const Uid& uid, UidLayout layout = kUidLayout) noexcept {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 33> text{};
    const UidWords words = uid_words(uid, layout);
    std::size_t at = 0;
    for (const uint32 w : words) {
        for (int shift = 28; shift >= 0; shift -= 4) {
            text[at++] = digits[(w >> shift) & 0xFu];
        }
    }
    text[32] = '\0';
    return text;
}

}  // namespace orvel::vst3::abi
