#pragma once
// The COM layer's entry points: its installation into the framework's seam
// and the functions the framework side calls through it.

#include <cstdint>

#include "orvel/vst3/com_layer.hpp"
#include "orvel/vst3/shim/factory.hpp"
#include "orvel/vst3/shim_abi.hpp"

namespace orvel::vst3::shim {

// The seam's functions, all of this layer.
ComLayer com_layer() noexcept;

// Installs com_layer() into the framework's seam. Run before registration
// (GetPluginFactory does it first).
void install() noexcept;

// Editor edits forwarded to the instance's component handler (found by the
// wrapper handle); nothing without an instance or a handler. perform_edit
// marks the instance as sending an edit while the host is called, so that
// the host's echo through setParamNormalized is ignored; perform and end
// then flush the pending restart flags.
void begin_edit(ShimHandle handle, std::uint32_t id) noexcept;
void perform_edit(ShimHandle handle, std::uint32_t id, double normalized) noexcept;
void end_edit(ShimHandle handle, std::uint32_t id) noexcept;

// Audio thread: ORs flags into the instance's pending restart word.
void post_restart_flags(ShimHandle handle, std::uint32_t flags) noexcept;

// Asks the host's frame of the instance's current view for a new size; true
// when it agreed.
bool resize_view(ShimHandle handle, std::int32_t width, std::int32_t height) noexcept;

// Drops the host context given to the factory (module exit).
void release_host_context() noexcept;

}  // namespace orvel::vst3::shim
