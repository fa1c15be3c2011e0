#pragma once
// The shell's failures: a programming error (a handler missing or in use
// twice, a broken invariant) or a system call that failed where the shell
// cannot go on throws a ShellError with a fixed message on the caller's
// thread. It never unwinds through a system callback (those report through
// report_failure instead).

#include <exception>
#include <stdexcept>
#include <string>

namespace fenestra {

class ShellError : public std::logic_error {
public:
    explicit ShellError(const std::string& message) : std::logic_error(message) {}
};

[[noreturn]] inline void fail(const std::string& message) { throw ShellError(message); }

// The failure's message when it carries one as text, else
// "<non-string panic payload>".
inline std::string failure_message(const std::exception_ptr& failure) {
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s != nullptr ? std::string(s) : std::string("<non-string panic payload>");
    } catch (...) {
    }
    return "<non-string panic payload>";
}

}  // namespace fenestra
