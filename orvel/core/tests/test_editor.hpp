/*
 * Lets a test run the screenshot code and check the order of its steps. The test sets the
 * plug-in's public fields, runs the code, then looks at the log. Instances hold a reference to the
 * plug-in and append to its log, and the editors they create do the same through hooks. The
 * plug-in must therefore outlive all instances and editors made from it.
 */
#pragma once
// Fakes for the editor tests: a parameter set of fixed values, an editor with
// settable limits and screenshot behaviour, and a plug-in whose instances
// record what the screenshot does with them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/core/editor.hpp"
#include "orvel/core/screenshot.hpp"
#include "orvel/params/params.hpp"

namespace orvel_test {

// Reads answer from entries, and an id that is not there gives std::nullopt. The setters only
// count, so a test can see that a write was tried while later reads still give the old values.
class FakeParams final : public orvel::Params {
public:
    struct Entry {
        // Set by hand and independent of plain: nothing here converts one into the other.
        double normalized = 0.0;
        double plain = 0.0;
        std::optional<std::string> text;  // what format_value answers
    };

    std::map<std::uint32_t, Entry> entries;
    int writes = 0;  // set_normalized / set_plain calls

    std::vector<orvel::ParamInfo> param_infos() const override { return {}; }
    std::size_t param_count() const override { return entries.size(); }
    std::vector<std::uint32_t> meter_ids() const override { return {}; }
    std::optional<double> get_normalized(std::uint32_t id) const override {
        const auto it = entries.find(id);
        return it == entries.end() ? std::nullopt : std::optional<double>(it->second.normalized);
    }
    void set_normalized(std::uint32_t, double) override { ++writes; }
    std::optional<double> get_plain(std::uint32_t id) const override {
        const auto it = entries.find(id);
        return it == entries.end() ? std::nullopt : std::optional<double>(it->second.plain);
    }
    void set_plain(std::uint32_t, double) override { ++writes; }
    std::optional<std::string> format_value(std::uint32_t id, double plain) const override {
        const auto it = entries.find(id);
        if (it == entries.end() || !it->second.text) {
            return std::nullopt;
        }
        // The number is the argument, not the plain value of the entry, and the cast drops its
        // fraction: text "Gain" with 3.7 gives "Gain@3".
        return *it->second.text + "@" + std::to_string(static_cast<int>(plain));
    }
    void reset_smoothers() override {}
    void set_sample_rate(double) override {}
    orvel::ParamIdsAndValues param_ids() const override { return {}; }
};

class FakeEditor : public orvel::Editor {
public:
    orvel::EditorSize min{1, 1};
    orvel::EditorSize max{100000, 100000};
    std::optional<orvel::AspectRatio> aspect;
    // What screenshot() does; none by default.
    std::function<std::optional<orvel::EditorScreenshot>(std::shared_ptr<orvel::Params>)> on_screenshot;
    // Runs at the start of the destructor, while the other members still exist.
    std::function<void()> on_destroy;

    ~FakeEditor() override {
        if (on_destroy) {
            on_destroy();
        }
    }

    orvel::EditorSize size() const override { return size_; }
    void open(orvel::ParentWindow, orvel::EditorContext) override {}
    void close() override {}
    // Takes any size as it is and reports success. The limits and the aspect ratio are only
    // reported by their getters, so fitting a size to them is left to the caller.
    bool set_size(std::uint32_t width, std::uint32_t height) override {
        size_ = {width, height};
        return true;
    }
    bool can_resize() const override { return true; }
    orvel::EditorSize min_size() const override { return min; }
    orvel::EditorSize max_size() const override { return max; }
    std::optional<orvel::AspectRatio> aspect_ratio() const override { return aspect; }
    void set_scale(double) override {}
    void state_loaded() override {}
    std::optional<orvel::EditorScreenshot> screenshot(std::shared_ptr<orvel::Params> params) override {
        // An unset hook must be tested for, as calling an empty std::function throws. The hook
        // takes over the shared pointer.
        return on_screenshot ? on_screenshot(std::move(params)) : std::nullopt;
    }

