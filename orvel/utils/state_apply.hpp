#pragma once
// Applying decoded states to a parameter set and to the plug-in's own state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvel/params/params.hpp"
#include "orvel/utils/pending_state.hpp"

namespace orvel {

// The plug-in's hooks for its own state bytes. The defaults do nothing and
// succeed; a null hooks pointer means the same.
struct PluginStateHooks {
    virtual ~PluginStateHooks() = default;
    // std::nullopt on success, else the reason (see malformed_state_reason).
    virtual std::optional<std::string> load_state(std::span<const std::uint8_t> bytes);
    virtual void state_changed();
};

// The reason a load_state hook gives for bytes it cannot parse.
std::string malformed_state_reason(std::string_view detail);

class StateError {
public:
    enum class Kind : std::uint8_t { InvalidEnvelope, PluginLoadFailed };

    static StateError invalid_envelope();
    static StateError plugin_load_failed(std::string reason);

    Kind kind() const { return kind_; }
    const std::string& reason() const { return reason_; }
    // "state envelope is invalid" or "plugin load_state failed: {reason}".
    std::string message() const;

    friend bool operator==(const StateError&, const StateError&) = default;

private:
    StateError(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

    Kind kind_;
    std::string reason_;
};

// Sets every value in order, resets the smoothers, then hands plug-in state
// bytes (when present) to load_state and calls state_changed. Allocation-free
// apart from what the hooks do: fit for the audio thread between blocks.
void apply_pending_state(Params& params, const PendingState& state, PluginStateHooks* hooks = nullptr);

// Restores a blob before an offscreen screenshot: none on success. Anything
// but a loadable blob of `plugin_id` is an invalid envelope; a failing
// load_state hook gives its reason. Smoothers are left alone.
std::optional<StateError> load_state_for_screenshot(Params& params, std::uint64_t plugin_id,
                                                    std::span<const std::uint8_t> bytes,
                                                    PluginStateHooks* hooks = nullptr);

}  // namespace orvel
