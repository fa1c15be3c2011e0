/*
 * Implements a stereo pass-through plug-in whose canvas editor draws known shapes at fixed places,
 * so tests can check pixels and parameter edits. One parameter object is shared by a runtime and
 * its editors: the UI reads and edits it through the host context, while the audio side writes
 * incoming parameter changes into it. The plug-in description is a static object, reached through
 * the binding when the module registers its class. Registration comes before the factory is handed
 * out, and its undo runs at the last module exit.
 */
#include "orvel/canvas/tests/plugin/canvas_test_plugin.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "orvel/canvas/canvas_editor.hpp"
#include "orvel/canvas/ui_context.hpp"
#include "orvel/gui/platform.hpp"
#include "orvel/vst3/module_lifetime.hpp"
#include "orvel/vst3/registration.hpp"

namespace orvel_canvas_test_plugin {

namespace {

// The name is held as a view and serves as both long and short name, so pass a string literal that
// outlives the record.
constexpr orvel::ParamInfo make(std::uint32_t id, std::string_view name, orvel::ParamRange range, double def,
                                orvel::ParamValueKind kind = orvel::ParamValueKind::Float) {
    orvel::ParamInfo info;
    info.value_kind = kind;
    info.range = range;
    info.name = name;
    info.short_name = name;
    info.default_value = def;
    info.id = id;
    info.flags = orvel::param_flags::kAutomatable;
    return info;
}

// The range is 0 to 1 and linear, so plain and normalized values coincide and the slider can work
// on the normalized value directly.
constexpr orvel::ParamInfo kLevel = make(kLevelId, "Level", orvel::ParamRange::linear(0.0, 1.0), 0.25);
constexpr orvel::ParamInfo kActive = make(kActiveId, "Active", orvel::ParamRange::integer(0, 1), 0.0, orvel::ParamValueKind::Bool);
constexpr orvel::ParamInfo kFail = make(kFailId, "Fail", orvel::ParamRange::integer(0, 1), 0.0, orvel::ParamValueKind::Bool);

// The checker texture: 4 x 4, white and blue.
std::vector<std::uint8_t> checker() {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Texel (0, 0) has an even sum and is white; (1, 0) has an odd sum and is blue (30,
            // 60, 255).
            const bool white = ((x + y) & 1) == 0;
            rgba.insert(rgba.end(), {std::uint8_t(white ? 255 : 30), std::uint8_t(white ? 255 : 60),
                                     std::uint8_t(255), std::uint8_t(255)});
        }
    }
    return rgba;
}

// Keeps no members of its own: values are read from the host every frame and the texture handle
// lives in the toolkit's storage.
class TestUi final : public orvel::canvas::EditorUi {
public:
    void ui(const orvel::EditorContext& context) override {
        const orvel::HostContext& host = *context.host;
        // Thrown before any drawing or width push, so a failing frame leaves no unbalanced toolkit
        // stack behind.
        if (host.get_normalized(kFailId) >= 0.5) {
            throw std::runtime_error("the test UI was told to fail");
        }
        // One texture per toolkit context (a new context after a device loss).
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID key = ImGui::GetID("canvas-test:checker");
        auto texture = reinterpret_cast<std::uintptr_t>(storage->GetVoidPtr(key));
        // A key that was never stored reads as null, so 0 means the texture has not been created
        // in this context yet.
        if (texture == 0) {
            texture = orvel::canvas::UiContext::current()->textures().create(4, 4, checker());
            storage->SetVoidPtr(key, reinterpret_cast<void*>(texture));
        }
        using L = Layout;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(ImVec2(L::kRectX0, L::kRectY0), ImVec2(L::kRectX1, L::kRectY1), IM_COL32(200, 40, 40, 255));
        // The quad is 64 x 64 points, so each of the 4 x 4 texels covers 16 points a side.
        draw->AddImage(texture, ImVec2(L::kQuadX0, L::kQuadY0), ImVec2(L::kQuadX1, L::kQuadY1));
        ImGui::SetCursorScreenPos(ImVec2(L::kTextX, L::kTextY));
        ImGui::TextUnformatted("Canvas test");

        // Level: press, drag and release edit it as one gesture.
        ImGui::SetCursorScreenPos(ImVec2(L::kSliderX, L::kSliderY));
        ImGui::PushItemWidth(L::kSliderW);
        auto level = static_cast<float>(host.get_normalized(kLevelId));
        const bool changed = ImGui::SliderFloat("Level", &level, 0.0f, 1.0f, "%.3f");
        // The order of these three checks matters: a press can also change the value in the same
        // frame, and the begin must reach the host before the edit.
        if (ImGui::IsItemActivated()) {
            host.begin_edit(kLevelId);
        }
        if (changed) {
            host.perform_edit(kLevelId, level);
        }
        // Tests deactivation alone, not deactivation after a change, so a press that moved nothing
        // still closes its gesture.
        if (ImGui::IsItemDeactivated()) {
            host.end_edit(kLevelId);
        }
        ImGui::PopItemWidth();

        ImGui::SetCursorScreenPos(ImVec2(L::kCheckX, L::kCheckY));
        bool active = host.get_normalized(kActiveId) >= 0.5;
        // A click is complete within one frame, so the whole gesture is sent at once.
        if (ImGui::Checkbox("Active", &active)) {
            host.begin_edit(kActiveId);
            host.perform_edit(kActiveId, active ? 1.0 : 0.0);
            host.end_edit(kActiveId);
        }
        const std::string text = host.format_value(kLevelId);
        ImGui::SetCursorScreenPos(ImVec2(L::kSliderX + L::kSliderW + 60, L::kSliderY + 4));
        ImGui::TextUnformatted(text.c_str());
    }
};

class Runtime final : public orvel::vst3::Vst3Runtime {
public:
    std::shared_ptr<orvel::Params> params() const override { return params_; }
    std::shared_ptr<orvel::MeterTable> meters() const override { return meters_; }
    std::shared_ptr<orvel::PluginStateStore> state_store() const override { return store_; }
    // The name is qualified because this member hides the free function; passing params_ makes the
    // editor and process() work on the same values.
    std::unique_ptr<orvel::Editor> create_editor() override { return orvel_canvas_test_plugin::create_editor(params_); }

