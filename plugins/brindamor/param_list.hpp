/*
 * Holds the parameter list as macros, so that one set of rows can generate enumerators, ids,
 * descriptors, fields and constructor initialisers that agree in order. A row handler (FP, EP or
 * BP) receives the three callbacks F, E and B followed by the row's columns, and decides which
 * callback to call and how often. The pair table is walked twice for the full list, once for the
 * channel parameters and once for their link toggles, with the routing rows between and the global
 * rows last. Nothing is emitted between entries, so each callback brings its own commas or
 * semicolons.
 */
#pragma once
// The declaration table of the plug-in's 132 parameters, in declaration order
// (the order the host lists them in and the order of a saved state).
//
// BRINDAMOR_FOR_EACH_PARAM(F, E, B) expands, for every parameter in order:
//   F(field, "Display Name", range, default, unit, smoothing)   float
//   E(field, "Display Name", EnumType, default index)           enum
//   B(field, "Display Name", default 0.0 or 1.0)                bool
// The field name is the parameter's id string.

// Channel pairs: (order, stem, link toggle name, display stem, ...row columns).
// Order LR declares the L parameter first, RL the R parameter first.
#define BRINDAMOR_PAIR_TABLE(FP, EP, BP, F, E, B)                                                                \
    FP(F, E, B, LR, input_gain_db, "Link Input Gain", "Input Gain", linear(-10, 10), 0.0, Decibels, Exp5)       \
    EP(F, E, B, LR, filter_function, "Link Filter Func", "Filter Function", FilterFunction, 2.0)                \
    EP(F, E, B, LR, filter_response, "Link Filter Resp", "Filter Response", FilterResponse, 0.0)                \
    FP(F, E, B, LR, filter_freq_hz, "Link Filter Freq", "Filter Freq", log(20, 20000), 20.0, Hertz, NoSmoothing) \
    EP(F, E, B, LR, filter_note, "Link Filter Note", "Filter Note", FilterNoteEnum, 57.0)                       \
    FP(F, E, B, LR, rms_time_ms, "Link RMS Time", "RMS Time", log(2, 2000), 300.0, Milliseconds, Exp5)          \
    FP(F, E, B, LR, feed_mix_pct, "Link Feed Mix", "Feed Mix", linear(0, 1), 1.0, Percent, Exp5)                \
    FP(F, E, B, LR, threshold_db, "Link Threshold", "Threshold", linear(-60, 0), -30.0, Decibels, Exp5)         \
    EP(F, E, B, LR, gain_computer_input, "Link GC Input", "Gain Computer Input", GainComputerInput, 0.0)        \
    EP(F, E, B, LR, upward_downward, "Link Up/Down", "Upward Downward", UpwardDownward, 1.0)                    \
    FP(F, E, B, LR, ratio_pct, "Link Ratio", "Ratio", linear(0, 1), 0.75, None, Exp5)                           \
    EP(F, E, B, RL, ratio_polarity, "Link Ratio Pol", "Ratio Polarity", RatioPolarity, 0.0)                     \
    EP(F, E, B, LR, expand_compress, "Link Exp/Comp", "Expand Compress", ExpandCompress, 1.0)                   \
    FP(F, E, B, LR, knee_db, "Link Knee dB", "Soft Knee", linear(0, 60), 48.0, Decibels, Exp5)                  \
    EP(F, E, B, LR, knee_mode, "Link Knee Mode", "Knee Mode", KneeMode, 0.0)                                    \
    FP(F, E, B, LR, auto_knee_time_s, "Link Auto Knee", "Auto Knee Smooth", log(0.2, 20), 2.0, Seconds, Exp5)   \
    FP(F, E, B, LR, attack_time_ms, "Link Attack", "Attack", log(0.2, 200), 20.0, Milliseconds, Exp5)           \
    EP(F, E, B, LR, attack_mode, "Link Attack Mode", "Attack Mode", TimeMode, 1.0)                              \
    FP(F, E, B, LR, release_time_ms, "Link Release", "Release", log(2, 2000), 200.0, Milliseconds, Exp5)        \
    EP(F, E, B, LR, release_mode, "Link Release Mode", "Release Mode", TimeMode, 1.0)                           \
    FP(F, E, B, LR, auto_attack_pct, "Link Auto Attack", "Auto Attack", linear(0, 1), 0.0, Percent, Exp5)       \
    FP(F, E, B, LR, auto_release_pct, "Link Auto Release", "Auto Release", linear(0, 1), 0.0, Percent, Exp5)    \
    FP(F, E, B, LR, output_gain_db, "Link Output Gain", "Output Gain", linear(0, 60), 48.0, Decibels, Exp5)     \
    EP(F, E, B, LR, output_gain_mode, "Link Out Gain Mode", "Output Gain Mode", OutputGainMode, 1.0)            \
    EP(F, E, B, LR, stereo_mode, "Link Stereo CV", "Stereo Mode", StereoMode, 0.0)                              \
    FP(F, E, B, LR, warm_gain_db, "Link Warm Gain", "Warm Gain", linear(0, 30), 6.0, Decibels, Exp5)            \
    EP(F, E, B, LR, warm_mode, "Link Warm Mode", "Warm Mode", WarmMode, 2.0)                                    \
    EP(F, E, B, LR, warm_blend, "Link Warm Blend", "Warm Blend", WarmBlend, 0.0)                                \
    FP(F, E, B, LR, diff_mix_pct, "Link Diff Mix", "Diff Mix", linear(-1, 1), 0.5, Percent, Exp5)               \
    EP(F, E, B, LR, diff_mix_mode, "Link Diff Mode", "Diff Mix Mode", DiffMixMode, 2.0)                         \
    FP(F, E, B, LR, wet_gain_db, "Link Wet Gain", "Wet Gain", linear(-45, 0), 0.0, Decibels, Exp5)              \
    EP(F, E, B, LR, feedback_delay_mode, "Link Feedback Delay Mode", "Feedback Delay Mode", ModSource, 0.0)     \
    FP(F, E, B, LR, feedback_auto_mod_pct, "Link Feedback Auto Mod", "Feedback Auto Mod", linear(-100, 100),    \
       0.0, PercentValue, NoSmoothing)                                                                          \
    BP(F, E, B, LR, feedback_delay_sync, "Link Feedback Delay Sync", "Feedback Delay Sync", 0.0)                \
    EP(F, E, B, LR, feedback_delay_sync_mode, "Link Feedback Delay Sync Mode", "Feedback Delay Sync Mode",      \
       DelaySyncMode, 0.0)                                                                                      \
    FP(F, E, B, LR, feedback_delay_time_ms, "Link Feedback Delay Time ms", "Feedback Delay Time",               \
       log(0.2, 2000), 20.0, Milliseconds, Exp5)                                                                \
    EP(F, E, B, LR, feedback_delay_division, "Link Feedback Delay Time Div", "Feedback Division",               \
       DivisionEnum, 15.0)                                                                                      \
    EP(F, E, B, LR, feedback_delay_pitch, "Link Feedback Delay Pitch Note", "Feedback Delay Pitch",             \
       DelayNoteEnum, 48.0)                                                                                     \
    FP(F, E, B, LR, feedback_pitch_amount, "Link Feedback Delay Pitch Shift", "Feedback Pitch Shift",           \
       linear(0, 100), 100.0, PercentValue, NoSmoothing)                                                        \
    EP(F, E, B, LR, filter_freq_mod_mode, "Link Filter Freq Mod Mode", "Filter Freq Mod Mode", ModSource, 0.0)  \
    FP(F, E, B, LR, filter_freq_mod_pct, "Link Filter Freq Mod Amount", "Filter Freq Mod", linear(-100, 100),   \
       0.0, PercentValue, NoSmoothing)

