/*
 * Applies a block's events to the parameters and the engine, runs the engine, and keeps one
 * parameter list for the whole process. process passes over the events twice, for parameter
 * changes before the context is built and for note-ons just before the engine runs, both in list
 * order without regard to sample offsets. The parameter list is guarded by a spin lock, and
 * callers get a copy made while the lock is held.
 */
#include "plugins/brindamor/runtime/wrapper.hpp"

#include <memory>
#include <mutex>

#include "orvel/core/event.hpp"
#include "orvel/core/spin_lock.hpp"
#include "plugins/brindamor/engine/fp_mode.hpp"

namespace brindamor::orvel_runtime {

HotShellWrapper::HotShellWrapper()
    : params(build_params()),
      meters(std::make_shared<orvel::MeterTable>()),
      state_store(std::make_shared<orvel::PluginStateStore>()) {
    // This plug-in declares no background tasks: no task pool, no pin.
    post_operation();
}

void HotShellWrapper::post_operation() {
    if (!state_cache_pending) {
        return;
    }
    // The flag drops only if the clear succeeded and the store then reads empty; otherwise the
    // next process call tries again.
    if (state_store->try_clear() && !state_store->is_set()) {
        state_cache_pending = false;
    }
}

void HotShellWrapper::reset(double rate) {
    sample_rate = rate;
    params->set_sample_rate(rate);
    params->reset_smoothers();
    // Runs last, when the parameters already have the new rate. An exception from here goes on to
    // the caller, with the rate and smoothers already changed.
    plugin_reset(engine, *params, rate);
}

void HotShellWrapper::process(const orvel::AudioBuffers& buffers, const orvel::EventList& events,
                                const BlockContext& context) {
    for (const orvel::Event& e : events) {
        if (e.kind == orvel::event_kind::kParamChange) {
            params->set_plain(e.param_id(), e.param_value());
        }
    }
    orvel::ProcessContext pc;
    pc.transport = context.transport;
    pc.output_events = context.output_events;
    pc.sample_rate = context.sample_rate;
    pc.frames = buffers.frames;
    pc.params = orvel::ParamReader::of(*params);
    pc.meters = orvel::MeterWriter::of(*meters);
    pc.process_mode = context.process_mode;
    {
        // The inner scope restores the control word before post_operation runs; if the engine
        // throws, post_operation is skipped.
        const ScopedFlushDenormals fp_mode;
        for (const orvel::Event& e : events) {
            if (e.kind == orvel::event_kind::kNoteOn && e.velocity() != 0) {
                engine.set_pitch_note_offset(static_cast<double>(e.key()) - 60.0);
            }
        }
        engine.process(*params, buffers, pc);
    }
    post_operation();
}

namespace {

// The parameter list cache; built on first use, freed at module exit.
constinit orvel::SpinLock g_param_cache_lock;
constinit std::vector<orvel::ParamInfo>* g_param_cache = nullptr;

}  // namespace

std::vector<orvel::ParamInfo> cached_param_infos() {
    const std::lock_guard<orvel::SpinLock> lock(g_param_cache_lock);
    if (g_param_cache == nullptr) {
        // Owned by the unique_ptr until it is filled, so an exception on the way leaks nothing and
        // leaves the cache null for the next call.
        auto infos = std::make_unique<std::vector<orvel::ParamInfo>>(static_param_infos());
        if (infos->empty()) {
            const HotShellWrapper temporary;
            *infos = temporary.params->param_infos();
        }
        g_param_cache = infos.release();
    }
    return *g_param_cache;
}

void release_param_info_cache() noexcept {
    const std::lock_guard<orvel::SpinLock> lock(g_param_cache_lock);
    delete g_param_cache;
    g_param_cache = nullptr;
}

}  // namespace brindamor::orvel_runtime
