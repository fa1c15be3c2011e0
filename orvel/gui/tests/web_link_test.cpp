// Which web links are opened, and the link thread of the Windows build.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/core/log.hpp"
#include "orvel/gui/web_link.hpp"

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <chrono>
#include <thread>
#endif

namespace {

using orvel::gui::web_link_to_open;

struct LinkCase {
    std::string text;
    std::optional<std::string> opened;
};

TEST(WebLinkFilter, Table) {
    const std::vector<LinkCase> cases = {
        {"  https://x  ", "https://x"},
        {"https://x", "https://x"},
        {"http://example.org/a?b=1&c=2", "http://example.org/a?b=1&c=2"},
        {"\t\r\n https://x/y \n", "https://x/y"},
        // Unicode white space: no-break space, ideographic space, em space,
        // line separator.
        {"\xc2\xa0\xe3\x80\x80https://x\xe2\x80\x83\xe2\x80\xa8", "https://x"},
        // A zero-width space is not white space: kept, and in front it hides
        // the scheme.
        {"https://x\xe2\x80\x8b", "https://x\xe2\x80\x8b"},
        {"\xe2\x80\x8bhttps://x", std::nullopt},
        // White space inside the link stays; it is one argument.
        {" https://x/a b ", "https://x/a b"},
        // An invalid byte ends the trimming.
        {"https://x\xff ", "https://x\xff"},
        {"https://", "https://"},
        // Other schemes and forms.
        {"ftp://x", std::nullopt},
        {"HTTP://x", std::nullopt},
        {"Https://x", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"mailto:a@b", std::nullopt},
        {"https:/x", std::nullopt},
        {"https//x", std::nullopt},
        {"xhttps://x", std::nullopt},
        {"cmd /c https://x", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const LinkCase& c : cases) {
        const std::optional<std::string_view> got = web_link_to_open(c.text);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.opened) << '"' << c.text << '"';
    }
}

TEST(WebLinkFilter, OpensOnlyAcceptedLinksTrimmedInOrder) {
    std::vector<std::string> opened;
    const std::vector<std::string> links = {"  https://x  ", "ftp://x", "HTTP://x", "http://y", "  https://x  "};
    orvel::gui::open_web_links(links, [&](std::string link) { opened.push_back(std::move(link)); });
    EXPECT_EQ(opened, (std::vector<std::string>{"https://x", "http://y", "https://x"}));
}

#ifndef _WIN32

std::vector<std::string> g_logged;
void capture(orvel::log::Level, std::string_view, std::string_view message) { g_logged.emplace_back(message); }

TEST(WebLinkNative, NotOpenedButLogged) {
    const orvel::log::Sink previous = orvel::log::set_sink(capture);
    orvel::gui::spawn_open_url("https://x");
    orvel::log::set_sink(previous);
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_NE(g_logged[0].find("https://x"), std::string::npos);
}

#else

// What the fake shell call saw on the link thread.
struct ShellCall {
    std::wstring link;
    DWORD thread = 0;
    HRESULT com_again = E_FAIL;  // CoInitializeEx there: S_FALSE when already initialised
};
ShellCall g_call;
HANDLE g_called = nullptr;
HANDLE g_release = nullptr;

void fake_shell(const wchar_t* link) {
    g_call.link = link;
    g_call.thread = GetCurrentThreadId();
    g_call.com_again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(g_call.com_again)) {
        CoUninitialize();
    }
    SetEvent(g_called);
    if (g_release != nullptr) {
        WaitForSingleObject(g_release, 30000);
    }
}

class LinkThread : public ::testing::Test {
protected:
    void SetUp() override {
        g_call = ShellCall{};
        g_called = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_release = nullptr;
    }
    void TearDown() override {
        CloseHandle(g_called);
        if (g_release != nullptr) {
            CloseHandle(g_release);
        }
    }
};

TEST_F(LinkThread, GivesTheWholeLinkToTheShellOnItsOwnThreadWithCom) {
    // "ü" and the characters a command interpreter would act on.
    orvel::gui::detail::spawn_open_url_with("https://x/\xc3\xbc?a=1&b=\"2\"|c d", fake_shell);
    ASSERT_EQ(WaitForSingleObject(g_called, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(g_call.link, L"https://x/\u00fc?a=1&b=\"2\"|c d");
    EXPECT_NE(g_call.thread, GetCurrentThreadId());
    EXPECT_EQ(g_call.com_again, S_FALSE);  // the thread had initialised COM (single-threaded apartment)
}

using StartLink = bool (*)(const char* link, orvel::gui::detail::ShellOpen open);

bool module_loaded() { return GetModuleHandleW(L"orvel-gui-link-module.dll") != nullptr; }

TEST_F(LinkThread, KeepsItsModuleLoadedUntilItEnds) {
    g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HMODULE module = LoadLibraryW(L"orvel-gui-link-module.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
    const auto start = reinterpret_cast<StartLink>(reinterpret_cast<void*>(GetProcAddress(module, "start_link")));
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start("https://x", fake_shell));
    ASSERT_EQ(WaitForSingleObject(g_called, 10000), WAIT_OBJECT_0);

    // The host unloads the library while the link thread is in the shell.
    FreeLibrary(module);
    EXPECT_TRUE(module_loaded());

    // The thread's end releases the last reference.
    SetEvent(g_release);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (module_loaded() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(module_loaded());
}

#endif

}  // namespace
