#pragma once
// The operation guards of the binding: every callback that runs plug-in code
// catches whatever escapes it, reports it on standard error and answers
// neutrally. The failure text is always a formatting argument.

#include <exception>
#include <string_view>
#include <utility>

#include "orvel/core/panic.hpp"

namespace orvel::vst3 {

inline constexpr std::string_view kGuardLabel = "vst3";
inline constexpr std::string_view kFormatLabel = "VST3";

// Standard error; a failure while writing ends the process (the callers are
// noexcept).
void write_report(std::string_view text);

// "[orvel {label}] panic in {op} for {type}: {message}\n".
void report_panic(std::string_view label, std::string_view op, std::string_view type, std::string_view message);
// "[orvel {label}] panic in process() for {type}: {message}\n".
void report_process_panic(std::string_view label, std::string_view type, std::string_view message);
// "[orvel {label}] panic during register for {type}: {message}\n".
void report_register_panic(std::string_view label, std::string_view type, std::string_view message);

// Runs `body`; on a failure reports it for `op` and answers `neutral`.
template <class R, class Body>
R guarded(std::string_view op, std::string_view type, R neutral, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        report_panic(kGuardLabel, op, type, panic_message(std::current_exception()));
        return neutral;
    }
}

template <class Body>
void guarded_void(std::string_view op, std::string_view type, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        report_panic(kGuardLabel, op, type, panic_message(std::current_exception()));
    }
}

}  // namespace orvel::vst3
