// The product engine against the straightforward reference engine: random
// configurations (every parameter, channel layouts, block lengths, a change of
// settings half-way) and random signals (noise, tones, silence, bursts past
// the input bound, non-finite samples). Outputs agree within 1e-6 absolute;
// published meters within a small relative bound.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/brindamor/engine/engine.hpp"
#include "plugins/brindamor/engine/fp_mode.hpp"
#include "plugins/brindamor/engine/reference/reference_engine.hpp"

namespace brindamor::testing {
namespace {

namespace id = param_ids;
using Signal = std::vector<double>;

constexpr double kRate = 48000.0;
constexpr double kOutputBound = 1e-6;

// One engine with its own parameter set, lines fitted at reset and never
// resized in the background (both engines then clamp alike).
template <typename E>
struct Runner {
    std::unique_ptr<BrindamorParams> params = build_params();
    std::unique_ptr<E> engine = std::make_unique<E>();
    std::map<std::uint32_t, float> meters;

    void reset() {
        params->set_sample_rate(kRate);
        params->reset_smoothers();
        engine->set_sample_rate(kRate);
        engine->clear(*params);
        engine->prepare(*params, true);
    }

    void block(const std::vector<const double*>& in, const std::vector<double*>& out, std::size_t first,
               std::size_t frames, double tempo) {
        EngineBlock io;
        io.inputs = in.data();
        io.input_count = in.size();
        io.outputs = out.data();
        io.output_count = out.size();
        io.first = first;
        io.frames = frames;
        io.tempo = tempo;
        io.meters.context = this;
        io.meters.set = [](void* ctx, std::uint32_t meter, float value) {
            static_cast<Runner*>(ctx)->meters[meter] = value;
        };
        ScopedFlushDenormals fp;
        engine->process(*params, io);
    }
};

// A random plain value for every parameter, kept to settings whose delay
// lines stay small. `modulated`: both feedback delays modulated by a source
// (and fed back); otherwise neither is.
void randomise(BrindamorParams& p, std::mt19937_64& rng, bool few, bool modulated) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const orvel::ParamInfo& info : p.param_infos()) {
        if (few && unit(rng) > 0.15) {
            continue;
        }
        p.set_normalized(info.id, unit(rng));
    }
    // Settings that pick the chain's branches more often than uniform values do.
    auto pick = [&](std::uint32_t param, int n) {
        p.set_plain(param, static_cast<double>(std::uniform_int_distribution<int>(0, n - 1)(rng)));
    };
    if (!few) {
        pick(id::oversampling, 4);  // 1x to 8x
        pick(id::lookahead, 5);
    } else if (unit(rng) < 0.3) {
        pick(id::oversampling, 4);
    }
    for (std::uint32_t fb : {id::feedback_delay_time_ms_l, id::feedback_delay_time_ms_r}) {
        p.set_plain(fb, 0.2 + 80.0 * unit(rng));
    }
    for (std::uint32_t mod : {id::feedback_auto_mod_pct_l, id::feedback_auto_mod_pct_r}) {
        p.set_plain(mod, modulated ? (unit(rng) < 0.5 ? -1.0 : 1.0) * (1.0 + 19.0 * unit(rng)) : 0.0);
    }
    if (modulated) {
        p.set_plain(id::sidechain_feed_source, 0.0);  // Wet Out
        for (std::uint32_t mode : {id::feedback_delay_mode_l, id::feedback_delay_mode_r}) {
            p.set_plain(mode, static_cast<double>(std::uniform_int_distribution<int>(2, 5)(rng)));  // Crest to Envelope
        }
    }
    for (std::uint32_t sync : {id::feedback_delay_sync_mode_l, id::feedback_delay_sync_mode_r}) {
        p.set_plain(sync, 0.0);
    }
    if (unit(rng) < 0.3) {
        p.set_plain(id::ratio_pct_l, 0.75);
        p.set_plain(id::ratio_pct_r, 0.75);
    }
    p.meters_collapsed.store(unit(rng) < 0.2, std::memory_order_relaxed);
}

