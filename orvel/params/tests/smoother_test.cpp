/*
 * Drives Smoother one sample at a time and compares what next returns, and the fields it leaves
 * behind, with values that can be worked out by hand. Most tests build the object through make and
 * then feed next a target; changing the target, the rate or the current value between calls shows
 * when the stored target and step are kept or dropped. Many cases run at 1000 Hz, where the
 * smoothing time in milliseconds equals the number of samples b.
 */
#include "orvel/params/smoother.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using orvel::Smoother;
using orvel::SmoothingStyle;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The constructor takes no rate and starts from 44100 Hz, so set_sample_rate has to follow it
// before the coefficient fits the rate under test.
Smoother make(SmoothingStyle style, double ms, double rate, double initial) {
    Smoother s(style, ms, initial);
    s.set_sample_rate(rate);
    return s;
}

TEST(Smoother, ConstructionUsesTheDefaultRate) {
    const Smoother s(SmoothingStyle::Exponential, 10.0, 3.0);
    EXPECT_EQ(s.style, SmoothingStyle::Exponential);
    EXPECT_EQ(s.time_ms, 10.0);
    EXPECT_EQ(s.current, 3.0);
    EXPECT_EQ(s.sample_rate, 44100.0);
    EXPECT_EQ(s.step, 0.0);
    // NaN stands for "no target yet". It compares unequal even to itself, so the check needs
    // isnan.
    EXPECT_TRUE(std::isnan(s.target));
    EXPECT_DOUBLE_EQ(s.coefficient, 1.0 - std::exp(-1.0 / 441.0));
}

struct CoefficientCase {
    SmoothingStyle style;
    double ms;
    double rate;
    double coefficient;
};

// With b = ms * rate / 1000, the exponential and logarithmic styles expect 1 - exp(-1 / b) and the
// linear one 1 / b, capped at 1. 10 ms at 48000 Hz gives b = 480. A time of zero or less gives 1,
// a jump in one sample.
TEST(Smoother, CoefficientPerStyle) {
    const std::vector<CoefficientCase> cases = {
        {SmoothingStyle::Exponential, 10.0, 48000.0, 1.0 - std::exp(-1.0 / 480.0)},
        {SmoothingStyle::Logarithmic, 5.0, 1000.0, 1.0 - std::exp(-1.0 / 5.0)},
        {SmoothingStyle::Exponential, 0.5, 1000.0, 1.0 - std::exp(-2.0)},  // b < 1 still smooths
        {SmoothingStyle::Exponential, 0.0, 48000.0, 1.0},
        {SmoothingStyle::Logarithmic, -3.0, 48000.0, 1.0},
        {SmoothingStyle::Linear, 5.0, 1000.0, 0.2},
        {SmoothingStyle::Linear, 10.0, 44100.0, 1.0 / 441.0},
        {SmoothingStyle::Linear, 1.0, 1000.0, 1.0},  // b = 1
        {SmoothingStyle::Linear, 0.5, 1000.0, 1.0},
        {SmoothingStyle::None, 50.0, 48000.0, 1.0},
    };
    for (const CoefficientCase& c : cases) {
        const Smoother s = make(c.style, c.ms, c.rate, 0.0);
        EXPECT_DOUBLE_EQ(s.coefficient, c.coefficient)
            << "style " << static_cast<int>(c.style) << " ms " << c.ms << " rate " << c.rate;
        EXPECT_EQ(s.sample_rate, c.rate);
    }
}

TEST(Smoother, LinearReachesTheTargetInExactlyTheSmoothingTime) {
    Smoother s = make(SmoothingStyle::Linear, 5.0, 1000.0, 0.0);
    const double expected[] = {0.2, 0.4, 0.6, 0.8};
    for (const double e : expected) {
        const double got = s.next(1.0);
        EXPECT_NEAR(got, e, 1e-12);
        EXPECT_LT(got, 1.0);
    }
    // Exact equality on purpose: the fifth value has to be the target itself, not a sum of 0.2
    // steps with its rounding error.
    EXPECT_EQ(s.next(1.0), 1.0);
    EXPECT_EQ(s.next(1.0), 1.0);
    EXPECT_EQ(s.current, 1.0);
}

TEST(Smoother, LinearRetargetRecomputesTheStepFromTheCurrentValue) {
    Smoother s = make(SmoothingStyle::Linear, 5.0, 1000.0, 0.0);
    s.next(1.0);
    s.next(1.0);  // 0.4
    EXPECT_NEAR(s.next(0.0), 0.32, 1e-12);  // step (0 - 0.4) / 5
    EXPECT_NEAR(s.step, -0.08, 1e-12);
    EXPECT_EQ(s.target, 0.0);
    EXPECT_NEAR(s.next(0.0), 0.24, 1e-12);
    // A new target starts a full five-sample ramp from 0.4. Two samples are used up at 0.24, and
    // these three go through 0.16 and 0.08 to 0.
    for (int i = 0; i < 3; ++i) {
        s.next(0.0);
    }
    EXPECT_EQ(s.current, 0.0);
}

