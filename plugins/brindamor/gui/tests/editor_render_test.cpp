// The editor drawn offscreen on the GPU at 100 % and 200 %, shown and folded,
// checked by pixel probes at the places the layout gives: the header bar and
// its fold button, the main panel, the meters-and-utilities frame, and the
// two gain graphs with their curves through known points.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "orvel/canvas/screenshot.hpp"
#include "orvel/canvas/tests/pixels.hpp"
#include "orvel/canvas/tests/software_driver.hpp"
#include "orvel/core/screenshot.hpp"
#include "orvel/gui/platform.hpp"
#include "plugins/brindamor/gui/editor.hpp"
#include "plugins/brindamor/gui/gain_graph/gain_graph.hpp"
#include "plugins/brindamor/gui/module_strips.hpp"
#include "plugins/brindamor/gui/utility_columns.hpp"
#include "plugins/brindamor/gui/tests/editor_frames.hpp"

namespace {

using brindamor::gui::graph_x;
using brindamor::gui::graph_y;
using brindamor::gui::GraphSquare;
using orvel_canvas_test::near;
using orvel_canvas_test::Rgba;

constexpr Rgba kHeaderFill{20, 20, 26, 255};
constexpr Rgba kMainFill{26, 26, 26, 255};
constexpr float kHeaderHeightPoints = 32.0f;  // the strips start below the header bar
constexpr Rgba kUtilitiesFill{43, 44, 43, 255};
constexpr Rgba kButton{64, 64, 77, 255};  // dark_visuals' inactive widget fill

// The graph squares in points: the utilities frame starts at y = 674.5 with
// a margin of 8, so its content is 284 points high and the square's top lies
// 7 + 18 below it; the graphs follow 2 points and seven meters of 56.5.
constexpr GraphSquare kSquareA{428.5f, 707.5f, 648.5f, 927.5f};
constexpr GraphSquare kSquareB{689.5f, 707.5f, 909.5f, 927.5f};

struct Shot {
    orvel::EditorScreenshot image;
    float scale = 1.0f;

