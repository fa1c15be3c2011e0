#pragma once
// The plug-in's identity. These values key every saved project and every
// host's plug-in database: they never change.

#include <array>
#include <cstdint>
#include <string_view>

namespace brindamor {

// Reverse-domain plug-in id string; its 64-bit FNV-1a hash identifies the
// plug-in inside saved states.
inline constexpr std::string_view kPluginIdString = "com.vantrel.brindamor";

// The VST3 class id (16 bytes, in the order the factory reports them).
inline constexpr std::array<std::uint8_t, 16> kVst3ClassId{
    0x72, 0x04, 0xD9, 0xD0, 0xC8, 0x71, 0x46, 0x2E, 0xAA, 0xC5, 0x34, 0xC1, 0xF8, 0x52, 0xC2, 0xB2,
};

inline constexpr std::string_view kWebAddress = "https://vantrel.com";

}  // namespace brindamor
