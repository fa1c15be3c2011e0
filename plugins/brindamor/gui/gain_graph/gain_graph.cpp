/*
 * Draws one module's input/output level graph: grid and labels first, then the transfer curve,
 * then two live markers on top. Levels in dB go through graph_x and graph_y, so grid, curve and
 * markers share one clamped scale. show takes the threshold and the two mode switches from the
 * parameters and the other curve inputs from host meters, compares them with those of the cached
 * curve, and recomputes the points when an input or the square has changed. The cache sits in the
 * UI memory under one key per module, so GainGraph itself holds no state.
 */
#include "plugins/brindamor/gui/gain_graph/gain_graph.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "orvel/canvas/ui_context.hpp"
#include "plugins/brindamor/gui/ui_memory.hpp"
#include "plugins/brindamor/gui/widgets.hpp"

namespace brindamor::gui {

namespace {

constexpr float kLabelSize = 10.0f;

// Maps -67..+7 dB, a span of 74, to 0..1. 0 dB gives 67 / 74 = 0.905, and minus infinity, the
// level of silence, clamps to 0.
float level_fraction(double db) {
    return std::clamp((static_cast<float>(db) + 67.0f) / 74.0f, 0.0f, 1.0f);
}

ImU32 style_colour(ImGuiCol which) { return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyleColorVec4(which)); }

// The colours of the current visuals: text, the grid (the stroke of
// non-interactive frames) and the two accents (selection stroke and
// selection background).
struct GraphColours {
    ImU32 text = style_colour(ImGuiCol_Text);
    ImU32 grid = style_colour(ImGuiCol_Border);
    ImU32 accent = style_colour(ImGuiCol_NavHighlight);
    ImU32 accent_fill = style_colour(ImGuiCol_TextSelectedBg);
};

// Module 0 gets the first key and any other number the second. The keys are computed once, on the
// first call.
ImGuiID cache_key(int module) {
    static const ImGuiID keys[2] = {memory_key("brindamor:gain_curve:a"), memory_key("brindamor:gain_curve:b")};
    return keys[module == 0 ? 0 : 1];
}

const char* const kModuleCaptions[2][2] = {{"Module A (Left)", "Module B (Right)"},
                                           {"Module A (Sum)", "Module B (Diff)"}};

}  // namespace

// The weighted form returns the edges exactly at fractions 0 and 1. On a square 220 points wide, 0
// dB lies about 199.2 points from the left edge.
float graph_x(const GraphSquare& square, double db) {
    const float f = level_fraction(db);
    return square.left * (1.0f - f) + square.right * f;
}

// Bottom and top swap roles compared with graph_x's left and right, because screen y grows
// downwards while levels grow upwards.
float graph_y(const GraphSquare& square, double db) {
    const float f = level_fraction(db);
    return square.bottom * (1.0f - f) + square.top * f;
}

// Magnitudes up to 1 pass unchanged. Above that tanh approaches 1, so the result levels off at 2;
// an amplitude of 2 gives 1 + tanh(1) = 1.76.
double soft_clip(double amplitude) {
    const double magnitude = std::abs(amplitude);
    return magnitude > 1.0 ? 1.0 + std::tanh(magnitude - 1.0) : amplitude;
}

// The clip's ceiling of 2 is about 6.02 dB, so a very loud level flattens out just under the top
// edge. Minus infinity passes through as minus infinity, which graph_y puts on the bottom edge.
double soft_clipped_level(double db) { return 20.0 * std::log10(soft_clip(std::pow(10.0, db / 20.0))); }

// Computes, per input level g, how far it lies past the threshold (m, with the knee blended in),
// turns that into a gain change by the ratio, and adds makeup and soft clip. With threshold -20,
// ratio 4, knee 6, downward compression and g = -10: l = 7, the knee term adds 36 / 12 = 3, m =
// 10, the change is -(10 - 2.5) = -7.5, and the output before makeup is -17.5 dB.
std::vector<ImVec2> gain_curve_points(const GraphSquare& square, double threshold, double ratio, double knee,
                                      bool downward, bool compress, double makeup) {
    // Replaced before the loop because m / ratio below would otherwise divide by zero; a ratio of
    // 1 makes the change 0.
    if (ratio == 0.0 || !std::isfinite(ratio)) {
        ratio = 1.0;
    }
    std::vector<ImVec2> points;
    points.reserve(kCurvePoints);
    for (int j = 0; j < kCurvePoints; ++j) {
        const double g = static_cast<double>(j) / static_cast<double>(kCurvePoints - 1) * 74.0 - 67.0;
        // Downward compression and upward expansion act above the threshold,
        // the other two below it.
        const double l = downward == compress ? g - threshold - knee / 2.0 : threshold - g - knee / 2.0;
        double m = std::fmax(l, 0.0);
        // The quadratic term grows from 0 at the near end to knee / 2 at the far end, where the
        // straight part takes over without a step. A knee of 0 has to skip it, since it divides by
        // the knee.
        if (knee > 0.0) {
            const double into = std::fmax(knee + std::fmin(l, 0.0), 0.0);
            m += into * into / (2.0 * knee);
        }
        double change = m - m / ratio;
        if (downward) {
            change = -change;
        }
        const double out = soft_clipped_level(makeup + g + change);
        // NaN needs its own test because every ordered comparison with it is false. A skipped
        // level leaves no gap marker, so the polyline joins the points on either side of it.
        if (out > kGraphMaxDb || std::isnan(out)) {
            continue;
        }
        points.emplace_back(graph_x(square, g), graph_y(square, out));
    }
    return points;
}

