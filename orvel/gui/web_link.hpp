#pragma once
// Web links asked for by an editor's UI: which of them are opened, and how.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvel::gui {

// `text` without its leading and trailing Unicode white space, when that
// begins with exactly "http://" or "https://" (case-sensitive); none for any
// other text.
std::optional<std::string_view> web_link_to_open(std::string_view text) noexcept;

// Opens one web link that passed the filter.
using WebLinkOpener = std::function<void(std::string link)>;

// Hands each link that web_link_to_open accepts, trimmed, to `opener`, in
// order; the others are ignored.
void open_web_links(std::span<const std::string> links, const WebLinkOpener& opener);

// The system's opener.
// Windows: starts a short-lived thread that initialises COM and gives the
// link to ShellExecuteW as the one file to open (no command line, nothing
// parses it); failures of the shell are ignored. The thread holds a
// reference to this module from its start to its last instruction
// (FreeLibraryAndExitThread), so a host that unloads the library meanwhile
// never runs into freed code. A thread that cannot be started throws
// std::system_error.
// Elsewhere links are not opened: the request is logged and dropped.
void spawn_open_url(std::string link);

#ifdef _WIN32
namespace detail {

// What the link thread calls once COM is initialised: ShellExecuteW "open" of
// the link, unless a test puts another call in.
using ShellOpen = void (*)(const wchar_t* link);
void spawn_open_url_with(std::string link, ShellOpen open);

}  // namespace detail
#endif

}  // namespace orvel::gui
