// The wiring of the editor's controls, read back from what a frame draws and
// what its edits reach: every pot, knob, toggle, clip wedge, LED row and
// gain-graph marker against the meter id it shows and the parameter it
// edits, over a host whose every meter id holds a value of its own (so a
// control that reads its neighbour's id shows another value). And no text of
// the editor laid over another at any zoom.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugins/brindamor/gui/gain_graph/gain_graph.hpp"
#include "plugins/brindamor/gui/module_linking.hpp"
#include "plugins/brindamor/gui/tests/editor_frames.hpp"
#include "plugins/brindamor/gui/utility_columns.hpp"
#include "plugins/brindamor/gui/widgets.hpp"
#include "src/gui/pot_toggle.hpp"

namespace {

namespace gui = brindamor::gui;
using brindamor_gui_test::DrawnGlyph;
using brindamor_gui_test::EditorFrames;

constexpr std::uint32_t kMeterBase = 0x1000000;

// The meter values: the clip wedges' ids get levels under full brightness
// (0.05 apart), the gain and the graphs' inputs levels in dB, every other id
// 100 + its number.
float meter_value_of(std::uint32_t id) {
    constexpr std::uint32_t kWedges[] = {0x38, 0x39, 0x3a, 0x3b, 0x52, 0x53, 0x54, 0x55};
    const std::uint32_t n = id - kMeterBase;
    for (std::size_t k = 0; k < std::size(kWedges); ++k) {
        if (kWedges[k] == n) {
            return 0.05f + 0.04f * static_cast<float>(k);
        }
    }
    switch (n) {
        case 0x3c: return -20.0f;  // detector A, B
        case 0x3d: return -30.0f;
        case 0x44: return -5.0f;   // static gain change A, B
        case 0x45: return -8.0f;
        case 0x4e: return 2.0f;    // makeup A, B
        case 0x4f: return 3.0f;
        case 0x50: return -7.0f;   // linked gain A, B
        case 0x51: return 13.0f;
        default: return 100.0f + static_cast<float>(n);
    }
}

// The strips' top edge in the editor, and where each strip starts.
constexpr float kStripsTop = 32.0f;
constexpr float kStripX[2] = {0.0f, 760.5f};
// The graph squares in points: the utilities frame's window stands at 674
// (674.5 taken down to a whole point), its content 8 below; the squares 25
// below that, after 2 points and seven meters of 56.5 from the left.
constexpr gui::GraphSquare kSquare[2] = {{428.5f, 707.0f, 648.5f, 927.0f}, {689.5f, 707.0f, 909.5f, 927.0f}};

enum class Kind { Pot, Knob, Toggle, Wedge, Leds, ActualMarker, StaticMarker };

// One control of each pair: where it is (offsets in its strip for the
// strips' controls), the meter id it shows for module A / the left side
// (module B's and the right side's is the next id; 0: none) and the
// parameter it edits, by name without " L" / " R" (null: none).
struct Control {
    Kind kind;
    ImVec2 at;
    std::uint32_t meter;
    const char* param;
};

constexpr Control kControls[] = {
    // The 16 pots.
    {Kind::Pot, {78.25f, 95.0f}, 0, "Input Gain"},
    {Kind::Pot, {238.25f, 95.0f}, 0, "Filter Freq"},
    {Kind::Pot, {398.25f, 95.0f}, 0, "RMS Time"},
    {Kind::Pot, {499.5f, 95.0f}, 0, "Feed Mix"},
    {Kind::Pot, {78.25f, 240.0f}, 0, "Threshold"},
    {Kind::Pot, {238.25f, 240.0f}, 0x1000040, "Ratio"},
    {Kind::Pot, {398.25f, 240.0f}, 0, "Soft Knee"},
    {Kind::Pot, {558.25f, 240.0f}, 0, "Auto Knee Smooth"},
    {Kind::Pot, {78.25f, 385.0f}, 0x1000046, "Attack"},
    {Kind::Pot, {238.25f, 385.0f}, 0x1000048, "Release"},
    {Kind::Pot, {398.25f, 385.0f}, 0x100004a, "Auto Attack"},
    {Kind::Pot, {499.5f, 385.0f}, 0x100004c, "Auto Release"},
    {Kind::Pot, {78.25f, 530.0f}, 0x100004e, "Output Gain"},
    {Kind::Pot, {238.25f, 530.0f}, 0, "Warm Gain"},
    {Kind::Pot, {398.25f, 530.0f}, 0, "Diff Mix"},
    {Kind::Pot, {558.25f, 530.0f}, 0x1000056, "Wet Gain"},
    // The 14 toggles.
    {Kind::Toggle, {162.0f, 95.0f}, 0, "Filter Function"},
    {Kind::Toggle, {314.5f, 95.0f}, 0, "Filter Response"},
    {Kind::Toggle, {158.25f, 190.0f}, 0, "Gain Computer Input"},
    {Kind::Toggle, {318.25f, 190.0f}, 0, "Ratio Polarity"},
    {Kind::Toggle, {158.25f, 267.5f}, 0, "Upward Downward"},
    {Kind::Toggle, {318.25f, 267.5f}, 0, "Expand Compress"},
    {Kind::Toggle, {474.5f, 240.0f}, 0, "Knee Mode"},
    {Kind::Toggle, {154.5f, 385.1f}, 0, "Attack Mode"},
    {Kind::Toggle, {314.5f, 385.1f}, 0, "Release Mode"},
    {Kind::Toggle, {158.25f, 480.0f}, 0, "Output Gain Mode"},
    {Kind::Toggle, {318.25f, 480.0f}, 0, "Warm Mode"},
    {Kind::Toggle, {158.25f, 557.5f}, 0, "Stereo Mode"},
    {Kind::Toggle, {318.25f, 557.5f}, 0, "Warm Blend"},
    {Kind::Toggle, {474.5f, 530.0f}, 0, "Diff Mix Mode"},
    // The four clip wedges, by the midpoint of base and apex.
    {Kind::Wedge, {22.38f, 78.875f}, 0x1000038, nullptr},
    {Kind::Wedge, {22.38f, 104.375f}, 0x100003a, nullptr},
    {Kind::Wedge, {22.38f, 512.55f}, 0x1000052, nullptr},
    {Kind::Wedge, {22.38f, 538.05f}, 0x1000054, nullptr},
    // The LED row and the graph markers read the linked gain; the static
    // marker the static gain change and the makeup besides the detector.
    {Kind::Leds, {}, 0x1000050, nullptr},
    {Kind::ActualMarker, {}, 0x1000050, nullptr},
    {Kind::StaticMarker, {}, 0x1000044, nullptr},
    // The feedback delay's time knobs (Free sync).
    {Kind::Knob, {}, 0x1000058, "Feedback Delay Time"},
};

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::Pot: return "pot";
        case Kind::Knob: return "knob";
        case Kind::Toggle: return "toggle";
        case Kind::Wedge: return "wedge";
        case Kind::Leds: return "LED row";
        case Kind::ActualMarker: return "actual marker";
        case Kind::StaticMarker: return "static marker";
    }
    return "?";
}

