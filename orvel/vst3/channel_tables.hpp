#pragma once
// The per-instance channel views and scratch buffers of the process
// callbacks. Sized on the host's thread at reset; a block only fills them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvel::vst3 {

// The largest maximum block size a reset accepts.
inline constexpr std::size_t kMaxBlockFrames = 1048576;

// channels * frames samples of 8 bytes, or none when that overflows size_t.
std::optional<std::size_t> checked_buffer_bytes(std::size_t channels, std::size_t frames);

struct ChannelTables {
    std::vector<std::vector<double>> input_scratch;
    std::vector<std::vector<double>> output_scratch;
    std::vector<double> zero;
    // This block's full-length views, then the views of one sub-block.
    std::vector<std::span<const double>> input_views;
    std::vector<std::span<double>> output_views;
    std::vector<std::span<const double>> sub_inputs;
    std::vector<std::span<double>> sub_outputs;
    // Bit n: input n shared memory with an output and was copied (first 64).
    std::uint64_t copied_inputs = 0;
    std::size_t input_count = 0;  // views in use this block
    std::size_t output_count = 0;
    std::size_t frames = 0;       // samples every buffer holds

    std::size_t input_capacity() const { return input_scratch.size(); }
    std::size_t output_capacity() const { return output_scratch.size(); }

    // Grows to at least these channel counts and samples per buffer (never
    // shrinks). Host thread. False, with nothing changed, when the sizes do
    // not fit size_t. Out of memory it throws std::bad_alloc and leaves
    // tables that still serve `frames` samples on every channel they count.
    bool reserve(std::size_t inputs, std::size_t outputs, std::size_t samples);
};

}  // namespace orvel::vst3
