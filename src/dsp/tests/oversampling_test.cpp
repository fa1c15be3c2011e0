/*
 * Runs noise, impulses, constants and sines through the halfband up- and downsampling cascades and
 * checks the results against coefficient products, a plain list-based model, measured spectra and
 * group delays. An upsampler turns one host sample into 2^n values and a downsampler turns 2^n
 * values back into one, both carrying filter memories from call to call, so the order of calls
 * decides the output. The last tests compare the two-lane forms with the single cascades, the AVX2
 * forms with the SSE2 ones, and whole runs with single frames, starting each side from equal
 * state.
 */
#include "src/dsp/oversampling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "src/dsp/tests/group_delay.hpp"

namespace {

namespace dsp = vantrel::dsp;
using dsp::HalfbandCascade;
using dsp::HalfbandCascadeDelayed;
using dsp::HalfbandCoeffs;
using vantrel_dsp_test::group_delay;

constexpr double kPi = 3.141592653589793;
constexpr double kHostRate = 48000.0;
constexpr std::array<std::uint8_t, 3> kQualities = {0, 1, 2};
// Indexed by the quality value itself, so it covers 0 to 2 and not the larger values that
// set_quality also accepts.
constexpr std::array<const char*, 3> kQualityNames = {"Economy", "Standard", "Ultra"};

// ---------------------------------------------------------------------------
// Coefficient sets and quality selection

TEST(HalfbandCoeffs, SetsInterleaveOneAscendingDesign) {
    // The coefficients of the two paths must alternate in rising order. For Economy that is 0.0667
    // (A), 0.2358 (B), 0.4422 (A), 0.6346 (B), 0.7953 (A), 0.9327 (B). Staying below 1 matters for
    // stability: a section feeds its memory back with gain -a, so its response dies out only while
    // a is under 1 in magnitude.
    for (const std::uint8_t q : kQualities) {
        const HalfbandCoeffs& c = dsp::halfband_coeffs(q);
        SCOPED_TRACE(kQualityNames[q]);
        EXPECT_EQ(c.count, 3u + q);
        // Starting at 0 also requires the first coefficient of path A to be strictly positive.
        double previous = 0.0;
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_LT(previous, c.path_a[i]);
            EXPECT_LT(c.path_a[i], c.path_b[i]);
            EXPECT_LT(c.path_b[i], 1.0);
            previous = c.path_b[i];
        }
    }
}

TEST(HalfbandCascade, ConstructionLoadsStandardWithZeroMemories) {
    // Neither object gets a set_quality call, so what is checked is the state that the
    // constructors alone leave behind.
    const HalfbandCascade up;
    const HalfbandCascadeDelayed down;
    for (std::size_t k = 0; k < dsp::kMaxHalfbandStages; ++k) {
        SCOPED_TRACE(k);
        for (const dsp::AllpassPath* p : {&up.stages[k].path_a, &up.stages[k].path_b, &down.stages[k].path_a,
                                          &down.stages[k].path_b}) {
            EXPECT_EQ(p->count, 4u);
            // Compares all five slots, including the one that Standard's four sections do not use,
            // since a later switch to Ultra would bring it into play.
            EXPECT_EQ(p->memories, (std::array<double, 5>{}));
        }
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(up.stages[k].path_a.coefficients[i], dsp::kHalfbandCoeffsStandard.path_a[i]);
            EXPECT_EQ(up.stages[k].path_b.coefficients[i], dsp::kHalfbandCoeffsStandard.path_b[i]);
            EXPECT_EQ(down.stages[k].path_a.coefficients[i], dsp::kHalfbandCoeffsStandard.path_a[i]);
            EXPECT_EQ(down.stages[k].path_b.coefficients[i], dsp::kHalfbandCoeffsStandard.path_b[i]);
        }
        EXPECT_EQ(down.stages[k].delayed, 0.0);
    }
}

TEST(HalfbandCascade, SetQualityMapsEveryValueAndLoadsAllStages) {
    struct Case {
        std::uint8_t quality;
        const HalfbandCoeffs* expected;
    };
    const std::vector<Case> cases = {
        {0, &dsp::kHalfbandCoeffsEconomy}, {1, &dsp::kHalfbandCoeffsStandard}, {2, &dsp::kHalfbandCoeffsUltra},
        {3, &dsp::kHalfbandCoeffsUltra},   {255, &dsp::kHalfbandCoeffsUltra},
    };
    for (const Case& c : cases) {
        // The cast makes the trace print a number; a std::uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(static_cast<int>(c.quality));
        HalfbandCascade up;
        HalfbandCascadeDelayed down;
        up.set_quality(c.quality);
        down.set_quality(c.quality);
        // All stages are checked although set_quality is told no stage count, because the number
        // of stages is chosen anew with each upsample or downsample call.
        for (std::size_t k = 0; k < dsp::kMaxHalfbandStages; ++k) {
            const std::array<const dsp::AllpassPath*, 2> a = {&up.stages[k].path_a, &down.stages[k].path_a};
            const std::array<const dsp::AllpassPath*, 2> b = {&up.stages[k].path_b, &down.stages[k].path_b};
            for (std::size_t j = 0; j < 2; ++j) {
                ASSERT_EQ(a[j]->count, c.expected->count);
                ASSERT_EQ(b[j]->count, c.expected->count);
                // Stops at the set's own count: slots beyond it belong to no section of this
                // quality and may hold coefficients of an earlier one.
                for (std::size_t i = 0; i < c.expected->count; ++i) {
                    EXPECT_EQ(a[j]->coefficients[i], c.expected->path_a[i]);
                    EXPECT_EQ(b[j]->coefficients[i], c.expected->path_b[i]);
                }
            }
        }
    }
}

// Feeds noise through both cascades at 64x.
void run_noise(HalfbandCascade& up, HalfbandCascadeDelayed& down, std::size_t frames, std::uint64_t seed) {
    // The fixed seed makes the noise repeatable, and different seeds give the successive runs of
    // one test different signals.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    // Six stages double the sample six times, so one call fills 2^6 = 64 entries.
    std::array<double, 64> list{};
    for (std::size_t i = 0; i < frames; ++i) {
        up.upsample(6, dist(rng), list.data());
        down.downsample(6, list.data());
    }
}

