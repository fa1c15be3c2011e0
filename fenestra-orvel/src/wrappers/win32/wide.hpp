#pragma once
// UTF-8 text to a wide (UTF-16) string for the W functions.

#include <string>
#include <string_view>

#include "fenestra/utf.hpp"

namespace fenestra::win32 {

inline std::wstring to_wide(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

}  // namespace fenestra::win32
