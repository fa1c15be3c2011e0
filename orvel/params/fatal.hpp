#pragma once
// The framework's one failure policy for programming errors (bad declarations,
// broken invariants): a FatalError carrying a fixed message. It unwinds to the
// nearest operation guard of the plug-in binding, which reports it and answers
// neutrally; it never crosses an extern "C" function or a COM method.

#include <stdexcept>
#include <string>

namespace orvel {

class FatalError : public std::logic_error {
public:
    explicit FatalError(const std::string& message) : std::logic_error(message) {}
};

[[noreturn]] inline void fatal(const std::string& message) { throw FatalError(message); }

}  // namespace orvel
