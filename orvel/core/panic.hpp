#pragma once
// The text of a caught failure, for the operation guards.

#include <exception>
#include <string>

namespace orvel {

// The failure's message when it carries one as text, else
// "<non-string panic payload>".
inline std::string panic_message(const std::exception_ptr& failure) {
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

}  // namespace orvel