TEST(HalfbandCascade, QualitySwitchKeepsMemoriesOfUnusedSections) {
    HalfbandCascade up;
    HalfbandCascadeDelayed down;
    up.set_quality(2);
    down.set_quality(2);
    run_noise(up, down, 200, 1);
    // Copies, not references: they hold the state at the moment of the switch while the originals
    // go on running.
    const HalfbandCascade up_ultra = up;
    const HalfbandCascadeDelayed down_ultra = down;

    up.set_quality(0);
    down.set_quality(0);
    // Only coefficients and counts change.
    for (std::size_t k = 0; k < dsp::kMaxHalfbandStages; ++k) {
        EXPECT_EQ(up.stages[k].path_a.memories, up_ultra.stages[k].path_a.memories);
        EXPECT_EQ(down.stages[k].path_b.memories, down_ultra.stages[k].path_b.memories);
        EXPECT_EQ(down.stages[k].delayed, down_ultra.stages[k].delayed);
        // Economy has three sections, so loading it leaves slot 4 alone and the Ultra coefficient
        // is still there.
        EXPECT_EQ(up.stages[k].path_b.coefficients[4], dsp::kHalfbandCoeffsUltra.path_b[4]);
    }
    // These frames run at Economy and advance sections 0 to 2 of each path. The memories of
    // sections 3 and 4 stay frozen until Ultra uses them again.
    run_noise(up, down, 200, 2);
    up.set_quality(2);
    down.set_quality(2);

    for (std::size_t k = 0; k < dsp::kMaxHalfbandStages; ++k) {
        SCOPED_TRACE(k);
        const std::array<std::pair<const dsp::AllpassPath*, const dsp::AllpassPath*>, 4> paths = {{
            {&up.stages[k].path_a, &up_ultra.stages[k].path_a},
            {&up.stages[k].path_b, &up_ultra.stages[k].path_b},
            {&down.stages[k].path_a, &down_ultra.stages[k].path_a},
            {&down.stages[k].path_b, &down_ultra.stages[k].path_b},
        }};
        // Pairs each path with its copy from before the switch. Slot 0 must have moved, which
        // proves that the second noise run reached the path, while slots 3 and 4 must be exactly
        // as Ultra left them.
        for (const auto& [now, before] : paths) {
            EXPECT_EQ(now->count, 5u);
            EXPECT_NE(now->memories[0], before->memories[0]);  // Economy ran on these
            EXPECT_EQ(now->memories[3], before->memories[3]);
            EXPECT_EQ(now->memories[4], before->memories[4]);
        }
    }
}

TEST(HalfbandCascade, ClearZeroesMemoriesAndKeepsCoefficients) {
    HalfbandCascade up;
    HalfbandCascadeDelayed down;
    up.set_quality(2);
    down.set_quality(2);
    // Without this run the memories would still be zero from construction and the checks after
    // clear() would pass whatever it did.
    run_noise(up, down, 50, 3);
    up.clear();
    down.clear();
    for (std::size_t k = 0; k < dsp::kMaxHalfbandStages; ++k) {
        for (const dsp::AllpassPath* p : {&up.stages[k].path_a, &up.stages[k].path_b, &down.stages[k].path_a,
                                          &down.stages[k].path_b}) {
            EXPECT_EQ(p->memories, (std::array<double, 5>{}));
            // Clearing must not fall back to the four sections a new cascade has; the quality set
            // before it stays in force.
            EXPECT_EQ(p->count, 5u);
        }
        EXPECT_EQ(down.stages[k].delayed, 0.0);
        EXPECT_EQ(up.stages[k].path_a.coefficients[4], dsp::kHalfbandCoeffsUltra.path_a[4]);
    }
}

// ---------------------------------------------------------------------------
// Sample order and memory update

// At rest: only the memories of the stages and sections in use count, and
// a cascade at rest turns zeros into zeros and stays at rest.
TEST(HalfbandCascade, AtRestLooksAtTheMemoriesInUse) {
    HalfbandCascade c;
    c.set_quality(0);  // three sections per path
    EXPECT_TRUE(c.at_rest(6));
    // With three sections per path, slots 0 to 2 are in use. A value in slot 3 cannot reach the
    // output, so it must not keep the cascade from counting as at rest.
    c.stages[2].path_b.memories[3] = 1.0;  // past the sections in use
    c.stages[5].path_a.memories[0] = 1.0;  // a stage that 4x does not use
    // Two stages means indices 0 and 1, so the value in stage 5 is ignored here, but it counts on
    // the next line, where all six stages are asked about.
    EXPECT_TRUE(c.at_rest(2));
    EXPECT_FALSE(c.at_rest(6));
    // The last section in use of the last stage in use, with a tiny value: rest means exactly
    // zero, not below some threshold.
    c.stages[1].path_b.memories[2] = 1e-300;
    EXPECT_FALSE(c.at_rest(2));
    // Removes the values planted above, including those in slots out of use, so that the zeros fed
    // next meet a cascade that is entirely at rest.
    c.clear();

    std::array<double, 64> out{};
    c.upsample(6, 0.0, out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == 0.0; }));
    EXPECT_TRUE(c.at_rest(6));
    // One nonzero sample is enough to end the rest, and asking about a single stage shows that the
    // first stage has taken it in.
    c.upsample(6, 0.25, out.data());
    EXPECT_FALSE(c.at_rest(1));
}

TEST(Upsample, FirstEconomyOutputsAreCoefficientProducts) {
    HalfbandCascade up;
    up.set_quality(0);
    // With zero memories a section stores its input x and puts out a * x, so three in a row
    // multiply the impulse by all three coefficients. For Economy, path A gives about 0.0235 as
    // the first output and path B about 0.1396 as the second. DOUBLE_EQ allows for the products
    // being rounded in another order.
    std::array<double, 2> out{};
    up.upsample(1, 1.0, out.data());
    const auto& a = dsp::kHalfbandCoeffsEconomy.path_a;
    const auto& b = dsp::kHalfbandCoeffsEconomy.path_b;
    EXPECT_DOUBLE_EQ(out[0], a[0] * a[1] * a[2]);
    EXPECT_DOUBLE_EQ(out[1], b[0] * b[1] * b[2]);
}

