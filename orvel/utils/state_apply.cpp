/*
 * Feeds decoded states into a parameter set and passes plug-in bytes to optional hooks. One path
 * takes a state that is already decoded, resets the smoothers and drops a hook failure; the other
 * decodes a blob first and turns a failure into a StateError. Both set the parameters before the
 * hooks run, so a failing load_state leaves the new values in place.
 */
#include "orvel/utils/state_apply.hpp"

#include <utility>

#include <fmt/format.h>

#include "orvel/utils/state_blob.hpp"

namespace orvel {

std::optional<std::string> PluginStateHooks::load_state(std::span<const std::uint8_t>) { return std::nullopt; }

void PluginStateHooks::state_changed() {}

std::string malformed_state_reason(std::string_view detail) { return fmt::format("malformed state: {}", detail); }

StateError StateError::invalid_envelope() { return StateError(Kind::InvalidEnvelope, {}); }

StateError StateError::plugin_load_failed(std::string reason) {
    return StateError(Kind::PluginLoadFailed, std::move(reason));
}

std::string StateError::message() const {
    if (kind_ == Kind::InvalidEnvelope) {
        return "state envelope is invalid";
    }
    return fmt::format("plugin load_state failed: {}", reason_);
}

namespace {

std::optional<std::string> run_hooks(PluginStateHooks* hooks, std::span<const std::uint8_t> bytes) {
    if (hooks == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> failure = hooks->load_state(bytes);
    // Runs after a failed load too, so the plug-in hears of a change whatever load_state returned.
    hooks->state_changed();
    return failure;
}

}  // namespace

void apply_pending_state(Params& params, const PendingState& state, PluginStateHooks* hooks) {
    for (const auto& [id, plain] : state.values) {
        params.set_plain(id, plain);
    }
    params.reset_smoothers();
    if (state.plugin_state) {
        (void)run_hooks(hooks, *state.plugin_state);
    }
}

std::optional<StateError> load_state_for_screenshot(Params& params, std::uint64_t plugin_id,
                                                    std::span<const std::uint8_t> bytes, PluginStateHooks* hooks) {
    const std::optional<PendingState> state = read_matching_state_blob(bytes, plugin_id);
    // Nothing has been touched yet, so a rejected blob leaves params and hooks as they were.
    if (!state) {
        return StateError::invalid_envelope();
    }
    for (const auto& [id, plain] : state->values) {
        params.set_plain(id, plain);
    }
    // Without plug-in bytes the hooks are not called, not even state_changed.
    if (!state->plugin_state) {
        return std::nullopt;
    }
    if (std::optional<std::string> failure = run_hooks(hooks, *state->plugin_state)) {
        return StateError::plugin_load_failed(std::move(*failure));
    }
    return std::nullopt;
}

}  // namespace orvel