    void reset(double rate, std::uint32_t, orvel::ProcessMode) override {
        params_->set_sample_rate(rate);
        params_->reset_smoothers();
    }
    void process(const orvel::AudioBuffers& buffers, const orvel::EventList& events,
                 const orvel::ProcessContext&) override {
        // All changes in the block are applied up front, whatever their position in it; the audio
        // below does not depend on them.
        for (const orvel::Event& e : events) {
            if (e.kind == orvel::event_kind::kParamChange) {
                params_->set_plain(e.param_id(), e.param_value());
            }
        }
        for (std::size_t c = 0; c < buffers.output_count(); ++c) {
            const std::span<double> out = buffers.output_block(c);
            // With one input and two outputs, channel 0 is copied and channel 1 is silenced. The
            // copy runs for the input's length, so the output block must be at least as long.
            if (c < buffers.input_count()) {
                const std::span<const double> in = buffers.input_block(c);
                std::copy(in.begin(), in.end(), out.begin());
            } else {
                std::fill(out.begin(), out.end(), 0.0);
            }
        }
    }
    std::uint32_t latency_samples() const override { return 0; }
    void post_operation() override {}

private:
    std::shared_ptr<TestParams> params_ = std::make_shared<TestParams>();
    std::shared_ptr<orvel::MeterTable> meters_ = std::make_shared<orvel::MeterTable>();
    std::shared_ptr<orvel::PluginStateStore> store_ = std::make_shared<orvel::PluginStateStore>();
};

// Both the plug-in info and plugin_id() use this string, so changing it also changes the key of
// saved states.
constexpr std::string_view kIdString = "org.orvel.canvas-test";

class Plugin final : public orvel::vst3::Vst3Plugin {
public:
    std::string_view wrapper_type() const override { return "orvel_canvas_test::__orvel_runtime::__HotShellWrapper"; }
    orvel::PluginInfo plugin_info() const override {
        orvel::PluginInfo info;
        info.category = "Fx";
        info.vendor_product_path = "orvel/canvas-test";
        info.preset_kind = "orvelpreset";
        info.name = "Orvel Canvas Test";
        info.vendor = "Orvel";
        info.web_address = "https://orvel.invalid";
        info.version = "0.1.0";
        info.short_name = "canvas-test";
        info.id_string = kIdString;
        info.id_string_copy = kIdString;
        info.subtype = orvel::FourCC::from_str("OCnv");
        info.plugin_type = orvel::FourCC::from_str("aufx");
        info.manufacturer = orvel::FourCC::from_str("Orvl");
        return info;
    }
    std::vector<orvel::BusLayout> bus_layouts() const override {
        return {orvel::BusLayout::none().with_input("Main", 2).with_output("Main", 2)};
    }
    std::vector<orvel::ParamInfo> param_infos() const override { return {kLevel, kActive, kFail}; }
    // Hosts find the class by these bytes, so they must stay fixed and unique to this plug-in.
    std::array<std::uint8_t, 16> vst3_class_id() const override {
        return {0x4F, 0x43, 0x6E, 0x76, 0x54, 0x65, 0x73, 0x74, 0x2D, 0x63, 0x61, 0x6E, 0x76, 0x61, 0x73, 0x01};
    }
    std::shared_ptr<orvel::vst3::Vst3Runtime> new_runtime() const override { return std::make_shared<Runtime>(); }
};

// The empty destructor means the plug-in object is never destroyed, so references to it stay valid
// during static teardown.
union PluginHolder {
    constexpr PluginHolder() : plugin() {}
    ~PluginHolder() {}
    Plugin plugin;
};

constinit PluginHolder g_plugin;

constinit orvel::vst3::RegisterOnce g_register_once;

}  // namespace

