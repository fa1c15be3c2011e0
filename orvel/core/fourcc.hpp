#pragma once
// Four-character codes of the plug-in descriptor.

#include <array>
#include <cstdint>
#include <string_view>

#include "orvel/params/fatal.hpp"

namespace orvel {

struct FourCC {
    // The four bytes loaded little-endian: the first byte is the lowest.
    std::uint32_t value = 0;

    // Fatal unless the text is exactly four bytes long.
    static constexpr FourCC from_str(std::string_view text) {
        if (text.size() != 4) {
            fatal("FourCC must be exactly 4 bytes");
        }
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[i])) << (8 * i);
        }
        return FourCC{v};
    }

    constexpr std::array<char, 4> chars() const {
        return {static_cast<char>(value & 0xFFu), static_cast<char>((value >> 8) & 0xFFu),
                static_cast<char>((value >> 16) & 0xFFu), static_cast<char>((value >> 24) & 0xFFu)};
    }

    friend constexpr bool operator==(const FourCC&, const FourCC&) = default;
};

}  // namespace orvel
