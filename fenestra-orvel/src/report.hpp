#pragma once
// Failures caught at a system callback (window procedure, hook, timer, COM
// method) are reported here instead of unwinding through the system's frames.

#include <exception>
#include <string_view>

namespace fenestra {

using FailureSink = void (*)(std::string_view text);

// Writes "[fenestra] panic in {where}: {message}\n" to the sink, standard
// error by default.
void report_failure(std::string_view where, std::string_view message) noexcept;
void report_failure(std::string_view where, const std::exception_ptr& failure) noexcept;
// Writes "[fenestra] {message}\n" to the same sink.
void report_warning(std::string_view message) noexcept;

// Replaces the sink (null restores standard error); answers the previous one.
FailureSink set_failure_sink(FailureSink sink) noexcept;

}  // namespace fenestra
