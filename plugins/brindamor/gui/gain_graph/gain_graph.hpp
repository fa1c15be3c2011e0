#pragma once
// The gain graph: the static transfer curve of one module's gain computer,
// input against output level from -67 to +7 dB, with a marker where the
// signal is now (the gain the engine applies) and one where the static curve
// puts it.

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "orvel/core/host_context.hpp"
#include "plugins/brindamor/params.hpp"

namespace brindamor::gui {

// The graph's square in points.
struct GraphSquare {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    friend constexpr bool operator==(const GraphSquare&, const GraphSquare&) = default;
};

inline constexpr double kGraphMinDb = -67.0;
inline constexpr double kGraphMaxDb = 7.0;
inline constexpr int kCurvePoints = 300;

// Where a level in dB lies on the square: -67 dB on the left and bottom
// edges, +7 dB on the right and top edges, clamped to them.
float graph_x(const GraphSquare& square, double db);
float graph_y(const GraphSquare& square, double db);

// 1 + tanh(|a| - 1) above 1 in magnitude, else a (NaN stays NaN).
double soft_clip(double amplitude);
// 20 log10 of the soft clip of 10^(db / 20).
double soft_clipped_level(double db);

// The static curve at 300 input levels from -67 to +7 dB over threshold T,
// ratio R, knee width K and makeup M, in points of the square. Outputs above
// +7 dB or not a number are left out. A ratio that is 0 or not finite draws
// as 1 (no gain change): the meters read 0 before the first audio block.
std::vector<ImVec2> gain_curve_points(const GraphSquare& square, double threshold, double ratio, double knee,
                                      bool downward, bool compress, double makeup);

// The inputs of one module's curve, as the graph caches them.
struct GainCurveInputs {
    double threshold = 0.0;  // from the threshold rounded to f32
    double ratio = 0.0;
    double knee = 0.0;
    double makeup = 0.0;
    GraphSquare square;
    bool downward = false;
    bool compress = false;

    friend bool operator==(const GainCurveInputs&, const GainCurveInputs&) = default;
};

struct GainCurveCache {
    GainCurveInputs inputs;
    std::vector<ImVec2> points;
};

// Meter ids of a module (0 = A: the first of each pair, 1 = B: the second).
struct GainGraphMeters {
    std::uint32_t ratio, knee, makeup, detector, static_gain, linked_gain;
};
GainGraphMeters gain_graph_meters(int module);

class GainGraph {
public:
    // Width of the graph's block in points; its content is 270 points high.
    static constexpr float kBlockWidth = 259.0f;
    static constexpr float kContentHeight = 270.0f;

    // Draws module 0 (A) or 1 (B) in a block 259 points wide and the
    // available height high at the cursor.
    static void show(const orvel::EditorContext& context, const BrindamorParams& params, int module);

    // The square of a block whose top-left corner is `block` and whose
    // height is `height`.
    static GraphSquare square_of(ImVec2 block, float height);
    // The module's caption.
    static const char* caption(const BrindamorParams& params, int module);
    // The cached curve of a module in the current toolkit context (none
    // before its first show).
    static const GainCurveCache* cache(int module);
};

}  // namespace brindamor::gui
