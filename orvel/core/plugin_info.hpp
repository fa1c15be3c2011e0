#pragma once
// The plug-in description and the id hash that keys its saved states. The
// framework holds no values of its own here: the plug-in fills the record.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "orvel/core/fourcc.hpp"

namespace orvel {

using OptionalText = std::optional<std::string_view>;

struct PluginInfo {
    std::array<OptionalText, 2> leading_optional_texts{};
    std::string_view category;
    std::string_view vendor_product_path;  // "vendor/product"
    std::string_view preset_kind;
    std::array<OptionalText, 7> further_optional_texts{};
    std::string_view name;
    std::string_view vendor;
    std::string_view web_address;
    std::string_view version;
    std::string_view short_name;
    // The reverse-domain plug-in id; the record carries it twice and both
    // fields hold the same text. The state blob hashes `id_string`.
    std::string_view id_string;
    std::string_view id_string_copy;
    FourCC subtype;
    FourCC plugin_type;
    FourCC manufacturer;
};

inline constexpr std::uint64_t kFnv1a64OffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1a64Prime = 0x00000100000001b3ull;

// 64-bit FNV-1a over the bytes of the id string; "" gives the offset basis.
constexpr std::uint64_t plugin_id_hash(std::string_view id_string) {
    std::uint64_t hash = kFnv1a64OffsetBasis;
    for (const char c : id_string) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= kFnv1a64Prime;
    }
    return hash;
}

constexpr std::uint64_t plugin_id_hash(const PluginInfo& info) { return plugin_id_hash(info.id_string); }

}  // namespace orvel
