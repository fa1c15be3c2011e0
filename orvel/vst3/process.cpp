/*
 * Runs one audio block for the COM layer: host inputs, notes, parameter points and transport go
 * in, audio and output events come out. Both sample formats pass through a guard that turns an
 * exception into silence and a false result. Events and parameter points are merged into one list
 * sorted by time, and the block is cut into pieces that fit the buffers and then into sub-blocks
 * at split points. The channel views, event lists and cursor are shared state on the wrapper
 * instance or the stack, so each piece must be finished before the views are filled for the next.
 */
#include "orvel/vst3/process.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <span>
#include <type_traits>

#include "orvel/params/numeric.hpp"
#include "orvel/utils/state_apply.hpp"
#include "orvel/vst3/callbacks.hpp"
#include "orvel/vst3/com_layer.hpp"
#include "orvel/vst3/guard.hpp"

namespace orvel::vst3 {

namespace {

// Ids of the generated MIDI-controller parameters as the process path reads
// them: 256 ports of 2080 controllers above the base.
constexpr std::uint32_t kMidiParamSpan = 0x82000;
// One bit per input in the 64-bit copied_inputs mask. Inputs from 64 on are still copied when they
// need it, but have no bit.
constexpr std::size_t kMaskedInputs = 64;
constexpr std::size_t kOverlapOutputs = 64;

// True for ids outside 0x2000000 to 0x2081FFF. This range is wider than is_midi_param_id, which
// covers one port. The first test also keeps the subtraction from wrapping for ids below the base.
bool is_plugin_param_change(std::uint32_t id) {
    return id < kMidiParamBase || id - kMidiParamBase >= kMidiParamSpan;
}

// Silences the host's channels on the paths where the plug-in does not fill them. A null table and
// null single channels are skipped.
template <class S>
void zero_outputs(S* const* outputs, std::uint32_t count, std::uint32_t frames) {
    if (outputs == nullptr) {
        return;
    }
    for (std::uint32_t o = 0; o < count; ++o) {
        if (outputs[o] != nullptr) {
            std::fill_n(outputs[o], frames, S{0});
        }
    }
}

// A host offset made unsigned: negative offsets become 0 (offsets past the
// block are pulled in once the list is complete).
std::uint32_t offset_in_block(std::int32_t offset) { return offset < 0 ? 0u : static_cast<std::uint32_t>(offset); }

// Every event of the list inside the block: an offset at or past its end
// moves to its last frame, where the sub-block loop still dispatches it.
void pull_into_block(EventList& list, std::uint32_t frames) {
    // With no frames the last frame is taken as 0, since 0 - 1 would wrap to the largest offset.
    // In a block of 512 an event at 600 moves to 511.
    const std::uint32_t last = frames == 0 ? 0 : frames - 1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].sample_offset > last) {
            list[i].sample_offset = last;
        }
    }
}

// Appends one parameter point. When the list is full the point still
// counts: it replaces the latest point of the same parameter in the list,
// or, when there is none, sets the value at once. Either way the parameter
// ends the block at the value of its last point.
void push_param_point(WrapperInstance& w, const Event& point) {
    EventList& list = w.input_events;
    if (list.try_push(point)) {
        return;
    }
    // The list is not sorted yet, so walking back from the end finds the point appended last. The
    // new point takes over its place with both value and offset, and the list does not grow.
    for (std::size_t i = list.size(); i-- > 0;) {
        Event& e = list[i];
        if (e.kind == event_kind::kParamChange && e.param_id() == point.param_id()) {
            e = point;
            return;
        }
    }
    w.params->set_plain(point.param_id(), point.param_value());
}

