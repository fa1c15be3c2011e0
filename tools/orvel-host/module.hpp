#pragma once
// Finding and loading a plug-in module through the platform's loader, and
// its entry and exit calls.

#include <memory>
#include <string>
#include <string_view>

#include "orvel/vst3/abi/entry.hpp"
#include "tools/orvel-host/com.hpp"

namespace orvel::host {

enum class ModulePlatform { windows, linux };

inline constexpr ModulePlatform kThisPlatform =
    abi::kComCompatible ? ModulePlatform::windows : ModulePlatform::linux;

// Where a bundle folder keeps its module, from the folder's path alone:
// `X.vst3/Contents/x86_64-win/X.vst3` or `X.vst3/Contents/x86_64-linux/X.so`
// (trailing separators are ignored; a folder name without ".vst3" is used
// whole as X). Separators stay as given; the added ones are '/'.
std::string bundle_module_path(std::string_view bundle, ModulePlatform platform);

// The module file for `path` (UTF-8): the module inside it for a folder, the
// path itself for a file. Throws HostError when there is none.
std::string resolve_module_path(const std::string& path);

// A loaded module. load() runs the platform's entry call (InitDll if the
// module has one; ModuleEntry, required on Linux, with the loader's handle)
// and takes the factory from GetPluginFactory. unload() releases the
// factory, runs the exit call (ExitDll; ModuleExit) and frees the module;
// the destructor does the same, ignoring failures.
class Module {
public:
    // Throws HostError naming the file and the loader's reason.
    static std::unique_ptr<Module> load(const std::string& path);

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module();

    const std::string& path() const noexcept { return path_; }
    abi::IPluginFactory* factory() const noexcept { return factory_.get(); }

    // The loader's handle (an HMODULE; dlopen's handle); null once unloaded.
    void* handle() const noexcept { return handle_; }

    // The address of an exported function, or null.
    void* symbol(const char* name) const noexcept;

    // Drops the host's reference to the factory (before unload).
    void release_factory() noexcept { factory_.reset(); }

    // Throws HostError when the exit call answers false. With `call_exit`
    // false the module is freed without it, as a faulty host does.
    void unload(bool call_exit = true);

private:
    Module() = default;

    std::string path_;
    void* handle_ = nullptr;
    ComPtr<abi::IPluginFactory> factory_;
    abi::ExitDllProc exit_ = nullptr;  // ExitDll or ModuleExit
    bool entered_ = false;
};

}  // namespace orvel::host
