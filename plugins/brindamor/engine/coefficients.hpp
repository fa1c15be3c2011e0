/*
 * Declares the input and result structs of the coefficient computation, plus the constants and
 * shaping helpers behind it. A caller fills ChannelCoefficientInputs, passes it to
 * compute_channel_coefficients and gets a complete ChannelCoefficients by value. Mode fields and
 * flags, except output_gain_mode and negative, are copied through unchanged; those two are folded
 * into makeup_db and ratio.
 */
#pragma once
// Per-frame channel coefficients derived from the smoothed parameters.

#include <cstdint>

namespace brindamor {

// exp(x * kDbToLn) == 10^(x / 20)
inline constexpr double kDbToLn = 0.11512925464970229;
// Floor for time constants, so a zero time still gives a finite divisor.
inline constexpr double kSmallestNormal = 2.2250738585072014e-308;
inline constexpr double kTwoPi = 6.283185307179586;

// These defaults are not what default inputs produce: the input ratio of 0.75, for example,
// computes to about 3.98, not 1.0.
struct ChannelCoefficients {
    double input_gain = 1.0;
    double filter_coeff = 0.0;
    double feed_mix = 1.0;
    double rms_coeff = 0.0;
    double threshold_db = 0.0;
    // Signed output to input slope divisor, negative when the negative input is set; not the 0 to
    // 1 parameter of the same name in the inputs.
    double ratio = 1.0;
    // Knee width over 60 dB, so 48 dB becomes 0.8.
    double knee_fraction = 0.0;
    double auto_knee_coeff = 0.0;
    // Already scaled by the attack mode: ten times the input for X10, and 0 for modes other than
    // X10 and Active.
    double attack_ms = 0.0;
    double release_ms = 0.0;
    double auto_attack = 0.0;
    double auto_release = 0.0;
    double makeup_db = 0.0;
    double warm_amount = 0.0;
    double warm_gain = 1.0;
    double wet_gain = 1.0;
    // Level of the tapered wet_gain in dB, so it can differ from the wet_gain_db input.
    double wet_gain_db = 0.0;
    double wet_weight = 1.0;
    // Carries the sign of diff_mix, so a negative mix inverts this part.
    double rest_weight = 0.0;
    std::uint8_t filter_function = 0;
    std::uint8_t filter_response = 0;
    std::uint8_t gc_input = 0;
    std::uint8_t knee_mode = 0;
    std::uint8_t attack_mode = 0;
    std::uint8_t release_mode = 0;
    std::uint8_t diff_mix_mode = 0;
    bool downward = true;
    bool compress = true;
};

// The inputs of compute_channel_coefficients: smoothed values in their
// parameter units, snapshot enumerations as normalised variant indices.
struct ChannelCoefficientInputs {
    double input_gain_db = 0.0;
    double filter_freq_hz = 20.0;
    double rms_time_ms = 300.0;
    double feed_mix = 1.0;
    std::uint8_t filter_function = 0;
    std::uint8_t filter_response = 0;
    double threshold_db = -30.0;
    double ratio = 0.75;
    bool negative = false;
    double soft_knee_db = 48.0;
    std::uint8_t knee_mode = 0;
    double auto_knee_time_s = 2.0;
    bool downward = true;
    bool compress = true;
    double attack_ms = 20.0;
    std::uint8_t attack_mode = 1;
    double release_ms = 200.0;
    std::uint8_t release_mode = 1;
    double auto_attack = 0.0;
    double auto_release = 0.0;
    double output_gain_db = 48.0;
    std::uint8_t output_gain_mode = 1;
    double warm_gain_db = 6.0;
    double warm_amount = 0.0;
    double diff_mix = 0.5;
    std::uint8_t diff_mix_mode = 2;
    double wet_gain_db = 0.0;
    std::uint8_t gc_input = 0;
    // Must be above zero, as the filter and smoothing coefficients divide by it.
    double oversampled_rate = 44100.0;
};

// Pure: no state.
ChannelCoefficients compute_channel_coefficients(const ChannelCoefficientInputs& in);

// Pieces of the computation, exposed for the gain graph and tests.
double gain_computer_ratio(double ratio_param, bool negative);
double auto_time_curve(double y);
double wet_gain_taper(double wet_gain_db);

}  // namespace brindamor