// Turns one host point into list events, by id: a plug-in parameter gives a parameter change, plus
// a MIDI event first when it has a binding, and a generated controller id gives a MIDI event
// alone. When the list is full the MIDI events are dropped, while the parameter value is kept
// through push_param_point.
void append_param_change(WrapperInstance& w, const ShimParamChange& change, std::uint32_t frames) {
    if (!std::isfinite(change.value)) {
        return;  // host values that are not finite are ignored
    }
    // The offset is limited here as well as in pull_into_block, so it is already inside the block
    // when the point enters the list.
    const std::uint32_t t = std::min(offset_in_block(change.sample_offset), frames == 0 ? 0 : frames - 1);
    if (is_plugin_param_change(change.id)) {
        // The table is sorted by id, which the bisection relies on. lower_bound gives the first
        // row not below the id, so the id must still be compared for equality.
        const auto row = std::lower_bound(w.midi_param_table.begin(), w.midi_param_table.end(), change.id,
                                          [](const MidiParamRow& r, std::uint32_t key) { return r.id < key; });
        if (row != w.midi_param_table.end() && row->id == change.id) {
            w.input_events.try_push(midi_binding_to_event(t, *row, change.value));
        }
        push_param_point(w, Event::param_change(t, 0, change.id, change.value));
        return;
    }
    // The id unpacks as port * 2080 + channel * 130 + controller. For h = 2469 the port is 1, the
    // remainder 389 gives channel 2, and 2469 % 130 gives controller 129, the pitch bend. Taking
    // the controller straight from h works because 2080 is a multiple of 130.
    const std::uint32_t h = change.id - kMidiParamBase;
    const auto port = static_cast<std::uint8_t>(h / kMidiParamCount);
    const auto channel = static_cast<std::uint8_t>((h % kMidiParamCount) / kMidiControllersPerChannel);
    const std::uint32_t controller = h % kMidiControllersPerChannel;
    const auto v = static_cast<float>(std::clamp(change.value, 0.0, 1.0));
    w.input_events.try_push(midi_cc_to_event(t, port, channel, controller, v));
}

// A block that is not processed (not prepared): its parameter values still
// arrive, all at once.
void apply_changes_at_once(WrapperInstance& w, const ShimParamChange* changes, std::uint32_t count) {
    if (changes == nullptr) {
        return;
    }
    // Points are set in the host's order without regard to offsets, so the last one for an id
    // stays. Generated controller ids are skipped, as they have no parameter to set.
    for (std::uint32_t k = 0; k < count; ++k) {
        if (is_plugin_param_change(changes[k].id)) {
            w.params->set_plain(changes[k].id, changes[k].value);
        }
    }
}

// Only the upper limit is tested, which is enough here because the caller passes a frame distance
// as b, and that is not negative. A position 10 below the maximum plus 64 stays at the maximum,
// where plain signed addition would be undefined.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return a + b;
}

// Compares two half-open byte ranges of equal length, as integers because the pointers may come
// from unrelated arrays. Ranges that merely touch do not overlap: 512 bytes at 1000 and at 1512
// give false, at 1000 and 1511 true.
bool overlaps(const void* a, const void* b, std::size_t bytes) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + bytes && y < x + bytes;
}

// Tells whether an input's frames lie in memory that an output of the same piece also uses. The
// input pointer must already be advanced by first, while the outputs are advanced here.
template <class S>
bool shares_an_output(const S* input, S* const* outputs, std::uint32_t output_count, std::uint32_t first,
                      std::uint32_t frames) {
    if (outputs == nullptr) {
        return false;
    }
    std::size_t seen = 0;
    for (std::uint32_t o = 0; o < output_count && seen < kOverlapOutputs; ++o) {
        if (outputs[o] == nullptr) {
            continue;
        }
        // Null outputs do not count towards the limit of 64 comparisons.
        ++seen;
        if (overlaps(input, outputs[o] + first, std::size_t{frames} * sizeof(S))) {
            return true;
        }
    }
    return false;
}

