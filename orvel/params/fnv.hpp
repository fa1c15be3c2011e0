#pragma once
// FNV-1a 32-bit hashing of id strings; parameter ids are its low 24 bits.

#include <cstdint>
#include <string_view>

namespace orvel {

constexpr std::uint32_t fnv1a32(std::string_view text) {
    std::uint32_t hash = 0x811c9dc5u;
    for (const char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x01000193u;
    }
    return hash;
}

constexpr std::uint32_t param_id(std::string_view id_string) {
    return fnv1a32(id_string) & 0xFFFFFFu;
}

}  // namespace orvel