TEST(Oversampling, NoStagesPassesTheSampleAndKeepsState) {
    HalfbandCascade up;
    HalfbandCascadeDelayed down;
    // Fills the memories first, so that unchanged state below means nonzero values were kept and
    // not merely that zeros stayed zero.
    run_noise(up, down, 10, 4);
    const HalfbandCascade up_before = up;
    const HalfbandCascadeDelayed down_before = down;
    std::array<double, 64> list{};
    // 9.0 lies outside the signal's range and serves as a marker: finding it still in entry 1
    // shows that zero stages write a single output.
    list.fill(9.0);
    up.upsample(0, 0.25, list.data());
    EXPECT_EQ(list[0], 0.25);
    EXPECT_EQ(list[1], 9.0);
    list[0] = -0.5;
    EXPECT_EQ(down.downsample(0, list.data()), -0.5);
    for (std::size_t k = 0; k < dsp::kMaxHalfbandStages; ++k) {
        EXPECT_EQ(up.stages[k].path_a.memories, up_before.stages[k].path_a.memories);
        EXPECT_EQ(up.stages[k].path_b.memories, up_before.stages[k].path_b.memories);
        EXPECT_EQ(down.stages[k].path_a.memories, down_before.stages[k].path_a.memories);
        EXPECT_EQ(down.stages[k].path_b.memories, down_before.stages[k].path_b.memories);
        EXPECT_EQ(down.stages[k].delayed, down_before.stages[k].delayed);
    }
}

// Straightforward model of the filters: separate lists per stage.
struct ModelPath {
    // Coefficients, with the matching memories in s. The loop runs over a and indexes s by the
    // same number, so s must be at least as long.
    std::vector<double> a;
    std::vector<double> s;
    double run(double x) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            // The output needs the old memory, so s[i] is replaced last. With a = 0.5 and a zero
            // memory, an input of 1 gives v = 1, output 0.5 and memory 1. A following input of 0
            // gives v = -0.5, output 1 - 0.25 = 0.75 and memory -0.5.
            const double v = x - a[i] * s[i];
            x = s[i] + a[i] * v;
            s[i] = v;
        }
        return x;
    }
};

// d is used in downsampling alone: it holds the second sample of the previous pair, which path B
// takes one pair late.
struct ModelStage {
    ModelPath a;
    ModelPath b;
    double d = 0.0;
};

std::vector<ModelStage> model_stages(const HalfbandCoeffs& c) {
    // Builds the full number of stages whatever factor is run later, so that one model can follow
    // factor changes and keep the state of stages that drop out.
    std::vector<ModelStage> stages(dsp::kMaxHalfbandStages);
    for (ModelStage& st : stages) {
        // Takes the first count entries, since ModelPath runs as many sections as its list is
        // long.
        st.a.a.assign(c.path_a.begin(), c.path_a.begin() + static_cast<std::ptrdiff_t>(c.count));
        st.b.a.assign(c.path_b.begin(), c.path_b.begin() + static_cast<std::ptrdiff_t>(c.count));
        st.a.s.assign(c.count, 0.0);
        st.b.s.assign(c.count, 0.0);
    }
    return stages;
}

std::vector<double> model_up(std::vector<ModelStage>& stages, unsigned n, double x) {
    // The list doubles at each stage, and stage 0 works at the lowest rate. For n = 2, [x] becomes
    // [a, b] after stage 0, and stage 1 turns that into four values, two from each, path A's
    // output first. The stages come in by reference, so their memories carry over to the next
    // call.
    std::vector<double> list = {x};
    for (unsigned k = 0; k < n; ++k) {
        std::vector<double> next;
        for (const double v : list) {
            next.push_back(stages[k].a.run(v));
            next.push_back(stages[k].b.run(v));
        }
        list = next;
    }
    return list;
}

double model_down(std::vector<ModelStage>& stages, unsigned n, std::vector<double> list) {
    // Goes from the highest rate down, the reverse of model_up: for n = 2, stage 1 turns four
    // values into two and stage 0 turns those into one. The test before the decrement keeps the
    // unsigned k from wrapping, and with n = 0 the body is skipped and the sample returned as it
    // came.
    for (unsigned k = n; k-- > 0;) {
        std::vector<double> next;
        for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
            // Path A takes the pair's first sample, path B the second sample of the pair before. d
            // must therefore be read here before the next line overwrites it. The factor 0.5
            // averages the paths, so equal path outputs give that same value.
            next.push_back(0.5 * (stages[k].a.run(list[i]) + stages[k].b.run(stages[k].d)));
            stages[k].d = list[i + 1];
        }
        list = next;
    }
    return list[0];
}

TEST(Upsample, ImpulseResponseFollowsTheDesignCoefficients) {
    // The designs, typed independently of the tables.
    struct Design {
        std::uint8_t quality;
        std::vector<double> a;
        std::vector<double> b;
    };
    const std::vector<Design> designs = {
        {0,
         {0.06674646773288734, 0.4422096572523336, 0.7952690238622315},
         {0.23584401822541762, 0.6346481886362041, 0.9326692627099901}},
        {1,
         {0.0397468526291536, 0.2955495010945971, 0.6029062662702714, 0.8454124575611274},
         {0.14749577785172366, 0.4542493816103822, 0.7328858658889761, 0.9483348070761879}},
        {2,
         {0.026280277370383145, 0.2078542573782802, 0.4616700406069121, 0.6917230295682439, 0.875328621231853},
         {0.09999456220011818, 0.33334081139102545, 0.5827346230951096, 0.7882893387925095,
          0.9580617608216608}},
    };
    for (const Design& d : designs) {
        SCOPED_TRACE(kQualityNames[d.quality]);
        HalfbandCascade up;
        up.set_quality(d.quality);
        // One stage runs each path once per input sample, so a single ModelPath per path, with the
        // coefficients typed above, is the complete reference.
        ModelPath a{d.a, std::vector<double>(d.a.size(), 0.0)};
        ModelPath b{d.b, std::vector<double>(d.b.size(), 0.0)};
        std::array<double, 2> out{};
        // The first output gives just the product of the coefficients. The later ones depend on
        // what the memories hold, so sixteen samples check the feedback as well.
        for (int n = 0; n < 16; ++n) {
            const double x = n == 0 ? 1.0 : 0.0;
            up.upsample(1, x, out.data());
            EXPECT_DOUBLE_EQ(out[0], a.run(x)) << n;
            EXPECT_DOUBLE_EQ(out[1], b.run(x)) << n;
        }
    }
}