// The views of frames [first, first + frames) of the host's channels.
template <class S>
void fill_channel_table(ChannelTables& t, const S* const* host_inputs, S* const* host_outputs,
                        std::uint32_t input_count, std::uint32_t output_count, std::uint32_t first,
                        std::uint32_t frames) {
    // The plug-in works in double. Host doubles can therefore be viewed in place, while floats go
    // through the scratch buffers in both directions.
    constexpr bool kNative = std::is_same_v<S, double>;
    const std::size_t n = frames;
    const auto input_at = [&](std::size_t i) -> const S* {
        const S* p = host_inputs != nullptr ? host_inputs[i] : nullptr;
        return p != nullptr ? p + first : nullptr;
    };
    const auto output_at = [&](std::size_t o) -> S* {
        S* q = host_outputs != nullptr ? host_outputs[o] : nullptr;
        return q != nullptr ? q + first : nullptr;
    };
    // Channels beyond the table's capacity get no view: surplus inputs are ignored and surplus
    // outputs are cleared at the end.
    t.input_count = std::min<std::size_t>(input_count, t.input_capacity());
    t.output_count = std::min<std::size_t>(output_count, t.output_capacity());
    t.copied_inputs = 0;
    for (std::size_t i = 0; i < t.input_count; ++i) {
        const S* p = input_at(i);
        // A missing input reads as silence from the shared zero buffer, so the plug-in gets a view
        // of n frames for it too.
        if (p == nullptr) {
            t.input_views[i] = std::span<const double>(t.zero.data(), n);
            continue;
        }
        const bool shared = shares_an_output(p, host_outputs, output_count, first, frames);
        // The limit keeps the shift below 64, past which it would be undefined. If inputs 0 and 2
        // share memory with an output, the mask becomes 5.
        if (shared && i < kMaskedInputs) {
            t.copied_inputs |= std::uint64_t{1} << i;
        }
        double* scratch = t.input_scratch[i].data();
        if constexpr (kNative) {
            if (!shared) {
                t.input_views[i] = std::span<const double>(p, n);
                continue;
            }
            // The plug-in may write an output before it has read this input to the end, so a
            // shared input is read from a copy. An unshared one is viewed directly at no cost.
            std::memcpy(scratch, p, n * sizeof(double));
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                scratch[k] = static_cast<double>(p[k]);
            }
        }
        t.input_views[i] = std::span<const double>(scratch, n);
    }
    for (std::size_t o = 0; o < t.output_count; ++o) {
        // A host double channel is handed over as it stands, without being cleared. Scratch is
        // cleared because it still holds the previous piece. For a missing double channel, what
        // the plug-in writes to scratch goes nowhere.
        S* q = output_at(o);
        if constexpr (kNative) {
            if (q != nullptr) {
                t.output_views[o] = std::span<double>(q, n);
                continue;
            }
        }
        double* scratch = t.output_scratch[o].data();
        std::fill_n(scratch, n, 0.0);
        t.output_views[o] = std::span<double>(scratch, n);
    }
    // Host channels the plug-in never sees are silent.
    for (std::uint32_t o = static_cast<std::uint32_t>(t.output_count); o < output_count; ++o) {
        // This comes after the input loop, so clearing a surplus output cannot wipe an input that
        // was found to share its memory and was copied above.
        if (S* q = output_at(o)) {
            std::fill_n(q, n, S{0});
        }
    }
}

// Where the sub-block loop stands in a block that runs in pieces.
struct SubBlockCursor {
    // The cursor lives for the whole block. Event index, origin and transport carry over from
    // piece to piece, all counted in frames of the block and not of the piece.
    std::size_t event = 0;               // the next input event to dispatch
    std::uint32_t transport_origin = 0;  // the frame the transport's position belongs to
    TransportInfo transport;             // the block's, as its transport events left it
};