    Rgba at(float x, float y) const {
        const auto px = static_cast<std::uint32_t>(std::floor(x * scale));
        const auto py = static_cast<std::uint32_t>(std::floor(y * scale));
        const std::size_t i = (std::size_t{py} * image.width + px) * 4;
        return {image.pixels.at(i), image.pixels.at(i + 1), image.pixels.at(i + 2), image.pixels.at(i + 3)};
    }
    // The curve's colour (the selection stroke, 77, 153, 242) at a point.
    bool accent_at(float x, float y) const { return near(at(x, y), {77, 153, 242, 255}, 12); }
    // Pixels of a rectangle of points for which `pred` holds.
    template <class Pred>
    int count(const ImRect& r, Pred pred) const {
        int n = 0;
        for (float y = r.Min.y; y < r.Max.y; y += 1.0f / scale) {
            for (float x = r.Min.x; x < r.Max.x; x += 1.0f / scale) {
                n += pred(at(x, y)) ? 1 : 0;
            }
        }
        return n;
    }
    // Pixels of a rectangle of points brighter than `floor` in red.
    int bright(float x0, float y0, float x1, float y1, int floor) const {
        int n = 0;
        for (float y = y0; y < y1; y += 1.0f / scale) {
            for (float x = x0; x < x1; x += 1.0f / scale) {
                n += at(x, y).r > floor ? 1 : 0;
            }
        }
        return n;
    }
};

void save_if_asked(const Shot& shot, const std::string& name) {
    if (const char* dir = std::getenv("BRINDAMOR_SHOT_DIR")) {
        orvel::write_screenshot_png(std::string(dir) + "/" + name + ".png", shot.image.pixels, shot.image.width,
                                    shot.image.height);
    }
}

Shot shoot_editor(bool folded, double scale) {
    auto params = std::shared_ptr<brindamor::BrindamorParams>(brindamor::build_params());
    params->meters_collapsed = folded;
    const std::unique_ptr<orvel::Editor> editor = brindamor::gui::create_editor(params);
    editor->set_scale(scale);
    std::optional<orvel::EditorScreenshot> image = editor->screenshot(params);
    if (!image) {
        ADD_FAILURE() << "no GPU: is a Vulkan driver (mesa-vulkan-drivers) installed?";
        return {};
    }
    return Shot{std::move(*image), static_cast<float>(scale)};
}

// The value box of a pot centred at (x, y) showing "0": the box colour left
// and right of the text and not beyond, the text's light colour inside it.
void expect_value_box(const Shot& shot, float x, float y) {
    constexpr Rgba kValueBox{43, 44, 43, 255};
    // "0" is about 4.3 points wide: the box reaches 2 points past it.
    EXPECT_TRUE(near(shot.at(x - 3.0f, y - 41.0f), kValueBox)) << x;
    EXPECT_TRUE(near(shot.at(x + 2.5f, y - 41.0f), kValueBox)) << x;
    EXPECT_FALSE(near(shot.at(x - 6.0f, y - 41.0f), kValueBox)) << x;
    EXPECT_FALSE(near(shot.at(x + 6.0f, y - 41.0f), kValueBox)) << x;
    int text = 0;
    for (float py = y - 46.0f; py < y - 35.0f; py += 0.5f) {
        for (float px = x - 3.0f; px < x + 3.0f; px += 0.5f) {
            const Rgba c = shot.at(px, py);
            text += c.r > 200 && c.g > 160 && c.b > 90 ? 1 : 0;  // (255, 221, 153) over the box
        }
    }
    EXPECT_GT(text, 4) << x;
}

// The bar and panels of the layout, at a scale.
void expect_layout(const Shot& shot, bool folded) {
    // The header bar, 32 points high, left of the title and right of the
    // settings row; the row ends 10 points before the edge (its last 6
    // points of space after the fold button and the item spacing).
    EXPECT_TRUE(near(shot.at(3, 3), kHeaderFill));
    EXPECT_TRUE(near(shot.at(3, 30), kHeaderFill));
    EXPECT_TRUE(near(shot.at(1516, 16), kHeaderFill));
    EXPECT_TRUE(near(shot.at(1499.5f, 16), kHeaderFill));
    EXPECT_TRUE(near(shot.at(1495, 16), kButton));  // the fold button's right padding
    EXPECT_TRUE(near(shot.at(1495, 3), kHeaderFill));
    EXPECT_GT(shot.bright(8, 6, 170, 26, 120), 40);  // the title
    // The main panel below it with both strips over their background: the
    // section captions of the background image beside the pots, and the
    // value box of module A's and module B's Input Gain pot.
    EXPECT_GT(shot.bright(630, 116, 730, 132, 150), 20);
    EXPECT_GT(shot.bright(630 + 760.5f, 116, 730 + 760.5f, 132, 150), 20);
    expect_value_box(shot, 78.25f, 127.0f);
    expect_value_box(shot, 760.5f + 78.25f, 127.0f);
    if (folded) {
        EXPECT_EQ(shot.image.height, static_cast<std::uint32_t>(675 * shot.scale));
        return;
    }
    EXPECT_EQ(shot.image.height, static_cast<std::uint32_t>(975 * shot.scale));
    // The meters-and-utilities frame from 674.5 with its margin of 8.
    EXPECT_TRUE(near(shot.at(3, 677), kUtilitiesFill));
    EXPECT_TRUE(near(shot.at(1517, 970), kUtilitiesFill));
    EXPECT_TRUE(near(shot.at(8.5f, 800), kUtilitiesFill));  // the margin before the first meter
    // The three columns end at the panel's right edge, 8 points before the
    // window's: the last frame's stroke, then the fill.
    EXPECT_FALSE(near(shot.at(1512.5f, 720), kUtilitiesFill));
    EXPECT_TRUE(near(shot.at(1514.5f, 720), kUtilitiesFill));
}

// The gain graph of a square with its curve through (in, out) in dB.
void expect_graph(const Shot& shot, const GraphSquare& sq, double in, double out) {
    // Background between grid lines, away from the curve and the unity line.
    EXPECT_TRUE(near(shot.at(graph_x(sq, -55), graph_y(sq, -45)), kMainFill));
    EXPECT_TRUE(near(shot.at(sq.left - 2, sq.top + 40), kUtilitiesFill));
    // A grid line, lighter than the background.
    int lightest = 0;
    for (float dx = -1.0f; dx <= 1.0f; dx += 0.5f) {
        lightest = std::max(lightest, shot.at(graph_x(sq, -50) + dx, graph_y(sq, -45)).r);
    }
    EXPECT_GT(lightest, kMainFill.r + 15);
    // The curve through the known point, background 10 points below it.
    EXPECT_TRUE(shot.accent_at(graph_x(sq, in), graph_y(sq, out)))
        << "curve at " << in << " dB: " << near(shot.at(graph_x(sq, in), graph_y(sq, out)), {77, 153, 242, 255});
    EXPECT_FALSE(shot.accent_at(graph_x(sq, in), graph_y(sq, out) + 10.0f));
    // The captions under the square.
    EXPECT_GT(shot.bright(sq.left + 60, sq.bottom + 21, sq.right - 60, sq.bottom + 33, 120), 10);
}

class EditorRender : public ::testing::TestWithParam<double> {};

// In a screenshot the meters read 0: the ratio of 0 draws as 1, so the
// curve is the unity line (at -25 dB: -25 dB).
TEST_P(EditorRender, ShownWithBothGainGraphs) {
    const Shot shot = shoot_editor(false, GetParam());
    ASSERT_EQ(shot.image.width, static_cast<std::uint32_t>(1521 * GetParam()));
    save_if_asked(shot, "editor-shown@" + std::to_string(GetParam()));
    expect_layout(shot, false);
    expect_graph(shot, kSquareA, -25.0, -25.0);
    expect_graph(shot, kSquareB, -25.0, -25.0);
    // The static marker at 0 dB in, 0 dB out: the translucent accent.
    const Rgba marker = shot.at(graph_x(kSquareA, 0), graph_y(kSquareA, 0));
    EXPECT_GT(marker.b, marker.r + 30);
}

TEST_P(EditorRender, FoldedWithoutTheUtilities) {
    const Shot shot = shoot_editor(true, GetParam());
    save_if_asked(shot, "editor-folded@" + std::to_string(GetParam()));
    expect_layout(shot, true);
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorRender, ::testing::Values(1.0, 2.0));

// The first level meter ("Input") at 10, 682.5: its bars' columns at
// 37.5 and 54.5, the scale from 708.5 (0 dB) to 942.5 (-60 dB).
constexpr float kColumn1 = 37.5f;
constexpr float kColumn2 = 54.5f;
constexpr float kScaleBottom = 942.5f;
constexpr float kMeterHeight = 234.0f;
constexpr Rgba kMeterFrame{26, 26, 26, 255};
constexpr Rgba kBlue{0, 160, 255, 255};
constexpr Rgba kAmber{255, 173, 0, 255};
constexpr Rgba kOrange{255, 91, 0, 255};
constexpr Rgba kAccent{77, 153, 242, 255};
constexpr Rgba kSelected{64, 64, 77, 255};   // a selected item's fill

// The feedback-delay column's content at 1135, 688.5: the left time knob's
// centre 35 points right and 20 + 33 points down; a rows' step below the
// sync row, which ends at 884.5.
constexpr ImVec2 kTimeKnobL{1170.0f, 741.5f};
constexpr float kStepRowTop = 886.5f;

struct LiveShot {
    Shot shot;
    brindamor::gui::ColumnPlaces places;
};

// The editor with meter values, drawn through a host context that serves
// them, after `setup` changed the parameters.
template <class Setup>
LiveShot shoot_live(float scale, const std::map<std::uint32_t, float>& meters, Setup&& setup) {
    auto params = std::shared_ptr<brindamor::BrindamorParams>(brindamor::build_params());
    setup(*params);
    auto host = std::make_shared<brindamor_gui_test::RecordingHost>();
    host->meters = meters;
    const orvel::EditorContext context = brindamor_gui_test::recording_context(params, host);
    const std::unique_ptr<orvel::canvas::EditorUi> ui = brindamor::gui::make_editor_ui(params);
    LiveShot out;
    orvel::canvas::OffscreenUi request;
    request.width = 1521;
    request.height = 975;
    request.scale = scale;
    request.prepare = [](orvel::canvas::UiContext& c) {
        orvel::gui::install_default_font(c.imgui(), orvel::gui::embedded_default_font());
    };
    request.ui = [&] {
        ui->ui(context);
        if (const brindamor::gui::ColumnPlaces* p = brindamor::gui::column_places()) {
            out.places = *p;
        }
    };
    std::optional<orvel::EditorScreenshot> image = orvel::canvas::render_offscreen(request);
    if (!image) {
        ADD_FAILURE() << "no GPU: is a Vulkan driver (mesa-vulkan-drivers) installed?";
        return out;
    }
    out.shot = Shot{std::move(*image), scale};
    return out;
}

class EditorRenderLive : public ::testing::TestWithParam<float> {};

// An RMS of 0.1 (-20 dB) fills two thirds of the first bar's column in
// blue; 1.0 fills the second's in blue, amber and orange with the zone
// lines at 80 % and 90 % of the height. Without meter values the column
// wells stay empty.
TEST_P(EditorRenderLive, MeterColumnsStandAtTheirLevels) {
    const std::uint32_t input_rms_l = 0x1000004;
    const std::uint32_t input_rms_r = 0x1000005;
    const LiveShot live = shoot_live(GetParam(), {{input_rms_l, 0.1f}, {input_rms_r, 1.0f}}, [](auto&) {});
    const Shot& shot = live.shot;
    ASSERT_EQ(shot.image.width, static_cast<std::uint32_t>(1521 * GetParam()));
    save_if_asked(shot, "editor-live-meters@" + std::to_string(GetParam()));
    const float top = kScaleBottom - kMeterHeight * 40.0f / 60.0f;
    EXPECT_TRUE(near(shot.at(kColumn1, top + 3.0f), kBlue));
    EXPECT_TRUE(near(shot.at(kColumn1, kScaleBottom - 3.0f), kBlue));
    EXPECT_TRUE(near(shot.at(kColumn1, top - 3.0f), kMeterFrame));
    EXPECT_TRUE(near(shot.at(kColumn2, kScaleBottom - 3.0f), kBlue));
    EXPECT_TRUE(near(shot.at(kColumn2, kScaleBottom - 0.8f * kMeterHeight + 3.0f), kBlue));
    EXPECT_TRUE(near(shot.at(kColumn2, kScaleBottom - 0.8f * kMeterHeight - 3.0f), kAmber));
    EXPECT_TRUE(near(shot.at(kColumn2, kScaleBottom - 0.9f * kMeterHeight + 3.0f), kAmber));
    EXPECT_TRUE(near(shot.at(kColumn2, kScaleBottom - 0.9f * kMeterHeight - 3.0f), kOrange));
    EXPECT_TRUE(near(shot.at(kColumn2, kScaleBottom - kMeterHeight + 2.0f), kOrange));

    // The other meters read nothing: the second meter's column well.
    EXPECT_TRUE(near(shot.at(kColumn1 + 56.5f, kScaleBottom - 3.0f), kMeterFrame));
    // The delay is off: the time knobs are greyed out whole, their value and
    // live arcs and live texts included (no pixel keeps the accents); there
    // is no step row under the sync row.
    EXPECT_FALSE(near(shot.at(kTimeKnobL.x - 25.0f, kTimeKnobL.y), kAccent, 12));
    for (const ImRect& knob : live.places.time_knob) {
        EXPECT_EQ(shot.count(knob, [](const Rgba& c) { return near(c, kBlue, 8) || near(c, kOrange, 8); }), 0);
    }
    EXPECT_TRUE(near(shot.at(1137.0f, kStepRowTop + 0.75f), kUtilitiesFill));
    EXPECT_FALSE(live.places.step_row);
}

// A running delay in Host sync: the knob's value arc in the accent, the
// step row's combo box under the sync row; the side-chain feed marked on
// "Ext/SideCh" and not on "Wet/FeedB".
TEST_P(EditorRenderLive, ColumnsShowTheirState) {
    const LiveShot live = shoot_live(GetParam(), {}, [](brindamor::BrindamorParams& p) {
        p.set_normalized(brindamor::param_ids::feedback_delay_mode_l, 0.2);
        p.set_normalized(brindamor::param_ids::feedback_delay_sync_mode_l, 0.5);
        p.set_normalized(brindamor::param_ids::sidechain_feed_source, 1.0);
    });
    const Shot& shot = live.shot;
    ASSERT_EQ(shot.image.width, static_cast<std::uint32_t>(1521 * GetParam()));
    save_if_asked(shot, "editor-live-columns@" + std::to_string(GetParam()));
    // 1/8 is division 15 of 148: the arc runs 27 degrees from 135 degrees.
    const float a = 2.3561945f + 0.5f * 15.0f / 148.0f * 4.712389f;
    EXPECT_TRUE(near(shot.at(kTimeKnobL.x + 25.0f * std::cos(a), kTimeKnobL.y + 25.0f * std::sin(a)), kAccent, 12));
    // Its live text in blue in the gap of its travel, and none of it over the
    // column's title.
    const auto blue = [](const Rgba& c) { return c.b > 150 && c.r < 90 && c.g > 80; };
    EXPECT_GT(shot.count(ImRect(kTimeKnobL.x - 20.0f, kTimeKnobL.y + 18.0f, kTimeKnobL.x + 20.0f, kTimeKnobL.y + 29.0f),
                         blue),
              5);
    EXPECT_EQ(shot.count(ImRect(1135.0f, 688.5f, 1313.0f, kTimeKnobL.y - 33.0f), blue), 0);
    ASSERT_TRUE(live.places.step_row);
    EXPECT_TRUE(near(shot.at(1137.0f, kStepRowTop + 0.75f), kButton));  // the combo box, filled as a button
    EXPECT_TRUE(near(shot.at(live.places.external.Min.x + 1.0f, live.places.external.Min.y + 1.0f), kSelected));
    EXPECT_TRUE(near(shot.at(live.places.wet_feedback.Min.x + 1.0f, live.places.wet_feedback.Min.y + 1.0f),
                     kUtilitiesFill));
}

// The step combo's value text is strong (white) for a common division
// ("1/8", 15) and in the default text colour for another ("9/64", 16). At
// 200 % the 10-point strokes cover whole pixels.
TEST(EditorRenderText, StepValueTextIsStrongForCommonDivisions) {
    const auto brightest_text = [](const LiveShot& live) {
        const ImRect box = live.places.step[0];
        int most = 0;
        for (float y = box.Min.y + 3.0f; y < box.Max.y - 3.0f; y += 0.5f) {
            for (float x = box.Min.x + 2.0f; x < box.Min.x + 36.0f; x += 0.5f) {
                most = std::max(most, live.shot.at(x, y).r);
            }
        }
        return most;
    };
    const auto host_sync_at = [](double division) {
        return [division](brindamor::BrindamorParams& p) {
            p.set_normalized(brindamor::param_ids::feedback_delay_sync_mode_l, 0.5);
            p.set_normalized(brindamor::param_ids::feedback_delay_division_l, division);
        };
    };
    const LiveShot common = shoot_live(2.0f, {}, host_sync_at(15.0 / 148.0));
    const LiveShot other = shoot_live(2.0f, {}, host_sync_at(16.0 / 148.0));
    ASSERT_TRUE(common.places.step_combo[0]);
    ASSERT_TRUE(other.places.step_combo[0]);
    EXPECT_GE(brightest_text(common), 250);
    EXPECT_LE(brightest_text(other), 236);
    EXPECT_GE(brightest_text(other), 180);  // the text is there
}

// A mono input greys out both "Sum/Diff" meters (positions 2 and 6) and
// nothing else: their 0 dB ticks (4 points left of the scale line at 20
// points into the meter, on the scale's top) are dimmer than the others'.
TEST_P(EditorRenderLive, MonoGreysTheSumDiffMeters) {
    const auto tick = [](const Shot& shot, int position) {
        return shot.at(10.0f + 56.5f * static_cast<float>(position - 1) + 18.0f, kScaleBottom - kMeterHeight).r;
    };
    const LiveShot stereo = shoot_live(GetParam(), {}, [](auto&) {});
    const LiveShot mono = shoot_live(GetParam(), {}, [](brindamor::BrindamorParams& p) { p.input_is_mono = true; });
    for (int position = 1; position <= 7; ++position) {
        const bool greyed = position == 2 || position == 6;
        EXPECT_GT(tick(stereo.shot, position), 160) << position;
        if (greyed) {
            EXPECT_LT(tick(mono.shot, position), 130) << position;
        } else {
            EXPECT_GT(tick(mono.shot, position), 160) << position;
        }
    }
    // "(Mono)" after the routing items, in a mono input's frame only.
    const auto after_items = [](const LiveShot& live) {
        const ImRect item = live.places.sum_diff;
        return live.shot.count(ImRect(item.Max.x + 2.0f, item.Min.y, item.Max.x + 40.0f, item.Max.y),
                               [](const Rgba& c) { return c.r > 70; });
    };
    EXPECT_EQ(after_items(stereo), 0);
    EXPECT_GT(after_items(mono), 10);
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorRenderLive, ::testing::Values(1.0f, 2.0f));

// With live meters (ratio 4 at module A, 2 at module B, threshold -30 dB)
// the curves pass through the points the gain computer gives.
TEST(EditorRenderMeters, CurvesFollowTheRatioMeters) {
    auto params = std::shared_ptr<brindamor::BrindamorParams>(brindamor::build_params());
    auto host = std::make_shared<brindamor_gui_test::RecordingHost>();
    const auto a = brindamor::gui::gain_graph_meters(0);
    const auto b = brindamor::gui::gain_graph_meters(1);
    host->meters[a.ratio] = 4.0f;
    host->meters[b.ratio] = 2.0f;
    host->meters[a.detector] = -50.0f;
    host->meters[b.detector] = -50.0f;
    const orvel::EditorContext context = brindamor_gui_test::recording_context(params, host);
    const std::unique_ptr<orvel::canvas::EditorUi> ui = brindamor::gui::make_editor_ui(params);

    orvel::canvas::OffscreenUi request;
    request.width = 1521;
    request.height = 975;
    request.scale = 1.0f;
    request.prepare = [](orvel::canvas::UiContext& c) {
        orvel::gui::install_default_font(c.imgui(), orvel::gui::embedded_default_font());
    };
    request.ui = [&] { ui->ui(context); };
    std::optional<orvel::EditorScreenshot> image = orvel::canvas::render_offscreen(request);
    ASSERT_TRUE(image.has_value()) << "no GPU: is a Vulkan driver (mesa-vulkan-drivers) installed?";
    const Shot shot{std::move(*image), 1.0f};
    save_if_asked(shot, "editor-meters");
    // -5 dB in, 25 dB over: 4:1 gives -23.75 dB, 2:1 gives -17.5 dB.
    expect_graph(shot, kSquareA, -5.0, -23.75);
    expect_graph(shot, kSquareB, -5.0, -17.5);
    EXPECT_FALSE(shot.accent_at(graph_x(kSquareA, -5), graph_y(kSquareA, -5)));
}

// Each graph's markers where known meter values put them, over meters that
// differ between the modules: both at the detector level's x; the actual
// marker (a light grey ring) at the level with the linked gain applied, the
// static one (a disc of the translucent accent) at the level with the static
// gain change and the makeup. A ratio of 1 keeps the curve on the unity line
// lifted by the makeup, clear of the markers.
class GraphMarkerRender : public ::testing::TestWithParam<int> {};

TEST_P(GraphMarkerRender, MarkersStandWhereTheMetersPutThem) {
    struct Meters {
        float detector, linked_gain, static_gain, makeup;
    };
    constexpr Meters kMeters[2] = {{-20.0f, -15.0f, -6.0f, 4.0f}, {-40.0f, -6.0f, -16.0f, -2.0f}};
    // The squares: the utilities frame's window stands at 674, a whole point.
    constexpr GraphSquare kSquares[2] = {{428.5f, 707.0f, 648.5f, 927.0f}, {689.5f, 707.0f, 909.5f, 927.0f}};
    const int module = GetParam();
    std::map<std::uint32_t, float> meters;
    for (std::uint32_t k = 0; k < 2; ++k) {
        meters[0x1000040 + k] = 1.0f;  // ratio
        meters[0x100003c + k] = kMeters[k].detector;
        meters[0x1000050 + k] = kMeters[k].linked_gain;
        meters[0x1000044 + k] = kMeters[k].static_gain;
        meters[0x100004e + k] = kMeters[k].makeup;
    }
    const LiveShot live = shoot_live(1.0f, meters, [](auto&) {});
    const Shot& shot = live.shot;
    ASSERT_FALSE(shot.image.pixels.empty());
    save_if_asked(shot, fmt::format("editor-graph-markers-{}", module));
    const GraphSquare& sq = kSquares[module];
    const Meters& m = kMeters[module];
    // The centre of the pixels of a marker within 15 points of where it
    // belongs (a marker displaced by 2 dB or more moves its centre by 6
    // points or more, or out of the search).
    const auto centre_of = [&](ImVec2 expected, auto pred) {
        double x = 0.0;
        double y = 0.0;
        int n = 0;
        for (float py = std::floor(expected.y) - 15.0f; py < expected.y + 15.0f; py += 1.0f) {
            for (float px = std::floor(expected.x) - 15.0f; px < expected.x + 15.0f; px += 1.0f) {
                if (pred(shot.at(px, py))) {
                    x += px + 0.5;
                    y += py + 0.5;
                    ++n;
                }
            }
        }
        EXPECT_GT(n, 20);
        return ImVec2(static_cast<float>(x / std::max(n, 1)), static_cast<float>(y / std::max(n, 1)));
    };
    const ImVec2 actual(graph_x(sq, m.detector), graph_y(sq, m.detector + m.linked_gain));
    const ImVec2 on_curve(graph_x(sq, m.detector), graph_y(sq, m.detector + m.static_gain + m.makeup));
    const ImVec2 ring =
        centre_of(actual, [](const Rgba& c) { return c.r > 150 && c.g > 150 && std::abs(c.r - c.b) < 15; });
    const ImVec2 disc = centre_of(on_curve, [](const Rgba& c) { return c.g > c.r + 30 && std::abs(c.g - c.b) < 15; });
    EXPECT_NEAR(ring.x, actual.x, 0.75f);
    EXPECT_NEAR(ring.y, actual.y, 0.75f);
    EXPECT_NEAR(disc.x, on_curve.x, 0.75f);
    EXPECT_NEAR(disc.y, on_curve.y, 0.75f);
}

INSTANTIATE_TEST_SUITE_P(Modules, GraphMarkerRender, ::testing::Values(0, 1));

}  // namespace