TEST(Oversampling, MatchesListModelAcrossFactorChanges) {
    // Factor changes mid-run: stages that drop out keep their memories.
    const std::array<unsigned, 9> stage_runs = {1, 3, 6, 2, 0, 4, 6, 5, 1};
    for (const std::uint8_t q : kQualities) {
        SCOPED_TRACE(kQualityNames[q]);
        HalfbandCascade up;
        HalfbandCascadeDelayed down;
        up.set_quality(q);
        down.set_quality(q);
        // The two directions need separate models, just as the cascades are separate objects: each
        // path's memories follow the signal it has filtered.
        std::vector<ModelStage> model_u = model_stages(dsp::halfband_coeffs(q));
        std::vector<ModelStage> model_d = model_stages(dsp::halfband_coeffs(q));
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        std::array<double, 64> list{};
        // Cascades and models live on across this loop. The two-stage run after the six-stage one
        // leaves stages 2 to 5 untouched, and the four-stage run later picks up stages 2 and 3
        // with those old memories, so a cascade that cleared idle stages would depart from the
        // model.
        for (const unsigned n : stage_runs) {
            SCOPED_TRACE(n);
            for (int frame = 0; frame < 40; ++frame) {
                const double x = dist(rng);
                up.upsample(n, x, list.data());
                const std::vector<double> expected_up = model_up(model_u, n, x);
                for (std::size_t j = 0; j < expected_up.size(); ++j) {
                    // A small tolerance, not equality, because the cascade may round its sums in
                    // another order than the model.
                    ASSERT_NEAR(list[j], expected_up[j], 1e-12) << "frame " << frame << " sample " << j;
                }
                // Downsample an independent signal so that path B's delayed
                // sample differs from the pair's first sample.
                std::vector<double> sub(std::size_t{1} << n);
                for (double& v : sub) {
                    v = dist(rng);
                }
                // The cascade gets a copy in the work list; the model is given sub itself and so
                // sees the same input.
                std::copy(sub.begin(), sub.end(), list.begin());
                const double y = down.downsample(n, list.data());
                ASSERT_NEAR(y, model_down(model_d, n, sub), 1e-12) << "frame " << frame;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Frequency response

TEST(Oversampling, DcSettlesToUnityAtEveryFactorAndQuality) {
    // With a constant input of 1 a section's memory settles at 1 / (1 + a) and its output at (1 +
    // a) / (1 + a) = 1, whatever a is. For a = 0.25 the memory goes to 0.8 and the output to 0.8 +
    // 0.25 * 0.8 = 1. Both paths thus reach 1, and so does their average on the way down.
    for (const std::uint8_t q : kQualities) {
        for (unsigned n = 1; n <= dsp::kMaxHalfbandStages; ++n) {
            SCOPED_TRACE(testing::Message() << kQualityNames[q] << " " << (1u << n) << "x");
            HalfbandCascade up;
            HalfbandCascadeDelayed down;
            up.set_quality(q);
            down.set_quality(q);
            std::array<double, 64> list{};
            // Long enough for the slowest section to settle: the largest coefficient is about
            // 0.958, and its powers fall far below the 1e-9 tolerance well before 4000 samples.
            for (int i = 0; i < 4000; ++i) {
                up.upsample(n, 1.0, list.data());
                down.downsample(n, list.data());
            }
            up.upsample(n, 1.0, list.data());
            for (std::size_t j = 0; j < (std::size_t{1} << n); ++j) {
                EXPECT_NEAR(list[j], 1.0, 1e-9) << j;
            }
            EXPECT_NEAR(down.downsample(n, list.data()), 1.0, 1e-9);
        }
    }
}

// Sine of whole-number frequency f at `rate`, sample index n (phase reduced exactly).
double sine(double f, double rate, std::size_t n) {
    // For whole-number f and rate the product and its remainder are exact in a double, so the
    // phase error does not grow with n. At f = 1000 and rate 48000, sample 49 gives 49000, reduced
    // to 1000, the same phase as sample 1.
    return std::sin(2.0 * kPi * std::fmod(f * static_cast<double>(n), rate) / rate);
}

// Amplitude of the component at f in y[start, start + rate), one second: a
// whole number of cycles, so other whole-number frequencies do not leak in.
double amplitude(const std::vector<double>& y, std::size_t start, double f, double rate) {
    // The rate doubles as the number of samples in one second, so it must be a whole number, and y
    // must reach at least to start + rate.
    const std::size_t count = static_cast<std::size_t>(rate);
    double re = 0.0;
    double im = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        const double phase = 2.0 * kPi * std::fmod(f * static_cast<double>(n), rate) / rate;
        re += y[start + n] * std::cos(phase);
        im -= y[start + n] * std::sin(phase);
    }
    // Correlating a sine of amplitude A with the cosine and sine gives a vector of length A *
    // count / 2, hence the factor 2 / count: an amplitude of 1 over 48000 samples gives 24000,
    // scaled back to 1. Taking the length drops the phase, so the filters' delay does not affect
    // the result.
    return 2.0 * std::hypot(re, im) / static_cast<double>(count);
}

double db(double ratio) {
    // 20 rather than 10, as the ratios here are of amplitudes: 0.1 gives -20 dB. A ratio of 0
    // gives minus infinity, which still passes an upper limit.
    return 20.0 * std::log10(ratio);
}

constexpr std::size_t kSettle = 8192;  // host samples before the analysed second

// Up then down at 2x: the largest deviation of a sine's steady-state amplitude
// over the band to 0.4 of the host rate.
TEST(Oversampling2x, PassbandIsFlat) {
    // Measured: Economy 4.5e-7 dB, Standard 1.0e-9 dB, Ultra 6.6e-12 dB.
    constexpr std::array<double, 3> kMaxDeviationDb = {2e-6, 1e-8, 1e-10};
    // The last frequency is the edge of the band: 0.4 * 48000 = 19200 Hz. All are whole numbers,
    // as amplitude() needs.
    const std::array<double, 7> freqs = {20.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 19200.0};
    const std::size_t total = kSettle + static_cast<std::size_t>(kHostRate);
    for (const std::uint8_t q : kQualities) {
        double worst = 0.0;
        for (const double f : freqs) {
            // New cascades for each frequency, so that the tail of one sine is not measured as
            // part of the next.
            HalfbandCascade up;
            HalfbandCascadeDelayed down;
            up.set_quality(q);
            down.set_quality(q);
            std::vector<double> y(total);
            std::array<double, 2> list{};
            for (std::size_t n = 0; n < total; ++n) {
                up.upsample(1, sine(f, kHostRate, n), list.data());
                y[n] = down.downsample(1, list.data());
            }
            // The absolute value makes a gain count as much as a loss. The input sine has
            // amplitude 1, so the output amplitude is already the ratio.
            worst = std::max(worst, std::abs(db(amplitude(y, kSettle, f, kHostRate))));
        }
        EXPECT_LT(worst, kMaxDeviationDb[q]) << kQualityNames[q];
    }
}

// The limits are negative upper bounds indexed by quality: a measured level must lie below its
// entry, so a more negative number is a stricter demand.
struct RejectionCase {
    double f;                         // host-rate frequency
    std::array<double, 3> max_db;     // per quality
};

// Measured (Economy / Standard / Ultra), image and alias alike:
//   1 kHz -83.8 / -106.7 / -130.2 dB, 10 kHz -76.4 / -104.1 / -130.9 dB,
//   19.2 kHz -75.8 / -102.3 / -130.2 dB.
const std::vector<RejectionCase> kRejectionCases = {
    {1000.0, {-80.0, -103.0, -126.0}},
    {10000.0, {-73.0, -100.0, -126.0}},
    {19200.0, {-72.0, -99.0, -126.0}},
};

// A host-rate sine at f upsampled to 2x: its image at fs - f against the sine.
TEST(Oversampling2x, UpsamplerRejectsImages) {
    // The output is analysed at its own rate of 96000 Hz, where the image is a frequency of its
    // own; at the host rate it would coincide with the signal.
    const double rate = 2.0 * kHostRate;
    const std::size_t frames = kSettle + static_cast<std::size_t>(kHostRate);
    for (const std::uint8_t q : kQualities) {
        for (const RejectionCase& c : kRejectionCases) {
            HalfbandCascade up;
            up.set_quality(q);
            std::vector<double> y(2 * frames);
            for (std::size_t n = 0; n < frames; ++n) {
                // Writes the two outputs straight into their place in y, which holds two entries
                // per host frame.
                up.upsample(1, sine(c.f, kHostRate, n), &y[2 * n]);
            }
            // The settling time is given in host samples and so doubles at this rate. The window
            // then ends exactly at the end of y: 16384 + 96000 = 2 * (8192 + 48000).
            const double signal = amplitude(y, 2 * kSettle, c.f, rate);
            // For a 1000 Hz sine the image lies at 47000 Hz, the mirror frequency about half of
            // the host rate.
            const double image = amplitude(y, 2 * kSettle, kHostRate - c.f, rate);
            // Ensures that the ratio below is taken against a signal of full strength, and that a
            // good figure cannot come from both parts being wrong.
            EXPECT_NEAR(signal, 1.0, 1e-6) << kQualityNames[q] << " " << c.f;
            EXPECT_LT(db(image / signal), c.max_db[q]) << kQualityNames[q] << " " << c.f;
        }
    }
}

// A 2x-rate sine at fs - f, above the host band: what folds down to f.
TEST(Oversampling2x, DownsamplerRejectsAliases) {
    const double rate = 2.0 * kHostRate;
    const std::size_t frames = kSettle + static_cast<std::size_t>(kHostRate);
    for (const std::uint8_t q : kQualities) {
        for (const RejectionCase& c : kRejectionCases) {
            HalfbandCascadeDelayed down;
            down.set_quality(q);
            std::vector<double> y(frames);
            std::array<double, 2> list{};
            for (std::size_t n = 0; n < frames; ++n) {
                // Two consecutive samples of one sine at the doubled rate. For c.f = 1000 its
                // frequency is 47000 Hz; keeping one sample of two at 48000 Hz folds it to 48000 -
                // 47000 = 1000 Hz, which is where the output is measured.
                list[0] = sine(kHostRate - c.f, rate, 2 * n);
                list[1] = sine(kHostRate - c.f, rate, 2 * n + 1);
                y[n] = down.downsample(1, list.data());
            }
            // No signal level to divide by: the input has amplitude 1, so the leftover amplitude
            // is itself the ratio.
            EXPECT_LT(db(amplitude(y, kSettle, c.f, kHostRate)), c.max_db[q]) << kQualityNames[q] << " " << c.f;
        }
    }
}

// ---------------------------------------------------------------------------
// Delay of the oversampled path

// The computed delay against the impulse response of the very cascades, up
// then down, at every factor and quality, three host rates and two
// frequencies: the computed value is the filters' delay, not an estimate.
// What the upsampler leaves of the images and the downsampler folds back
// moves the measured value by up to 1.4e-7 samples (Economy; Standard
// 6e-10, Ultra 2e-12).
TEST(OversamplingDelay, EqualsTheGroupDelayOfTheCascades) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const double f : {1000.0, 10000.0}) {
            for (const std::uint8_t q : kQualities) {
                // Starts again for each rate, frequency and quality, because the delays are
                // compared only between stage counts of the same setting.
                double previous = 0.0;
                for (unsigned n = 0; n <= dsp::kMaxHalfbandStages; ++n) {
                    SCOPED_TRACE(testing::Message() << rate << " Hz, " << f << " Hz, " << kQualityNames[q] << " "
                                                    << (1u << n) << "x");
                    HalfbandCascade up;
                    HalfbandCascadeDelayed down;
                    up.set_quality(q);
                    down.set_quality(q);
                    // The response is recorded in host samples, which makes the measured delay a
                    // number of host samples too. 2048 of them hold practically all of it: the
                    // largest Ultra coefficient, about 0.958, raised to that power is about 1e-38.
                    std::vector<double> h(2048);
                    std::array<double, 64> list{};
                    for (std::size_t i = 0; i < h.size(); ++i) {
                        up.upsample(n, i == 0 ? 1.0 : 0.0, list.data());
                        h[i] = down.downsample(n, list.data());
                    }
                    const double computed = dsp::halfband_round_trip_delay(dsp::halfband_coeffs(q), n, f, rate);
                    // The tolerance leaves room for the 1.4e-7 samples that folding adds to the
                    // measured value in Economy.
                    EXPECT_NEAR(computed, group_delay(h, f, rate), 1e-6);
                    // Every further stage adds delay; none without stages.
                    if (n == 0) {
                        // Exact, since without stages the impulse passes through unchanged and its
                        // delay is 0.
                        EXPECT_EQ(computed, 0.0);
                    } else {
                        EXPECT_GT(computed, previous);
                    }
                    previous = computed;
                }
            }
        }
    }
}