// The centre of the vertices of a colour inside an area (none without any).
std::optional<ImVec2> centre_of(const orvel::canvas::FrameOutput& out, const ImRect& area, ImU32 colour) {
    ImVec2 sum(0.0f, 0.0f);
    int n = 0;
    for (const ImDrawVert& v : out.primitives.vertices) {
        if (v.col == colour && area.Contains(v.pos)) {
            sum += v.pos;
            ++n;
        }
    }
    if (n == 0) {
        return std::nullopt;
    }
    return ImVec2(sum.x / static_cast<float>(n), sum.y / static_cast<float>(n));
}

class Wiring : public EditorFrames {
protected:
    // Every row unlinked, so that each edit reaches its own parameter only;
    // the delay running on both sides, so that the time knobs take input.
    void SetUp() override {
        for (const vantrel::gui::LinkRecord& row : gui::link_table()) {
            params_->set_normalized(row.link, 0.0);
        }
        params_->set_normalized(gui::kStereoLinkId, 1.0);
        params_->set_normalized(brindamor::param_ids::feedback_delay_mode_l, 0.2);
        params_->set_normalized(brindamor::param_ids::feedback_delay_mode_r, 0.2);
        for (std::uint32_t id = kMeterBase; id < kMeterBase + 90; ++id) {
            host_->meters[id] = meter_value_of(id);
        }
        for (const orvel::ParamInfo& info : params_->param_infos()) {
            infos_.emplace(std::string(info.name), info);
        }
        frames(3);
        host_->edits.clear();
    }

    const orvel::ParamInfo& info(const std::string& name) const {
        const auto it = infos_.find(name);
        if (it == infos_.end()) {
            throw std::logic_error("no parameter " + name);
        }
        return it->second;
    }

