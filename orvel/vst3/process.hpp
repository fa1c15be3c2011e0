#pragma once
// The process callbacks' steps, exposed for the tests. Audio thread; nothing
// here allocates or locks.

#include <cstdint>

#include "orvel/core/process_context.hpp"
#include "orvel/core/transport.hpp"
#include "orvel/vst3/instance.hpp"
#include "orvel/vst3/shim_abi.hpp"

namespace orvel::vst3 {

// VST3 process mode: 1 prefetch, 2 offline, anything else realtime.
ProcessMode process_mode_of(std::int32_t mode);

// The block's transport from the COM layer's record (sample rate for the
// position in seconds).
TransportInfo transport_from_shim(const ShimTransport& shim, double sample_rate);

// The channel views of one block of `frames` samples (at most the tables'
// size). Host channels past the tables' channel counts are left out of the
// views, and such outputs are silenced here.
void channel_pointer_table(ChannelTables& tables, const double* const* inputs, double* const* outputs,
                           std::uint32_t input_count, std::uint32_t output_count, std::uint32_t frames);
void channel_pointer_table(ChannelTables& tables, const float* const* inputs, float* const* outputs,
                           std::uint32_t input_count, std::uint32_t output_count, std::uint32_t frames);

// The sub-block loop over the instance's sorted input list and channel views.
void build_process_context(WrapperInstance& w, const TransportInfo& transport, std::uint32_t frames,
                           ProcessMode mode);

}  // namespace orvel::vst3
