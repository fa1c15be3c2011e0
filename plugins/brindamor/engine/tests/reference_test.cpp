// The product engine against the straightforward reference engine: random
// configurations (every parameter, channel layouts, block lengths, a change of
// settings half-way) and random signals (noise, tones, silence, bursts past
// the input bound, non-finite samples). Outputs agree within 1e-6 absolute;
// published meters within a small relative bound.

#include <cmath>
#include <cstdint>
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
// lines stay small.
void randomise(BrindamorParams& p, std::mt19937_64& rng, bool few) {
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
        p.set_plain(mod, unit(rng) < 0.5 ? 0.0 : -20.0 + 40.0 * unit(rng));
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

TEST(ReferenceEngine, RandomConfigurationsAgree) {
    std::mt19937_64 rng(0x5eed1234);
    constexpr int kRuns = 48;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::uniform_int_distribution<int> channels_in(1, 4);
        std::uniform_int_distribution<int> channels_out(1, 2);
        const std::size_t ins = static_cast<std::size_t>(channels_in(rng));
        const std::size_t outs = run % 8 == 0 ? 1 : static_cast<std::size_t>(channels_out(rng));
        const std::size_t frames = 4000 + static_cast<std::size_t>(rng() % 6000);
        const double tempo = 60.0 + static_cast<double>(rng() % 120);

        Runner<Engine> product;
        Runner<reference::ReferenceEngine> ref;
        const std::uint64_t config_seed = rng();
        {
            std::mt19937_64 a(config_seed);
            std::mt19937_64 b(config_seed);
            randomise(*product.params, a, false);
            randomise(*ref.params, b, false);
        }
        product.reset();
        ref.reset();

        std::vector<Signal> in;
        for (std::size_t c = 0; c < ins; ++c) {
            in.push_back(random_signal(rng, frames));
        }
        std::vector<Signal> out_p(outs, Signal(frames, 0.0));
        std::vector<Signal> out_r(outs, Signal(frames, 0.0));
        std::vector<const double*> in_ptrs;
        for (const Signal& s : in) in_ptrs.push_back(s.data());
        std::vector<double*> p_ptrs;
        std::vector<double*> r_ptrs;
        for (std::size_t c = 0; c < outs; ++c) {
            p_ptrs.push_back(out_p[c].data());
            r_ptrs.push_back(out_r[c].data());
        }

        const std::uint64_t change_seed = rng();
        std::size_t at = 0;
        bool changed = false;
        while (at < frames) {
            const std::size_t len = std::min<std::size_t>(frames - at, 1 + rng() % 700);
            if (!changed && at > frames / 2) {
                std::mt19937_64 a(change_seed);
                std::mt19937_64 b(change_seed);
                randomise(*product.params, a, true);
                randomise(*ref.params, b, true);
                changed = true;
            }
            product.block(in_ptrs, p_ptrs, at, len, tempo);
            ref.block(in_ptrs, r_ptrs, at, len, tempo);
            at += len;
        }

        double worst = 0.0;
        std::size_t worst_at = 0;
        for (std::size_t c = 0; c < outs; ++c) {
            for (std::size_t i = 0; i < frames; ++i) {
                const double d = std::fabs(out_p[c][i] - out_r[c][i]);
                if (!(d <= worst)) {
                    worst = d;
                    worst_at = i;
                }
            }
        }
        EXPECT_LE(worst, kOutputBound) << "at frame " << worst_at << " of " << frames;

        ASSERT_EQ(product.meters.size(), ref.meters.size());
        for (const auto& [meter, value] : ref.meters) {
            const float mine = product.meters[meter];
            const double bound = 1e-5 * std::fmax(1.0, std::fabs(static_cast<double>(value)));
            EXPECT_TRUE(std::fabs(static_cast<double>(mine) - value) <= bound || (mine != mine && value != value))
                << "meter 0x" << std::hex << meter << std::dec << ": " << mine << " vs " << value;
        }
    }
}

}  // namespace
}  // namespace brindamor::testing
