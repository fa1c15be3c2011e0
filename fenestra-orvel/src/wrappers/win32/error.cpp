/*
 * Turns a system error code into one line of UTF-8 text. The English message is tried first, then
 * the one in the system's own choice of language, then a fixed phrase, and the number is appended
 * in each case.
 */
#include "fenestra-orvel/src/wrappers/win32/error.hpp"

#include <fmt/format.h>

#include "fenestra/utf.hpp"

namespace fenestra::win32 {

std::string system_error_text(DWORD code) {
    wchar_t buffer[512] = {};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                             MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, 512, nullptr);
    // Language 0 makes the system search its default languages, for installations without US
    // English messages.
    if (n == 0) {
        n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer, 512,
                           nullptr);
    }
    // System messages end in a line break, which would split the formatted line: "Access is
    // denied.\r\n" is cut to "Access is denied."
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ')) {
        --n;
    }
    std::string text =
        n > 0 ? utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n)) : "Unknown error";
    return fmt::format("{} (os error {})", text, code);
}

}  // namespace fenestra::win32