// The result is filled by position and its fields share one type, so the order here must match the
// declaration in GainGraphMeters; a swap would still compile.
GainGraphMeters gain_graph_meters(int module) {
    using namespace meter_ids;
    return GainGraphMeters{of(ratio, module),          of(knee_width, module),  of(makeup, module),
                           of(detector_level, module), of(static_gain, module), of(linked_gain, module)};
}

GraphSquare GainGraph::square_of(ImVec2 block, float height) {
    // Centres the 270-point content in a taller block and pins it to the top in a shorter one. A
    // height of 300 gives a pad of 15, so the square starts 33 points below the block's top.
    const float pad = std::max((height - kContentHeight) / 2.0f, 0.0f);
    GraphSquare square;
    square.left = block.x + 23.0f;
    square.top = block.y + pad + 18.0f;
    square.right = square.left + 220.0f;
    square.bottom = square.top + 220.0f;
    return square;
}

const char* GainGraph::caption(const BrindamorParams& params, int module) {
    const int side = module == 0 ? 0 : 1;
    // The mono flag is tested first, so a mono input shows the Left/Right captions even when the
    // routing is SumDiff. Relaxed order is enough as no other data is read on the strength of this
    // flag.
    if (params.input_is_mono.load(std::memory_order_relaxed)) {
        return kModuleCaptions[0][side];
    }
    return kModuleCaptions[params.routing_mode.index() == StereoRouting::SumDiff ? 1 : 0][side];
}

const GainCurveCache* GainGraph::cache(int module) { return find_value<GainCurveCache>(cache_key(module)); }

