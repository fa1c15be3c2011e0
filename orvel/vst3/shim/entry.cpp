#include "orvel/vst3/shim/entry.hpp"

#include <atomic>
#include <cstddef>
#include <string_view>

#include "orvel/vst3/guard.hpp"

namespace orvel::vst3::shim {

namespace {

constexpr const char* kNoText = "<non-string panic payload>";
constexpr std::size_t kReportSize = 320;

// Appends `text` to the line, truncated to its capacity (the last byte is
// kept for the line break).
template <std::size_t N>
void append(char (&line)[N], std::size_t& used, const char* text) noexcept {
    for (; *text != '\0' && used + 1 < N; ++text) {
        line[used++] = *text;
    }
}

// "[orvel vst3] panic in {method}: {message}\n", written.
void write_line(const char* method, const char* message) noexcept {
    char line[kReportSize];
    std::size_t used = 0;
    append(line, used, "[orvel vst3] panic in ");
    append(line, used, method);
    append(line, used, ": ");
    append(line, used, message);
    line[used++] = '\n';
    write_report(std::string_view(line, used));
}

// One exception noted off the UI thread at a time: claimed, filled, then
// published; the UI thread writes it and frees the slot. Later ones while it
// is taken are dropped.
struct NotedFailure {
    enum : int { kFree, kFilling, kReady };
    std::atomic<int> state{kFree};
    const char* method = nullptr;
    char message[192] = {};
};

constinit NotedFailure g_noted;

void note(const char* method, const char* message) noexcept {
    int expected = NotedFailure::kFree;
    if (!g_noted.state.compare_exchange_strong(expected, NotedFailure::kFilling, std::memory_order_acquire)) {
        return;
    }
    g_noted.method = method;
    std::size_t used = 0;
    append(g_noted.message, used, message);
    g_noted.message[used] = '\0';
    g_noted.state.store(NotedFailure::kReady, std::memory_order_release);
}

}  // namespace

namespace detail {

void report_failure(Thread thread, const char* method, const char* message) noexcept {
    const char* text = message != nullptr ? message : kNoText;
    if (thread == Thread::ui) {
        write_noted_failure();
        write_line(method, text);
    } else {
        note(method, text);
    }
}

}  // namespace detail

void write_noted_failure() noexcept {
    if (g_noted.state.load(std::memory_order_acquire) != NotedFailure::kReady) {
        return;
    }
    write_line(g_noted.method, g_noted.message);
    g_noted.state.store(NotedFailure::kFree, std::memory_order_release);
}

}  // namespace orvel::vst3::shim
