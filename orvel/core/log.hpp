#pragma once
// The framework's logging facade: one target per module (for example
// "orvel_gui::platform"), four levels, one process-wide sink. Without a sink
// of its own the process gets error, warning and info lines on standard
// error as "[orvel] LEVEL target: message".

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace orvel::log {

enum class Level { error, warn, info, debug };

using Sink = void (*)(Level level, std::string_view target, std::string_view message);

// Never throws.
void write(Level level, std::string_view target, std::string_view message) noexcept;

// Replaces the sink (null restores standard error); answers the previous one.
Sink set_sink(Sink sink) noexcept;

std::string_view level_name(Level level) noexcept;

template <class... Args>
void at(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
    try {
        write(level, target, fmt::format(format, std::forward<Args>(args)...));
    } catch (...) {
        write(level, target, "<message could not be formatted>");
    }
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
    at(Level::error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
    at(Level::warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
    at(Level::info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
    at(Level::debug, target, format, std::forward<Args>(args)...);
}

}  // namespace orvel::log
