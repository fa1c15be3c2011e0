#include "orvel/vst3/channel_tables.hpp"

#include <algorithm>
#include <limits>

namespace orvel::vst3 {

std::optional<std::size_t> checked_buffer_bytes(std::size_t channels, std::size_t frames) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    if (frames != 0 && channels > kMax / frames) {
        return std::nullopt;
    }
    const std::size_t samples = channels * frames;
    if (samples > kMax / sizeof(double)) {
        return std::nullopt;
    }
    return samples * sizeof(double);
}

bool ChannelTables::reserve(std::size_t inputs, std::size_t outputs, std::size_t samples) {
    const std::size_t in = std::max(inputs, input_scratch.size());
    const std::size_t out = std::max(outputs, output_scratch.size());
    const std::size_t n = std::max(samples, frames);
    // Every buffer together (the scratch of both sides and the zero buffer)
    // must be addressable.
    if (in > std::numeric_limits<std::size_t>::max() - out - 1 || !checked_buffer_bytes(in + out + 1, n)) {
        return false;
    }
    // Grown so that a failed allocation leaves tables that still serve
    // `frames` samples: the views first (spare views are harmless), then
    // every buffer in place, then whole new channels.
    input_views.resize(in);
    output_views.resize(out);
    sub_inputs.resize(in);
    sub_outputs.resize(out);
    for (auto& buffer : input_scratch) {
        buffer.resize(n);
    }
    for (auto& buffer : output_scratch) {
        buffer.resize(n);
    }
    zero.resize(n, 0.0);
    input_scratch.reserve(in);
    output_scratch.reserve(out);
    while (input_scratch.size() < in) {
        input_scratch.emplace_back(n);
    }
    while (output_scratch.size() < out) {
        output_scratch.emplace_back(n);
    }
    frames = n;
    return true;
}

}  // namespace orvel::vst3
