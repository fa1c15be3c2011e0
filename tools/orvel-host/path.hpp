#pragma once
// File paths from the host's UTF-8 text.

#include <filesystem>
#include <string>

namespace orvel::host {

// A file path from UTF-8 text, whatever the system's narrow encoding.
inline std::filesystem::path to_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace orvel::host
