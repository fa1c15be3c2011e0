#pragma once
// What a failed assertion inside the UI toolkit throws.

#include <stdexcept>
#include <string>

namespace orvel::ui {

class ToolkitAssertion : public std::logic_error {
public:
    explicit ToolkitAssertion(const std::string& message) : std::logic_error(message) {}
};

}  // namespace orvel::ui
