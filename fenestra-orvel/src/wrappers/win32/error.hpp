#pragma once
// Text of a system error code.

#include <string>

#include "fenestra-orvel/src/wrappers/win32/win32.hpp"

namespace fenestra::win32 {

// "{system message} (os error {code})".
std::string system_error_text(DWORD code);

inline std::string last_error_text() { return system_error_text(GetLastError()); }

}  // namespace fenestra::win32