// Parameters without a left and right version, at indices 82 to 84, directly after the 41 * 2 = 82
// channel parameters and before the link toggles. All three are enums; F and B are accepted so
// that the table is called like the others.
#define BRINDAMOR_ROUTING_TABLE(F, E, B)                              \
    E(routing_mode, "Stereo Routing", StereoRouting, 0.0)             \
    E(sidechain_feed_source, "Sidechain Feed", SidechainFeed, 0.0)    \
    E(stereo_link_mode, "Stereo Link", StereoLinkMode, 0.0)

// The last six parameters, at indices 126 to 131 after the 41 link toggles. A row appended here
// leaves the existing indices alone, while one inserted higher up shifts all that follow; either
// way the static_assert on the parameter count has to be updated. Master tuning is the one float
// outside the pair table.
#define BRINDAMOR_GLOBAL_TABLE(F, E, B)                                                    \
    B(dc_coupling, "DC Coupling", 0.0)                                                     \
    E(lookahead, "Lookahead", LookaheadTime, 0.0)                                          \
    B(filter_pitch_track, "Filter Pitch Track", 0.0)                                       \
    F(master_tuning_hz, "Master Tuning", linear(400, 480), 440.0, Hertz, NoSmoothing)      \
    E(oversampling, "Oversampling", OversamplingFactor, 0.0)                               \
    E(oversampling_quality, "Oversampling Quality", OversamplingQuality, 1.0)

