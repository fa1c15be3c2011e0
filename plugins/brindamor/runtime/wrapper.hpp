#pragma once
// The per-instance runtime object that binds the parameter set and the DSP
// engine to the framework: built when the host creates an instance, driven by
// the plug-in binding from the host's threads and its audio thread.

#include <memory>
#include <string_view>
#include <vector>

#include "orvel/core/event_list.hpp"
#include "orvel/core/meter_table.hpp"
#include "orvel/core/process_context.hpp"
#include "orvel/core/transport.hpp"
#include "orvel/utils/plugin_state_store.hpp"
#include "plugins/brindamor/engine/engine.hpp"
#include "plugins/brindamor/params.hpp"

namespace brindamor::orvel_runtime {

// What the binding hands over for one (sub-)block besides audio and events.
struct BlockContext {
    const orvel::TransportInfo* transport = nullptr;
    orvel::EventList* output_events = nullptr;
    double sample_rate = 44100.0;
    orvel::ProcessMode process_mode = orvel::ProcessMode::Realtime;
};

class HotShellWrapper {
public:
    // The type path that failure reports name: a fixed text.
    static constexpr std::string_view kTypeName = "brindamor::__orvel_runtime::__HotShellWrapper";

    HotShellWrapper();
    HotShellWrapper(const HotShellWrapper&) = delete;
    HotShellWrapper& operator=(const HotShellWrapper&) = delete;

    // Audio thread: parameter changes of the list first, then the block with
    // flush-to-zero and denormals-are-zero (the control word is restored, also
    // when a failure unwinds), then the post-operation step. Allocation-free.
    void process(const orvel::AudioBuffers& buffers, const orvel::EventList& events, const BlockContext& context);

    // One try to clear the state cache; never waits, never loops.
    void post_operation();

    // The plug-in's reset for a new sample rate (host thread, not processing).
    void reset(double sample_rate);

    Engine engine;
    std::shared_ptr<BrindamorParams> params;
    std::shared_ptr<orvel::MeterTable> meters;
    std::shared_ptr<orvel::PluginStateStore> state_store;
    double sample_rate = 44100.0;
    bool state_cache_pending = true;
};

// The process-wide parameter list, built on first use (any thread; the first
// callers wait for the one that builds it).
std::vector<orvel::ParamInfo> cached_param_infos();
// Module exit: frees the list; the next cached_param_infos builds it again.
void release_param_info_cache() noexcept;

}  // namespace brindamor::orvel_runtime