namespace {

// The editor drawn over a recording host whose meters read as given.
Shot shoot_with_meters(const std::shared_ptr<brindamor_gui_test::RecordingHost>& host, bool folded, float scale) {
    auto params = std::shared_ptr<brindamor::BrindamorParams>(brindamor::build_params());
    params->meters_collapsed = folded;
    const orvel::EditorContext context = brindamor_gui_test::recording_context(params, host);
    const std::unique_ptr<orvel::canvas::EditorUi> ui = brindamor::gui::make_editor_ui(params);
    orvel::canvas::OffscreenUi request;
    request.width = 1521;
    request.height = folded ? 675 : 975;
    request.scale = scale;
    request.prepare = [](orvel::canvas::UiContext& c) {
        orvel::gui::install_default_font(c.imgui(), orvel::gui::embedded_default_font());
    };
    request.ui = [&] { ui->ui(context); };
    std::optional<orvel::EditorScreenshot> image = orvel::canvas::render_offscreen(request);
    if (!image) {
        ADD_FAILURE() << "no GPU: is a Vulkan driver (mesa-vulkan-drivers) installed?";
        return {};
    }
    return Shot{std::move(*image), scale};
}

class GainLedRender : public ::testing::TestWithParam<std::tuple<bool, float>> {};

// Module A's gain meter at -7 dB lights its reduction LEDs 0, 1 and 2 (2, 4
// and 6 dB); module B's at +20 dB lights all ten gain LEDs. The LEDs read
// the meters with the meters area folded as well as shown.
TEST_P(GainLedRender, LitLedsFollowTheGainMeters) {
    const auto [folded, scale] = GetParam();
    auto host = std::make_shared<brindamor_gui_test::RecordingHost>();
    host->meters[brindamor::meter_ids::linked_gain] = -7.0f;
    host->meters[brindamor::meter_ids::of(brindamor::meter_ids::linked_gain, 1)] = 20.0f;
    const Shot shot = shoot_with_meters(host, folded, scale);
    ASSERT_FALSE(shot.image.pixels.empty());
    save_if_asked(shot, fmt::format("editor-leds-{}@{}", folded ? "folded" : "shown", scale));
    constexpr Rgba kBlue{0, 160, 255, 255};
    constexpr Rgba kOrange{255, 91, 0, 255};
    const float y = brindamor::gui::led_row_top(kHeaderHeightPoints) + brindamor::gui::kLedSize / 2.0f;
    const float half = brindamor::gui::kLedSize / 2.0f;
    for (int i = 0; i < 20; ++i) {
        const Rgba c = shot.at(brindamor::gui::reduction_led_left(0.0f, i) + half, y);
        EXPECT_EQ(near(c, kBlue, 8), i < 3) << "reduction LED " << i;
    }
    for (int k = 0; k < 10; ++k) {
        EXPECT_FALSE(near(shot.at(brindamor::gui::gain_led_left(0.0f, k) + half, y), kOrange, 8)) << k;
        EXPECT_TRUE(near(shot.at(brindamor::gui::gain_led_left(760.5f, k) + half, y), kOrange, 8)) << "gain LED " << k;
    }
    EXPECT_FALSE(near(shot.at(brindamor::gui::reduction_led_left(760.5f, 0) + half, y), kBlue, 8));
}

INSTANTIATE_TEST_SUITE_P(FoldAndScale, GainLedRender,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1.0f, 2.0f)));

}  // namespace
