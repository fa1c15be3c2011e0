#pragma once
// The static plug-in factory of the COM layer.

#include "orvel/vst3/abi/abi.hpp"

namespace orvel::vst3::shim {

// The last step of GetPluginFactory: the factory's count becomes 1 and the
// factory is returned.
abi::IPluginFactory* get_plugin_factory_body() noexcept;

// The factory's reference count now (for the tests).
abi::uint32 factory_ref_count() noexcept;

}  // namespace orvel::vst3::shim
