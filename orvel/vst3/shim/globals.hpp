#pragma once
// The COM layer's process-wide records: what registration handed over, the
// unit table built from it, and the registry from wrapper handles to
// instances.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "orvel/vst3/shim_abi.hpp"

namespace orvel::vst3::shim {

struct InstanceCore;

inline constexpr std::size_t kMaxUnits = 64;
inline constexpr std::size_t kMaxUnitParams = 4096;
inline constexpr std::size_t kRegistrySlots = 64;

struct UnitEntry {
    std::int32_t id;
    std::int32_t parent;
    char name[128];  // UTF-8, NUL-terminated
};

// The records of the latest shim_init (all null before the first).
const ShimDescriptor* descriptor() noexcept;
const ShimCallbacks* callbacks() noexcept;
const ParamEntry* param_entries() noexcept;
std::uint32_t param_entry_count() noexcept;

// The entry with this id (the first one), or null.
const ParamEntry* find_param(std::uint32_t id) noexcept;
// Whether a parameter entry has this id.
bool has_param(std::uint32_t id) noexcept;

std::int32_t unit_count() noexcept;
// Row `index` (0 .. unit_count() - 1).
const UnitEntry& unit(std::int32_t index) noexcept;
// The unit id of parameter index i (0 from index 4096 on).
std::int32_t param_unit(std::size_t index) noexcept;

// Stores the four records and builds the unit table. Called by registration
// (on the host's UI thread) before the factory is handed out.
void init(const ShimDescriptor* descriptor, const ShimCallbacks* callbacks, const ParamEntry* entries,
          std::uint32_t entry_count) noexcept;

// Module exit with no instance left: forgets the records (every answer falls
// back to its neutral one until the next init) and frees the registry's added
// blocks.
void shutdown() noexcept;

// -- Registry --
//
// 64 fixed slots, then blocks of 64 more that are added when every slot is
// taken and kept for the process: every instance finds a slot, so the calls
// that arrive with a wrapper handle (edits, restart requests, resize
// requests) reach every live instance. A slot is claimed with a
// compare-and-swap of its key, then given its core; teardown clears the core,
// then the key. Readers take no lock (also on the audio thread) and check the
// core for null after finding their key.

// Claims a free slot for the handle. False only when no memory was left for
// a new block.
bool registry_claim(ShimHandle handle, InstanceCore* core) noexcept;
// Clears the slot of this handle and core.
void registry_release(ShimHandle handle, const InstanceCore* core) noexcept;
// The core of the first slot holding this handle, or null.
InstanceCore* registry_find(ShimHandle handle) noexcept;
// Calls f(core) for every registered core until it answers true; answers
// that core or null.
template <class F>
InstanceCore* registry_find_if(F&& f) noexcept;
// The slots in use now (for the tests).
std::size_t registry_used() noexcept;

namespace detail {

struct RegistrySlot {
    std::atomic<ShimHandle> key{nullptr};
    std::atomic<InstanceCore*> core{nullptr};
};

struct RegistryBlock {
    RegistrySlot slots[kRegistrySlots];
    std::atomic<RegistryBlock*> next{nullptr};
};

RegistryBlock& registry_head() noexcept;

}  // namespace detail

template <class F>
InstanceCore* registry_find_if(F&& f) noexcept {
    for (detail::RegistryBlock* b = &detail::registry_head(); b != nullptr;
         b = b->next.load(std::memory_order_acquire)) {
        for (detail::RegistrySlot& s : b->slots) {
            if (s.key.load(std::memory_order_acquire) == nullptr) {
                continue;
            }
            InstanceCore* core = s.core.load(std::memory_order_acquire);
            if (core != nullptr && f(*core)) {
                return core;
            }
        }
    }
    return nullptr;
}

}  // namespace orvel::vst3::shim
