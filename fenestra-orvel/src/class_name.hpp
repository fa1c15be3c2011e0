#pragma once
// Window class names: "Fenestra-" and a UUID in the 8-4-4-4-12 form with
// upper-case hexadecimal digits.

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>

namespace fenestra {

// The fields of a UUID as the system lays them out.
struct UuidFields {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
};

inline std::string window_class_name(const UuidFields& id) {
    const auto& d = id.data4;
    return fmt::format("Fenestra-{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", id.data1,
                       id.data2, id.data3, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}

}  // namespace fenestra