    bool flag_e() const { return flag_e_; }

private:
    orvel::EditorSize size_{640, 480};
};

// Everything the fake plug-in saw, in order.
struct ScreenshotLog {
    std::vector<std::string> events;
    // One copy of the bytes for each load, since the span given to the instance may not outlive
    // the call.
    std::vector<std::vector<std::uint8_t>> states;
    // An element is std::nullopt when no scale override was set during that render.
    std::vector<std::optional<double>> scales_at_render;
    // Holds the parameters of the last render and keeps them alive after the instance is gone, so
    // a test can still compare the pointer.
    std::shared_ptr<orvel::Params> params_at_render;
};

inline constexpr std::string_view kWrapperType = "fake::__orvel_runtime::__HotShellWrapper";

// A 2 x 1 image: opaque red, half-transparent blue.
inline orvel::EditorScreenshot tiny_image() {
    // Four bytes for each pixel, so 2 x 1 pixels need 8 bytes; the last byte, 128 of 255, is the
    // half alpha.
    return orvel::EditorScreenshot{{255, 0, 0, 255, 0, 0, 255, 128}, 2, 1};
}

class FakePlugin final : public orvel::ScreenshotPlugin {
public:
    // How each new instance behaves.
    std::optional<std::string> state_error;
    // When false, create_editor still logs its event and then returns null.
    bool has_editor = true;
    std::function<std::optional<orvel::EditorScreenshot>()> render = [] { return tiny_image(); };

    // Mutable because new_instance is const and the instances hold a const reference, yet both
    // append to it.
    mutable ScreenshotLog log;

    std::string_view wrapper_type() const override { return kWrapperType; }
    std::unique_ptr<orvel::ScreenshotInstance> new_instance() const override {
        log.events.push_back("new_instance");
        // The instance refers to this plug-in instead of copying its settings, so a change to
        // state_error, has_editor or render also reaches instances that already exist.
        return std::make_unique<Instance>(*this);
    }

private:
    class Instance final : public orvel::ScreenshotInstance {
    public:
        explicit Instance(const FakePlugin& plugin) : plugin_(plugin), params_(std::make_shared<FakeParams>()) {}
        // Logged before params_ is released; the tag tells whether the override was still set when
        // the instance went away.
        ~Instance() override { plugin_.log.events.push_back(scale_tag("drop_instance")); }

        std::shared_ptr<orvel::Params> params() const override { return params_; }
        std::optional<std::string> load_state_for_screenshot(std::span<const std::uint8_t> state) override {
            plugin_.log.events.push_back("load_state");
            plugin_.log.states.emplace_back(state.begin(), state.end());
            // Returned after the event and the bytes are logged, so a load that fails leaves the
            // same trace as one that works.
            return plugin_.state_error;
        }
        std::unique_ptr<orvel::Editor> create_editor() override {
            plugin_.log.events.push_back(scale_tag("create_editor"));
            if (!plugin_.has_editor) {
                return nullptr;
            }
            auto editor = std::make_unique<FakeEditor>();
            // The hooks capture the plug-in through this local reference and not through the
            // instance's this pointer, so they still work if the editor outlives the instance.
            const FakePlugin& plugin = plugin_;
            editor->on_screenshot = [&plugin](std::shared_ptr<orvel::Params> params) {
                plugin.log.events.push_back("screenshot");
                plugin.log.scales_at_render.push_back(orvel::screenshot_scale());
                plugin.log.params_at_render = std::move(params);
                return plugin.render();
            };
            editor->on_destroy = [&plugin] { plugin.log.events.push_back(scale_tag("drop_editor")); };
            return editor;
        }

    private:
        // The event name, marked when the scale override is set at the time.
        static std::string scale_tag(std::string name) {
            // The override is looked up at the moment of the event: "create_editor" becomes
            // "create_editor (scaled)" only while it is set.
            return orvel::screenshot_scale() ? name + " (scaled)" : name;
        }

        const FakePlugin& plugin_;
        std::shared_ptr<FakeParams> params_;
    };
};

}  // namespace orvel_test
