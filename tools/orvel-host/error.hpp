#pragma once
// Failures of the plug-in under test and of the host's own work, and the
// checks of the plug-in's answers.

#include <stdexcept>
#include <string>
#include <string_view>

#include "orvel/vst3/abi/types.hpp"

namespace orvel::host {

// Raised for any answer that a host cannot accept and for any failure of the
// host's own work (files, options); the message says what and where.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "kResultFalse", or "unknown result 0x80004003" for a code without a name.
std::string describe_result(vst3::abi::tresult result);

// Throws unless the answer is kResultOk: "<call> answered kResultFalse".
void check_ok(vst3::abi::tresult result, std::string_view call);

// A yes/no question: true for kResultOk, false for kResultFalse; throws for
// any other answer.
bool check_answer(vst3::abi::tresult result, std::string_view call);

// Throws HostError(message) unless `condition` holds.
void require(bool condition, std::string_view message);

}  // namespace orvel::host