    // The id of the parameter the first edit since the last call reached
    // (0: none).
    std::uint32_t edited() {
        std::uint32_t id = 0;
        if (!host_->edits.empty()) {
            std::sscanf(host_->edits.front().c_str(), "begin(%x)", &id);
        }
        host_->edits.clear();
        return id;
    }

    // One wheel notch towards the middle of the parameter's range.
    std::uint32_t wheel_at(ImVec2 at, std::uint32_t id) {
        const float notch = params_->get_normalized(id).value_or(0.0) < 0.5 ? 1.0f : -1.0f;
        frame({orvel::canvas::input::PointerMoved{at.x, at.y}});
        frame({orvel::canvas::input::Wheel{0.0f, notch * orvel::canvas::kPointsPerWheelLine, {}}});
        frame({orvel::canvas::input::PointerGone{}});
        return edited();
    }

    std::uint32_t click_at(ImVec2 at) {
        click(at);
        frame({orvel::canvas::input::PointerGone{}});
        return edited();
    }

    std::map<std::string, orvel::ParamInfo> infos_;
};

TEST_F(Wiring, EveryControlShowsItsMeterAndEditsItsParameter) {
    const orvel::canvas::FrameOutput out = frame();
    const std::vector<DrawnGlyph> glyphs = in_context([&] { return brindamor_gui_test::drawn_glyphs(out); });
    const ImU32 text = ImGui::ColorConvertFloat4ToU32(ui_.style().Colors[ImGuiCol_Text]);
    const ImU32 ring = gui::fade(text, 0.75f);  // the actual marker's ring
    const ImU32 disc = ImGui::ColorConvertFloat4ToU32(ui_.style().Colors[ImGuiCol_TextSelectedBg]);  // static
    const gui::ColumnPlaces places = *in_context([] { return gui::column_places(); });

    for (const Control& c : kControls) {
        for (int side = 0; side < 2; ++side) {
            const std::uint32_t meter = c.meter == 0 ? 0 : c.meter + static_cast<std::uint32_t>(side);
            const float mv = meter == 0 ? 0.0f : meter_value_of(meter);
            const std::string param = c.param == nullptr ? "" : std::string(c.param) + (side == 0 ? " L" : " R");
            const ImVec2 at(kStripX[side] + c.at.x, kStripsTop + c.at.y);
            SCOPED_TRACE(fmt::format("{} {} of side {}", kind_name(c.kind), c.param ? c.param : "", side));
            switch (c.kind) {
                case Kind::Pot: {
                    // The value text above the pot: the live value, or the
                    // parameter's own text when it shows no meter.
                    const orvel::ParamInfo& p = info(param);
                    const double percent = p.unit == orvel::ParamUnit::Percent ? 100.0 : 1.0;
                    const std::string want =
                        meter != 0 ? vantrel::gui::format_value_text(mv * percent)
                        : p.range.step_count() > 0
                            ? context_.host->format_value(p.id)
                            : vantrel::gui::format_value_text(context_.host->get_plain(p.id) * percent);
                    const ImRect box(at.x - 40.0f, at.y - 48.0f, at.x + 40.0f, at.y - 33.0f);
                    EXPECT_EQ(brindamor_gui_test::text_in(glyphs, box), brindamor_gui_test::without_spaces(want));
                    EXPECT_EQ(wheel_at(at, p.id), p.id);
                    break;
                }
                case Kind::Knob: {
                    const ImRect knob = places.time_knob[side];
                    const ImVec2 centre(knob.GetCenter().x, knob.Min.y + 33.0f);
                    const ImRect gap(centre.x - 25.0f, centre.y + 18.0f, centre.x + 25.0f, centre.y + 29.0f);
                    EXPECT_EQ(brindamor_gui_test::text_in(glyphs, gap), fmt::format("{:.1f}ms", mv));
                    EXPECT_EQ(wheel_at(centre, info(param).id), info(param).id);
                    break;
                }
                case Kind::Toggle:
                    EXPECT_EQ(click_at(at), info(param).id);
                    break;
                case Kind::Wedge: {
                    // The core's alpha follows the level: 255 at 0.4 and above.
                    int alpha = -1;
                    for (const ImDrawVert& v : out.primitives.vertices) {
                        const bool amber = (v.col & 0x00FFFFFFu) == (IM_COL32(255, 173, 0, 0) & 0x00FFFFFFu);
                        if (amber && std::abs(v.pos.x - at.x) < 9.0f && std::abs(v.pos.y - at.y) < 10.0f) {
                            alpha = std::max(alpha, static_cast<int>(v.col >> IM_COL32_A_SHIFT));
                        }
                    }
                    EXPECT_EQ(alpha, static_cast<int>(std::clamp(mv * 2.5f, 0.0f, 1.0f) * 255.0f));
                    EXPECT_EQ(click_at(at), 0u);
                    break;
                }
                case Kind::Leds: {
                    // Lit LEDs are drawn in their colour over the background.
                    const float top = kStripsTop + 318.06f;
                    int reduction = 0;
                    int gain = 0;
                    for (int i = 0; i < 20; ++i) {
                        const float left = kStripX[side] + 334.05f - 12.7f * static_cast<float>(i);
                        const ImRect led(left, top, left + 8.9f, top + 8.9f);
                        reduction += centre_of(out, led, IM_COL32(0, 160, 255, 255)) ? 1 : 0;
                        if (i < 10) {
                            const float right_left = kStripX[side] + 352.45f + 12.7f * static_cast<float>(i);
                            const ImRect g(right_left, top, right_left + 8.9f, top + 8.9f);
                            gain += centre_of(out, g, IM_COL32(255, 91, 0, 255)) ? 1 : 0;
                        }
                    }
                    EXPECT_EQ(reduction, static_cast<int>(std::max(-mv, 0.0f) / 2.0f));
                    EXPECT_EQ(gain, std::min(static_cast<int>(std::max(mv, 0.0f) / 2.0f), 10));
                    break;
                }
                case Kind::ActualMarker:
                case Kind::StaticMarker: {
                    // Both at the detector's level; the actual one at the
                    // level with the linked gain applied, the static one
                    // with the static gain change and the makeup.
                    const gui::GraphSquare& sq = kSquare[side];
                    const ImRect area(sq.left - 10.0f, sq.top - 10.0f, sq.right + 10.0f, sq.bottom + 10.0f);
                    const auto m = [side](std::uint32_t id) {
                        return static_cast<double>(meter_value_of(id + static_cast<std::uint32_t>(side)));
                    };
                    const double in = m(0x100003c);
                    const double level = c.kind == Kind::ActualMarker ? in + m(0x1000050)
                                                                      : in + m(0x1000044) + m(0x100004e);
                    const std::optional<ImVec2> got =
                        centre_of(out, area, c.kind == Kind::ActualMarker ? ring : disc);
                    ASSERT_TRUE(got.has_value());
                    EXPECT_NEAR(got->x, gui::graph_x(sq, in), 0.05f);
                    EXPECT_NEAR(got->y, gui::graph_y(sq, gui::soft_clipped_level(level)), 0.05f);
                    EXPECT_EQ(click_at(*got), 0u);
                    break;
                }
            }
        }
    }
}

