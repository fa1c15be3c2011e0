/*
 * Turns a path into a loaded plug-in module and takes it down again in reverse order. load()
 * resolves the bundle to its binary, opens it, runs the entry call and fetches the factory,
 * storing each thing in the Module as soon as it is gained. A throw at any later step therefore
 * destroys the half-built Module, whose destructor calls unload() to undo just what was done.
 * entered_ carries the decision whether an exit call is owed.
 */
#include "tools/orvel-host/module.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "fenestra/utf.hpp"
#include "tools/orvel-host/error.hpp"
#include "tools/orvel-host/path.hpp"

#if defined(_WIN32)
#include "orvel/core/windows.hpp"
#else
#include <dlfcn.h>
#endif

namespace orvel::host {

namespace fs = std::filesystem;

namespace {

// u8string() holds char8_t in C++20, which does not convert to std::string, so the bytes are
// copied over one by one.
std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Accepts both separators on every platform, because bundle_module_path() can be asked about
// either platform from either one.
bool is_separator(char c) { return c == '/' || c == '\\'; }

#if defined(_WIN32)

std::string windows_error_text(DWORD code) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
    // hence the cast, and the text must be freed with LocalFree. IGNORE_INSERTS is needed because
    // no arguments are supplied for placeholders in system messages.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0 && text != nullptr) {
        message = fenestra::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
        // System messages end in a line break, which would split the log line before the "(error
        // N)" added below.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
            message.pop_back();
        }
    }
    if (text != nullptr) {
        LocalFree(text);
    }
    return message.empty() ? fmt::format("error {}", code) : fmt::format("{} (error {})", message, code);
}

// Through void(*)(), which converts to and from any function pointer type.
template <class Proc>
Proc find_symbol(void* handle, const char* name) {
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle), name);
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(address));
}

#else

template <class Proc>
Proc find_symbol(void* handle, const char* name) {
    return reinterpret_cast<Proc>(dlsym(handle, name));
}

#endif

}  // namespace

