#pragma once
// A small plug-in with a canvas editor, built through the VST3 binding and
// the COM layer like a product: two parameters, a pass-through runtime and a
// test UI (a slider and a check box editing the parameters, a filled
// rectangle, a textured quad, text) at known places.

#include <cstdint>
#include <memory>

#include "orvel/canvas/editor.hpp"
#include "orvel/core/editor.hpp"
#include "orvel/params/param_set.hpp"
#include "orvel/params/records.hpp"
#include "orvel/vst3/plugin.hpp"
#include "orvel/vst3/shim_abi.hpp"

namespace orvel_canvas_test_plugin {

inline constexpr std::uint32_t kLevelId = 1;   // 0..1, default 0.25
inline constexpr std::uint32_t kActiveId = 2;  // off by default
inline constexpr std::uint32_t kFailId = 3;    // while on, every UI frame fails

inline constexpr std::uint32_t kEditorWidth = 480;
inline constexpr std::uint32_t kEditorHeight = 300;

// The test UI's places, in points.
struct Layout {
    static constexpr float kRectX0 = 20, kRectY0 = 20, kRectX1 = 140, kRectY1 = 80;        // filled, red
    static constexpr float kQuadX0 = 160, kQuadY0 = 20, kQuadX1 = 224, kQuadY1 = 84;       // 4 x 4 checker
    static constexpr float kTextX = 20, kTextY = 100;                                     // "Canvas test"
    static constexpr float kSliderX = 20, kSliderY = 140, kSliderW = 300, kSliderH = 24;  // Level
    static constexpr float kCheckX = 20, kCheckY = 190;                                   // Active
};

class TestParams final : public orvel::ParamSet {
public:
    TestParams();

    std::optional<std::string> format_value(std::uint32_t id, double plain) const override;

    orvel::FloatParam level;
    orvel::BoolParam active;
    orvel::BoolParam fail;

private:
    std::array<orvel::ParamRef, 3> refs_;
};

std::unique_ptr<orvel::Editor> create_editor(std::shared_ptr<TestParams> params);
// The editor's UI object alone (benchmarks).
std::unique_ptr<orvel::canvas::EditorUi> make_test_ui();

struct Binding {
    static const orvel::vst3::Vst3Plugin& get();
};

// The hash of the plug-in's id string that keys its saved states.
std::uint64_t plugin_id();

bool register_once() noexcept;
bool unregister() noexcept;

}  // namespace orvel_canvas_test_plugin