// The sub-blocks of frames [begin, end) of the block, whose channel views
// hold exactly those frames.
void run_sub_blocks(WrapperInstance& w, SubBlockCursor& s, std::uint32_t begin, std::uint32_t end,
                    ProcessMode mode) {
    EventList& in = w.input_events;
    Params& params = *w.params;
    ChannelTables& t = w.process_buffers;
    const double rate = w.sample_rate.load(std::memory_order_relaxed);
    // At least 1, so that the earliest split lies past g even when min_split_length is 0. The
    // 64-bit type keeps g + min_split from wrapping before it is limited to end.
    const std::uint64_t min_split = std::max<std::uint32_t>(w.min_split_length, 1);
    std::uint32_t g = begin;
    for (;;) {
        const auto earliest = static_cast<std::uint32_t>(std::min<std::uint64_t>(g + min_split, end));
        const std::optional<SplitPoint> split = in.next_split_point(w.param_infos, s.event, earliest);
        // A split at or past end is ignored and the sub-block runs to end. With a minimum of 32
        // and a block of 512, a split at 500 leaves a last sub-block of 12 frames, so the minimum
        // does not bind at the end.
        const std::uint32_t l = split && split->sample_offset < end ? split->sample_offset : end;
        // Parameter and transport events are applied before the plug-in runs, so it sees the
        // values that hold for this sub-block. When the transport is replaced, its position counts
        // from g.
        if (in.dispatch_until(params, s.transport, s.event, l)) {
            s.transport_origin = g;
        }
        in.copy_range(w.split_events, g, l);

        // The advance is made on a copy, and measured from the origin each time, so rounding does
        // not add up over the sub-blocks. A stopped transport keeps its position. At 48000 Hz and
        // tempo 120, 480 frames past the origin add 0.01 seconds and 0.02 quarters.
        TransportInfo sub = s.transport;
        if (rate > 0.0 && g != s.transport_origin && sub.playing) {
            const std::uint32_t d = g - s.transport_origin;
            sub.position_samples = saturating_add(sub.position_samples, d);
            sub.position_seconds += static_cast<double>(d) / rate;
            sub.position_quarters += static_cast<double>(d) / rate * sub.tempo / 60.0;
        }

        // The views start at the piece and g counts from the start of the block, hence the
        // difference: in a piece that begins at 1024, g = 1100 is frame 76 of the views.
        const std::size_t at = g - begin;
        const std::size_t len = l - g;
        for (std::size_t i = 0; i < t.input_count; ++i) {
            t.sub_inputs[i] = t.input_views[i].subspan(at, len);
        }
        for (std::size_t o = 0; o < t.output_count; ++o) {
            t.sub_outputs[o] = t.output_views[o].subspan(at, len);
        }
        AudioBuffers buffers;
        buffers.inputs = std::span<const std::span<const double>>(t.sub_inputs.data(), t.input_count);
        buffers.outputs = std::span<const std::span<double>>(t.sub_outputs.data(), t.output_count);
        buffers.first_frame = 0;
        buffers.frames = len;

        ProcessContext context;
        context.transport = &sub;
        context.output_events = &w.output_events;
        context.sample_rate = rate;
        context.frames = len;
        context.process_mode = mode;

        // The output list gathers the events of the whole block, while the plug-in times its
        // events from the start of the sub-block. Events from this index on are the new ones, and
        // they alone are shifted by g; those before it have had their shift.
        const std::size_t before = w.output_events.size();
        w.runtime->process(buffers, w.split_events, context);
        w.output_events.shift_times(before, g);

        if (l == end) {
            break;
        }
        g = l;
    }
}