// refs_ is declared after the three parameters, so they are already constructed when it refers to
// them; bind() waits for the body, when refs_ itself exists.
TestParams::TestParams()
    : level(kLevel, orvel::SmoothingStyle::None, 0.0), active(kActive), fail(kFail), refs_{level, active, fail} {
    bind(refs_, {});
}

std::optional<std::string> TestParams::format_value(std::uint32_t id, double plain) const {
    // A plain value of 0.25 gives "25 %"; other ids get no text from here.
    if (id == kLevelId) {
        return fmt::format("{:.0f} %", plain * 100.0);
    }
    return std::nullopt;
}

std::unique_ptr<orvel::Editor> create_editor(std::shared_ptr<TestParams> params) {
    auto editor = std::make_unique<orvel::canvas::CanvasEditor>(std::move(params), kEditorWidth, kEditorHeight,
                                                                std::make_unique<TestUi>());
    editor->font = orvel::gui::embedded_default_font();
    return editor;
}

std::uint64_t plugin_id() { return orvel::plugin_id_hash(kIdString); }

std::unique_ptr<orvel::canvas::EditorUi> make_test_ui() { return std::make_unique<TestUi>(); }

const orvel::vst3::Vst3Plugin& Binding::get() { return g_plugin.plugin; }

// Called on every factory request, so the work goes through the shared once-guard that
// unregister() undoes.
bool register_once() noexcept {
    return g_register_once.run([] { return orvel::vst3::vst3_register_checked<Binding>("VST3"); });
}

bool unregister() noexcept {
    return g_register_once.undo([] { return orvel::vst3::vst3_unregister(); });
}

}  // namespace orvel_canvas_test_plugin
