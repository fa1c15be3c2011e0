// A library that starts a link thread (for the test that unloads it while
// the thread runs).

#include "orvel/gui/web_link.hpp"

extern "C" __declspec(dllexport) bool start_link(const char* link, orvel::gui::detail::ShellOpen open) noexcept {
    try {
        orvel::gui::detail::spawn_open_url_with(link, open);
        return true;
    } catch (...) {
        return false;
    }
}