TEST(OversamplingDelay, NoDelayForARateThatIsNotPositiveAndFinite) {
    const HalfbandCoeffs& standard = dsp::halfband_coeffs(1);
    // NaN fails every ordered comparison, so it needs catching apart from a plain test for rates
    // at or below zero, and HUGE_VAL is infinity. Comparing with 0.0 also rejects a NaN result.
    for (const double rate : {0.0, -48000.0, std::nan(""), HUGE_VAL}) {
        EXPECT_EQ(dsp::halfband_round_trip_delay(standard, 3, 1000.0, rate), 0.0) << rate;
    }
}

// Two cascades in the lanes of one register give the very bits each gives
// alone, at every stage count and quality, also across a quality switch.
TEST(HalfbandPair, SameBitsAsEachCascadeAlone) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> dist(-1.5, 1.5);
    for (unsigned n = 0; n <= 6; ++n) {
        // Four cascades per direction: a and b run alone, pa and pb run as the pair. They get the
        // same settings and input, so their states must stay in step as well.
        dsp::HalfbandCascade up_a, up_b, up_pa, up_pb;
        dsp::HalfbandCascadeDelayed down_a, down_b, down_pa, down_pb;
        for (int frame = 0; frame < 400; ++frame) {
            // Frames 0, 100, 200 and 300 select qualities 0, 1, 2 and 0. The memories are not
            // cleared, so sections left idle by a switch, or brought back by one, must agree in
            // both forms too.
            if (frame % 100 == 0) {
                const auto q = static_cast<std::uint8_t>(frame / 100 % 3);
                for (auto* c : {&up_a, &up_b, &up_pa, &up_pb}) c->set_quality(q);
                for (auto* c : {&down_a, &down_b, &down_pa, &down_pb}) c->set_quality(q);
            }
            const double xa = dist(rng);
            const double xb = dist(rng);
            std::array<double, 64> la{}, lb{};
            up_a.upsample(n, xa, la.data());
            up_b.upsample(n, xb, lb.data());
            // Each row is one two-lane register, with the first cascade in column 0 and the second
            // in column 1, hence the 16-byte alignment.
            alignas(16) double pair[64][2];
            dsp::upsample_pair(up_pa, up_pb, n, xa, xb, pair);
            // Once these checks pass, pair holds the same values as la and lb, so the downsamplers
            // below start from equal input.
            for (std::size_t i = 0; i < (std::size_t{1} << n); ++i) {
                ASSERT_EQ(pair[i][0], la[i]) << n << " " << frame << " " << i;
                ASSERT_EQ(pair[i][1], lb[i]) << n << " " << frame << " " << i;
            }
            const double ya = down_a.downsample(n, la.data());
            const double yb = down_b.downsample(n, lb.data());
            double pa = 0.0;
            double pb = 0.0;
            dsp::downsample_pair(down_pa, down_pb, n, pair, pa, pb);
            ASSERT_EQ(pa, ya) << n << " " << frame;
            ASSERT_EQ(pb, yb) << n << " " << frame;
        }
    }
}