// Does the work of one block in a fixed order. Both exits return true, also when the block was
// only silenced; failures leave as exceptions for process_guarded.
template <class S>
bool process_block(WrapperInstance& w, const S* const* inputs, S* const* outputs, std::uint32_t input_count,
                   std::uint32_t output_count, std::uint32_t frames, const ShimMidiEvent* events,
                   std::uint32_t event_count, const ShimTransport* transport, const ShimParamChange* changes,
                   std::uint32_t change_count, std::int32_t mode) {
    // 1. Nothing to process into before the first reset.
    if (!w.prepared.load(std::memory_order_acquire)) {
        zero_outputs(outputs, output_count, frames);
        apply_changes_at_once(w, changes, change_count);
        w.input_events.clear();
        w.input_primed.store(false, std::memory_order_relaxed);
        return true;
    }
    // 2. A state queued by the host's thread.
    if (BoundedQueue::Taken pending = w.pending_states->pop()) {
        // The state goes in before this block's parameter points, so that host changes arriving
        // with it win over the loaded values. One queued state is taken per block.
        apply_pending_state(*w.params, *pending, w.runtime->state_hooks());
    }
    // 3. SysEx inputs appended before this call stay.
    if (!w.input_primed.exchange(false, std::memory_order_acq_rel)) {
        // Without the flag the list still holds the previous block's events and must be emptied.
        // The exchange uses the flag up, so that the next block starts empty unless it is primed
        // again.
        w.input_events.clear();
    }
    // 4. MIDI-style inputs.
    if (events != nullptr) {
        for (std::uint32_t k = 0; k < event_count; ++k) {
            const std::uint32_t t = offset_in_block(events[k].sample_offset);
            // An event that finds the list full is dropped. Late offsets are left as they are
            // until pull_into_block, which also covers the events that were in the list before
            // this call.
            if (const std::optional<Event> e = midi_input_to_event(events[k], t, w.note_ids)) {
                w.input_events.try_push(*e);
            }
        }
    }
    // 6. Parameter changes.
    if (changes != nullptr) {
        for (std::uint32_t k = 0; k < change_count; ++k) {
            append_param_change(w, changes[k], frames);
        }
    }
    pull_into_block(w.input_events, frames);
    // 7.
    w.input_events.sort_by_time();
    // 8. Transport.
    const double rate = w.sample_rate.load(std::memory_order_relaxed);
    const TransportInfo info = transport != nullptr ? transport_from_shim(*transport, rate) : TransportInfo{};
    // 9.
    w.output_events.clear();
    w.transport_slot->write(info);
    // 5 and 10. The channel views and the sub-blocks, in pieces no longer
    // than the buffers sized at reset: a block longer than the host set up
    // is processed all the same, piece by piece, without allocating.
    ChannelTables& t = w.process_buffers;
    const ProcessMode process_mode = process_mode_of(mode);
    // With no frames, or with buffers of no size, the plug-in is not run. The outputs are silenced
    // and the events still take effect through the zero-frame path of build_process_context.
    if (frames == 0 || t.frames == 0) {
        fill_channel_table(t, inputs, outputs, input_count, output_count, 0, 0);
        zero_outputs(outputs, output_count, frames);
        build_process_context(w, info, 0, process_mode);
    } else {
        // With buffers of 512 frames, a block of 1200 runs as 512, 512 and 176.
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(t.frames, frames));
        SubBlockCursor cursor;
        cursor.transport = info;
        for (std::uint32_t first = 0; first < frames;) {
            const std::uint32_t m = std::min(piece, frames - first);
            fill_channel_table(t, inputs, outputs, input_count, output_count, first, m);
            run_sub_blocks(w, cursor, first, first + m, process_mode);
            // Float outputs were rendered into scratch and are copied back after each piece,
            // because the next fill_channel_table clears the scratch. Double outputs with a host
            // channel were written in place.
            if constexpr (std::is_same_v<S, float>) {
                for (std::size_t o = 0; outputs != nullptr && o < t.output_count; ++o) {
                    if (outputs[o] == nullptr) {
                        continue;
                    }
                    const double* scratch = t.output_scratch[o].data();
                    const std::size_t n = std::min<std::size_t>(m, t.output_scratch[o].size());
                    float* out = outputs[o] + first;
                    for (std::size_t k = 0; k < n; ++k) {
                        out[k] = static_cast<float>(scratch[k]);
                    }
                }
            }
            first += m;
        }
    }
    // 11. A changed latency restarts the host's view of it.
    const std::uint32_t latency = w.runtime->latency_samples();
    // The exchange stores the new latency and returns the old one, so the host is notified once
    // per change and not in each block.
    if (w.latency.exchange(latency, std::memory_order_acq_rel) != latency) {
        shim_post_restart_flags(w.handle(), kRestartLatencyChanged);
    }
    // 12. The plug-in has no tail: the host reads 0 samples.
    w.tail.store(0, std::memory_order_release);
    return true;
}

// The barrier between the host and the C++ code: it is noexcept, so an exception must end here or
// the process would terminate.
template <class S>
bool process_guarded(ShimHandle inst, const S* const* inputs, S* const* outputs, std::uint32_t input_count,
                     std::uint32_t output_count, std::uint32_t frames, const ShimMidiEvent* events,
                     std::uint32_t event_count, const ShimTransport* transport, const ShimParamChange* changes,
                     std::uint32_t change_count, std::int32_t mode) noexcept {
    if (inst == nullptr) {
        zero_outputs(outputs, output_count, frames);
        return false;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    try {
        return process_block(w, inputs, outputs, input_count, output_count, frames, events, event_count, transport,
                             changes, change_count, mode);
    } catch (...) {
        // The block may have failed before the flag was used up. Clearing it makes the next block
        // drop whatever this one left in the input list.
        w.input_primed.store(false, std::memory_order_relaxed);
        report_process_panic(kFormatLabel, w.wrapper_type, panic_message(std::current_exception()));
        // Clears the whole block, including pieces that were already rendered.
        zero_outputs(outputs, output_count, frames);
        return false;
    }
}

}  // namespace