Signal random_signal(std::mt19937_64& rng, std::size_t frames) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    Signal s(frames);
    std::size_t i = 0;
    while (i < frames) {
        const std::size_t len = std::min<std::size_t>(frames - i, 64 + static_cast<std::size_t>(unit(rng) * 4000));
        const double kind = unit(rng);
        const double amp = std::pow(10.0, -3.0 + 3.5 * unit(rng));
        const double freq = 20.0 + 15000.0 * unit(rng) * unit(rng);
        for (std::size_t k = 0; k < len; ++k, ++i) {
            const double t = static_cast<double>(i) / kRate;
            if (kind < 0.15) {
                s[i] = 0.0;
            } else if (kind < 0.5) {
                s[i] = amp * std::sin(6.283185307179586 * freq * t);
            } else if (kind < 0.9) {
                s[i] = amp * noise(rng);
            } else if (kind < 0.97) {
                s[i] = 0.3 + 0.1 * std::sin(6.283185307179586 * 3.0 * t);  // near DC
            } else {
                s[i] = 5000.0 * noise(rng);  // past the input bound
            }
        }
    }
    for (int n = 0; n < 3; ++n) {
        const auto at = static_cast<std::size_t>(unit(rng) * static_cast<double>(frames - 1));
        s[at] = n == 0 ? std::nan("") : (n == 1 ? INFINITY : -INFINITY);
    }
    return s;
}

struct Case {
    std::size_t ins = 2;
    std::size_t outs = 2;
    std::size_t frames = 0;
    double tempo = 120.0;
    std::uint64_t config_seed = 0;
    std::uint64_t change_seed = 0;
    std::uint64_t block_seed = 0;
    bool modulated = false;
    std::vector<Signal> in;
};

// Runs a case through one engine: settings, blocks of random lengths, a change
// of some settings half-way. `scale` multiplies the input.
template <typename E>
std::vector<Signal> run_case(const Case& c, Runner<E>& r, double scale = 1.0) {
    {
        std::mt19937_64 a(c.config_seed);
        randomise(*r.params, a, false, c.modulated);
    }
    r.reset();
    std::vector<Signal> in = c.in;
    for (Signal& s : in) {
        for (double& x : s) x *= scale;
    }
    std::vector<Signal> out(c.outs, Signal(c.frames, 0.0));
    std::vector<const double*> in_ptrs;
    for (const Signal& s : in) in_ptrs.push_back(s.data());
    std::vector<double*> out_ptrs;
    for (Signal& s : out) out_ptrs.push_back(s.data());
    std::mt19937_64 blocks(c.block_seed);
    std::size_t at = 0;
    bool changed = false;
    while (at < c.frames) {
        const std::size_t len = std::min<std::size_t>(c.frames - at, 1 + blocks() % 700);
        if (!changed && at > c.frames / 2) {
            std::mt19937_64 a(c.change_seed);
            randomise(*r.params, a, true, c.modulated);
            changed = true;
        }
        r.block(in_ptrs, out_ptrs, at, len, c.tempo);
        at += len;
    }
    return out;
}

double worst_difference(const std::vector<Signal>& a, const std::vector<Signal>& b, std::size_t* where = nullptr) {
    double worst = 0.0;
    for (std::size_t c = 0; c < a.size(); ++c) {
        for (std::size_t i = 0; i < a[c].size(); ++i) {
            const double d = std::fabs(a[c][i] - b[c][i]);
            if (!(d <= worst)) {
                worst = d;
                if (where != nullptr) *where = i;
            }
        }
    }
    return worst;
}

