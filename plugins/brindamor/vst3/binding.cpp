/*
 * Connects the engine wrapper to the VST3 binding's interfaces. A single static Plugin answers
 * questions about the description and makes a Runtime for each request; each Runtime owns one
 * HotShellWrapper and forwards its calls there. The callback table and the registration are both
 * generated from Vst3Binding, whose get() returns that Plugin. Registration can run on every call
 * or once through g_register_once, and vst3_unregister undoes the latter.
 */
#include "plugins/brindamor/vst3/binding.hpp"

#include <memory>

#include "orvel/vst3/module_lifetime.hpp"
#include "orvel/vst3/registration.hpp"
#include "plugins/brindamor/descriptor.hpp"
#include "plugins/brindamor/editor_factory.hpp"
#include "plugins/brindamor/identity.hpp"
#include "plugins/brindamor/runtime/wrapper.hpp"

namespace brindamor {

namespace {

using orvel_runtime::HotShellWrapper;

class Runtime final : public orvel::vst3::Vst3Runtime {
public:
    // The accessors return shared pointers, so whoever takes one can keep the object alive beyond
    // this Runtime.
    std::shared_ptr<orvel::Params> params() const override { return wrapper_->params; }
    std::shared_ptr<orvel::MeterTable> meters() const override { return wrapper_->meters; }
    std::shared_ptr<orvel::PluginStateStore> state_store() const override { return wrapper_->state_store; }
    std::unique_ptr<orvel::Editor> create_editor() override { return brindamor::create_editor(wrapper_->params); }

    // The block size and the process mode are dropped here; the mode reaches the wrapper with each
    // block in process instead.
    void reset(double sample_rate, std::uint32_t, orvel::ProcessMode) override { wrapper_->reset(sample_rate); }
    void process(const orvel::AudioBuffers& buffers, const orvel::EventList& events,
                 const orvel::ProcessContext& context) override {
        orvel_runtime::BlockContext block;
        block.transport = context.transport;
        block.output_events = context.output_events;
        block.sample_rate = context.sample_rate;
        block.process_mode = context.process_mode;
        wrapper_->process(buffers, events, block);
    }
    // Read from the engine on each call and not kept here, so a change made while processing shows
    // at the next query.
    std::uint32_t latency_samples() const override { return wrapper_->engine.latency_samples(); }
    void post_operation() override { wrapper_->post_operation(); }

private:
    std::shared_ptr<HotShellWrapper> wrapper_ = std::make_shared<HotShellWrapper>();
};

class Plugin final : public orvel::vst3::Vst3Plugin {
public:
    std::string_view wrapper_type() const override { return HotShellWrapper::kTypeName; }
    orvel::PluginInfo plugin_info() const override { return brindamor::plugin_info(); }
    std::vector<orvel::BusLayout> bus_layouts() const override { return brindamor::bus_layouts(); }
    // Served from the process-wide cache that vst3_unregister releases.
    std::vector<orvel::ParamInfo> param_infos() const override { return orvel_runtime::cached_param_infos(); }
    std::array<std::uint8_t, 16> vst3_class_id() const override { return kVst3ClassId; }
    std::shared_ptr<orvel::vst3::Vst3Runtime> new_runtime() const override { return std::make_shared<Runtime>(); }
};

// The description, built at compile time and never destroyed (instances may
// outlive static destruction): no heap and no guarded first-use
// initialisation, whose lock the C++ runtime never frees, so that unloading
// the module leaves nothing behind.
union PluginHolder {
    // Being constexpr, this lets the Plugin be set up as a constant, which the constinit below
    // requires; the build fails if that ever needs run-time code.
    constexpr PluginHolder() : plugin() {}
    // A union does not destroy its members by itself, so the empty body is what keeps the Plugin
    // from being destroyed at exit.
    ~PluginHolder() {}
    Plugin plugin;
};

constinit PluginHolder g_plugin;

}  // namespace

const orvel::vst3::Vst3Plugin& Vst3Binding::get() { return g_plugin.plugin; }

orvel::vst3::ShimCallbacks vst3_callbacks() noexcept { return orvel::vst3::make_shim_callbacks<Vst3Binding>(); }

bool vst3_register() noexcept { return orvel::vst3::vst3_register_checked<Vst3Binding>("VST3"); }

namespace {

// The once-only registration of the factory entry point, undone at module
// exit.
constinit orvel::vst3::RegisterOnce g_register_once;

}  // namespace

bool vst3_register_once() noexcept { return g_register_once.run([] { return vst3_register(); }); }

bool vst3_unregister() noexcept {
    // The library goes first because it can refuse; the cache is released only after it agrees, so
    // a refused exit leaves the parameter list in place.
    return g_register_once.undo([] {
        if (!orvel::vst3::vst3_unregister()) {
            return false;
        }
        orvel_runtime::release_param_info_cache();
        return true;
    });
}

}  // namespace brindamor

ORVEL_EXPORT bool orvel_vst3_init() noexcept { return brindamor::vst3_register(); }
