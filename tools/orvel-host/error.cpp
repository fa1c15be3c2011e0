/*
 * Turns result codes into text and unacceptable answers or failed conditions into HostError, so
 * callers can write a check as one statement.
 */
#include "tools/orvel-host/error.hpp"

#include <fmt/format.h>

namespace orvel::host {

namespace abi = vst3::abi;

std::string describe_result(abi::tresult result) {
    const std::string_view name = abi::result_name(result);
    // Matches the text result_name gives for a code it does not know; the two strings must stay
    // equal, or the number would be missing from the message.
    if (name == "unknown result") {
        return fmt::format("unknown result {:#010x}", static_cast<abi::uint32>(result));
    }
    return std::string(name);
}

void check_ok(abi::tresult result, std::string_view call) {
    if (!abi::is_ok(result)) {
        throw HostError(fmt::format("{} answered {}", call, describe_result(result)));
    }
}

bool check_answer(abi::tresult result, std::string_view call) {
    if (abi::is_error(result)) {
        throw HostError(fmt::format("{} failed: it answered {}", call, describe_result(result)));
    }
    return abi::is_ok(result);
}

void require(bool condition, std::string_view message) {
    if (!condition) {
        throw HostError(std::string(message));
    }
}

}  // namespace orvel::host
