// The module entry points of the canvas test bundle, as a product's: the
// class is registered on the first GetPluginFactory call and freed at the
// last module exit. Also the screenshot export and a count of live GPU
// objects and a forced device loss for the tests.

#include <cstdint>

#include "orvel/canvas/canvas_editor.hpp"
#include "orvel/canvas/gpu/gpu.hpp"
#include "orvel/canvas/render_thread.hpp"
#include "orvel/canvas/tests/plugin/canvas_test_plugin.hpp"
#include "orvel/core/screenshot.hpp"
#include "orvel/utils/state_apply.hpp"
#include "orvel/vst3/abi/entry.hpp"
#include "orvel/vst3/module_lifetime.hpp"
#include "orvel/vst3/shim/shim.hpp"

namespace abi = orvel::vst3::abi;
using namespace orvel_canvas_test_plugin;

namespace {

constinit orvel::vst3::ModuleEntries g_module_entries;

bool module_enter() noexcept {
    g_module_entries.enter();
    return true;
}

bool module_exit() noexcept {
    if (g_module_entries.exit()) {
        // A host that exits the module with an editor still open would
        // leave a window whose procedure is about to be unloaded.
        orvel::canvas::close_editor_windows();
        orvel::vst3::shim::release_host_context();
        unregister();
    }
    return true;
}

class ScreenshotInstance final : public orvel::ScreenshotInstance {
public:
    std::shared_ptr<orvel::Params> params() const override { return params_; }
    std::optional<std::string> load_state_for_screenshot(std::span<const std::uint8_t> state) override {
        if (const auto error = orvel::load_state_for_screenshot(*params_, plugin_id(), state)) {
            return error->message();
        }
        return std::nullopt;
    }
    std::unique_ptr<orvel::Editor> create_editor() override { return orvel_canvas_test_plugin::create_editor(params_); }

private:
    std::shared_ptr<TestParams> params_ = std::make_shared<TestParams>();
};

class ScreenshotPlugin final : public orvel::ScreenshotPlugin {
public:
    std::string_view wrapper_type() const override { return "orvel_canvas_test::__orvel_runtime::__HotShellWrapper"; }
    std::unique_ptr<orvel::ScreenshotInstance> new_instance() const override {
        return std::make_unique<ScreenshotInstance>();
    }
};

}  // namespace

ORVEL_VST3_EXPORT abi::IPluginFactory* ORVEL_VST3_API GetPluginFactory() {
    orvel::vst3::shim::install();
    register_once();
    return orvel::vst3::shim::get_plugin_factory_body();
}

#if defined(_WIN32)
ORVEL_VST3_EXPORT bool ORVEL_VST3_API InitDll() { return module_enter(); }
ORVEL_VST3_EXPORT bool ORVEL_VST3_API ExitDll() { return module_exit(); }
#else
ORVEL_VST3_EXPORT bool ORVEL_VST3_API ModuleEntry(void*) { return module_enter(); }
ORVEL_VST3_EXPORT bool ORVEL_VST3_API ModuleExit() { return module_exit(); }
#endif

extern "C" ORVEL_VST3_EXPORT std::int32_t canvas_test_screenshot(const std::uint8_t* state, std::size_t state_length,
                                                                 const std::uint8_t* path, std::size_t path_length,
                                                                 double scale) noexcept asm("__orvel_screenshot");
extern "C" ORVEL_VST3_EXPORT std::int32_t canvas_test_screenshot(const std::uint8_t* state, std::size_t state_length,
                                                                 const std::uint8_t* path, std::size_t path_length,
                                                                 double scale) noexcept {
    const ScreenshotPlugin plugin;
    return orvel::screenshot_export(state, state_length, path, path_length, scale, plugin);
}

// GPU objects of this module alive now (tests check that closed editors
// leave none).
extern "C" ORVEL_VST3_EXPORT std::uint64_t orvel_canvas_test_live_gpu_objects() noexcept {
    return orvel::canvas::gpu::live_objects();
}

// Every open editor's render thread reports a device loss with its next frame.
extern "C" ORVEL_VST3_EXPORT void orvel_canvas_test_lose_device() noexcept {
    orvel::canvas::simulate_device_loss_everywhere();
}
