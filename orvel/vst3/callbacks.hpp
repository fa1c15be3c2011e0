#pragma once
// The bodies of the ShimCallbacks slots, and the table that holds them. The
// slots that take no instance need the plug-in itself: make_shim_callbacks
// binds them to a plug-in type P with `static const Vst3Plugin& get()`.
//
// Every slot is noexcept. The ones that run plug-in code (create, destroy,
// reset, format/parse, state, set_active and the editor slots) are guarded:
// a failure is reported and answered neutrally. The process slots have their
// own guard, which also silences the outputs. A failure in any other slot
// ends the process.

#include <cstdint>

#include "orvel/vst3/plugin.hpp"
#include "orvel/vst3/shim_abi.hpp"

namespace orvel::vst3::callbacks {

// -- Slots without an instance (bodies over the plug-in). --

// Slot 0; null when creation failed.
ShimHandle create(const Vst3Plugin& plugin) noexcept;
// Slot 36.
std::int32_t find_layout(const Vst3Plugin& plugin, std::uint32_t total_inputs, std::uint32_t total_outputs) noexcept;
// Slot 37.
std::uint32_t bus_channels(const Vst3Plugin& plugin, std::uint32_t layout, bool output_side,
                           std::uint32_t bus) noexcept;
// Slot 38.
std::int32_t match_layout(const Vst3Plugin& plugin, const std::int32_t* input_counts, std::uint32_t input_count,
                          const std::int32_t* output_counts, std::uint32_t output_count) noexcept;
// Slot 32 (the instance is not used: the COM layer passes null).
bool midi_controller_param(const Vst3Plugin& plugin, std::int32_t bus, std::int16_t channel,
                           std::int16_t controller, std::uint32_t* out_id) noexcept;
// Slot 14.
void free_buffer(std::uint8_t* bytes, std::uint32_t length) noexcept;

// -- Instance slots. --

void destroy(ShimHandle inst) noexcept;
bool reset(ShimHandle inst, double sample_rate, std::int32_t max_block, std::int32_t process_mode) noexcept;
bool process_f32(ShimHandle inst, const float* const* inputs, float* const* outputs, std::uint32_t input_count,
                 std::uint32_t output_count, std::uint32_t frames, const ShimMidiEvent* events,
                 std::uint32_t event_count, const ShimTransport* transport, const ShimParamChange* changes,
                 std::uint32_t change_count, std::int32_t process_mode) noexcept;
bool process_f64(ShimHandle inst, const double* const* inputs, double* const* outputs, std::uint32_t input_count,
                 std::uint32_t output_count, std::uint32_t frames, const ShimMidiEvent* events,
                 std::uint32_t event_count, const ShimTransport* transport, const ShimParamChange* changes,
                 std::uint32_t change_count, std::int32_t process_mode) noexcept;
std::uint32_t param_count(ShimHandle inst) noexcept;
double get_plain(ShimHandle inst, std::uint32_t id) noexcept;
void set_plain(ShimHandle inst, std::uint32_t id, double plain) noexcept;
double plain_to_normalized(ShimHandle inst, std::uint32_t id, double plain) noexcept;
double normalized_to_plain(ShimHandle inst, std::uint32_t id, double normalized) noexcept;
std::uint32_t format_value(ShimHandle inst, std::uint32_t id, double plain, char* buffer,
                           std::uint32_t capacity) noexcept;
bool parse_value(ShimHandle inst, std::uint32_t id, const char* text, double* out) noexcept;
void save_state(ShimHandle inst, std::uint8_t** out_bytes, std::uint32_t* out_length) noexcept;
bool load_state(ShimHandle inst, const std::uint8_t* bytes, std::uint32_t length) noexcept;
std::uint32_t latency_samples(ShimHandle inst) noexcept;
std::uint32_t tail_samples(ShimHandle inst) noexcept;
std::uint32_t output_midi_count(ShimHandle inst) noexcept;
void output_midi_event(ShimHandle inst, std::uint32_t index, ShimMidiEvent* out) noexcept;
void push_input_sysex(ShimHandle inst, std::int32_t sample_offset, std::uint8_t bus, const std::uint8_t* bytes,
                      std::uint32_t length) noexcept;
std::uint32_t output_sysex_count(ShimHandle inst) noexcept;
void output_sysex(ShimHandle inst, std::uint32_t index, std::int32_t* out_offset, std::uint8_t* out_bus,
                  const std::uint8_t** out_bytes, std::uint32_t* out_length) noexcept;
std::uint32_t output_note_expression_count(ShimHandle inst) noexcept;
void output_note_expression(ShimHandle inst, std::uint32_t index, std::uint32_t* out_type,
                            std::int32_t* out_note_id, std::int32_t* out_offset, double* out_value,
                            std::uint8_t* out_bus) noexcept;
bool gui_has_editor(ShimHandle inst) noexcept;
void gui_get_size(ShimHandle inst, std::uint32_t* out_width, std::uint32_t* out_height) noexcept;
void gui_open(ShimHandle inst, void* parent) noexcept;
void gui_close(ShimHandle inst) noexcept;
void gui_set_content_scale(ShimHandle inst, double scale) noexcept;
bool gui_can_resize(ShimHandle inst) noexcept;
void gui_check_size_constraint(ShimHandle inst, std::uint32_t* width, std::uint32_t* height) noexcept;
void gui_set_size(ShimHandle inst, std::uint32_t width, std::uint32_t height) noexcept;
std::uint32_t output_param_change_count(ShimHandle inst) noexcept;
void output_param_change(ShimHandle inst, std::uint32_t index, std::uint32_t* out_id, std::int32_t* out_offset,
                         double* out_normalized) noexcept;
void set_active(ShimHandle inst, std::int32_t active) noexcept;
bool defers_param_changes(ShimHandle inst, std::uint32_t id) noexcept;

}  // namespace orvel::vst3::callbacks

namespace orvel::vst3 {

// The table with every instance slot filled and the five plug-in slots
// (0, 32, 36, 37, 38) null.
ShimCallbacks instance_callbacks() noexcept;

// The full table for plug-in type P.
template <class P>
ShimCallbacks make_shim_callbacks() noexcept {
    ShimCallbacks table = instance_callbacks();
    table.create = []() noexcept { return callbacks::create(P::get()); };
    table.midi_controller_param = [](ShimHandle, std::int32_t bus, std::int16_t channel, std::int16_t controller,
                                     std::uint32_t* out_id) noexcept {
        return callbacks::midi_controller_param(P::get(), bus, channel, controller, out_id);
    };
    table.find_layout = [](std::uint32_t inputs, std::uint32_t outputs) noexcept {
        return callbacks::find_layout(P::get(), inputs, outputs);
    };
    table.bus_channels = [](std::uint32_t layout, bool output_side, std::uint32_t bus) noexcept {
        return callbacks::bus_channels(P::get(), layout, output_side, bus);
    };
    table.match_layout = [](const std::int32_t* in, std::uint32_t n_in, const std::int32_t* out,
                            std::uint32_t n_out) noexcept {
        return callbacks::match_layout(P::get(), in, n_in, out, n_out);
    };
    return table;
}

}  // namespace orvel::vst3
