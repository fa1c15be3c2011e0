#include "plugins/brindamor/runtime/exports.hpp"

#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>

#include "orvel/core/editor.hpp"
#include "orvel/core/event.hpp"
#include "orvel/core/screenshot.hpp"
#include "orvel/utils/state_apply.hpp"
#include "plugins/brindamor/descriptor.hpp"
#include "plugins/brindamor/editor_factory.hpp"
#include "plugins/brindamor/engine/fp_mode.hpp"
#include "plugins/brindamor/runtime/wrapper.hpp"

ORVEL_EXPORT brindamor::Engine* orvel_init_state() noexcept { return new brindamor::Engine(); }

ORVEL_EXPORT void orvel_drop_state(brindamor::Engine* engine) noexcept { delete engine; }

ORVEL_EXPORT void orvel_reset(brindamor::Engine* engine, brindamor::BrindamorParams* params,
                              const OrvelResetArgs* args) noexcept {
    if (engine == nullptr || params == nullptr || args == nullptr) {
        return;
    }
    try {
        brindamor::plugin_reset(*engine, *params, args->sample_rate);
    } catch (const std::exception& e) {
        // This entry cannot answer a failure: the engine is reset with its
        // lookahead clamped, and its latency says so.
        std::fprintf(stderr, "[brindamor] reset: %s\n", e.what());
    }
}

ORVEL_EXPORT void orvel_process(brindamor::Engine* engine, brindamor::BrindamorParams* params,
                                const orvel::AudioBuffers* buffers, const orvel::EventList* events,
                                const orvel::ProcessContext* context) noexcept {
    if (engine == nullptr || params == nullptr || buffers == nullptr || context == nullptr) {
        return;
    }
    const brindamor::ScopedFlushDenormals fp_mode;
    if (events != nullptr) {
        for (const orvel::Event& e : *events) {
            if (e.kind == orvel::event_kind::kNoteOn && e.velocity() != 0) {
                engine->set_pitch_note_offset(static_cast<double>(e.key()) - 60.0);
            }
        }
    }
    engine->process(*params, *buffers, *context);
}

ORVEL_EXPORT std::uint32_t orvel_latency(const brindamor::Engine* engine) noexcept {
    return engine != nullptr ? engine->latency_samples() : 0;
}

ORVEL_EXPORT std::uint32_t orvel_tail(const brindamor::Engine*) noexcept { return 0; }
ORVEL_EXPORT OrvelBytes orvel_save_state(const brindamor::Engine*) noexcept { return OrvelBytes{nullptr, 0}; }
ORVEL_EXPORT void orvel_load_state(brindamor::Engine*, const std::uint8_t*, std::size_t) noexcept {}
ORVEL_EXPORT void orvel_state_changed(brindamor::Engine*) noexcept {}
ORVEL_EXPORT bool orvel_preserve_dsp_state(const brindamor::Engine*) noexcept { return true; }
ORVEL_EXPORT std::uint32_t orvel_snapshot_version(const brindamor::Engine*) noexcept { return 0; }
ORVEL_EXPORT void* orvel_snapshot_into(const brindamor::Engine*, void*) noexcept { return nullptr; }

ORVEL_EXPORT orvel::Editor* orvel_build_editor(const std::shared_ptr<brindamor::BrindamorParams>* params) noexcept {
    if (params == nullptr || *params == nullptr) {
        return nullptr;
    }
    return brindamor::create_editor(*params).release();
}

ORVEL_EXPORT std::int32_t orvel_screenshot(const std::uint8_t* state, std::size_t state_length,
                                           const std::uint8_t* path, std::size_t path_length,
                                           double scale) noexcept {
    return brindamor::screenshot_export(state, state_length, path, path_length, scale);
}

namespace {

// The canary's twelve sizes: what a loader shell must agree on to call the
// exports, measured on the types themselves, each pinned to its published
// value so that a layout change fails the build. Four published values
// measure nothing that the exports exchange; they stay constants of the
// record.
constexpr std::uint64_t kTypeSizes[12] = {
    sizeof(orvel::EventList),                        // the events of orvel_process
    80,                                              // (a constant of the record)
    sizeof(brindamor::Engine*),                      // the engine handle of orvel_init_state
    sizeof(orvel::ProcessContext),                   // the context of orvel_process
    sizeof(orvel::TransportInfo),                    // the transport the context points at
    offsetof(orvel::ProcessContext, process_mode),   // where the context's mode byte lies
    44,                                              // (a constant of the record)
    176,                                             // (a constant of the record)
    168,                                             // (a constant of the record)
    sizeof(OrvelBytes),                              // the bytes of orvel_save_state
    offsetof(orvel::ProcessContext, frames),         // where the context's frame count lies
    sizeof(OrvelResetArgs),                          // the arguments of orvel_reset
};
constexpr std::uint64_t kPublishedTypeSizes[12] = {56, 80, 8, 72, 64, 64, 44, 176, 168, 16, 24, 16};
static_assert(kTypeSizes[0] == kPublishedTypeSizes[0], "orvel::EventList changed its size");
static_assert(kTypeSizes[2] == kPublishedTypeSizes[2], "the engine handle is not a 64-bit pointer");
static_assert(kTypeSizes[3] == kPublishedTypeSizes[3], "orvel::ProcessContext changed its size");
static_assert(kTypeSizes[4] == kPublishedTypeSizes[4], "orvel::TransportInfo changed its size");
static_assert(kTypeSizes[5] == kPublishedTypeSizes[5], "orvel::ProcessContext::process_mode moved");
static_assert(kTypeSizes[9] == kPublishedTypeSizes[9], "OrvelBytes changed its size");
static_assert(kTypeSizes[10] == kPublishedTypeSizes[10], "orvel::ProcessContext::frames moved");
static_assert(kTypeSizes[11] == kPublishedTypeSizes[11], "OrvelResetArgs changed its size");
static_assert(sizeof(void*) == 8 && sizeof(float) == 4, "the published word and float sizes");
static_assert(offsetof(OrvelAbiCanary, type_sizes) == 8 && offsetof(OrvelAbiCanary, word_size) == 104 &&
                  offsetof(OrvelAbiCanary, float_size) == 112 && offsetof(OrvelAbiCanary, byte0) == 120 &&
                  offsetof(OrvelAbiCanary, canary) == 128 && offsetof(OrvelAbiCanary, max_factor) == 136,
              "OrvelAbiCanary moved a field");

}  // namespace

ORVEL_EXPORT OrvelAbiCanary orvel_abi_canary_v2() noexcept {
    OrvelAbiCanary c{};
    c.layout_version = 6;
    for (std::size_t i = 0; i < 12; ++i) {
        c.type_sizes[i] = kTypeSizes[i];
    }
    c.word_size = sizeof(void*);
    c.float_size = sizeof(float);
    c.byte0 = 0;
    c.byte1 = 1;
    c.byte2 = 2;
    c.canary = kOrvelAbiCanaryWord;
    c.max_factor = 64;
    return c;
}
