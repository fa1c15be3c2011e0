#pragma once
// A decoded state on its way to the audio thread.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "orvel/params/params.hpp"

namespace orvel {

struct PendingState {
    // Plain values by id, in blob order.
    std::vector<ParamValuePair> values;
    // The extra block; empty when the blob had none.
    std::vector<std::uint8_t> extra;
    // The plug-in's own state; absent when the blob stored none (length 0).
    std::optional<std::vector<std::uint8_t>> plugin_state;

    friend bool operator==(const PendingState&, const PendingState&) = default;
};

// The state an editor queues through its host context: no parameter values,
// no extra block, the bytes as the plug-in's state.
inline PendingState plugin_state_only(std::vector<std::uint8_t> bytes) {
    PendingState state;
    state.plugin_state = std::move(bytes);
    return state;
}

}  // namespace orvel
