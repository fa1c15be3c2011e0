#pragma once
// Every control of the kit in a few states on one 600 x 400 point sheet, over
// the recording host of kit_fixture.hpp.

#include <cmath>

#include "src/gui/knob.hpp"
#include "src/gui/meter.hpp"
#include "src/gui/pot_toggle.hpp"
#include "src/gui/tests/kit_fixture.hpp"
#include "src/gui/tests/png_samples.hpp"

namespace kit_test {

struct WidgetSheet {
    // Places, in points.
    static constexpr float kPotY = 95.0f;
    static constexpr float kPotX[4] = {70.0f, 180.0f, 290.0f, 400.0f};  // linked pair, live ring, stepped
    static constexpr float kToggleY = 230.0f;
    static constexpr float kToggleX[4] = {50.0f, 120.0f, 190.0f, 260.0f};  // 3 positions: 0, 1, 2; 2 positions: 1
    static constexpr ImVec2 kKnob[2] = {{320.0f, 190.0f}, {400.0f, 190.0f}};  // top-left corners
    static constexpr ImVec2 kMeterAt{500.0f, 40.0f};
    static constexpr float kMeterHeight = 200.0f;
    static constexpr ImVec2 kDragAt{330.0f, 320.0f};
    static constexpr float kDragWidth = 60.0f;

    FakeHost host;
    orvel::EditorContext context = host.context();
    TestLink link;

    WidgetSheet() {
        host.values = {{kGainL, 0.25}, {kGainR, 0.6}, {kLink, 1.0}, {kPercent, 0.3}, {kSteps, 0.5}};
        host.meters[kMeter] = 0.8f;  // the live pot's value
        // The meter: bar 1 at full scale, bar 2 at -20 dB with holds.
        host.meters[kMeter + 10] = 1.0f;                             // rail 1
        host.meters[kMeter + 11] = 0.1f;                             // rail 2
        host.meters[kMeter + 12] = 1.0f;                             // rail hold 1
        host.meters[kMeter + 13] = std::pow(10.0f, -6.4f / 20.0f);  // rail hold 2
        host.meters[kMeter + 14] = 1.0f;                             // column 1
        host.meters[kMeter + 15] = 0.1f;                             // column 2
        host.meters[kMeter + 17] = 0.2f;                             // column hold 2
    }

    // The sheet's UI for one frame of `ui`.
    void draw(orvel::canvas::UiContext& ui) {
        using namespace vantrel::gui;
        install_fonts(ui);
        const std::shared_ptr<const UiTextures> textures =
            load_ui_texture(ui, "sheet:bg", kit_test::kGrayPng);
        begin_link_frame();
        LayeredPot::show(context, *textures, kPotX[0], kPotY, kGainL, std::nullopt, false, &link);
        LayeredPot::show(context, *textures, kPotX[1], kPotY, kGainR, std::nullopt, false, &link);
        LayeredPot::show(context, *textures, kPotX[2], kPotY, kPercent, kMeter, true, nullptr);
        LayeredPot::show(context, *textures, kPotX[3], kPotY, kSteps, std::nullopt, false, nullptr);
        host.values[kMode] = 0.0;
        for (int i = 0; i < 3; ++i) {
            host.values[kMode] = i / 2.0;
            Toggle::show(context, *textures, kToggleX[i], kToggleY, kMode, 3, nullptr);
        }
        Toggle::show(context, *textures, kToggleX[3], kToggleY, kLink, 2, &link);
        host.values[kMode] = 1.0;
        ImGui::SetCursorScreenPos(kKnob[0]);
        Knob::show(context, kSteps, std::nullopt, std::nullopt, std::nullopt, "Time L", nullptr);
        ImGui::SetCursorScreenPos(kKnob[1]);
        Knob::show(context, kPercent, kMeter, 12.5, 0.9f, "Time R", nullptr);
        ImGui::SetCursorScreenPos(kMeterAt);
        Meter::show(context, {kMeter + 10, kMeter + 11, kMeter + 12, kMeter + 13, kMeter + 14, kMeter + 15,
                              kMeter + 16, kMeter + 17},
                    kMeterHeight, "Input", {"L", "R"});
        ImGui::SetCursorScreenPos(kDragAt);
        param_percent_drag(context, &link, kGainL, -100.0f, 100.0f, kDragWidth, 10.0f);
        // The linked pot as if hovered: it and its partner are outlined.
        link.set_hover_target(kGainL);
        end_link_frame();
    }
};

}  // namespace kit_test
