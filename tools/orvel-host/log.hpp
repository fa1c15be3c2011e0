#pragma once
// The host's report of what it did: one line per step.

#include <fmt/format.h>

#include <ostream>
#include <string>
#include <utility>

namespace orvel::host {

class Log {
public:
    explicit Log(std::ostream& out, bool verbose = false) : out_(out), verbose_(verbose) {}

    // Always printed.
    template <class... Args>
    void line(fmt::format_string<Args...> format, Args&&... args) {
        // Flushed at once: a plug-in that crashes the host leaves the log up to
        // the call that did it.
        out_ << fmt::format(format, std::forward<Args>(args)...) << '\n';
        out_.flush();
    }

    // Printed with --verbose only.
    template <class... Args>
    void detail(fmt::format_string<Args...> format, Args&&... args) {
        if (verbose_) {
            out_ << "  " << fmt::format(format, std::forward<Args>(args)...) << '\n';
            out_.flush();
        }
    }

    bool verbose() const noexcept { return verbose_; }
    void flush() { out_.flush(); }

private:
    std::ostream& out_;
    bool verbose_;
};

}  // namespace orvel::host
