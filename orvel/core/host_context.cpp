/*
 * Passes an editor's calls on to a set of host callables and builds the contexts that carry them.
 * Each HostContext method tests its callable first, because calling an empty std::function throws,
 * and returns a neutral value instead. A live host supplies its own callables through
 * box_gui_context; offscreen_host_context fills in a full set that reads from the parameter set
 * and ignores writes, then takes the same route.
 */
#include "orvel/core/host_context.hpp"

#include <fmt/format.h>

#include <utility>

namespace orvel {

// An edit gesture is begin, perform, end. The order is not enforced here; each call is forwarded
// by itself.
void HostContext::begin_edit(std::uint32_t id) const {
    if (callables_.begin_edit) {
        callables_.begin_edit(id);
    }
}

void HostContext::perform_edit(std::uint32_t id, double normalized) const {
    if (callables_.perform_edit) {
        callables_.perform_edit(id, normalized);
    }
}

void HostContext::end_edit(std::uint32_t id) const {
    if (callables_.end_edit) {
        callables_.end_edit(id);
    }
}

bool HostContext::request_resize(std::uint32_t width, std::uint32_t height) const {
    return callables_.request_resize ? callables_.request_resize(width, height) : false;
}

double HostContext::get_normalized(std::uint32_t id) const {
    return callables_.get_normalized ? callables_.get_normalized(id) : 0.0;
}

double HostContext::get_plain(std::uint32_t id) const {
    return callables_.get_plain ? callables_.get_plain(id) : 0.0;
}

std::string HostContext::format_value(std::uint32_t id) const {
    return callables_.format_value ? callables_.format_value(id) : std::string();
}

void HostContext::format_value_into(std::uint32_t id, std::string& out) const {
    // Cleared before the test, so an empty callable leaves an empty text and not the previous one.
    out.clear();
    if (callables_.format_value) {
        out += callables_.format_value(id);
    }
}

float HostContext::meter_value(std::uint32_t meter_id) const {
    return callables_.meter_value ? callables_.meter_value(meter_id) : 0.0f;
}

std::vector<std::uint8_t> HostContext::plugin_state() const {
    return callables_.plugin_state ? callables_.plugin_state() : std::vector<std::uint8_t>();
}

void HostContext::set_plugin_state(std::vector<std::uint8_t> bytes) const {
    if (callables_.set_plugin_state) {
        callables_.set_plugin_state(std::move(bytes));
    }
}

std::optional<TransportInfo> HostContext::transport() const {
    return callables_.transport ? callables_.transport() : std::nullopt;
}

EditorContext box_gui_context(HostCallables callables, std::shared_ptr<Params> params) {
    return EditorContext{std::make_shared<HostContext>(std::move(callables)), std::move(params)};
}

EditorContext offscreen_host_context(std::shared_ptr<Params> params) {
    HostCallables c;
    c.begin_edit = [](std::uint32_t) {};
    c.perform_edit = [](std::uint32_t, double) {};
    c.end_edit = [](std::uint32_t) {};
    c.request_resize = [](std::uint32_t, std::uint32_t) { return false; };
    // Each reading lambda holds its own share of params, so the parameter set lives as long as the
    // context. A null set reads like an unknown id, here 0.5, while an empty callable in
    // HostContext would give 0.0.
    c.get_normalized = [params](std::uint32_t id) {
        return params ? params->get_normalized(id).value_or(0.5) : 0.5;
    };
    c.get_plain = [params](std::uint32_t id) { return params ? params->get_plain(id).value_or(0.0) : 0.0; };
    c.format_value = [params](std::uint32_t id) {
        if (!params) {
            return fmt::format("{:.2f}", 0.0);
        }
        // An id without a value still reaches the formatter, with 0.0; if that gives no text
        // either, the result is "0.00".
        const double plain = params->get_plain(id).value_or(0.0);
        if (std::optional<std::string> text = params->format_value(id, plain)) {
            return std::move(*text);
        }
        return fmt::format("{:.2f}", plain);
    };
    c.meter_value = [](std::uint32_t) { return 0.0f; };
    c.plugin_state = [] { return std::vector<std::uint8_t>(); };
    c.set_plugin_state = [](std::vector<std::uint8_t>) {};
    c.transport = [] { return std::optional<TransportInfo>(kOffscreenTransport); };
    // params may be moved only now, after the lambdas above have taken their copies; moved
    // earlier, they would capture null.
    return box_gui_context(std::move(c), std::move(params));
}

}  // namespace orvel