// Unknown values, negative ones included, count as Realtime.
ProcessMode process_mode_of(std::int32_t mode) {
    switch (mode) {
        case 1: return ProcessMode::Prefetch;
        case 2: return ProcessMode::Offline;
        default: return ProcessMode::Realtime;
    }
}

TransportInfo transport_from_shim(const ShimTransport& s, double sample_rate) {
    TransportInfo t;
    t.tempo = s.tempo;
    t.position_samples = saturate_cast<std::int64_t>(s.position_samples);
    // The seconds are derived from the sample position, 96000 samples at 48000 Hz being 2.0, and
    // stay 0 while there is no usable rate.
    t.position_seconds = sample_rate > 0.0 ? static_cast<double>(t.position_samples) / sample_rate : 0.0;
    t.position_quarters = s.position_quarters;
    t.bar_start_quarters = s.bar_start_quarters;
    t.cycle_start_quarters = s.loop_start_quarters;
    t.cycle_end_quarters = s.loop_end_quarters;
    t.time_sig_numerator = static_cast<std::uint8_t>(s.time_sig_numerator);
    t.time_sig_denominator = static_cast<std::uint8_t>(s.time_sig_denominator);
    t.playing = s.playing != 0;
    t.recording = s.recording != 0;
    t.cycle_active = s.loop_active != 0;
    return t;
}

// Fills the views for a block that starts at frame 0. The frame count is not checked against the
// buffers, so the caller must keep it within the size of the zero and scratch buffers, as
// process_block does with its pieces.
void channel_pointer_table(ChannelTables& tables, const double* const* inputs, double* const* outputs,
                           std::uint32_t input_count, std::uint32_t output_count, std::uint32_t frames) {
    fill_channel_table(tables, inputs, outputs, input_count, output_count, 0, frames);
}

void channel_pointer_table(ChannelTables& tables, const float* const* inputs, float* const* outputs,
                           std::uint32_t input_count, std::uint32_t output_count, std::uint32_t frames) {
    fill_channel_table(tables, inputs, outputs, input_count, output_count, 0, frames);
}

// For a non-zero frame count the channel views must already hold frames 0 to frames, as the
// sub-blocks read them from the instance.
void build_process_context(WrapperInstance& w, const TransportInfo& transport, std::uint32_t frames,
                           ProcessMode mode) {
    if (frames == 0) {
        // No sub-block to carry them: the values are set now.
        TransportInfo block = transport;
        // The largest offset as the limit lets the events through whatever their time. Transport
        // changes among them land in the local copy and end with it.
        std::size_t cursor = 0;
        w.input_events.dispatch_until(*w.params, block, cursor, std::numeric_limits<std::uint32_t>::max());
        return;
    }
    SubBlockCursor cursor;
    cursor.transport = transport;
    run_sub_blocks(w, cursor, 0, frames, mode);
}

namespace callbacks {

bool process_f32(ShimHandle inst, const float* const* inputs, float* const* outputs, std::uint32_t input_count,
                 std::uint32_t output_count, std::uint32_t frames, const ShimMidiEvent* events,
                 std::uint32_t event_count, const ShimTransport* transport, const ShimParamChange* changes,
                 std::uint32_t change_count, std::int32_t process_mode) noexcept {
    return process_guarded(inst, inputs, outputs, input_count, output_count, frames, events, event_count, transport,
                           changes, change_count, process_mode);
}

bool process_f64(ShimHandle inst, const double* const* inputs, double* const* outputs, std::uint32_t input_count,
                 std::uint32_t output_count, std::uint32_t frames, const ShimMidiEvent* events,
                 std::uint32_t event_count, const ShimTransport* transport, const ShimParamChange* changes,
                 std::uint32_t change_count, std::int32_t process_mode) noexcept {
    return process_guarded(inst, inputs, outputs, input_count, output_count, frames, events, event_count, transport,
                           changes, change_count, process_mode);
}

}  // namespace callbacks

}  // namespace orvel::vst3
