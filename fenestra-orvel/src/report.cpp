#include "fenestra-orvel/src/report.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>

#include "fenestra/error.hpp"

namespace fenestra {

namespace {

constinit std::atomic<FailureSink> g_sink{nullptr};

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void emit(const std::string& text) {
    const FailureSink sink = g_sink.load(std::memory_order_acquire);
    if (sink != nullptr) {
        sink(text);
    } else {
        write_stderr(text);
    }
}

}  // namespace

void report_failure(std::string_view where, std::string_view message) noexcept {
    try {
        emit(fmt::format("[fenestra] panic in {}: {}\n", where, message));
    } catch (...) {
        write_stderr("[fenestra] panic while reporting a failure\n");
    }
}

void report_warning(std::string_view message) noexcept {
    try {
        emit(fmt::format("[fenestra] {}\n", message));
    } catch (...) {
        write_stderr("[fenestra] failure while reporting a warning\n");
    }
}

void report_failure(std::string_view where, const std::exception_ptr& failure) noexcept {
    std::string message;
    try {
        message = failure_message(failure);
    } catch (...) {
        message = "<non-string panic payload>";
    }
    report_failure(where, message);
}

FailureSink set_failure_sink(FailureSink sink) noexcept { return g_sink.exchange(sink, std::memory_order_acq_rel); }

}  // namespace fenestra