TEST(Smoother, LinearSnapsWithinEpsilon) {
    // 100 samples of smoothing; a gap below 1e-6 of the target is closed at once.
    Smoother s = make(SmoothingStyle::Linear, 100.0, 1000.0, 1.0 - 5e-7);
    // The gap is 5e-7. An ordinary step would close only a hundredth of it.
    EXPECT_EQ(s.next(1.0), 1.0);
    // Near zero the absolute floor of 1e-8 applies.
    s.reset(0.0);
    EXPECT_EQ(s.next(5e-9), 5e-9);
    s.reset(0.0);
    // 2e-8 lies above the floor, so this is a normal step of 2e-8 / 100.
    EXPECT_NEAR(s.next(2e-8), 2e-10, 1e-22);
}

TEST(Smoother, SetSampleRateClearsTheTargetAndKeepsCurrentAndStep) {
    Smoother s = make(SmoothingStyle::Linear, 5.0, 1000.0, 0.0);
    s.next(1.0);
    s.next(1.0);  // 0.4, step 0.2
    s.set_sample_rate(2000.0);  // b = 10
    EXPECT_NEAR(s.current, 0.4, 1e-12);
    EXPECT_NEAR(s.step, 0.2, 1e-12);
    // Clearing the target is what forces a new step: (1 - 0.4) / 10 = 0.06. The kept step of 0.2
    // would overshoot the new ramp and give 0.6.
    EXPECT_TRUE(std::isnan(s.target));
    EXPECT_DOUBLE_EQ(s.coefficient, 0.1);
    // The same target again is a new target: the step is recomputed.
    EXPECT_NEAR(s.next(1.0), 0.46, 1e-12);
}

TEST(Smoother, ResetSetsCurrentAndClearsTheTarget) {
    Smoother s = make(SmoothingStyle::Linear, 5.0, 1000.0, 0.0);
    s.next(1.0);
    s.reset(-2.0);
    EXPECT_EQ(s.current, -2.0);
    EXPECT_TRUE(std::isnan(s.target));
    EXPECT_NEAR(s.next(1.0), -1.4, 1e-12);  // step from -2 towards 1
}

TEST(Smoother, ExponentialAndLogarithmicSteps) {
    Smoother e = make(SmoothingStyle::Exponential, 5.0, 1000.0, 0.0);
    const double c = 1.0 - std::exp(-0.2);
    EXPECT_DOUBLE_EQ(e.next(10.0), 10.0 * c);
    EXPECT_DOUBLE_EQ(e.next(10.0), 10.0 * c + (10.0 - 10.0 * c) * c);

    Smoother l = make(SmoothingStyle::Logarithmic, 5.0, 1000.0, 1.0);
    // Smoothing runs on logarithms. Starting from 1, whose log is 0, the first value is exp(c *
    // log(100)), which is 100 to the power c, about 2.3.
    EXPECT_NEAR(l.next(100.0), std::pow(100.0, c), 1e-12);
    EXPECT_NEAR(l.next(100.0), std::exp(std::log(std::pow(100.0, c)) * (1.0 - c) + std::log(100.0) * c), 1e-12);
    // A target or current value at or below zero is taken at once.
    EXPECT_EQ(l.next(0.0), 0.0);
    // The current value is 0 here and has no finite log, so even a positive target is taken at
    // once.
    EXPECT_EQ(l.next(5.0), 5.0);
    EXPECT_EQ(l.next(-3.0), -3.0);

    Smoother n = make(SmoothingStyle::None, 50.0, 1000.0, 0.0);
    EXPECT_EQ(n.next(7.0), 7.0);
}

TEST(Smoother, NonFiniteInputs) {
    const SmoothingStyle styles[] = {SmoothingStyle::None, SmoothingStyle::Linear, SmoothingStyle::Exponential,
                                     SmoothingStyle::Logarithmic};
    for (const SmoothingStyle style : styles) {
        Smoother s = make(style, 5.0, 1000.0, 2.0);
        // A non-finite target leaves the current value alone.
        for (const double bad : {kNaN, kInf, -kInf}) {
            EXPECT_EQ(s.next(bad), 2.0) << "style " << static_cast<int>(style);
        }
        EXPECT_EQ(s.current, 2.0);
        // A non-finite current value jumps to the target.
        for (const double bad : {kNaN, kInf, -kInf}) {
            s.reset(bad);
            EXPECT_EQ(s.next(3.0), 3.0) << "style " << static_cast<int>(style);
            EXPECT_EQ(s.current, 3.0);
            EXPECT_TRUE(std::isnan(s.target));
        }
    }
    // Jumping to the target is a reset: a stored target is cleared as well.
    Smoother s = make(SmoothingStyle::Linear, 5.0, 1000.0, 0.0);
    s.next(1.0);
    // Writing the field directly keeps the stored target of 1.0, which reset would have cleared,
    // so the NaN checked below can only come from next.
    s.current = kInf;
    EXPECT_EQ(s.next(1.0), 1.0);
    EXPECT_TRUE(std::isnan(s.target));
}

}  // namespace
