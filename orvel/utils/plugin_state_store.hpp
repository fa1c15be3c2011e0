#pragma once
// The plug-in's own state bytes, saved as the blob's plug-in state block.
// Shared by an instance's wrapper and its host context. The audio thread only
// ever calls `try_clear`, which never waits.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace orvel {

class PluginStateStore {
public:
    static constexpr std::size_t kReservedBytes = 256;

    PluginStateStore();
    PluginStateStore(const PluginStateStore&) = delete;
    PluginStateStore& operator=(const PluginStateStore&) = delete;

    // std::nullopt unless set; then a copy of the shared bytes when present, else of
    // the byte vector.
    std::optional<std::vector<std::uint8_t>> snapshot() const;
    // The snapshot, or empty.
    std::vector<std::uint8_t> bytes() const;
    bool is_set() const { return set_.load(std::memory_order_acquire); }
    // Empties the byte vector (keeping its capacity) when its lock is free and
    // not poisoned; never waits.
    bool try_clear() noexcept;

    // Host threads: change the byte vector in place under its lock, then mark
    // the store as set. A failure escaping `edit` poisons the vector for
    // `try_clear`.
    template <class F>
    void edit(F&& f) {
        {
            const std::lock_guard<std::mutex> lock(bytes_lock_);
            poisoned_ = true;
            static_cast<F&&>(f)(bytes_);
            poisoned_ = false;
        }
        set_.store(true, std::memory_order_release);
    }
    void set_bytes(std::span<const std::uint8_t> bytes);
    // Shared bytes take precedence over the byte vector in `snapshot`.
    void set_shared(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

private:
    mutable std::mutex bytes_lock_;
    std::vector<std::uint8_t> bytes_;
    // Set when a failure left bytes_ half-written under its lock.
    bool poisoned_ = false;
    mutable std::mutex shared_lock_;
    std::shared_ptr<const std::vector<std::uint8_t>> shared_;
    std::atomic<bool> set_{false};
};

}  // namespace orvel
