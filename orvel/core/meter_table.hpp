#pragma once
// The latest meter values of one instance: 256 entries indexed by meter id -
// 0x1000000. Written by the audio thread, read by the editor's thread.

#include <array>
#include <atomic>
#include <cstdint>

namespace orvel {

class MeterTable {
public:
    static constexpr std::uint32_t kFirstId = 0x1000000;
    static constexpr std::size_t kSize = 256;

    void set(std::uint32_t id, float value) {
        const std::uint32_t index = id - kFirstId;  // wraps for ids below the first
        if (index < kSize) {
            values_[index].store(value, std::memory_order_relaxed);
        }
    }
    float get(std::uint32_t id) const {
        const std::uint32_t index = id - kFirstId;
        return index < kSize ? values_[index].load(std::memory_order_relaxed) : 0.0f;
    }

private:
    std::array<std::atomic<float>, kSize> values_{};
};

}  // namespace orvel