void GainGraph::show(const orvel::EditorContext& context, const BrindamorParams& params, int module) {
    // Meter values move without any user input, so each call asks for another frame in about 33
    // ms, roughly 30 a second. This comes before the early returns, so the requests go on while
    // the graph is skipped or clipped.
    if (orvel::canvas::UiContext* const ui = orvel::canvas::UiContext::current()) {
        ui->request_repaint_after(std::chrono::milliseconds(33));
    }
    ImGuiWindow* const window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return;
    }
    const float height = ImGui::GetContentRegionAvail().y;
    const ImVec2 origin = window->DC.CursorPos;
    const ImRect block(origin, ImVec2(origin.x + kBlockWidth, origin.y + height));
    // ItemSize reserves the space before ItemAdd tests visibility, so the layout around the graph
    // is the same when the block is scrolled out of view. The id 0 marks an item without
    // interaction.
    ImGui::ItemSize(block.GetSize());
    if (!ImGui::ItemAdd(block, 0)) {
        return;
    }
    const GraphSquare sq = square_of(origin, height);
    const GraphColours colours;
    ImDrawList* const draw = window->DrawList;
    // Two clip rectangles are pushed from here on and popped separately below; an early return in
    // between would leave the draw list clipped for whatever is drawn next.
    draw->PushClipRect(block.Min, block.Max, true);

    draw->AddRectFilled(ImVec2(sq.left, sq.top), ImVec2(sq.right, sq.bottom), rgb(26, 26, 26), 2.0f);
    for (int d = -60; d <= 0; d += 20) {
        const std::string number = std::to_string(d);
        anchored_text(draw, ImVec2(sq.left - 6.0f, graph_y(sq, d)), ImVec2(1.0f, 0.5f), number, kLabelSize,
                      colours.text);
        anchored_text(draw, ImVec2(graph_x(sq, d), sq.bottom + 7.0f), ImVec2(0.5f, 0.0f), number, kLabelSize,
                      colours.text);
    }
    // The lines and the curve stay inside the square: their ends and widths
    // would stand past its edges and corners.
    draw->PushClipRect(ImVec2(sq.left, sq.top), ImVec2(sq.right, sq.bottom), true);
    for (int d = -60; d <= 0; d += 10) {
        const float x = graph_x(sq, d);
        const float y = graph_y(sq, d);
        draw->AddLine(ImVec2(sq.left, y), ImVec2(sq.right, y), colours.grid, 1.0f);
        draw->AddLine(ImVec2(x, sq.top), ImVec2(x, sq.bottom), colours.grid, 1.0f);
    }
    const ImU32 reference = fade(colours.text, 0.3f);
    draw->AddLine(ImVec2(sq.left, graph_y(sq, 0)), ImVec2(sq.right, graph_y(sq, 0)), reference, 1.0f);
    draw->AddLine(ImVec2(graph_x(sq, 0), sq.top), ImVec2(graph_x(sq, 0), sq.bottom), reference, 1.0f);
    draw->AddLine(ImVec2(sq.left, graph_y(sq, -60)), ImVec2(sq.right, graph_y(sq, -60)), reference, 1.0f);
    draw->AddLine(ImVec2(graph_x(sq, -60), sq.top), ImVec2(graph_x(sq, -60), sq.bottom), reference, 1.0f);
    // Both axes cover the same range, so the corner-to-corner diagonal is where output equals
    // input.
    draw->AddLine(ImVec2(sq.left, sq.bottom), ImVec2(sq.right, sq.top), fade(colours.text, 0.45f), 1.0f);

    const orvel::HostContext& host = *context.host;
    const GainGraphMeters ids = gain_graph_meters(module);
    const bool left = module == 0;
    // The threshold as the parameter holds it: its smoother is the audio
    // thread's and is not read here.
    const double threshold =
        static_cast<float>(left ? params.threshold_db_l.value() : params.threshold_db_r.value());
    GainCurveInputs inputs;
    inputs.threshold = threshold;
    inputs.ratio = host.meter_value(ids.ratio);
    inputs.knee = host.meter_value(ids.knee);
    inputs.makeup = host.meter_value(ids.makeup);
    inputs.square = sq;
    inputs.downward = (left ? params.upward_downward_l.index() : params.upward_downward_r.index()) ==
                      UpwardDownward::Downward;
    inputs.compress = (left ? params.expand_compress_l.index() : params.expand_compress_r.index()) ==
                      ExpandCompress::Compress;
    const GainCurveCache* cached = cache(module);
    // The square is part of the comparison because the cached points are screen positions: moving
    // or resizing the block makes them stale just as a new ratio does.
    if (cached == nullptr || !(cached->inputs == inputs)) {
        cached = &store_value(cache_key(module),
                              GainCurveCache{inputs, gain_curve_points(sq, inputs.threshold, inputs.ratio, inputs.knee,
                                                                       inputs.downward, inputs.compress,
                                                                       inputs.makeup)});
    }
    if (cached->points.size() >= 2) {
        draw->AddPolyline(cached->points.data(), static_cast<int>(cached->points.size()), colours.accent,
                          ImDrawFlags_None, 2.0f);
    }
    // The inner clip ends before the markers are drawn, so a marker clamped to an edge of the
    // square still shows as a whole circle.
    draw->PopClipRect();

    const double detector = host.meter_value(ids.detector);
    const double static_gain = host.meter_value(ids.static_gain);
    const double linked_gain = host.meter_value(ids.linked_gain);
    const float marker_x = graph_x(sq, detector);
    const ImVec2 actual(marker_x, graph_y(sq, soft_clipped_level(detector + linked_gain)));
    draw->AddCircleFilled(actual, 5.5f, fade(colours.text, 0.45f));
    draw->AddCircle(actual, 5.5f, fade(colours.text, 0.75f), 0, 1.5f);
    // Uses the same makeup reading as the curve, so marker and curve cannot disagree about it
    // within a frame. The marker above adds linked_gain alone, without makeup.
    const ImVec2 on_curve(marker_x, graph_y(sq, soft_clipped_level(detector + static_gain + inputs.makeup)));
    draw->AddCircleFilled(on_curve, 5.5f, colours.accent_fill);
    draw->AddCircle(on_curve, 5.5f, colours.accent, 0, 1.5f);

    const float middle_x = (sq.left + sq.right) / 2.0f;
    anchored_text(draw, ImVec2(middle_x, sq.top - 17.0f), ImVec2(0.5f, 0.0f), "IN dB", kLabelSize, colours.text);
    anchored_text(draw, ImVec2(sq.right + 9.0f, (sq.top + sq.bottom) / 2.0f), ImVec2(0.5f, 0.5f), "O\nU\nT\n\nd\nB",
                  kLabelSize, colours.text);
    anchored_text(draw, ImVec2(middle_x, sq.bottom + 21.0f), ImVec2(0.5f, 0.0f), caption(params, module), kLabelSize,
                  colours.text);
    draw->PopClipRect();
}

}  // namespace brindamor::gui
