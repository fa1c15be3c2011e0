#pragma once
// A small plug-in for the binding's tests: four parameters, a runtime that
// records what each sub-block received and doubles its input, and an editor
// that records its calls. Every part can be told to fail.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "orvel/core/editor.hpp"
#include "orvel/core/event_list.hpp"
#include "orvel/params/param_set.hpp"
#include "orvel/params/records.hpp"
#include "orvel/vst3/callbacks.hpp"
#include "orvel/vst3/instance.hpp"
#include "orvel/vst3/plugin.hpp"
#include "orvel/vst3/tests/com_recorder.hpp"

namespace orvel_test {

inline constexpr std::string_view kFakeType = "fake::__orvel_runtime::__HotShellWrapper";

inline constexpr std::uint32_t kGainId = 0x100;   // deferred, -100..100 dB, default 0
inline constexpr std::uint32_t kMixId = 0x200;    // not deferred, 0..1, default 0.5
inline constexpr std::uint32_t kModeId = 0x300;   // deferred, four steps, default 0
inline constexpr std::uint32_t kBoundId = 0x400;  // deferred, 0..1, sends CC 7 on every channel
inline constexpr std::size_t kFakeParamCount = 4;

const std::array<orvel::ParamInfo, kFakeParamCount>& fake_param_infos();

class FakeParams final : public orvel::ParamSet {
public:
    FakeParams();

    std::optional<std::string> format_value(std::uint32_t id, double plain) const override;
    std::optional<double> parse_value(std::uint32_t id, std::string_view text) const override;
    void reset_smoothers() override;
    orvel::ParamIdsAndValues param_ids() const override;

    orvel::FloatParam gain;
    orvel::FloatParam mix;
    orvel::EnumParam mode;
    orvel::FloatParam bound;

    std::atomic<int> smoother_resets{0};
    std::optional<std::string> gain_text;  // replaces the gain's text when set
    bool fail_text = false;  // format_value and parse_value throw
    bool fail_ids = false;   // param_ids throws

private:
    std::array<orvel::ParamRef, kFakeParamCount> refs_;
};

class FakeEditor final : public orvel::Editor {
public:
    std::vector<std::string> calls;  // "open 2", "close", "scale 2", "size 10x20", "state_loaded"
    orvel::EditorSize current{1521, 975};
    orvel::EditorSize min{100, 100};
    orvel::EditorSize max{4000, 4000};
    std::optional<orvel::AspectRatio> aspect;
    bool resizable = true;
    std::set<std::string> fail;  // operations that throw
    orvel::EditorContext context;  // what open received

    orvel::EditorSize size() const override;
    void open(orvel::ParentWindow parent, orvel::EditorContext context) override;
    void close() override;
    bool set_size(std::uint32_t width, std::uint32_t height) override;
    bool can_resize() const override;
    orvel::EditorSize min_size() const override { return min; }
    orvel::EditorSize max_size() const override { return max; }
    std::optional<orvel::AspectRatio> aspect_ratio() const override { return aspect; }
    void set_scale(double scale) override;
    void state_loaded() override;
    std::optional<orvel::EditorScreenshot> screenshot(std::shared_ptr<orvel::Params>) override { return std::nullopt; }

private:
    void maybe_fail(const std::string& op) const;
};

// What one sub-block handed to the runtime.
struct SubBlock {
    std::uint64_t frames = 0;
    std::vector<orvel::Event> events;
    orvel::TransportInfo transport;
    double gain = 0.0;  // the gain's value when the sub-block ran
    std::vector<std::vector<double>> inputs;
    std::size_t output_count = 0;
    orvel::ProcessMode mode = orvel::ProcessMode::Realtime;
};

class FakeHooks final : public orvel::PluginStateHooks {
public:
    std::vector<std::vector<std::uint8_t>> loaded;
    bool fail = false;
    std::optional<std::string> load_state(std::span<const std::uint8_t> bytes) override;
};

class FakeRuntime final : public orvel::vst3::Vst3Runtime {
public:
    FakeRuntime();

    std::shared_ptr<orvel::Params> params() const override { return fake_params; }
    std::shared_ptr<orvel::MeterTable> meters() const override { return meter_table; }
    std::shared_ptr<orvel::PluginStateStore> state_store() const override { return store; }
    orvel::PluginStateHooks* state_hooks() override { return &hooks; }
    std::unique_ptr<orvel::Editor> create_editor() override;
    void reset(double sample_rate, std::uint32_t max_block, orvel::ProcessMode mode) override;
    void process(const orvel::AudioBuffers& buffers, const orvel::EventList& events,
                 const orvel::ProcessContext& context) override;
    std::uint32_t latency_samples() const override { return latency.load(); }
    void post_operation() override { log.push_back("post"); }

    std::shared_ptr<FakeParams> fake_params = std::make_shared<FakeParams>();
    std::shared_ptr<orvel::MeterTable> meter_table = std::make_shared<orvel::MeterTable>();
    std::shared_ptr<orvel::PluginStateStore> store = std::make_shared<orvel::PluginStateStore>();
    FakeHooks hooks;
    std::vector<std::string> log;  // "reset 48000 1024 2", "post"
    std::vector<SubBlock> blocks;
    std::atomic<std::uint32_t> latency{0};
    std::optional<std::uint32_t> latency_after_process;
    std::optional<orvel::Event> emit;  // appended to the output list in every sub-block
    bool fail_process = false;
    bool fail_reset = false;
    bool fail_editor = false;
    FakeEditor* editor = nullptr;  // the last editor built (owned by the instance)
};

// The plug-in's process-wide description, configurable per test.
class FakePlugin final : public orvel::vst3::Vst3Plugin {
public:
    std::vector<orvel::BusLayout> layouts;
    bool fail_runtime = false;
    bool fail_info = false;
    bool has_editor = true;

    void restore_defaults();

    std::string_view wrapper_type() const override { return kFakeType; }
    orvel::PluginInfo plugin_info() const override;
    std::vector<orvel::BusLayout> bus_layouts() const override { return layouts; }
    std::vector<orvel::ParamInfo> param_infos() const override;
    std::array<std::uint8_t, 16> vst3_class_id() const override;
    std::shared_ptr<orvel::vst3::Vst3Runtime> new_runtime() const override;
};

FakePlugin& fake_plugin();

struct FakeBinding {
    static const orvel::vst3::Vst3Plugin& get() { return fake_plugin(); }
};

// Every test starts from the default plug-in, with the recording COM layer
// installed and the fake's callback table at hand.
class BindingTest : public ::testing::Test {
protected:
    BindingTest() { fake_plugin().restore_defaults(); }
    ~BindingTest() override;

    // A new instance, destroyed with the test.
    orvel::vst3::ShimHandle make_instance();
    // A new instance, reset at 48 kHz with a maximum block of 1024.
    orvel::vst3::ShimHandle prepared_instance();

    static orvel::vst3::WrapperInstance& wrapper(orvel::vst3::ShimHandle h) {
        return orvel::vst3::WrapperInstance::of(h);
    }
    static FakeRuntime& runtime(orvel::vst3::ShimHandle h) {
        return static_cast<FakeRuntime&>(*orvel::vst3::WrapperInstance::of(h).runtime);
    }
    static FakeParams& params(orvel::vst3::ShimHandle h) { return *runtime(h).fake_params; }

    ComRecorder::Installed com;
    orvel::vst3::ShimCallbacks cb = orvel::vst3::make_shim_callbacks<FakeBinding>();

private:
    std::vector<orvel::vst3::ShimHandle> instances_;
};

}  // namespace orvel_test
