/*
 * Keeps a plug-in state in two slots, each behind its own mutex, with an atomic flag telling
 * whether a slot has been written. Writers fill a slot and then release the flag; readers check
 * the flag first, then copy the shared slot if it holds a pointer, else the byte vector. The two
 * locks are not held together, so they need no locking order.
 */
#include "orvel/utils/plugin_state_store.hpp"

#include <utility>

namespace orvel {

PluginStateStore::PluginStateStore() { bytes_.reserve(kReservedBytes); }

std::optional<std::vector<std::uint8_t>> PluginStateStore::snapshot() const {
    if (!is_set()) {
        return std::nullopt;
    }
    {
        const std::lock_guard<std::mutex> lock(shared_lock_);
        if (shared_) {
            return *shared_;
        }
    }
    const std::lock_guard<std::mutex> lock(bytes_lock_);
    return bytes_;
}

std::vector<std::uint8_t> PluginStateStore::bytes() const {
    std::optional<std::vector<std::uint8_t>> snap = snapshot();
    return snap ? std::move(*snap) : std::vector<std::uint8_t>{};
}

bool PluginStateStore::try_clear() noexcept {
    // An edit that threw leaves poisoned_ true, so clearing is refused until a later edit
    // completes and resets it.
    const std::unique_lock<std::mutex> lock(bytes_lock_, std::try_to_lock);
    if (!lock.owns_lock() || poisoned_) {
        return false;
    }
    bytes_.clear();
    return true;
}

void PluginStateStore::set_bytes(std::span<const std::uint8_t> bytes) {
    edit([bytes](std::vector<std::uint8_t>& v) { v.assign(bytes.begin(), bytes.end()); });
}

void PluginStateStore::set_shared(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    {
        const std::lock_guard<std::mutex> lock(shared_lock_);
        shared_ = std::move(bytes);
    }
    set_.store(true, std::memory_order_release);
}

}  // namespace orvel
