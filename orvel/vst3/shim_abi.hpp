#pragma once
// The plain C-layout records shared between the framework side of the VST3
// binding and its COM layer: the class description, the parameter entries,
// the per-block records of the process callbacks and the 40-slot callback
// table. Pointers are 64-bit; texts are NUL-terminated UTF-8 owned by the
// registration and never freed.

#include <cstddef>
#include <cstdint>

namespace orvel::vst3 {

// The opaque wrapper instance handle that ShimCallbacks::create returns.
using ShimHandle = void*;

// VST3 parameter flags.
namespace vst3_param_flags {
inline constexpr std::int32_t kCanAutomate = 1;
inline constexpr std::int32_t kIsReadOnly = 2;
inline constexpr std::int32_t kIsList = 8;
inline constexpr std::int32_t kIsHidden = 16;
inline constexpr std::int32_t kIsBypass = 0x10000;
}  // namespace vst3_param_flags

// Restart flag posted when the plug-in's latency changed.
inline constexpr std::uint32_t kRestartLatencyChanged = 8;

// The sample rates an instance serves, in Hz: set-ups and resets outside
// them are refused (the memory a reset reserves grows with the rate).
inline constexpr double kMinSampleRate = 1000.0;
inline constexpr double kMaxSampleRate = 768000.0;

// False for NaN too.
constexpr bool sample_rate_served(double rate) { return rate >= kMinSampleRate && rate <= kMaxSampleRate; }

struct ShimDescriptor {
    const char* name;
    const char* vendor;
    const char* url;
    const char* email;  // null: none
    const char* version;
    std::uint8_t class_id[16];
    const char* category;
    const char* subcategories;
    std::uint32_t main_input_channels;
    std::uint32_t main_output_channels;
    std::uint32_t input_bus_count;
    std::uint32_t output_bus_count;
    const std::uint8_t* input_bus_kinds;   // input_bus_count bytes: 0 main, 1 auxiliary
    const std::uint8_t* output_bus_kinds;  // output_bus_count bytes
    std::int32_t event_output_buses;
    std::int32_t event_input_buses;
    std::uint32_t flags;  // bit 0: 64-bit samples
    std::uint32_t max_output_channels;
};

struct ParamEntry {
    std::uint32_t id;
    const char* title;
    const char* short_title;
    const char* units;
    double min_plain;
    double max_plain;
    double default_normalized;
    std::int32_t step_count;
    std::int32_t flags;  // vst3_param_flags
    const char* group;   // empty: no group
};

// One parameter-change point of a block (plain value).
struct ShimParamChange {
    std::uint32_t id;
    std::int32_t sample_offset;
    double value;
};

// One MIDI-style input or output event. Status 0xF0..0xFF on input is a
// note-expression value: data1 the type id, value the normalised value.
struct ShimMidiEvent {
    std::int32_t sample_offset;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
    std::uint8_t bus;
    std::int32_t note_id;
    double value;
};

struct ShimTransport {
    std::int32_t playing;
    std::int32_t recording;
    double tempo;
    std::int32_t time_sig_numerator;
    std::int32_t time_sig_denominator;
    double position_samples;
    double position_quarters;
    double bar_start_quarters;
    double loop_start_quarters;
    double loop_end_quarters;
    std::int32_t loop_active;
};

static_assert(sizeof(ShimParamChange) == 16);
static_assert(sizeof(ShimMidiEvent) == 24);
static_assert(offsetof(ShimMidiEvent, note_id) == 8);
static_assert(offsetof(ShimMidiEvent, value) == 16);
static_assert(sizeof(ShimTransport) == 72);
static_assert(offsetof(ShimTransport, position_samples) == 24);
static_assert(offsetof(ShimTransport, loop_active) == 64);

// The callback table, in slot order. Results typed bool are one byte. Each
// slot's tag, `[thread] [state]`, names the thread the COM layer calls it on
// and the instance's state then: "inactive" (not between set_active(1) and
// set_active(0)), "ready" (a state was loaded or the instance activated),
// "active & processing" (inside the host's process call), "no instance" (the
// slot takes none). `[no allocation, no lock]`: the slot runs on the audio
// thread and must keep to that.
struct ShimCallbacks {
    // [UI thread] [no instance]
    /* 0 */ ShimHandle (*create)();
    // [UI thread] [any state]
    /* 1 */ void (*destroy)(ShimHandle inst);
    // True when the instance is prepared for these values; false when the
    // reset was refused (the instance keeps its previous preparation).
    // [UI thread] [inactive]
    /* 2 */ bool (*reset)(ShimHandle inst, double sample_rate, std::int32_t max_block, std::int32_t process_mode);
    // [audio thread] [active & processing] [no allocation, no lock]
    /* 3 */ bool (*process_f32)(ShimHandle inst, const float* const* inputs, float* const* outputs,
                                std::uint32_t input_count, std::uint32_t output_count, std::uint32_t frames,
                                const ShimMidiEvent* events, std::uint32_t event_count,
                                const ShimTransport* transport, const ShimParamChange* changes,
                                std::uint32_t change_count, std::int32_t process_mode);
    // [audio thread] [active & processing] [no allocation, no lock]
    /* 4 */ bool (*process_f64)(ShimHandle inst, const double* const* inputs, double* const* outputs,
                                std::uint32_t input_count, std::uint32_t output_count, std::uint32_t frames,
                                const ShimMidiEvent* events, std::uint32_t event_count,
                                const ShimTransport* transport, const ShimParamChange* changes,
                                std::uint32_t change_count, std::int32_t process_mode);
    // [any thread] [any state]
    /* 5 */ std::uint32_t (*param_count)(ShimHandle inst);
    // [UI thread] [any state]
    /* 6 */ double (*get_plain)(ShimHandle inst, std::uint32_t id);
    // [UI or audio thread] [any state] [no allocation, no lock]
    /* 7 */ void (*set_plain)(ShimHandle inst, std::uint32_t id, double plain);
    // [UI thread] [any state]
    /* 8 */ double (*plain_to_normalized)(ShimHandle inst, std::uint32_t id, double plain);
    // [UI or audio thread] [any state] [no allocation, no lock]
    /* 9 */ double (*normalized_to_plain)(ShimHandle inst, std::uint32_t id, double normalized);
    // [UI thread] [any state]
    /* 10 */ std::uint32_t (*format_value)(ShimHandle inst, std::uint32_t id, double plain, char* buffer,
                                           std::uint32_t capacity);
    // [UI thread] [any state]
    /* 11 */ bool (*parse_value)(ShimHandle inst, std::uint32_t id, const char* text, double* out);
    // [UI thread] [any state]
    /* 12 */ void (*save_state)(ShimHandle inst, std::uint8_t** out_bytes, std::uint32_t* out_length);
    // [UI thread] [any state]
    /* 13 */ bool (*load_state)(ShimHandle inst, const std::uint8_t* bytes, std::uint32_t length);
    // [UI thread] [no instance]
    /* 14 */ void (*free_buffer)(std::uint8_t* bytes, std::uint32_t length);
    // [UI thread] [any state]
    /* 15 */ std::uint32_t (*latency_samples)(ShimHandle inst);
    // [UI thread] [any state]
    /* 16 */ std::uint32_t (*tail_samples)(ShimHandle inst);
    // [audio thread] [active & processing] [no allocation, no lock]
    /* 17 */ std::uint32_t (*output_midi_count)(ShimHandle inst);
    // [audio thread] [active & processing] [no allocation, no lock]
    /* 18 */ void (*output_midi_event)(ShimHandle inst, std::uint32_t index, ShimMidiEvent* out);
    // [audio thread] [active & processing] [no allocation, no lock]
    /* 19 */ void (*push_input_sysex)(ShimHandle inst, std::int32_t sample_offset, std::uint8_t bus,
                                      const std::uint8_t* bytes, std::uint32_t length);
    // [audio thread] [active & processing] [no allocation, no lock]
    /* 20 */ std::uint32_t (*output_sysex_count)(ShimHandle inst);
    // [audio thread] [active & processing] [no allocation, no lock]
    /* 21 */ void (*output_sysex)(ShimHandle inst, std::uint32_t index, std::int32_t* out_offset,
                                  std::uint8_t* out_bus, const std::uint8_t** out_bytes, std::uint32_t* out_length);
    // [audio thread] [active & processing] [no allocation, no lock]
    /* 22 */ std::uint32_t (*output_note_expression_count)(ShimHandle inst);
    // [audio thread] [active & processing] [no allocation, no lock]
    /* 23 */ void (*output_note_expression)(ShimHandle inst, std::uint32_t index, std::uint32_t* out_type,
                                            std::int32_t* out_note_id, std::int32_t* out_offset, double* out_value,
                                            std::uint8_t* out_bus);
    // [UI thread] [any state]
    /* 24 */ bool (*gui_has_editor)(ShimHandle inst);
    // [UI thread] [any state]
    /* 25 */ void (*gui_get_size)(ShimHandle inst, std::uint32_t* out_width, std::uint32_t* out_height);
    // [UI thread] [ready]
    /* 26 */ void (*gui_open)(ShimHandle inst, void* parent);
    // [UI thread] [any state]
    /* 27 */ void (*gui_close)(ShimHandle inst);
    // [UI thread] [any state]
    /* 28 */ void (*gui_set_content_scale)(ShimHandle inst, double scale);
    // [UI thread] [any state]
    /* 29 */ bool (*gui_can_resize)(ShimHandle inst);
    // [UI thread] [any state]
    /* 30 */ void (*gui_check_size_constraint)(ShimHandle inst, std::uint32_t* width, std::uint32_t* height);
    // [UI thread] [any state]
    /* 31 */ void (*gui_set_size)(ShimHandle inst, std::uint32_t width, std::uint32_t height);
    // [UI thread] [no instance]
    /* 32 */ bool (*midi_controller_param)(ShimHandle inst, std::int32_t bus, std::int16_t channel,
                                           std::int16_t controller, std::uint32_t* out_id);
    // [audio thread] [active & processing] [no allocation, no lock]
    /* 33 */ std::uint32_t (*output_param_change_count)(ShimHandle inst);
    // [audio thread] [active & processing] [no allocation, no lock]
    /* 34 */ void (*output_param_change)(ShimHandle inst, std::uint32_t index, std::uint32_t* out_id,
                                         std::int32_t* out_offset, double* out_normalized);
    // [UI thread] [any state]
    /* 35 */ void (*set_active)(ShimHandle inst, std::int32_t active);
    // [any thread] [no instance]
    /* 36 */ std::int32_t (*find_layout)(std::uint32_t total_inputs, std::uint32_t total_outputs);
    // [UI thread] [no instance]
    /* 37 */ std::uint32_t (*bus_channels)(std::uint32_t layout, bool output_side, std::uint32_t bus);
    // [UI thread] [no instance]
    /* 38 */ std::int32_t (*match_layout)(const std::int32_t* input_counts, std::uint32_t input_count,
                                          const std::int32_t* output_counts, std::uint32_t output_count);
    // [audio thread] [active & processing] [no allocation, no lock]
    /* 39 */ bool (*defers_param_changes)(ShimHandle inst, std::uint32_t id);
};

static_assert(sizeof(ShimCallbacks) == 40 * sizeof(void*));

}  // namespace orvel::vst3
