// The accessors through which the COM layer reads the last block's output
// events, and the SysEx input it hands in before a block. Each accessor
// scans the output list from its start.

#include <optional>

#include "orvel/vst3/callbacks.hpp"
#include "orvel/vst3/instance.hpp"
#include "orvel/vst3/midi.hpp"

namespace orvel::vst3::callbacks {

namespace {

// The index-th event of the output list that `pick` maps to a value.
template <class Pick>
auto nth_output(const WrapperInstance& w, std::uint32_t index, Pick pick) -> decltype(pick(w.output_events[0])) {
    // `seen` counts the matches passed so far, so `index` numbers matching events and not places
    // in the list: in a list of note, SysEx, note, SysEx, index 1 under `sysex_event` is the
    // fourth event.
    std::uint32_t seen = 0;
    for (const Event& e : w.output_events) {
        if (auto picked = pick(e)) {
            if (seen == index) {
                return picked;
            }
            ++seen;
        }
    }
    // With `index` at or past the number of matches the result is empty, and the accessors then
    // leave the caller's variables as they were.
    return std::nullopt;
}

// A count and its reader have to pass the same `pick`, or the indices 0 to count - 1 would not
// line up with what `nth_output` finds.
template <class Pick>
std::uint32_t count_outputs(const WrapperInstance& w, Pick pick) {
    std::uint32_t count = 0;
    for (const Event& e : w.output_events) {
        if (pick(e)) {
            ++count;
        }
    }
    return count;
}

// Points into the output list instead of copying the event, so the result holds only until the
// list changes; `process_block` clears it in each prepared block.
std::optional<const Event*> sysex_event(const Event& e) {
    return e.kind == event_kind::kSysEx ? std::optional<const Event*>(&e) : std::nullopt;
}

std::optional<const Event*> param_event(const Event& e) {
    return e.kind == event_kind::kParamChange ? std::optional<const Event*>(&e) : std::nullopt;
}

}  // namespace

// The conversion itself serves as the filter: an event counts when it has a MIDI record, and the
// record made here is dropped. The reader below converts again.
std::uint32_t output_midi_count(ShimHandle inst) noexcept {
    return inst != nullptr ? count_outputs(WrapperInstance::of(inst), output_event_to_midi) : 0;
}

void output_midi_event(ShimHandle inst, std::uint32_t index, ShimMidiEvent* out) noexcept {
    if (inst == nullptr || out == nullptr) {
        return;
    }
    if (const std::optional<ShimMidiEvent> m = nth_output(WrapperInstance::of(inst), index, output_event_to_midi)) {
        *out = *m;
    }
}

void push_input_sysex(ShimHandle inst, std::int32_t sample_offset, std::uint8_t bus, const std::uint8_t* bytes,
                      std::uint32_t length) noexcept {
    if (inst == nullptr || bytes == nullptr || length == 0) {
        return;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    // The first push after a block finds the flag false and empties the list of that block's
    // events; further pushes find it true and append. `process_block` sets the flag back to false
    // and then keeps the list, so two pushes before a block both reach it.
    if (!w.input_primed.exchange(true, std::memory_order_acq_rel)) {
        w.input_events.clear();
    }
    // The block length is not known here, so only negative offsets are corrected; `process_block`
    // later moves those past the end to the last frame.
    const std::uint32_t t = sample_offset < 0 ? 0u : static_cast<std::uint32_t>(sample_offset);
    w.input_events.push_sysex(t, bus, std::span<const std::uint8_t>(bytes, length));
}

std::uint32_t output_sysex_count(ShimHandle inst) noexcept {
    return inst != nullptr ? count_outputs(WrapperInstance::of(inst), sysex_event) : 0;
}

// The bytes are lent, not copied: the caller has to read them before the next block clears the
// output list. Each out pointer may be null and is then skipped.
void output_sysex(ShimHandle inst, std::uint32_t index, std::int32_t* out_offset, std::uint8_t* out_bus,
                  const std::uint8_t** out_bytes, std::uint32_t* out_length) noexcept {
    if (inst == nullptr) {
        return;
    }
    const WrapperInstance& w = WrapperInstance::of(inst);
    const std::optional<const Event*> e = nth_output(w, index, sysex_event);
    if (!e) {
        return;
    }
    // When the list has no bytes for the event, the caller gets a null pointer with length 0,
    // while offset and bus are still written.
    const std::optional<std::span<const std::uint8_t>> bytes = w.output_events.sysex_bytes(**e);
    if (out_offset != nullptr) {
        *out_offset = static_cast<std::int32_t>((*e)->sample_offset);
    }
    if (out_bus != nullptr) {
        *out_bus = (*e)->port;
    }
    if (out_bytes != nullptr) {
        *out_bytes = bytes ? bytes->data() : nullptr;
    }
    if (out_length != nullptr) {
        *out_length = bytes ? static_cast<std::uint32_t>(bytes->size()) : 0;
    }
}

std::uint32_t output_note_expression_count(ShimHandle inst) noexcept {
    return inst != nullptr ? count_outputs(WrapperInstance::of(inst), note_expression_of) : 0;
}

void output_note_expression(ShimHandle inst, std::uint32_t index, std::uint32_t* out_type,
                            std::int32_t* out_note_id, std::int32_t* out_offset, double* out_value,
                            std::uint8_t* out_bus) noexcept {
    if (inst == nullptr) {
        return;
    }
    const std::optional<NoteExpressionOut> x = nth_output(WrapperInstance::of(inst), index, note_expression_of);
    if (!x) {
        return;
    }
    if (out_type != nullptr) {
        *out_type = x->type_id;
    }
    if (out_note_id != nullptr) {
        *out_note_id = x->note_id;
    }
    if (out_offset != nullptr) {
        *out_offset = x->sample_offset;
    }
    if (out_value != nullptr) {
        *out_value = x->value;
    }
    if (out_bus != nullptr) {
        *out_bus = x->bus;
    }
}

std::uint32_t output_param_change_count(ShimHandle inst) noexcept {
    return inst != nullptr ? count_outputs(WrapperInstance::of(inst), param_event) : 0;
}

// Reports the value on the normalized scale, although the event carries a plain one. An id without
// a known range is passed on with its plain value.
void output_param_change(ShimHandle inst, std::uint32_t index, std::uint32_t* out_id, std::int32_t* out_offset,
                         double* out_normalized) noexcept {
    if (inst == nullptr) {
        return;
    }
    const WrapperInstance& w = WrapperInstance::of(inst);
    const std::optional<const Event*> e = nth_output(w, index, param_event);
    if (!e) {
        return;
    }
    const std::uint32_t id = (*e)->param_id();
    const double plain = (*e)->param_value();
    const ParamInfo* info = find_info(w, id);
    // An offset above 2^31 - 1 turns negative in this cast and is reported as 0 below.
    const auto offset = static_cast<std::int32_t>((*e)->sample_offset);
    if (out_id != nullptr) {
        *out_id = id;
    }
    if (out_offset != nullptr) {
        *out_offset = offset < 0 ? 0 : offset;
    }
    if (out_normalized != nullptr) {
        *out_normalized = info != nullptr ? info->range.normalize(plain) : plain;
    }
}

}  // namespace orvel::vst3::callbacks
