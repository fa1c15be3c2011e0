#pragma once
// A lock-free slot through which one writer (the audio thread) publishes the
// latest transport to any number of readers (the editor). A sequence lock:
// the version is odd while a write is in progress, 0 before the first write.
// The payload is held in atomic 64-bit words (release stores, acquire loads,
// no standalone fences), so a reader that overlaps a write has no data race
// and discards the mixed copy it made.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "orvel/core/transport.hpp"

namespace orvel {

class SnapshotSlot {
public:
    static constexpr int kReadAttempts = 8;

    SnapshotSlot() = default;
    SnapshotSlot(const SnapshotSlot&) = delete;
    SnapshotSlot& operator=(const SnapshotSlot&) = delete;

    // The slot shared between an instance's threads.
    static std::shared_ptr<SnapshotSlot> create() { return std::make_shared<SnapshotSlot>(); }

    // Single writer only. Never blocks, never allocates.
    void write(const TransportInfo& info) noexcept;
    // std::nullopt before the first write, or when 8 attempts all met a write.
    std::optional<TransportInfo> read() const noexcept;

    std::uint64_t version() const noexcept { return version_.load(std::memory_order_acquire); }

private:
    static constexpr std::size_t kWords = kTransportBytes / 8;

    std::atomic<std::uint64_t> version_{0};
    std::array<std::atomic<std::uint64_t>, kWords> words_{};
};

}  // namespace orvel
