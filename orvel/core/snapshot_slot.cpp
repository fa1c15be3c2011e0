#include "orvel/core/snapshot_slot.hpp"

#include <cstring>

namespace orvel {

namespace {

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

void SnapshotSlot::write(const TransportInfo& info) noexcept {
    std::uint8_t image[kTransportBytes];
    store_transport(info, image);
    std::uint64_t words[kWords];
    std::memcpy(words, image, sizeof(words));

    const std::uint64_t v = version_.load(std::memory_order_relaxed);
    version_.store(v + 1, std::memory_order_relaxed);
    // Release stores: a reader that loads any of these words also sees the
    // odd version in its second version load, and discards its copy.
    for (std::size_t i = 0; i < kWords; ++i) {
        words_[i].store(words[i], std::memory_order_release);
    }
    version_.store(v + 2, std::memory_order_release);
}

std::optional<TransportInfo> SnapshotSlot::read() const noexcept {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const std::uint64_t before = version_.load(std::memory_order_acquire);
        if (before == 0) {
            return std::nullopt;
        }
        if ((before & 1u) != 0) {
            cpu_pause();
            continue;
        }
        std::uint64_t words[kWords];
        // Acquire loads keep the second version load after them.
        for (std::size_t i = 0; i < kWords; ++i) {
            words[i] = words_[i].load(std::memory_order_acquire);
        }
        const std::uint64_t after = version_.load(std::memory_order_relaxed);
        if (after == before) {
            std::uint8_t image[kTransportBytes];
            std::memcpy(image, words, sizeof(image));
            return load_transport(image);
        }
    }
    return std::nullopt;
}

}  // namespace orvel
