#pragma once
// The text of a caught failure, for the operation guards: the shell's rule,
// so a failure reads the same whichever layer reports it.

#include <exception>
#include <string>

#include "fenestra/error.hpp"

namespace orvel {

// The failure's message when it carries one as text, else
// "<non-string panic payload>".
inline std::string panic_message(const std::exception_ptr& failure) { return fenestra::failure_message(failure); }

}  // namespace orvel
