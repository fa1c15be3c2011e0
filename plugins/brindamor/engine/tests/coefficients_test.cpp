/*
 * Checks the pure calculations that turn parameter values into the numbers the signal chain uses:
 * ratio, time and gain curves, makeup, filter and averaging coefficients, and mixing weights. No
 * audio is run; each test calls the functions directly and compares with a formula written out
 * here or a rounded literal. The channel tests start from defaults() and change only the fields
 * they are about, so several expected values also depend on the input struct's own default values.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "plugins/brindamor/engine/coefficients.hpp"
#include "plugins/brindamor/enums.hpp"

namespace brindamor {
namespace {

// The ends are limited. At 0 the positive formula 1 / (1.001 - x) would give 0.999, but 1 is
// expected. In the negative polarity -1/x fits the middle (0.5 gives -2), while 0 must stop at
// -1000 instead of dividing by zero, and 1 ends near -1.0312.
TEST(GainComputerRatio, PositiveAndNegativePolarity) {
    struct Case {
        double ratio_param;
        bool negative;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {0.0, false, 1.0, 1e-12},
        {0.75, false, 1.0 / (1.001 - 0.75), 1e-12},
        {1.0, false, 1000.0, 1e-9},
        {0.0, true, -1000.0, 1e-9},
        {0.5, true, -2.0, 1e-12},
        {1.0, true, -1.0 / (0.95 + 0.02 * std::tanh(2.5)), 1e-9},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(gain_computer_ratio(c.ratio_param, c.negative), c.expected, c.tolerance)
            << c.ratio_param << " negative=" << c.negative;
    }
    // Plain literals, so a mistake shared by the formulas above and the code would still show.
    EXPECT_NEAR(gain_computer_ratio(1.0, true), -1.0312, 1e-4);
    EXPECT_NEAR(gain_computer_ratio(0.75, false), 3.984, 1e-3);
}

// The taper meets its input at 0 and -45 dB but not between: halfway, at -22.5, the gain is only
// about -10.1 dB.
TEST(ChannelCoefficients, CurveAndWetTaper) {
    EXPECT_DOUBLE_EQ(auto_time_curve(0.0), 0.0);
    EXPECT_NEAR(auto_time_curve(0.5), 1.0 / 3.0, 1e-15);
    EXPECT_DOUBLE_EQ(auto_time_curve(1.0), 1.0);
    EXPECT_NEAR(wet_gain_taper(0.0), 1.0, 1e-9);
    EXPECT_NEAR(20.0 * std::log10(wet_gain_taper(-45.0)), -45.0, 1e-3);
    EXPECT_NEAR(20.0 * std::log10(wet_gain_taper(-22.5)), -10.1, 0.05);
}

ChannelCoefficientInputs defaults() {
    ChannelCoefficientInputs in;
    in.oversampled_rate = 48000.0;
    return in;
}

TEST(ChannelCoefficients, MakeupByModeAndDirection) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        bool downward;
        bool compress;
        bool negative;
        double expected;
    };
    // These must match the struct's defaults for threshold, knee and ratio, which the cases never
    // set. Auto downward compress then gives (30 - 30 / 3.984) * 0.8, about 17.98 dB.
    const double t = -30.0;
    const double j = 48.0 / 60.0;
    const double ratio = 1.0 / (1.001 - 0.75);
    const Case cases[] = {
        {"auto downward compress", OutputGainMode::Auto, true, true, false, -(t - t / ratio) * j},
        {"auto upward expand", OutputGainMode::Auto, false, false, false, (t - t / ratio) * j},
        {"auto upward compress", OutputGainMode::Auto, false, true, false, 0.0},
        {"auto downward expand", OutputGainMode::Auto, true, false, false, 0.0},
        {"auto downward negative", OutputGainMode::Auto, true, true, true, -t * j},
        {"+60dB", OutputGainMode::Plus60dB, true, true, false, 60.0 * j},
        {"-60dB", OutputGainMode::Minus60dB, true, true, false, -60.0 * j},
        {"+60dB upward", OutputGainMode::Plus60dB, false, true, false, -60.0 * j},
    };
    for (const Case& c : cases) {
        ChannelCoefficientInputs in = defaults();
        in.output_gain_mode = c.mode;
        in.downward = c.downward;
        in.compress = c.compress;
        in.negative = c.negative;
        const ChannelCoefficients k = compute_channel_coefficients(in);
        EXPECT_NEAR(k.makeup_db, c.expected, 1e-9) << c.name;
    }
    EXPECT_NEAR(compute_channel_coefficients(defaults()).makeup_db, 17.98, 0.01);
}

// The mode acts on the time: X10 makes 20 ms into 200, Bypass makes 200 ms into 0. Both
// exponentials use the oversampled rate, with the RMS time converted to seconds.
TEST(ChannelCoefficients, TimesWeightsAndGains) {
    ChannelCoefficientInputs in = defaults();
    in.attack_ms = 20.0;
    in.release_ms = 200.0;
    in.attack_mode = TimeMode::X10;
    in.release_mode = TimeMode::Bypass;
    in.input_gain_db = 6.0;
    in.filter_freq_hz = 1000.0;
    in.rms_time_ms = 300.0;
    ChannelCoefficients k = compute_channel_coefficients(in);
    EXPECT_DOUBLE_EQ(k.attack_ms, 200.0);
    EXPECT_DOUBLE_EQ(k.release_ms, 0.0);
    EXPECT_NEAR(k.input_gain, std::pow(10.0, 6.0 / 20.0), 1e-12);
    EXPECT_NEAR(k.filter_coeff, std::exp(-2.0 * 3.141592653589793 * 1000.0 / 48000.0), 1e-15);
    EXPECT_NEAR(k.rms_coeff, std::exp(-1.0 / (48000.0 * 0.3)), 1e-15);
    EXPECT_DOUBLE_EQ(k.knee_fraction, 48.0 / 60.0);

    struct Weights {
        std::uint8_t function;
        double x;
        double wet;
        double rest;
    };
    // Sidechain rows follow wet = 1 - |x| and rest = x. The others follow twice that, limited to 1
    // in size: 0.9 gives wet 0.2 and rest 1, and -0.25 gives wet 1 and rest -0.5.
    const Weights weights[] = {
        {FilterFunction::Sidechain, 0.5, 0.5, 0.5},
        {FilterFunction::Sidechain, -1.0, 0.0, -1.0},
        {FilterFunction::Multiband, 0.5, 1.0, 1.0},
        {FilterFunction::DynEq, -0.25, 1.0, -0.5},
        {FilterFunction::Multiband, 0.9, 0.2, 1.0},
    };
    for (const Weights& w : weights) {
        in.filter_function = w.function;
        in.diff_mix = w.x;
        k = compute_channel_coefficients(in);
        EXPECT_NEAR(k.wet_weight, w.wet, 1e-12) << int(w.function) << " " << w.x;
        EXPECT_NEAR(k.rest_weight, w.rest, 1e-12) << int(w.function) << " " << w.x;
    }
}

}  // namespace
}  // namespace brindamor
