/*
 * Formats failure reports and writes them to standard error, flushing after each one so the text
 * is out even if the process ends right afterwards.
 */
#include "orvel/vst3/guard.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>

namespace orvel::vst3 {

void write_report(std::string_view text) {
    // A string_view need not end in a zero byte, so the length is passed explicitly.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void report_panic(std::string_view label, std::string_view op, std::string_view type, std::string_view message) {
    write_report(fmt::format("[orvel {}] panic in {} for {}: {}\n", label, op, type, message));
}

void report_process_panic(std::string_view label, std::string_view type, std::string_view message) {
    write_report(fmt::format("[orvel {}] panic in process() for {}: {}\n", label, type, message));
}

void report_register_panic(std::string_view label, std::string_view type, std::string_view message) {
    write_report(fmt::format("[orvel {}] panic during register for {}: {}\n", label, type, message));
}

}  // namespace orvel::vst3
