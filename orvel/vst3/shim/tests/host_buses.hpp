#pragma once
// The buses of a host's block: a main input, a side-chain input and one
// output, each stereo, 32-bit (T = float) or 64-bit (T = double). Holds the
// channel pointers and bus records a ProcessData points at; the channel
// buffers stay the caller's. Touches no heap.

#include <array>
#include <cstddef>
#include <type_traits>

#include "orvel/vst3/abi/abi.hpp"

namespace orvel_shim_test {

namespace abi = orvel::vst3::abi;

template <class T>
class HostBuses {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);

public:
    static constexpr abi::int32 kSampleSize = std::is_same_v<T, double> ? abi::kSample64 : abi::kSample32;

    HostBuses() { reset(); }
    // Channels in order: main input L, R, side-chain L, R, output L, R.
    explicit HostBuses(const std::array<T*, 6>& channel_buffers) {
        for (std::size_t c = 0; c < 6; ++c) channels[c] = channel_buffers[c];
        reset();
    }
    // The records point into this object.
    HostBuses(const HostBuses&) = delete;
    HostBuses& operator=(const HostBuses&) = delete;

    // Stereo records over `channels` again, silence flags clear.
    void reset() {
        for (std::size_t bus = 0; bus < 3; ++bus) {
            abi::AudioBusBuffers& record = bus < 2 ? inputs[bus] : outputs[0];
            record = abi::AudioBusBuffers{};
            record.numChannels = 2;
            if constexpr (std::is_same_v<T, double>) {
                record.channelBuffers64 = &channels[2 * bus];
            } else {
                record.channelBuffers32 = &channels[2 * bus];
            }
        }
    }

    // A block of `frames` over the buses; every other field zero.
    abi::ProcessData data(abi::int32 frames) {
        abi::ProcessData d{};
        d.symbolicSampleSize = kSampleSize;
        d.numSamples = frames;
        d.numInputs = 2;
        d.numOutputs = 1;
        d.inputs = inputs;
        d.outputs = outputs;
        return d;
    }

    T* channels[6] = {};  // main input 0-1, side-chain 2-3, output 4-5
    abi::AudioBusBuffers inputs[2]{};
    abi::AudioBusBuffers outputs[1]{};
};

// Turns `d` into a flush call: no buses (the parameter changes still count).
inline void drop_buses(abi::ProcessData& d) {
    d.numInputs = 0;
    d.numOutputs = 0;
    d.inputs = nullptr;
    d.outputs = nullptr;
}

}  // namespace orvel_shim_test
