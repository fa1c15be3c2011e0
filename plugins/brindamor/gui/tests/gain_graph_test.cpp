// The gain graph's static curve at known points, the zero ratio of the first
// audio block drawn as no gain change, the captions, and the cache that
// recomputes the curve only when one of its inputs changes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugins/brindamor/gui/gain_graph/gain_graph.hpp"
#include "plugins/brindamor/gui/tests/editor_frames.hpp"

namespace {

using brindamor::gui::gain_curve_points;
using brindamor::gui::GainGraph;
using brindamor::gui::graph_x;
using brindamor::gui::graph_y;
using brindamor::gui::GraphSquare;

// A square of 740 points: 10 points per dB, -67 dB at 0.
const GraphSquare kSquare{0.0f, 0.0f, 740.0f, 740.0f};

double input_db(const ImVec2& p) { return p.x / 10.0 - 67.0; }
double output_db(const ImVec2& p) { return (740.0 - p.y) / 10.0 - 67.0; }

// The output level of the curve at point j (input -67 + 74 j / 299).
double output_at(const std::vector<ImVec2>& points, int j) { return output_db(points.at(static_cast<std::size_t>(j))); }

TEST(GainCurve, UnityRatioIsTheUnityLine) {
    const auto points = gain_curve_points(kSquare, -30.0, 1.0, 0.0, true, true, 0.0);
    ASSERT_EQ(points.size(), 300u);
    // On the unity line up to 0 dBFS; the soft clip bends it above.
    for (const ImVec2& p : points) {
        const double in = input_db(p);
        EXPECT_NEAR(output_db(p), in <= 0.0 ? in : brindamor::gui::soft_clipped_level(in), 1e-3) << in;
        if (in > 0.1) {
            EXPECT_LT(output_db(p), in);
        }
    }
    EXPECT_FLOAT_EQ(points.front().x, 0.0f);
    EXPECT_FLOAT_EQ(points.back().x, 740.0f);
    // The point at 0 dB input sits at (x(0), y(0)): j = 67 * 299 / 74 is
    // not whole, so check the mapping itself there.
    EXPECT_FLOAT_EQ(graph_x(kSquare, 0.0), 670.0f);
    EXPECT_FLOAT_EQ(graph_y(kSquare, 0.0), 70.0f);
    EXPECT_FLOAT_EQ(graph_y(kSquare, 100.0), 0.0f);     // clamped to the top edge
    EXPECT_FLOAT_EQ(graph_x(kSquare, -1000.0), 0.0f);   // and the left edge
}

// The ratio meter reads 0 before the first audio block and in screenshots;
// such a ratio, and one that is not finite, draws as no gain change.
TEST(GainCurve, ARatioOfZeroOrNotFiniteDrawsAsOne) {
    const auto unity = gain_curve_points(kSquare, -30.0, 1.0, 12.0, true, true, 0.0);
    for (const double ratio : {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        const auto points = gain_curve_points(kSquare, -30.0, ratio, 12.0, true, true, 0.0);
        ASSERT_EQ(points.size(), unity.size()) << ratio;
        for (std::size_t j = 0; j < points.size(); ++j) {
            EXPECT_EQ(points[j].x, unity[j].x) << ratio;
            EXPECT_EQ(points[j].y, unity[j].y) << ratio;
        }
    }
}

struct PointCase {
    double threshold, ratio, knee;
    bool downward, compress;
    double makeup, input, output;
};

// The curve's first point lies at -67 dB input; the gain computer depends on
// the input's distance from the threshold and the output moves with the
// makeup, so shifting both brings any input level of a case onto it.
TEST(GainCurve, KnownPoints) {
    const double clipped = 20.0 * std::log10(1.0 + std::tanh(std::pow(10.0, 3.0 / 20.0) - 1.0));
    const PointCase cases[] = {
        // 4:1 above -30 dB: 20 dB over at -10 gives 15 dB of reduction.
        {-30.0, 4.0, 0.0, true, true, 0.0, -10.0, -25.0},
        // below the threshold the output equals the input.
        {-30.0, 4.0, 0.0, true, true, 0.0, -40.0, -40.0},
        // a 12 dB knee at the threshold: 6^2 / 24 = 1.5 dB over, 4:1 of it.
        {-30.0, 4.0, 12.0, true, true, 0.0, -30.0, -30.0 - 1.5 * 0.75},
        // half a knee below the threshold the knee has not begun.
        {-30.0, 4.0, 12.0, true, true, 0.0, -36.0, -36.0},
        // upward expansion rises above the threshold: 2:1 of 10 dB over
        // lifts by 5 dB.
        {-30.0, 2.0, 0.0, false, false, 0.0, -20.0, -15.0},
        // and leaves levels below it alone.
        {-30.0, 2.0, 0.0, false, false, 0.0, -40.0, -40.0},
        // downward expansion lowers levels below the threshold.
        {-30.0, 2.0, 0.0, true, false, 0.0, -40.0, -45.0},
        // upward compression lifts levels below the threshold.
        {-30.0, 2.0, 0.0, false, true, 0.0, -50.0, -40.0},
        // makeup lifts the output; above 0 dBFS the soft clip bends it.
        {-30.0, 1.0, 0.0, true, true, 6.0, -20.0, -14.0},
        {-30.0, 1.0, 0.0, true, true, 6.0, -3.0, clipped},
    };
    for (const PointCase& c : cases) {
        const double shift = -67.0 - c.input;
        const auto points =
            gain_curve_points(kSquare, c.threshold + shift, c.ratio, c.knee, c.downward, c.compress, c.makeup - shift);
        ASSERT_FALSE(points.empty());
        ASSERT_FLOAT_EQ(points.front().x, 0.0f);
        EXPECT_NEAR(output_db(points.front()), c.output, 1e-3) << c.input;
    }
}

// The same points through the level of a point that lies at a whole level:
// with T = -30 and R = 4 the curve passes through (-10, -25) as drawn.
TEST(GainCurve, PassesThroughMinusTenToMinusTwentyFiveOnTheSquare) {
    const auto points = gain_curve_points(kSquare, -30.0, 4.0, 0.0, true, true, 0.0);
    ASSERT_EQ(points.size(), 300u);
    for (const ImVec2& p : points) {
        const double in = input_db(p);
        const double expected = in > -30.0 ? -30.0 + (in + 30.0) / 4.0 : in;  // never above 0 dBFS here
        EXPECT_NEAR(output_db(p), expected, 2e-3) << in;
    }
    // At the knee centre of a 12 dB knee the overshoot is 1.5 dB.
    const auto knee = gain_curve_points(kSquare, -30.0, 1e9, 12.0, true, true, 0.0);
    // j = 149: input -67 + 74 * 149 / 299 = -30.1237...; the nearest level to
    // the threshold; the reduction there is (6 - 0.1237)^2 / 24.
    const double in = -67.0 + 74.0 * 149.0 / 299.0;
    const double over = 6.0 + (in + 30.0);
    EXPECT_NEAR(output_at(knee, 149), in - over * over / 24.0, 2e-3);
}

TEST(GainCurve, TheSoftClipKeepsEveryPointAtMostSixDecibels) {
    for (const double makeup : {0.0, 12.0, 40.0, 400.0}) {
        const auto points = gain_curve_points(kSquare, -30.0, 1.0, 0.0, true, true, makeup);
        EXPECT_EQ(points.size(), 300u) << makeup;  // no finite point is left out
        for (const ImVec2& p : points) {
            EXPECT_LE(output_db(p), 6.03) << makeup;
        }
    }
    // An upward expansion without limit is still clipped below +7 dB.
    const auto steep = gain_curve_points(kSquare, -60.0, 1e9, 0.0, false, false, 0.0);
    EXPECT_EQ(steep.size(), 300u);
    EXPECT_LE(output_db(steep.back()), 6.03);
    EXPECT_GT(output_db(steep.back()), 6.0);
    // Not a number in the makeup leaves every point out.
    EXPECT_TRUE(gain_curve_points(kSquare, -30.0, 4.0, 0.0, true, true, std::nan("")).empty());
}

using brindamor_gui_test::EditorFrames;

class GainGraphFrames : public EditorFrames {
protected:
    const brindamor::gui::GainCurveCache* cache_of(int module) const {
        return in_context([module] { return GainGraph::cache(module); });
    }
};

// Module B reads the second meter of each pair and the R parameters.
TEST_F(GainGraphFrames, TheCacheRecomputesOnlyOnAnExactInputChange) {
    const auto ids = brindamor::gui::gain_graph_meters(1);
    host_->meters[ids.ratio] = 4.0f;
    host_->meters[ids.knee] = 6.0f;
    frame();
    const brindamor::gui::GainCurveCache* cache = cache_of(1);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->inputs.ratio, 4.0);
    EXPECT_EQ(cache->inputs.knee, 6.0);
    EXPECT_EQ(cache->inputs.threshold, -30.0);
    EXPECT_TRUE(cache->inputs.downward);
    EXPECT_TRUE(cache->inputs.compress);
    const ImVec2* const points = cache->points.data();

    host_->meters[ids.detector] = -12.0f;  // the markers move, the curve stays
    host_->meters[ids.linked_gain] = -3.0f;
    frames(2);
    EXPECT_EQ(cache_of(1)->points.data(), points);

    host_->meters[ids.knee] = std::nextafter(6.0f, 7.0f);
    frame();
    cache = cache_of(1);
    EXPECT_NE(cache->points.data(), points);
    EXPECT_EQ(cache->inputs.knee, static_cast<double>(std::nextafter(6.0f, 7.0f)));

    const ImVec2* const again = cache->points.data();
    params_->set_plain(brindamor::param_ids::threshold_db_r, -20.0);
    params_->set_plain(brindamor::param_ids::upward_downward_r, 0.0);
    frame();
    cache = cache_of(1);
    EXPECT_NE(cache->points.data(), again);
    EXPECT_EQ(cache->inputs.threshold, -20.0);
    EXPECT_FALSE(cache->inputs.downward);
    EXPECT_EQ(cache_of(0)->inputs.threshold, -30.0);  // module A kept the L threshold
}

TEST(GainGraphCaption, FollowsRoutingUnlessTheInputIsMono) {
    auto params = std::shared_ptr<brindamor::BrindamorParams>(brindamor::build_params());
    EXPECT_STREQ(GainGraph::caption(*params, 0), "Module A (Left)");
    EXPECT_STREQ(GainGraph::caption(*params, 1), "Module B (Right)");
    params->set_plain(brindamor::param_ids::routing_mode, 1.0);
    EXPECT_STREQ(GainGraph::caption(*params, 0), "Module A (Sum)");
    EXPECT_STREQ(GainGraph::caption(*params, 1), "Module B (Diff)");
    params->input_is_mono = true;
    EXPECT_STREQ(GainGraph::caption(*params, 0), "Module A (Left)");
    EXPECT_STREQ(GainGraph::caption(*params, 1), "Module B (Right)");
}

}  // namespace