void* Module::symbol(const char* name) const noexcept {
    // After unload() the handle is null, and on glibc a null handle is RTLD_DEFAULT: dlsym would
    // search the whole process and could return another library's function.
    if (handle_ == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(find_symbol<void (*)()>(handle_, name));
}

// Pure text work that touches no files. For "/p/Gain.vst3/" on Linux the slash is dropped, the
// name starts at index 3, and the result is "/p/Gain.vst3/Contents/x86_64-linux/Gain.so".
std::string bundle_module_path(std::string_view bundle, ModulePlatform platform) {
    std::string root(bundle);
    // Stops at one character so that the root "/" is not reduced to an empty string.
    while (root.size() > 1 && is_separator(root.back())) {
        root.pop_back();
    }
    std::size_t start = root.size();
    while (start > 0 && !is_separator(root[start - 1])) {
        --start;
    }
    std::string name = root.substr(start);
    constexpr std::string_view kExtension = ".vst3";
    // The strict comparison leaves a folder called just ".vst3" with its name instead of an empty
    // one.
    if (name.size() > kExtension.size() && name.ends_with(kExtension)) {
        name.resize(name.size() - kExtension.size());
    }
    if (platform == ModulePlatform::windows) {
        return fmt::format("{}/Contents/x86_64-win/{}.vst3", root, name);
    }
    return fmt::format("{}/Contents/x86_64-linux/{}.so", root, name);
}

std::string resolve_module_path(const std::string& path) {
    std::error_code error;
    const fs::path given = to_path(path);
    // The error_code overload does not throw on a missing or unreadable path; such a status is
    // neither file nor directory and ends in the HostError below.
    const fs::file_status status = fs::status(given, error);
    if (fs::is_regular_file(status)) {
        return path;
    }
    if (!fs::is_directory(status)) {
        throw HostError(fmt::format("no VST3 bundle or module at '{}'", path));
    }
    const std::string module = bundle_module_path(path, kThisPlatform);
    if (!fs::is_regular_file(to_path(module), error)) {
        throw HostError(fmt::format("the bundle '{}' holds no module for this platform (looked for '{}')", path,
                                    module));
    }
    return module;
}

std::unique_ptr<Module> Module::load(const std::string& path) {
    const std::string file = resolve_module_path(path);
    std::unique_ptr<Module> module(new Module());
    std::error_code error;
    // A bare file name would make the loader search its own library directories, so the path is
    // made absolute. If that fails, the path is used as it was.
    const fs::path absolute = fs::absolute(to_path(file), error);
    module->path_ = error ? file : to_utf8(absolute);

#if defined(_WIN32)
    const std::optional<std::u16string> wide = fenestra::try_utf8_to_utf16(module->path_);
    if (!wide) {
        throw HostError(fmt::format("the path '{}' is not valid UTF-8", module->path_));
    }
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const HMODULE handle = LoadLibraryW(reinterpret_cast<const wchar_t*>(wide->c_str()));
    if (handle == nullptr) {
        throw HostError(fmt::format("cannot load '{}': {}", module->path_, windows_error_text(GetLastError())));
    }
    // Stored before InitDll runs, so the throw below still frees the library.
    module->handle_ = handle;
    if (const auto init = find_symbol<abi::InitDllProc>(handle, abi::kInitDllName)) {
        if (!init()) {
            throw HostError(fmt::format("{} of '{}' answered false", abi::kInitDllName, module->path_));
        }
    }
    // Also set when there is no InitDll, so an exported ExitDll is still called on unload.
    module->entered_ = true;
    module->exit_ = find_symbol<abi::ExitDllProc>(handle, abi::kExitDllName);
#else
    // RTLD_NOW makes an unresolved symbol fail here, with a reason, rather than in the middle of a
    // later call. RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded
    // later.
    void* handle = dlopen(module->path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Reading dlerror() also clears it, so it is called once and kept.
        const char* reason = dlerror();
        throw HostError(fmt::format("cannot load '{}': {}", module->path_, reason != nullptr ? reason : "unknown"));
    }
    module->handle_ = handle;
    const auto entry = find_symbol<abi::ModuleEntryProc>(handle, abi::kModuleEntryName);
    const auto exit = find_symbol<abi::ModuleExitProc>(handle, abi::kModuleExitName);
    if (entry == nullptr || exit == nullptr) {
        throw HostError(fmt::format("'{}' does not export {} and {}", module->path_, abi::kModuleEntryName,
                                    abi::kModuleExitName));
    }
    if (!entry(handle)) {
        throw HostError(fmt::format("{} of '{}' answered false", abi::kModuleEntryName, module->path_));
    }
    // Reached only after ModuleEntry answered true; a module that refused entry is closed without
    // ModuleExit.
    module->entered_ = true;
    module->exit_ = exit;
#endif

    const auto get_factory = find_symbol<abi::GetPluginFactoryProc>(module->handle_, abi::kGetPluginFactoryName);
    if (get_factory == nullptr) {
        throw HostError(fmt::format("'{}' does not export {}", module->path_, abi::kGetPluginFactoryName));
    }
    // GetPluginFactory hands its caller a reference, so it is adopted rather than shared.
    module->factory_ = ComPtr<abi::IPluginFactory>::adopt(get_factory());
    if (!module->factory_) {
        throw HostError(fmt::format("{} of '{}' answered null", abi::kGetPluginFactoryName, module->path_));
    }
    return module;
}

// The factory goes first because its code lives in the module, and the exit call must come before
// the module is freed. Each field is cleared as it is read, so a second unload(), such as the
// destructor's, does nothing.
void Module::unload(bool call_exit) {
    factory_.reset();
    const bool entered = std::exchange(entered_, false) && call_exit;
    const auto exit = std::exchange(exit_, nullptr);
    // Short-circuits: exit() runs only if entry succeeded, the caller wants it and the function
    // exists; otherwise the unload counts as a success.
    const bool exited = !entered || exit == nullptr || exit();
    if (void* handle = std::exchange(handle_, nullptr)) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle));
#else
        dlclose(handle);
#endif
    }
    // Thrown last, so the module is already freed when the caller learns of the failure.
    if (!exited) {
        throw HostError(fmt::format("{} of '{}' answered false", abi::kComCompatible ? abi::kExitDllName
                                                                                     : abi::kModuleExitName,
                                    path_));
    }
}

// An exception leaving a destructor would end the process, so a false answer from the exit call is
// dropped here. Callers that want to see it call unload() themselves.
Module::~Module() {
    try {
        unload();
    } catch (const HostError&) {
    }
}

}  // namespace orvel::host
