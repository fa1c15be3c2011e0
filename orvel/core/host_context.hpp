#pragma once
// What an open editor talks back to: the host context with its edit gestures,
// value reads and texts, meters, the plug-in's state bytes and the transport,
// and the editor context that bundles it with the parameter set.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvel/core/transport.hpp"
#include "orvel/params/params.hpp"

namespace orvel {

// The eleven callables behind a host context. An empty callable answers
// neutrally: nothing happens, false, 0.0, an empty text, no bytes, no
// transport.
struct HostCallables {
    std::function<void(std::uint32_t id)> begin_edit;
    std::function<void(std::uint32_t id, double normalized)> perform_edit;
    std::function<void(std::uint32_t id)> end_edit;
    std::function<bool(std::uint32_t width, std::uint32_t height)> request_resize;  // logical size
    std::function<double(std::uint32_t id)> get_normalized;
    std::function<double(std::uint32_t id)> get_plain;
    std::function<std::string(std::uint32_t id)> format_value;
    std::function<float(std::uint32_t meter_id)> meter_value;
    std::function<std::vector<std::uint8_t>()> plugin_state;
    std::function<void(std::vector<std::uint8_t> bytes)> set_plugin_state;
    std::function<std::optional<TransportInfo>()> transport;
};

// Shared between the open editor and its UI; called from the editor's thread.
class HostContext {
public:
    explicit HostContext(HostCallables callables) : callables_(std::move(callables)) {}

    void begin_edit(std::uint32_t id) const;
    void perform_edit(std::uint32_t id, double normalized) const;
    void end_edit(std::uint32_t id) const;
    bool request_resize(std::uint32_t width, std::uint32_t height) const;
    double get_normalized(std::uint32_t id) const;
    double get_plain(std::uint32_t id) const;
    std::string format_value(std::uint32_t id) const;
    // Clears `out`, then appends the text of format_value.
    void format_value_into(std::uint32_t id, std::string& out) const;
    float meter_value(std::uint32_t meter_id) const;
    std::vector<std::uint8_t> plugin_state() const;
    void set_plugin_state(std::vector<std::uint8_t> bytes) const;
    std::optional<TransportInfo> transport() const;

private:
    HostCallables callables_;
};

// What Editor::open receives.
struct EditorContext {
    std::shared_ptr<HostContext> host;
    std::shared_ptr<Params> params;
};

// Places the callables in a new shared host context.
EditorContext box_gui_context(HostCallables callables, std::shared_ptr<Params> params);

// The context of an offscreen render: edits do nothing, resizes are refused,
// unknown ids read 0.5 (normalised) and 0.0 (plain), texts without a
// formatter show the plain value with two decimals, meters read 0.0, there
// are no state bytes (writes are discarded) and the transport is the
// offscreen default.
EditorContext offscreen_host_context(std::shared_ptr<Params> params);

}  // namespace orvel