// Makes two entries from one row. For the first row, stem##_l gives the field input_gain_db_l, and
// the adjacent literals "Input Gain" " L" join into one display name. The name column must
// therefore be a string literal. The remaining columns go unchanged to both channels.
#define BRINDAMOR_PAIR_LR(ROW, stem, name, ...) ROW(stem##_l, name " L", __VA_ARGS__) ROW(stem##_r, name " R", __VA_ARGS__)
// The same with the right channel first. Only ratio_polarity uses it: as the twelfth row it puts
// ratio_polarity_r at index 22 and ratio_polarity_l at 23. Changing its order column to LR would
// swap these two indices.
#define BRINDAMOR_PAIR_RL(ROW, stem, name, ...) ROW(stem##_r, name " R", __VA_ARGS__) ROW(stem##_l, name " L", __VA_ARGS__)
// Handler for float rows. Pasting the order column onto BRINDAMOR_PAIR_ selects the LR or RL
// macro, so the column can hold only those two words. The link column is dropped here. The
// variable part is range, default, unit and smoothing; the comma inside linear(-10, 10) does not
// split it, as it stands in parentheses.
#define BRINDAMOR_PAIR_F(F, E, B, order, stem, link, name, ...) BRINDAMOR_PAIR_##order(F, stem, name, __VA_ARGS__)
// Handler for enum rows, whose variable part is the enum type and its default index. The type is
// passed on as a bare name, so a callback can write EnumType::kCount or EnumType::labels() with
// it.
#define BRINDAMOR_PAIR_E(F, E, B, order, stem, link, name, ...) BRINDAMOR_PAIR_##order(E, stem, name, __VA_ARGS__)
// Handler for bool rows, which carry just the default. In the table only feedback_delay_sync is of
// this kind.
#define BRINDAMOR_PAIR_B(F, E, B, order, stem, link, name, ...) BRINDAMOR_PAIR_##order(B, stem, name, __VA_ARGS__)
// Makes one bool per row whatever the row's own kind, and ignores the order, the display stem and
// the value columns. The first row gives link_input_gain_db with the name "Link Input Gain". The
// default of 1.0 means that every pair starts linked.
#define BRINDAMOR_PAIR_LINK(F, E, B, order, stem, link, ...) B(link_##stem, link, 1.0)

// The order of these four lines fixes the indices: 82 channel parameters, 3 routing, 41 links and
// 6 global make 132. A new row in the pair table adds three parameters, two channels and a link,
// and moves everything behind it. The range and unit columns are plain text until a callback uses
// them, so linear() and log() need to exist only where they are really expanded.
#define BRINDAMOR_FOR_EACH_PARAM(F, E, B)                                                        \
    BRINDAMOR_PAIR_TABLE(BRINDAMOR_PAIR_F, BRINDAMOR_PAIR_E, BRINDAMOR_PAIR_B, F, E, B)          \
    BRINDAMOR_ROUTING_TABLE(F, E, B)                                                             \
    BRINDAMOR_PAIR_TABLE(BRINDAMOR_PAIR_LINK, BRINDAMOR_PAIR_LINK, BRINDAMOR_PAIR_LINK, F, E, B) \
    BRINDAMOR_GLOBAL_TABLE(F, E, B)

// Every pair once: P(stem) for the 41 linked pairs, in pair order.
#define BRINDAMOR_PAIR_STEM(F, E, B, order, stem, ...) F(stem)
// The same handler serves all three row kinds and uses only its first callback, which is why P is
// passed three times. P gets the bare stem, such as input_gain_db, from which a caller can paste
// the _l, _r and link_ field names. The order column plays no part here, so ratio_polarity appears
// once like the rest.
#define BRINDAMOR_FOR_EACH_PAIR(P) BRINDAMOR_PAIR_TABLE(BRINDAMOR_PAIR_STEM, BRINDAMOR_PAIR_STEM, BRINDAMOR_PAIR_STEM, P, P, P)