// The bits of a cascade's state: every memory slot, in use or not, and the
// delayed samples.
std::vector<std::uint64_t> state_bits(const HalfbandCascade& up, const HalfbandCascadeDelayed& down) {
    std::vector<std::uint64_t> bits;
    const auto add = [&bits](const dsp::AllpassPath& p) {
        // Bit patterns, unlike a comparison of doubles, tell -0.0 from 0.0 and let a NaN equal
        // itself.
        for (const double m : p.memories) bits.push_back(std::bit_cast<std::uint64_t>(m));
    };
    // Each stage adds 21 words in a fixed order, five for each of the four paths and one for the
    // delayed sample, so the position of a difference tells which value it belongs to.
    for (std::size_t k = 0; k < dsp::kMaxHalfbandStages; ++k) {
        add(up.stages[k].path_a);
        add(up.stages[k].path_b);
        add(down.stages[k].path_a);
        add(down.stages[k].path_b);
        bits.push_back(std::bit_cast<std::uint64_t>(down.stages[k].delayed));
    }
    return bits;
}

// The AVX2 forms give the SSE2 forms' bits, outputs and final states, for
// every section count and stage count, over consecutive calls from unequal
// starting memories, with inputs of every size down to subnormals and signed
// zeros.
TEST(HalfbandPair, Avx2GivesTheSse2Bits) {
    if (!dsp::halfband_pair_avx2) {
        // Must come before the calls to the AVX2 forms, whose instructions a processor without
        // them cannot execute.
        GTEST_SKIP() << "no AVX2";
    }
    struct Case {
        const char* name;
        std::uint8_t quality;
        // Kept apart from the quality so that a count of 0 can be tested, which no quality value
        // gives.
        std::uint64_t sections;
    };
    constexpr std::array<Case, 4> kCases = {
        {{"Economy", 0, 3}, {"Standard", 1, 4}, {"Ultra", 2, 5}, {"no sections", 2, 0}}};
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 7);
    const auto sample = [&]() {
        const double u = unit(rng);
        // Kinds 4 to 7 fall to the default, so about half of the samples are of ordinary size and
        // an eighth are of each special kind. Mixing the sizes in one run makes large values meet
        // tiny ones in the same sum, where a different order of operations would change the
        // rounding.
        switch (kind(rng)) {
            // Takes only the sign of u, which gives both 0.0 and -0.0.
            case 0: return std::copysign(0.0, u);
            case 1: return u * 1e-310;  // subnormal
            case 2: return u * 1e-300;
            case 3: return u * 1e200;
            default: return 1.5 * u;
        }
    };
    for (const Case& c : kCases) {
        for (unsigned n = 0; n <= dsp::kMaxHalfbandStages; ++n) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << n << " stages");
            HalfbandCascade up_1, up_2;
            HalfbandCascadeDelayed down_1, down_2;
            const HalfbandCoeffs& coeffs = dsp::halfband_coeffs(c.quality);
            for (HalfbandCascade* up : {&up_1, &up_2}) {
                for (dsp::HalfbandStage& st : up->stages) {
                    // Loads the paths directly instead of through set_quality, because the section
                    // count here is the case's own.
                    st.path_a.load(coeffs.path_a, c.sections);
                    st.path_b.load(coeffs.path_b, c.sections);
                    // Fills all five slots, also those past the section count, so that a form that
                    // writes to an unused slot shows up in the final state.
                    for (double& m : st.path_a.memories) m = sample();
                    for (double& m : st.path_b.memories) m = sample();
                }
            }
            for (HalfbandCascadeDelayed* down : {&down_1, &down_2}) {
                for (dsp::HalfbandDelayedStage& st : down->stages) {
                    st.path_a.load(coeffs.path_a, c.sections);
                    st.path_b.load(coeffs.path_b, c.sections);
                    for (double& m : st.path_a.memories) m = sample();
                    for (double& m : st.path_b.memories) m = sample();
                    st.delayed = sample();
                }
            }
            // Copied after the random filling, so both forms start from the same bits; drawing new
            // samples would give them different memories.
            HalfbandCascade up_v1 = up_1, up_v2 = up_2;
            HalfbandCascadeDelayed down_v1 = down_1, down_v2 = down_2;
            const std::size_t len = std::size_t{1} << n;
            // State is carried from call to call, so a single wrong memory bit can also surface in
            // later outputs.
            for (int call = 0; call < 40; ++call) {
                const double xa = sample();
                const double xb = sample();
                alignas(16) double up_s[64][2];
                alignas(16) double up_v[64][2];
                dsp::upsample_pair_sse2(up_1, up_2, n, xa, xb, up_s);
                dsp::upsample_pair_avx2(up_v1, up_v2, n, xa, xb, up_v);
                for (std::size_t i = 0; i < len; ++i) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(up_v[i][0]), std::bit_cast<std::uint64_t>(up_s[i][0]))
                        << call << " " << i;
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(up_v[i][1]), std::bit_cast<std::uint64_t>(up_s[i][1]))
                        << call << " " << i;
                }
                alignas(16) double down_s[64][2];
                // Each form gets a list of its own, because the functions take it through a
                // pointer to non-const and may overwrite it.
                alignas(16) double down_v[64][2];
                for (std::size_t i = 0; i < len; ++i) {
                    down_s[i][0] = down_v[i][0] = sample();
                    down_s[i][1] = down_v[i][1] = sample();
                }
                // The outputs of the two forms start at different values, so that if neither were
                // written the comparison would fail instead of matching by chance.
                double ya_s = 0.0, yb_s = 0.0, ya_v = 1.0, yb_v = 1.0;
                dsp::downsample_pair_sse2(down_1, down_2, n, down_s, ya_s, yb_s);
                dsp::downsample_pair_avx2(down_v1, down_v2, n, down_v, ya_v, yb_v);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(ya_v), std::bit_cast<std::uint64_t>(ya_s)) << call;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(yb_v), std::bit_cast<std::uint64_t>(yb_s)) << call;
            }
            // Compared after the last call: a difference in a slot out of use, or in a memory that
            // has not yet reached an output, would not show in the checks above.
            EXPECT_EQ(state_bits(up_v1, down_v1), state_bits(up_1, down_1));
            EXPECT_EQ(state_bits(up_v2, down_v2), state_bits(up_2, down_2));
        }
    }
}

