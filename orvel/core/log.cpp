/*
 * Hands each message to the installed sink, or to standard error while the sink pointer is null.
 * That pointer is the only shared state and is swapped atomically, so one thread may replace the
 * sink while others log. Exceptions from both routes are swallowed, which keeps write within its
 * noexcept promise.
 */
#include "orvel/core/log.hpp"

#include <atomic>
#include <cstdio>
#include <string>

namespace orvel::log {

namespace {

constinit std::atomic<Sink> g_sink{nullptr};

void write_stderr(Level level, std::string_view target, std::string_view message) noexcept {
    if (level == Level::debug) {
        return;
    }
    try {
        const std::string line = fmt::format("[orvel] {} {}: {}\n", level_name(level), target, message);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    } catch (...) {
    }
}

}  // namespace

std::string_view level_name(Level level) noexcept {
    switch (level) {
        case Level::error:
            return "ERROR";
        case Level::warn:
            return "WARN";
        case Level::info:
            return "INFO";
        case Level::debug:
            return "DEBUG";
    }
    return "?";
}

void write(Level level, std::string_view target, std::string_view message) noexcept {
    // Loaded once, so the null test and the call see the same pointer. A sink just replaced by
    // set_sink may therefore still receive a message already under way.
    const Sink sink = g_sink.load(std::memory_order_acquire);
    if (sink != nullptr) {
        try {
            sink(level, target, message);
        } catch (...) {
        }
    } else {
        write_stderr(level, target, message);
    }
}

Sink set_sink(Sink sink) noexcept { return g_sink.exchange(sink, std::memory_order_acq_rel); }

}  // namespace orvel::log
