#pragma once
// The seam to the COM layer: the functions of the COM layer that the
// framework side calls. The COM layer installs them once, before the first
// registration; until then (and for every function it leaves null) a call
// does nothing and answers false.

#include <cstdint>

#include "orvel/vst3/shim_abi.hpp"

namespace orvel::vst3 {

struct ComLayer {
    // Receives the registration's records; they live until shutdown.
    void (*init)(const ShimDescriptor* descriptor, const ShimCallbacks* callbacks, const ParamEntry* entries,
                 std::uint32_t entry_count) = nullptr;
    // Module exit with no instance left: forgets the records (they are freed
    // right after) and frees what the layer itself allocated.
    void (*shutdown)() = nullptr;
    // Audio thread: ORs restart flags into the instance's pending word.
    void (*post_restart_flags)(ShimHandle inst, std::uint32_t flags) = nullptr;
    // Editor edits forwarded to the host's component handler.
    void (*begin_edit)(ShimHandle inst, std::uint32_t id) = nullptr;
    void (*perform_edit)(ShimHandle inst, std::uint32_t id, double normalized) = nullptr;
    void (*end_edit)(ShimHandle inst, std::uint32_t id) = nullptr;
    // Asks the host's frame for a new view size; true when it agreed.
    bool (*resize_view)(ShimHandle inst, std::int32_t width, std::int32_t height) = nullptr;
};

// Replaces every function of the seam (a default ComLayer removes them).
// Safe against concurrent calls through the seam.
void install_com_layer(const ComLayer& layer) noexcept;
// The functions installed now.
ComLayer installed_com_layer() noexcept;

void shim_init(const ShimDescriptor* descriptor, const ShimCallbacks* callbacks, const ParamEntry* entries,
               std::uint32_t entry_count) noexcept;
void shim_shutdown() noexcept;
void shim_post_restart_flags(ShimHandle inst, std::uint32_t flags) noexcept;
void shim_begin_edit(ShimHandle inst, std::uint32_t id) noexcept;
void shim_perform_edit(ShimHandle inst, std::uint32_t id, double normalized) noexcept;
void shim_end_edit(ShimHandle inst, std::uint32_t id) noexcept;
bool shim_resize_view(ShimHandle inst, std::int32_t width, std::int32_t height) noexcept;

}  // namespace orvel::vst3
