// The module entry points of the Brindamor bundle. Nothing runs when the
// library is loaded: the COM layer is installed and the class registered on
// the first GetPluginFactory call.

#include "orvel/vst3/abi/entry.hpp"
#include "orvel/vst3/shim/shim.hpp"
#include "plugins/brindamor/vst3/binding.hpp"

#if !defined(_WIN32)
#include <atomic>
#endif

namespace abi = orvel::vst3::abi;

ORVEL_VST3_EXPORT abi::IPluginFactory* ORVEL_VST3_API GetPluginFactory() {
    orvel::vst3::shim::install();
    brindamor::vst3_register_once();
    return orvel::vst3::shim::get_plugin_factory_body();
}

#if !defined(_WIN32)

namespace {

// Hosts may nest ModuleEntry / ModuleExit pairs.
constinit std::atomic<int> g_module_entries{0};

}  // namespace

ORVEL_VST3_EXPORT bool ORVEL_VST3_API ModuleEntry(void*) {
    g_module_entries.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

ORVEL_VST3_EXPORT bool ORVEL_VST3_API ModuleExit() {
    int entries = g_module_entries.load(std::memory_order_acquire);
    while (entries > 0 && !g_module_entries.compare_exchange_weak(entries, entries - 1, std::memory_order_acq_rel)) {
    }
    if (entries <= 1) {
        orvel::vst3::shim::release_host_context();
    }
    return true;
}

#endif
