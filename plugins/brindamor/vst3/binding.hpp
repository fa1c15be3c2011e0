#pragma once
// Brindamor as the VST3 binding sees it: its description, its runtime
// wrapper behind the binding's runtime interface, and the registration.

#include "orvel/vst3/plugin.hpp"
#include "orvel/vst3/shim_abi.hpp"
#include "plugins/brindamor/runtime/exports.hpp"

namespace brindamor {

struct Vst3Binding {
    // The process-wide description (built on first use).
    static const orvel::vst3::Vst3Plugin& get();
};

// The callback table of this plug-in.
orvel::vst3::ShimCallbacks vst3_callbacks() noexcept;

// Runs the registration with the format label "VST3": true when the COM
// layer received the class.
bool vst3_register() noexcept;
// The same once; later calls return the first result until vst3_unregister.
// For the library's factory entry point.
bool vst3_register_once() noexcept;
// Module exit: once no instance is left, frees the registration's records
// and the parameter list cache, and lets the next vst3_register_once
// register again. False, and nothing freed, while an instance lives.
bool vst3_unregister() noexcept;

}  // namespace brindamor

// Runs the registration on every call (for a loader shell).
ORVEL_EXPORT bool orvel_vst3_init() noexcept;
