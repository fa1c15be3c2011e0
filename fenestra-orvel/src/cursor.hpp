#pragma once
// The shell's cursor kinds and the system cursor each one shows.

#include <cstdint>
#include <optional>

namespace fenestra {

// The system cursor id (IDC_*) of a cursor kind; none for kind 4 (hidden).
constexpr std::optional<std::uint16_t> cursor_to_idc(std::uint32_t kind) {
    constexpr std::uint16_t kArrow = 32512;
    constexpr std::uint16_t kIbeam = 32513;
    constexpr std::uint16_t kWait = 32514;
    constexpr std::uint16_t kCross = 32515;
    constexpr std::uint16_t kSizeNwse = 32642;
    constexpr std::uint16_t kSizeNesw = 32643;
    constexpr std::uint16_t kSizeWe = 32644;
    constexpr std::uint16_t kSizeNs = 32645;
    constexpr std::uint16_t kSizeAll = 32646;
    constexpr std::uint16_t kNo = 32648;
    constexpr std::uint16_t kHand = 32649;
    constexpr std::uint16_t kAppStarting = 32650;
    constexpr std::uint16_t kHelp = 32651;
    switch (kind) {
        case 1: return kHand;
        case 2: case 15: case 16: return kSizeAll;
        case 3: return kHelp;
        case 4: return std::nullopt;
        case 5: case 6: return kIbeam;
        case 7: return kWait;
        case 8: return kAppStarting;
        case 9: case 10: return kNo;
        case 17: case 18: return kCross;
        case 19: case 26: case 27: case 31: return kSizeWe;
        case 20: case 23: case 28: case 32: return kSizeNs;
        case 21: case 25: case 30: return kSizeNesw;
        case 22: case 24: case 29: return kSizeNwse;
        default: return kArrow;
    }
}

}  // namespace fenestra
