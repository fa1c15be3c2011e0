#pragma once
// The plain exported functions through which a loader shell drives the same
// plug-in code as the plug-in binding. No exception ever leaves them.

#include <cstddef>
#include <cstdint>

#include "orvel/core/event_list.hpp"
#include "orvel/core/process_context.hpp"
#include "plugins/brindamor/engine/engine.hpp"
#include "plugins/brindamor/params.hpp"

#if defined(_WIN32)
#define ORVEL_EXPORT extern "C" __declspec(dllexport)
#else
#define ORVEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace orvel {
class Editor;
}

// The record by which a loader shell checks that both sides agree on the
// layouts they exchange. Little-endian, fixed offsets.
struct OrvelAbiCanary {
    std::uint32_t layout_version;  // 0
    std::uint32_t reserved0;
    std::uint64_t type_sizes[12];  // 8
    std::uint64_t word_size;       // 104
    std::uint64_t float_size;      // 112
    std::uint8_t byte0;            // 120
    std::uint8_t byte1;            // 121
    std::uint8_t byte2;            // 122
    std::uint8_t reserved1[5];
    std::uint64_t canary;          // 128
    std::uint8_t max_factor;       // 136
    std::uint8_t reserved2[7];
};
static_assert(sizeof(OrvelAbiCanary) == 144);

// A byte block handed to the shell; empty is { nullptr, 0 }.
struct OrvelBytes {
    const std::uint8_t* data;
    std::size_t length;
};

struct OrvelResetArgs {
    double sample_rate;
    std::uint32_t max_block_size;
    std::uint8_t process_mode;
};

inline constexpr std::uint64_t kOrvelAbiCanaryWord = 0x4F5256454C414249ull;  // "ORVELABI"

ORVEL_EXPORT brindamor::Engine* orvel_init_state() noexcept;
ORVEL_EXPORT void orvel_drop_state(brindamor::Engine* engine) noexcept;
ORVEL_EXPORT void orvel_reset(brindamor::Engine* engine, brindamor::BrindamorParams* params,
                              const OrvelResetArgs* args) noexcept;
ORVEL_EXPORT void orvel_process(brindamor::Engine* engine, brindamor::BrindamorParams* params,
                                const orvel::AudioBuffers* buffers, const orvel::EventList* events,
                                const orvel::ProcessContext* context) noexcept;
ORVEL_EXPORT std::uint32_t orvel_latency(const brindamor::Engine* engine) noexcept;
ORVEL_EXPORT std::uint32_t orvel_tail(const brindamor::Engine* engine) noexcept;
ORVEL_EXPORT OrvelBytes orvel_save_state(const brindamor::Engine* engine) noexcept;
ORVEL_EXPORT void orvel_load_state(brindamor::Engine* engine, const std::uint8_t* data, std::size_t length) noexcept;
ORVEL_EXPORT void orvel_state_changed(brindamor::Engine* engine) noexcept;
ORVEL_EXPORT bool orvel_preserve_dsp_state(const brindamor::Engine* engine) noexcept;
ORVEL_EXPORT std::uint32_t orvel_snapshot_version(const brindamor::Engine* engine) noexcept;
ORVEL_EXPORT void* orvel_snapshot_into(const brindamor::Engine* engine, void* destination) noexcept;
ORVEL_EXPORT orvel::Editor* orvel_build_editor(const std::shared_ptr<brindamor::BrindamorParams>* params) noexcept;
namespace brindamor {
// The body of __orvel_screenshot: the editor drawn offscreen over a
// temporary instance with the given state, written as a PNG file.
std::int32_t screenshot_export(const std::uint8_t* state, std::size_t state_length, const std::uint8_t* path,
                               std::size_t path_length, double scale) noexcept;
}  // namespace brindamor

// Exported as __orvel_screenshot (the name a loader shell looks up); a
// double underscore is reserved in C++, so the function has another name.
ORVEL_EXPORT std::int32_t orvel_screenshot(const std::uint8_t* state, std::size_t state_length,
                                           const std::uint8_t* path, std::size_t path_length,
                                           double scale) noexcept asm("__orvel_screenshot");
ORVEL_EXPORT OrvelAbiCanary orvel_abi_canary_v2() noexcept;
