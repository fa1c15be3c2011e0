// The module entry points of the Brindamor bundle. Nothing runs when the
// library is loaded: the COM layer is installed and the class registered on
// the first GetPluginFactory call. The last module exit frees what that
// registration built, once no instance is left, so that a host that unloads
// and reloads the module pays nothing per cycle; the next GetPluginFactory
// registers again.

#include "orvel/canvas/canvas_editor.hpp"
#include "orvel/vst3/abi/entry.hpp"
#include "orvel/vst3/module_lifetime.hpp"
#include "orvel/vst3/shim/shim.hpp"
#include "plugins/brindamor/runtime/exports.hpp"
#include "plugins/brindamor/vst3/binding.hpp"

namespace abi = orvel::vst3::abi;

namespace {

constinit orvel::vst3::ModuleEntries g_module_entries;

bool module_enter() noexcept {
    g_module_entries.enter();
    return true;
}

bool module_exit() noexcept {
    if (g_module_entries.exit()) {
        // A host that exits the module with an editor still open would
        // leave a window whose procedure is about to be unloaded.
        orvel::canvas::close_editor_windows();
        orvel::vst3::shim::release_host_context();
        // Kept while an instance lives: it still needs the records.
        brindamor::vst3_unregister();
    }
    return true;
}

}  // namespace

ORVEL_VST3_EXPORT abi::IPluginFactory* ORVEL_VST3_API GetPluginFactory() {
    orvel::vst3::shim::install();
    brindamor::vst3_register_once();
    return orvel::vst3::shim::get_plugin_factory_body();
}

#if defined(_WIN32)

ORVEL_VST3_EXPORT bool ORVEL_VST3_API InitDll() { return module_enter(); }

ORVEL_VST3_EXPORT bool ORVEL_VST3_API ExitDll() { return module_exit(); }

#else

ORVEL_VST3_EXPORT bool ORVEL_VST3_API ModuleEntry(void*) { return module_enter(); }

ORVEL_VST3_EXPORT bool ORVEL_VST3_API ModuleExit() { return module_exit(); }

// The screenshot export of the Linux module (the runtime's own exports stay
// inside the module here), under the name a loader shell looks up.
extern "C" __attribute__((visibility("default"))) std::int32_t bundle_screenshot(
    const std::uint8_t* state, std::size_t state_length, const std::uint8_t* path, std::size_t path_length,
    double scale) noexcept asm("__orvel_screenshot");
extern "C" std::int32_t bundle_screenshot(const std::uint8_t* state, std::size_t state_length, const std::uint8_t* path,
                                          std::size_t path_length, double scale) noexcept {
    return brindamor::screenshot_export(state, state_length, path, path_length, scale);
}

#endif
