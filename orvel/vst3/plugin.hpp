#pragma once
// What the VST3 binding needs from a plug-in: its static description
// (Vst3Plugin, one per process) and its per-instance runtime (Vst3Runtime,
// the plug-in's runtime wrapper seen through the binding).

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "orvel/core/bus_layout.hpp"
#include "orvel/core/editor.hpp"
#include "orvel/core/event_list.hpp"
#include "orvel/core/meter_table.hpp"
#include "orvel/core/plugin_info.hpp"
#include "orvel/core/process_context.hpp"
#include "orvel/params/param_info.hpp"
#include "orvel/params/params.hpp"
#include "orvel/utils/plugin_state_store.hpp"
#include "orvel/utils/state_apply.hpp"

namespace orvel::vst3 {

// One plug-in instance's runtime.
class Vst3Runtime {
public:
    virtual ~Vst3Runtime() = default;

    virtual std::shared_ptr<Params> params() const = 0;
    virtual std::shared_ptr<MeterTable> meters() const = 0;
    virtual std::shared_ptr<PluginStateStore> state_store() const = 0;
    // Hooks for the plug-in's own state bytes; null when it keeps none.
    virtual PluginStateHooks* state_hooks() { return nullptr; }
    // The plug-in's editor over its parameter set; null when it has none.
    virtual std::unique_ptr<Editor> create_editor() = 0;

    // Host thread, not processing: stores the rate on the parameter set,
    // resets its smoothers and resets the plug-in.
    virtual void reset(double sample_rate, std::uint32_t max_block, ProcessMode mode) = 0;
    // Audio thread, allocation-free: one sub-block. The context carries the
    // transport, the output list, the sample rate, the frame count and the
    // mode; its parameter reader and meter writer are the runtime's to fill.
    virtual void process(const AudioBuffers& buffers, const EventList& events, const ProcessContext& context) = 0;
    virtual std::uint32_t latency_samples() const = 0;
    // The step run after processing, state loads, saves and activation.
    virtual void post_operation() = 0;
};

// The plug-in as registration and instance creation see it. Its functions
// may be called from any host thread.
class Vst3Plugin {
public:
    virtual ~Vst3Plugin() = default;

    // The runtime wrapper's type path, named in failure reports.
    virtual std::string_view wrapper_type() const = 0;
    virtual PluginInfo plugin_info() const = 0;
    virtual std::vector<BusLayout> bus_layouts() const = 0;
    // The process-wide parameter list, in declaration order.
    virtual std::vector<ParamInfo> param_infos() const = 0;
    virtual std::array<std::uint8_t, 16> vst3_class_id() const = 0;
    virtual std::shared_ptr<Vst3Runtime> new_runtime() const = 0;
};

}  // namespace orvel::vst3