// Runs `runs` random cases; outputs must agree within `bound`. Some settings
// make the chain chaotic (a feedback compressor that oscillates): there the
// reference itself moves by more than the bound when its input moves by a
// part in 1e12, and no other order of operations could follow it; such cases
// are left out, and most cases must be well-conditioned.
void compare_random_runs(std::uint64_t seed, int runs, bool modulated, double bound) {
    std::mt19937_64 rng(seed);
    int compared = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Case c;
        c.ins = static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 4)(rng));
        c.outs = run % 8 == 0 ? 1 : static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 2)(rng));
        c.frames = 4000 + static_cast<std::size_t>(rng() % 6000);
        c.tempo = 60.0 + static_cast<double>(rng() % 120);
        c.config_seed = rng();
        c.change_seed = rng();
        c.block_seed = rng();
        c.modulated = modulated;
        for (std::size_t ch = 0; ch < c.ins; ++ch) {
            c.in.push_back(random_signal(rng, c.frames));
        }

        Runner<Engine> product;
        Runner<reference::ReferenceEngine> ref;
        const std::vector<Signal> out_p = run_case(c, product);
        const std::vector<Signal> out_r = run_case(c, ref);
        if (bound > 0.0) {
            Runner<reference::ReferenceEngine> probe;
            if (worst_difference(run_case(c, probe, 1.0 + 1e-12), out_r) > bound) {
                continue;  // ill-conditioned
            }
        }
        ++compared;
        std::size_t worst_at = 0;
        const double worst = worst_difference(out_p, out_r, &worst_at);
        EXPECT_LE(worst, bound) << "at frame " << worst_at << " of " << c.frames;

        ASSERT_EQ(product.meters.size(), ref.meters.size());
        for (const auto& [meter, value] : ref.meters) {
            const float mine = product.meters[meter];
            const double tolerance = bound > 0.0 ? 1e-5 * std::fmax(1.0, std::fabs(static_cast<double>(value))) : 0.0;
            EXPECT_TRUE(std::fabs(static_cast<double>(mine) - value) <= tolerance || (mine != mine && value != value))
                << "meter 0x" << std::hex << meter << std::dec << ": " << mine << " vs " << value;
        }
    }
    EXPECT_GE(compared, runs * 3 / 4) << "too few well-conditioned cases to compare";
}

// Settings without a modulated feedback delay: the fast exponentials and
// logarithms move the output by far less than the bound.
TEST(ReferenceEngine, RandomConfigurationsAgree) { compare_random_runs(0x5eed1234, 48, false, kOutputBound); }

// A modulated feedback delay is rounded to whole sub-samples, so a last-bit
// change of its source can move it by one: such blocks compute as the
// reference does, and give its very output.
TEST(ReferenceEngine, ModulatedFeedbackDelaysGiveTheSameBits) { compare_random_runs(0xfeedbac4, 16, true, 0.0); }

// The loop compiled for AVX2 does the baseline's operations: the same bits,
// outputs and meters, over random cases with and without modulated delays.
TEST(ReferenceEngine, WideUnitsGiveTheBaselinesBits) {
    if (!Engine::wide_units_available()) {
        GTEST_SKIP() << "no AVX2 loop in this build, or no AVX2 on this CPU";
    }
    std::mt19937_64 rng(0x3a1de5);
    for (int run = 0; run < 24; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Case c;
        c.ins = static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 4)(rng));
        c.outs = static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 2)(rng));
        c.frames = 3000 + static_cast<std::size_t>(rng() % 4000);
        c.config_seed = rng();
        c.change_seed = rng();
        c.block_seed = rng();
        c.modulated = run % 3 == 0;
        for (std::size_t ch = 0; ch < c.ins; ++ch) {
            c.in.push_back(random_signal(rng, c.frames));
        }
        Runner<Engine> baseline;
        Runner<Engine> wide;
        ASSERT_FALSE(baseline.engine->use_wide_units(false));
        ASSERT_TRUE(wide.engine->use_wide_units(true));
        const std::vector<Signal> a = run_case(c, baseline);
        const std::vector<Signal> b = run_case(c, wide);
        for (std::size_t ch = 0; ch < a.size(); ++ch) {
            ASSERT_EQ(0, std::memcmp(a[ch].data(), b[ch].data(), a[ch].size() * sizeof(double))) << "output " << ch;
        }
        ASSERT_EQ(baseline.meters.size(), wide.meters.size());
        for (const auto& [meter, value] : baseline.meters) {
            const float w = wide.meters[meter];
            EXPECT_EQ(0, std::memcmp(&value, &w, sizeof(float))) << "meter 0x" << std::hex << meter;
        }
    }
}

}  // namespace
}  // namespace brindamor::testing