// A run of frames gives the bits of its frames one call at a time, outputs
// and final states, in both forms, for every section count and stage count
// and runs of one frame up to a full list.
TEST(HalfbandPair, RunsOfFramesGiveTheFrameByFrameBits) {
    // Puts the run and single-frame functions of one form side by side, so that a run is compared
    // with frames of the same form and the test body is shared.
    struct Form {
        const char* name;
        bool available;
        void (*up_run)(HalfbandCascade&, HalfbandCascade&, unsigned, const double (*)[2], std::size_t,
                       double (*)[2]);
        // Has no separate output parameter: the results replace the first entries of the list that
        // is passed in, one per frame.
        void (*down_run)(HalfbandCascadeDelayed&, HalfbandCascadeDelayed&, unsigned, double (*)[2], std::size_t);
        void (*up)(HalfbandCascade&, HalfbandCascade&, unsigned, double, double, double (*)[2]);
        void (*down)(HalfbandCascadeDelayed&, HalfbandCascadeDelayed&, unsigned, double (*)[2], double&, double&);
    };
    const std::array<Form, 2> forms = {{
        {"SSE2", true, dsp::upsample_pair_run_sse2, dsp::downsample_pair_run_sse2, dsp::upsample_pair_sse2,
         dsp::downsample_pair_sse2},
        {"AVX2", dsp::halfband_pair_avx2, dsp::upsample_pair_run_avx2, dsp::downsample_pair_run_avx2,
         dsp::upsample_pair_avx2, dsp::downsample_pair_avx2},
    }};
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> unit(-1.5, 1.5);
    for (const Form& f : forms) {
        // Passes over the form and not the whole test, so the SSE2 half still runs on a processor
        // without AVX2.
        if (!f.available) {
            continue;
        }
        for (std::uint8_t quality = 0; quality < 3; ++quality) {
            for (unsigned n = 0; n <= dsp::kMaxHalfbandStages; ++n) {
                const std::size_t len = std::size_t{1} << n;
                // A single frame, an odd number of frames, and as many as fit in the list: the
                // last is kMaxRunEntries / len, since each frame takes len entries.
                for (const std::size_t count : {std::size_t{1}, std::size_t{3}, dsp::kMaxRunEntries / len}) {
                    // The arrays below hold kMaxRunEntries rows, so a three-frame run that would
                    // need more than that is left out.
                    if (count * len > dsp::kMaxRunEntries) {
                        continue;
                    }
                    SCOPED_TRACE(testing::Message() << f.name << ", quality " << int{quality} << ", " << n
                                                    << " stages, " << count << " frames");
                    HalfbandCascade up_1, up_2;
                    HalfbandCascadeDelayed down_1, down_2;
                    for (HalfbandCascade* up : {&up_1, &up_2}) up->set_quality(quality);
                    for (HalfbandCascadeDelayed* down : {&down_1, &down_2}) down->set_quality(quality);
                    // Random memories from the start make the first outputs depend on the state.
                    // All slots are filled, whatever the quality uses.
                    for (HalfbandCascade* up : {&up_1, &up_2}) {
                        for (dsp::HalfbandStage& st : up->stages) {
                            for (double& m : st.path_a.memories) m = unit(rng);
                            for (double& m : st.path_b.memories) m = unit(rng);
                        }
                    }
                    for (HalfbandCascadeDelayed* down : {&down_1, &down_2}) {
                        for (dsp::HalfbandDelayedStage& st : down->stages) {
                            for (double& m : st.path_a.memories) m = unit(rng);
                            for (double& m : st.path_b.memories) m = unit(rng);
                            st.delayed = unit(rng);
                        }
                    }
                    // Taken once, before the first run: from here the originals advance frame by
                    // frame and the copies by whole runs.
                    HalfbandCascade up_r1 = up_1, up_r2 = up_2;
                    HalfbandCascadeDelayed down_r1 = down_1, down_r2 = down_2;
                    // Several runs in a row check that the state a run leaves is right for the
                    // next one to start from, not just that its outputs are.
                    for (int run = 0; run < 3; ++run) {
                        alignas(16) double x[dsp::kMaxRunEntries][2];
                        alignas(16) double frames_up[dsp::kMaxRunEntries][2];
                        alignas(16) double run_up[dsp::kMaxRunEntries][2];
                        alignas(16) double frames_down[dsp::kMaxRunEntries][2];
                        alignas(16) double run_down[dsp::kMaxRunEntries][2];
                        for (std::size_t c = 0; c < count; ++c) {
                            x[c][0] = unit(rng);
                            x[c][1] = unit(rng);
                        }
                        for (std::size_t i = 0; i < count * len; ++i) {
                            // The downsamplers get input of their own, not the upsampled lists, so
                            // the two directions are tested independently. The values are stored
                            // twice because the run overwrites its list.
                            frames_down[i][0] = run_down[i][0] = unit(rng);
                            frames_down[i][1] = run_down[i][1] = unit(rng);
                        }
                        std::vector<double> y;
                        for (std::size_t c = 0; c < count; ++c) {
                            // Frame c takes the rows from c * len up to the start of the next
                            // frame: with two stages len is 4, so frame 2 begins at row 8. The run
                            // function must lay its output out in the same way.
                            f.up(up_1, up_2, n, x[c][0], x[c][1], frames_up + c * len);
                            double ya = 0.0;
                            double yb = 0.0;
                            f.down(down_1, down_2, n, frames_down + c * len, ya, yb);
                            // Both lanes go into one list, so frame c has its first lane at 2 * c
                            // and its second at 2 * c + 1.
                            y.push_back(ya);
                            y.push_back(yb);
                        }
                        f.up_run(up_r1, up_r2, n, x, count, run_up);
                        f.down_run(down_r1, down_r2, n, run_down, count);
                        for (std::size_t i = 0; i < count * len; ++i) {
                            for (int lane = 0; lane < 2; ++lane) {
                                ASSERT_EQ(std::bit_cast<std::uint64_t>(run_up[i][lane]),
                                          std::bit_cast<std::uint64_t>(frames_up[i][lane]))
                                    << "upsampled entry " << i;
                            }
                        }
                        for (std::size_t c = 0; c < count; ++c) {
                            for (int lane = 0; lane < 2; ++lane) {
                                // The run leaves its results packed at the front, at row c and not
                                // at row c * len. With two stages, the result of frame 2 is in row
                                // 2, although its input began at row 8.
                                ASSERT_EQ(std::bit_cast<std::uint64_t>(run_down[c][lane]),
                                          std::bit_cast<std::uint64_t>(y[2 * c + lane]))
                                    << "downsampled frame " << c;
                            }
                        }
                    }
                    // After three runs both ways of calling have processed the same frames, so the
                    // states must match in the unused slots and the delayed samples as well.
                    EXPECT_EQ(state_bits(up_r1, down_r1), state_bits(up_1, down_1));
                    EXPECT_EQ(state_bits(up_r2, down_r2), state_bits(up_2, down_2));
                }
            }
        }
    }
}

}  // namespace
