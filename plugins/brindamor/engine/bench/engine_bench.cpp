// Throughput of Engine::process: stereo 48 kHz audio with a stereo side-chain
// in blocks of 512, per oversampling factor and quality, with the default
// parameters and with a strongly compressing setting. Prints the real-time
// factor (audio seconds per CPU second, one instance, one core) and the
// nanoseconds per frame.

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "plugins/brindamor/engine/engine.hpp"
#include "plugins/brindamor/engine/fp_mode.hpp"

namespace {

using namespace brindamor;

// CPU time of the whole process, so time spent waiting for a core is not counted. Only the
// difference between two calls is used.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A setting is applied to freshly built parameters, so it states only what differs from the
// defaults.
struct Setting {
    const char* name;
    void (*apply)(BrindamorParams&);
};

void defaults(BrindamorParams&) {}

// Sets left and right alike, as each channel has its own parameters. The test tone's envelope runs
// from 0.05 to 0.95, about -26 to -0.4 dB, so before input gain and filtering its crests stay well
// above the -40 dB threshold.
void strong(BrindamorParams& p) {
    for (auto* t : {&p.threshold_db_l, &p.threshold_db_r}) t->set_plain_clamped(-40.0);
    for (auto* r : {&p.ratio_pct_l, &p.ratio_pct_r}) r->set_plain_clamped(0.95);
    for (auto* a : {&p.attack_time_ms_l, &p.attack_time_ms_r}) a->set_plain_clamped(1.0);
    for (auto* r : {&p.release_time_ms_l, &p.release_time_ms_r}) r->set_plain_clamped(50.0);
    for (auto* k : {&p.knee_mode_l, &p.knee_mode_r}) k->set_index(KneeMode::Soft);
    p.lookahead.set_index(LookaheadTime::Ms5);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;  // audio seconds per run at 1x
    // Compared as a whole label, so a partial name selects nothing. The 1x rows are labelled with
    // "Standard", as in "default/1x/Standard", although their quality prints as "-".
    const std::string only = argc > 2 ? argv[2] : "";             // e.g. "default/4x/Standard"
    constexpr double kRate = 48000.0;
    constexpr std::size_t kBlock = 512;
    const Setting settings[] = {{"default", defaults}, {"strong", strong}};
    // Each value is both the parameter's index and the exponent of the factor: index 4 gives 1 <<
    // 4 = 16x.
    const unsigned factors[] = {0, 2, 4, 6};  // 1x, 4x, 16x, 64x
    const char* qualities[] = {"Economy", "Standard", "Ultra"};

    // Lives until main returns, so all runs share one floating-point mode.
    brindamor::ScopedFlushDenormals fp_mode;
    std::vector<std::vector<double>> in(4, std::vector<double>(kBlock));
    std::vector<std::vector<double>> out(2, std::vector<double>(kBlock));
    std::printf("%-8s %-5s %-9s %12s %12s\n", "setting", "os", "quality", "realtime_x", "ns_per_frame");
    for (const Setting& s : settings) {
        for (unsigned f : factors) {
            for (unsigned q = 0; q < 3; ++q) {
                if (f == 0 && q != 1) continue;  // quality is irrelevant without oversampling
                const std::string label = std::string(s.name) + "/" + std::to_string(1u << f) + "x/" + qualities[q];
                if (!only.empty() && label != only) continue;
                // New parameters and a new engine for each run, so no filter, delay or meter state
                // carries over from the one before.
                auto params = build_params();
                s.apply(*params);
                params->oversampling.set_index(f);
                params->oversampling_quality.set_index(q);
                auto engine = std::make_unique<Engine>();
                params->set_sample_rate(kRate);
                params->reset_smoothers();
                // Comes last, because the reset is handed the finished parameters and the rate.
                plugin_reset(*engine, *params, kRate);

                // Higher factors get less audio: at 64x, 2 s shrinks to 0.25 s. If the cost grows
                // with the factor, the run then takes about 8 times as long as at 1x instead of 64
                // times.
                const double audio = seconds / std::sqrt(static_cast<double>(1u << f));
                // Truncated and then raised by one, so at least one block runs: 2 s is 187.5
                // blocks, which becomes 188.
                const auto blocks = static_cast<std::size_t>(audio * kRate / kBlock) + 1;
                double phase = 0.0;
                const double* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
                double* outputs[2] = {out[0].data(), out[1].data()};
                EngineBlock block;
                block.inputs = inputs;
                block.input_count = 4;
                block.outputs = outputs;
                block.output_count = 2;
                block.frames = kBlock;
                double elapsed = 0.0;
                for (std::size_t n = 0; n < blocks; ++n) {
                    for (std::size_t i = 0; i < kBlock; ++i) {
                        phase += 2.0 * 3.141592653589793 * 220.0 / kRate;
                        // A hundredth of the 220 Hz phase, so the level swings 2.2 times a second
                        // and the detector keeps moving.
                        const double env = 0.5 + 0.45 * std::sin(phase * 0.01);
                        in[0][i] = env * std::sin(phase);
                        in[1][i] = env * std::sin(phase * 1.01);
                        in[2][i] = 0.3 * std::sin(phase * 3.0);
                        in[3][i] = 0.3 * std::sin(phase * 2.0);
                    }
                    // The clock is read after the signal is made, so the cost of the sines stays
                    // out of the result.
                    const double t0 = cpu_seconds();
                    engine->process(*params, block);
                    elapsed += cpu_seconds() - t0;
                }
                // Counts the frames really processed, not the seconds asked for. With 96256 frames
                // in 0.02 s of CPU time, the row shows about 100.3 times real time and 207.8 ns
                // per frame.
                const double frames = static_cast<double>(blocks * kBlock);
                std::printf("%-8s %-5s %-9s %12.1f %12.1f\n", s.name, (std::to_string(1u << f) + "x").c_str(),
                            f == 0 ? "-" : qualities[q], frames / kRate / elapsed, elapsed / frames * 1e9);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
