/*
 * Filters texts down to http and https links and passes each accepted one, trimmed, to an opener.
 * On Windows each link gets its own thread, which calls the shell; elsewhere the link is only
 * logged. The thread owns a heap-allocated job and a counted reference to the module its code
 * lives in, so the reference must be taken before the thread starts and be given up as its last
 * act.
 */
#include "orvel/gui/web_link.hpp"

#include <cstdint>

#include "fenestra/utf.hpp"
#include "orvel/core/log.hpp"

#ifdef _WIN32
#include "orvel/core/windows.hpp"
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <system_error>
#endif

namespace orvel::gui {

namespace {

#ifndef _WIN32
constexpr std::string_view kLogTarget = "orvel_gui::platform";
#endif

// Unicode's White_Space characters.
bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Returns a view into s, valid only as long as its bytes; text that is all white space gives an
// empty view.
std::string_view trim_white_space(std::string_view s) noexcept {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const fenestra::Utf8Sequence seq = fenestra::decode_utf8(s.substr(begin));
        if (!seq.valid || !is_white_space(seq.code_point)) {
            break;
        }
        begin += seq.length;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // The sequence that ends at `end`: step back over continuation bytes.
        std::size_t start = end - 1;
        // For U+3000 (E3 80 80) this steps from the last 80 back to E3, three bytes in all. It
        // stops at four, the longest UTF-8 sequence.
        while (start > begin && end - start < 4 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
        const fenestra::Utf8Sequence seq = fenestra::decode_utf8(s.substr(start, end - start));
        // The length test matters for a space followed by a stray 80: the space decodes as valid
        // with length 1, but two bytes were spanned, so nothing is trimmed.
        if (!seq.valid || seq.length != end - start || !is_white_space(seq.code_point)) {
            break;
        }
        end = start;
    }
    return s.substr(begin, end - begin);
}

#ifdef _WIN32
void shell_open(const wchar_t* link) {
    // The link is the one file to open; the shell finds its handler.
    ShellExecuteW(nullptr, L"open", link, nullptr, nullptr, SW_SHOWNORMAL);
}

struct LinkThread {
    std::wstring link;
    detail::ShellOpen open = nullptr;
    HMODULE module = nullptr;
};

// open_url: the body of one link thread.
DWORD WINAPI open_url(LPVOID parameter) {
    // Copied out of the job, because FreeLibraryAndExitThread never returns and runs no
    // destructors: the inner block has to free the job first.
    HMODULE module = nullptr;
    {
        const std::unique_ptr<LinkThread> job(static_cast<LinkThread*>(parameter));
        module = job->module;
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        try {
            // An exception leaving the thread's function would end the whole process, so it is
            // dropped here.
            job->open(job->link.c_str());
        } catch (...) {
        }
        // S_FALSE, for COM already initialised, counts as success and needs its CoUninitialize
        // too.
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
    }
    // Releases the module and ends the thread without returning into it.
    FreeLibraryAndExitThread(module, 0);
}
#endif

}  // namespace

std::optional<std::string_view> web_link_to_open(std::string_view text) noexcept {
    const std::string_view link = trim_white_space(text);
    if (link.starts_with("http://") || link.starts_with("https://")) {
        return link;
    }
    return std::nullopt;
}

void open_web_links(std::span<const std::string> links, const WebLinkOpener& opener) {
    for (const std::string& text : links) {
        if (const std::optional<std::string_view> link = web_link_to_open(text)) {
            opener(std::string(*link));
        }
    }
}

#ifdef _WIN32

namespace detail {

void spawn_open_url_with(std::string link, ShellOpen open) {
    const std::u16string wide = fenestra::utf8_to_utf16(link);
    auto job = std::make_unique<LinkThread>();
    // wchar_t is 16 bits on Windows, so UTF-16 units copy one to one.
    job->link.assign(wide.begin(), wide.end());
    job->open = open;
    // A counted reference to the module holding open_url, released by the
    // thread's last call.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&open_url),
                            &job->module)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "the web-link thread found no module reference");
    }
    const HANDLE thread = CreateThread(nullptr, 0, open_url, job.get(), 0, nullptr);
    if (thread == nullptr) {
        // Read before FreeLibrary, which may overwrite the last error.
        const DWORD error = GetLastError();
        FreeLibrary(job->module);
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "the web-link thread could not be started");
    }
    // The thread may already have deleted the job, so from here on it must not be dereferenced.
    job.release();  // the thread owns it now
    // Closes only the handle; the thread runs on and nothing waits for it.
    CloseHandle(thread);
}

}  // namespace detail

void spawn_open_url(std::string link) { detail::spawn_open_url_with(std::move(link), shell_open); }

#else

void spawn_open_url(std::string link) {
    log::info(kLogTarget, "web links are not opened on this platform; ignored {}", link);
}

#endif

}  // namespace orvel::gui
