/*
 * Turns one snapshot of channel parameters into the numbers the audio path needs: linear gains,
 * per-sample decay factors, a signed ratio, makeup in dB and mix weights. The three public helpers
 * shape single values and compute_channel_coefficients calls them all. Order matters in it, since
 * makeup reads the finished c.ratio and wet_gain_db is taken from the tapered wet_gain.
 */
#include "plugins/brindamor/engine/coefficients.hpp"

#include <cmath>

#include "plugins/brindamor/enums.hpp"

namespace brindamor {

double gain_computer_ratio(double ratio_param, bool negative) {
    double r = std::fmax(ratio_param, 0.001);
    if (!negative) {
        // A parameter of 0.001 gives 1:1, 0.75 gives about 3.98 and 1.0 gives about 1000; the
        // parameter must stay below 1.001, where the divisor reaches zero.
        return 1.0 / (1.001 - r);
    }
    if (r > 0.95) {
        // Tanh bends values above 0.95 so they stay under 0.97, which keeps the negative ratio
        // beyond about -1.03; a parameter of 1.0 ends near 0.9697.
        r = 0.95 + 0.020000000000000018 * std::tanh((r - 0.95) / 0.020000000000000018);
    }
    return -1.0 / r;
}

// Maps 0 to 0, 0.5 to 1/3 and 1 to 1; the divisor stays positive over that range.
double auto_time_curve(double y) { return y * 0.5 / (y + 0.5 - y * y); }

double wet_gain_taper(double wet_gain_db) {
    double s = (wet_gain_db + 45.0) / 45.0;
    s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    const double u = std::fmax((1.0 - s) * 10000.0, 1e-6);
    const double v = std::fmax(s * 10000.0, 1e-6);
    // At 0 dB and above the result is practically 1; at -45 dB and below it is 1/177.83, which is
    // -45 dB again, so it never reaches zero. Between them it is not linear in dB: -22.5 gives
    // about -10.1 dB.
    return 1.0 / (1.0 + u / 20000.0 + 2.0 * u / (v + 113.42501815061514));
}

namespace {

double mode_scale(std::uint8_t mode) {
    switch (mode) {
        case TimeMode::X10: return 10.0;
        case TimeMode::Active: return 1.0;
        default: return 0.0;
    }
}

}  // namespace

ChannelCoefficients compute_channel_coefficients(const ChannelCoefficientInputs& in) {
    const double rate = in.oversampled_rate;
    ChannelCoefficients c;
    c.input_gain = std::exp(in.input_gain_db * kDbToLn);
    c.filter_coeff = std::exp(-kTwoPi * in.filter_freq_hz / rate);
    c.feed_mix = in.feed_mix;
    // The floor avoids division by zero: a time of 0 ms yields a coefficient of 0, meaning no
    // smoothing.
    c.rms_coeff = std::exp(-1.0 / (rate * std::fmax(in.rms_time_ms / 1000.0, kSmallestNormal)));
    c.threshold_db = in.threshold_db;
    c.ratio = gain_computer_ratio(in.ratio, in.negative);
    c.knee_fraction = in.soft_knee_db / 60.0;
    c.auto_knee_coeff = std::exp(-1.0 / (rate * std::fmax(in.auto_knee_time_s, kSmallestNormal)));
    c.attack_ms = in.attack_ms * mode_scale(in.attack_mode);
    c.release_ms = in.release_ms * mode_scale(in.release_mode);
    c.auto_attack = auto_time_curve(in.auto_attack);
    c.auto_release = auto_time_curve(in.auto_release);

    const double j = in.output_gain_db / 60.0;
    const double t = in.threshold_db;
    double makeup = 0.0;
    switch (in.output_gain_mode) {
        case OutputGainMode::Plus60dB: makeup = 60.0 * j; break;
        case OutputGainMode::Minus60dB: makeup = -60.0 * j; break;
        default:
            if (in.downward != in.compress) {
                makeup = 0.0;
            } else if (in.downward && in.negative) {
                makeup = -t * j;
            } else {
                // With threshold -30, ratio 3.98 and j 0.8 this gives (30 - 7.53) * 0.8, about 18
                // dB.
                makeup = -(t - t / c.ratio) * j;
            }
            break;
    }
    if (!in.downward) {
        // The flip also covers the fixed modes, so Plus60dB at 48 gives -48 when not downward.
        makeup = -makeup;
    }
    c.makeup_db = makeup;

    c.warm_amount = in.warm_amount;
    c.warm_gain = std::exp(in.warm_gain_db * kDbToLn);
    c.wet_gain = wet_gain_taper(in.wet_gain_db);
    c.wet_gain_db = 20.0 * std::log10(c.wet_gain);

    const double x = in.diff_mix;
    if (in.filter_function == FilterFunction::Sidechain) {
        c.wet_weight = 1.0 - std::fabs(x);
        c.rest_weight = x;
    } else {
        // Both weights are full at x = 0.5, then wet falls to 0 at x = 1; Sidechain crossfades
        // linearly instead.
        c.wet_weight = std::fmin(1.0, std::fmax(0.0, 2.0 * (1.0 - std::fabs(x))));
        c.rest_weight = std::fmin(1.0, std::fmax(-1.0, 2.0 * x));
    }

    c.filter_function = in.filter_function;
    c.filter_response = in.filter_response;
    c.gc_input = in.gc_input;
    c.knee_mode = in.knee_mode;
    c.attack_mode = in.attack_mode;
    c.release_mode = in.release_mode;
    c.diff_mix_mode = in.diff_mix_mode;
    c.downward = in.downward;
    c.compress = in.compress;
    return c;
}

}  // namespace brindamor