// Every glyph of the editor stands clear of the glyphs of other texts (the
// glyphs of one text may touch).
// Drawn at 50 %, 100 %, 150 % and 200 % with every meter showing a value
// and the delay running, so that the live texts show.
TEST_F(Wiring, NoTextLiesOverAnother) {
    for (const std::uint32_t percent : {50u, 100u, 150u, 200u}) {
        params_->ui_zoom_percent = percent;
        window_ = {static_cast<std::uint32_t>(1521 * percent / 100), static_cast<std::uint32_t>(975 * percent / 100)};
        frames(3);
        const orvel::canvas::FrameOutput out = frame();
        const std::vector<DrawnGlyph> glyphs = in_context([&] { return brindamor_gui_test::drawn_glyphs(out); });
        ASSERT_GT(glyphs.size(), 500u);
        int overlaps = 0;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            for (std::size_t j = i + 1; j < glyphs.size(); ++j) {
                if (glyphs[i].run == glyphs[j].run) {
                    continue;
                }
                const ImRect& a = glyphs[i].rect;
                const ImRect& b = glyphs[j].rect;
                const float w = std::min(a.Max.x, b.Max.x) - std::max(a.Min.x, b.Min.x);
                const float h = std::min(a.Max.y, b.Max.y) - std::max(a.Min.y, b.Min.y);
                if (w > 0.0f && h > 0.0f) {
                    ++overlaps;
                    ADD_FAILURE() << percent << " %: '" << static_cast<char>(glyphs[i].c) << "' at (" << a.Min.x
                                  << ", " << a.Min.y << ") and '" << static_cast<char>(glyphs[j].c) << "' at ("
                                  << b.Min.x << ", " << b.Min.y << ")";
                }
                if (overlaps > 10) {
                    return;
                }
            }
        }
    }
}

}  // namespace
