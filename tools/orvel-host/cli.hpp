#pragma once
// The command line of orvel-host.

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "tools/orvel-host/commands.hpp"

namespace orvel::host {

struct HelpCommand {};
struct InfoCommand {
    std::string bundle;
};

struct Command {
    std::variant<HelpCommand, SequenceOptions, RenderOptions, InfoCommand, ViewOptions, ScreenshotOptions,
                 TeardownOptions>
        what;
    bool verbose = false;
};

// Raised for a command line the host does not understand.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program name. Throws UsageError.
Command parse_command_line(const std::vector<std::string>& args);

const char* usage_text();

// Runs a command line: 0 on success, 1 when the plug-in or the host's own
// work failed, 2 for a command line it does not understand. Reports go to
// `out`, failures ("orvel-host: error: ...") to `err`.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace orvel::host
