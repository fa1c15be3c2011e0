// orvel-host: a command-line VST3 host for testing plug-ins.

#include <iostream>
#include <string>
#include <vector>

#include "fenestra/utf.hpp"
#include "tools/orvel-host/cli.hpp"

#if defined(_WIN32)
#include "orvel/core/windows.hpp"
#include <shellapi.h>
#endif

namespace {

// The arguments in UTF-8: on Windows from the UTF-16 command line (argv is in
// the ANSI code page there).
std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> args;
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 1; i < count; ++i) {
            args.push_back(fenestra::utf16_to_utf8(reinterpret_cast<const char16_t*>(wide[i])));
        }
        LocalFree(wide);
    }
#else
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
#endif
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    return orvel::host::run_cli(utf8_arguments(argc, argv), std::cout, std::cerr);
}
