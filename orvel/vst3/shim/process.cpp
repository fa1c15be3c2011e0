// IAudioProcessor::process: the host's block as the plain records of the
// process callbacks, and what the plug-in produced back into the host's
// output lists. Audio thread: no allocation, no lock.

#include <algorithm>
#include <cstring>

#include "orvel/vst3/midi.hpp"
#include "orvel/vst3/shim/entry.hpp"
#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/instance.hpp"

namespace orvel::vst3::shim {

namespace {

// These limits size arrays on the audio thread's stack, which is why they are fixed.
// gather_changes has its own rule for the surplus changes, while surplus events and channels are
// left unread.
constexpr std::uint32_t kMaxChanges = 512;
constexpr std::uint32_t kMaxEvents = 256;
constexpr std::uint32_t kMaxPointers = 32;

// x in 0..1 (NaN 0) times 127, truncated.
std::uint8_t unit_to_byte(double x) {
    // Written as a negated comparison because NaN fails every comparison: `x <= 0.0` would let it
    // through to the cast below, which is undefined for NaN.
    if (!(x > 0.0)) {
        return 0;
    }
    if (x >= 1.0) {
        return 127;
    }
    // Only 1.0 and above reach 127: 0.5 gives 63.5 and so 63, and 0.999 gives 126.
    return static_cast<std::uint8_t>(x * 127.0);
}

// The value becomes unsigned before the mask, so a negative byte keeps its bit pattern: -1 is 255,
// then 127.
std::uint8_t low7(abi::int8 v) { return static_cast<std::uint8_t>(static_cast<std::uint8_t>(v) & 0x7Fu); }

// Lives on the stack of process for one block. Only the first `count` entries are meaningful, and
// `count` never passes kMaxChanges.
struct ChangeGather {
    ShimParamChange changes[kMaxChanges];
    std::uint32_t count = 0;
};

// Step 3: the input parameter changes. At the limit, the queue that crossed
// it keeps its last point as its last array entry, and the queues after it
// (none of whose points made it in) get their last value set at once.
void gather_changes(abi::IParameterChanges& in, const ShimCallbacks& table, ShimHandle handle, bool real_block,
                    ChangeGather& out) {
    const auto set_now = [&](std::uint32_t id, double plain) {
        if (table.set_plain != nullptr) {
            table.set_plain(handle, id, plain);
        }
    };
    // Without a converter the plug-in receives the normalized value itself as the plain one.
    const auto to_plain = [&](std::uint32_t id, double normalized) {
        return table.normalized_to_plain != nullptr ? table.normalized_to_plain(handle, id, normalized) : normalized;
    };
    // A deferred parameter is not set here, since its change reaches the plug-in with the process
    // callback. A call without a real block never gets that far, so nothing may be deferred then
    // and every final value is set at once.
    const auto deferred = [&](std::uint32_t id) {
        return real_block && table.defers_param_changes != nullptr && table.defers_param_changes(handle, id);
    };
    const abi::int32 queues = in.getParameterCount();
    for (abi::int32 q = 0; q < queues; ++q) {
        abi::IParamValueQueue* queue = in.getParameterData(q);
        if (queue == nullptr) {
            continue;
        }
        const std::uint32_t id = queue->getParameterId();
        const abi::int32 points = queue->getPointCount();
        if (points <= 0) {
            continue;
        }
        // Marks where this queue's entries start, so the overflow branch below can tell whether
        // the last array entry belongs to this queue or to an earlier one.
        const std::uint32_t first_entry = out.count;
        bool crossed = false;
        for (abi::int32 j = 0; j < points; ++j) {
            // Tested before a point is read, so a queue whose last point lands exactly in entry
            // 511 has not crossed the limit and needs no repair.
            if (out.count == kMaxChanges) {
                crossed = true;
                break;
            }
            abi::int32 offset = 0;
            abi::ParamValue value = 0.0;
            if (!abi::is_ok(queue->getPoint(j, offset, value))) {
                continue;
            }
            const double plain = to_plain(id, value);
            out.changes[out.count++] = ShimParamChange{id, offset, plain};
            // Only the final point is set directly, because it is the value the parameter ends the
            // block with. The earlier points travel in the array alone.
            if (j == points - 1 && !deferred(id)) {
                set_now(id, plain);
            }
        }
        if (!crossed) {
            continue;
        }
        abi::int32 offset = 0;
        abi::ParamValue value = 0.0;
        if (!abi::is_ok(queue->getPoint(points - 1, offset, value))) {
            continue;
        }
        const double plain = to_plain(id, value);
        // Example: the queue starts at count 510 and has 5 points. Points 0 and 1 fill entries 510
        // and 511, point 2 crosses, and entry 511 is then overwritten with point 4. The curve
        // loses its middle but still ends on the right value.
        if (out.count > first_entry) {
            out.changes[out.count - 1] = ShimParamChange{id, offset, plain};
            if (!deferred(id)) {
                set_now(id, plain);
            }
        } else {
            // Set even when the parameter is deferred: no array entry carries this change, so it
            // would otherwise be lost.
            set_now(id, plain);
        }
    }
}

// The host marks in `state` which fields it filled in. A field whose flag is missing may hold
// anything, so a neutral default replaces it: 120 BPM, 4/4, position 0.
void fill_transport(const abi::ProcessContext& pc, ShimTransport& t) {
    using C = abi::ProcessContext;
    t.playing = (pc.state & C::kPlaying) != 0 ? 1 : 0;
    t.recording = (pc.state & C::kRecording) != 0 ? 1 : 0;
    t.tempo = (pc.state & C::kTempoValid) != 0 ? pc.tempo : 120.0;
    const bool sig = (pc.state & C::kTimeSigValid) != 0;
    t.time_sig_numerator = sig ? pc.timeSigNumerator : 4;
    t.time_sig_denominator = sig ? pc.timeSigDenominator : 4;
    // Read without a flag, since VST 3 defines the sample position as valid in every context.
    t.position_samples = static_cast<double>(pc.projectTimeSamples);
    t.position_quarters = (pc.state & C::kProjectTimeMusicValid) != 0 ? pc.projectTimeMusic : 0.0;
    t.bar_start_quarters = (pc.state & C::kBarPositionValid) != 0 ? pc.barPositionMusic : 0.0;
    const bool cycle = (pc.state & C::kCycleValid) != 0;
    t.loop_start_quarters = cycle ? pc.cycleStartMusic : 0.0;
    t.loop_end_quarters = cycle ? pc.cycleEndMusic : 0.0;
    // Follows its own flag and not kCycleValid, so an active loop can be reported with both bounds
    // at 0.
    t.loop_active = (pc.state & C::kCycleActive) != 0 ? 1 : 0;
}

template <class T>
std::uint32_t gather_pointers(const abi::AudioBusBuffers* buses, abi::int32 count, T** out) {
    // Flattens the buses into one channel list in bus order: a stereo bus followed by a mono one
    // gives slots 0 and 1, then 2. Returns the number of slots used, at most kMaxPointers.
    std::uint32_t n = 0;
    for (abi::int32 b = 0; b < count && n < kMaxPointers; ++b) {
        const abi::AudioBusBuffers& bus = buses[b];
        // A negative channel count from the host is treated as an empty bus.
        const abi::int32 channels = std::max(bus.numChannels, 0);
        T* const* buffers = nullptr;
        // The two members have different pointer types, so the choice has to be made at compile
        // time; the branch for the other type would not compile.
        if constexpr (sizeof(T) == 8) {
            buffers = bus.channelBuffers64;
        } else {
            buffers = bus.channelBuffers32;
        }
        for (abi::int32 k = 0; k < channels && n < kMaxPointers; ++k) {
            // A missing buffer still takes its slot as null. Skipping it would shift every later
            // channel down by one.
            out[n++] = buffers != nullptr ? buffers[k] : nullptr;
        }
    }
    return n;
}

// Step 9: one host event as a record; false when it is dropped.
bool input_record(const abi::Event& e, const ShimCallbacks& table, ShimHandle handle, ShimMidiEvent& r) {
    // The caller offers the same slot again after a dropped event, so whatever that event left
    // behind has to be cleared first.
    r = ShimMidiEvent{};
    r.sample_offset = e.sampleOffset;
    // A negative bus index becomes 0, and only the low 8 bits of the others are kept.
    r.bus = static_cast<std::uint8_t>(std::max(e.busIndex, 0) & 0xFF);
    // -1 stands for "no note id" and stays in place for the kinds below that do not set one, such
    // as pressure and controllers.
    r.note_id = -1;
    r.value = 0.0;
    switch (e.type) {
        case abi::Event::kNoteOnEvent:
            // Message kind in the high four bits, channel in the low four: a note-on for channel 2
            // becomes 0x92.
            r.status = static_cast<std::uint8_t>(0x90u | (static_cast<unsigned>(e.noteOn.channel) & 0x0Fu));
            r.data1 = static_cast<std::uint8_t>(static_cast<unsigned>(e.noteOn.pitch) & 0x7Fu);
            r.data2 = midi_velocity(e.noteOn.velocity);
            r.note_id = e.noteOn.noteId;
            return true;
        case abi::Event::kNoteOffEvent:
            r.status = static_cast<std::uint8_t>(0x80u | (static_cast<unsigned>(e.noteOff.channel) & 0x0Fu));
            r.data1 = static_cast<std::uint8_t>(static_cast<unsigned>(e.noteOff.pitch) & 0x7Fu);
            r.data2 = midi_velocity(e.noteOff.velocity);
            r.note_id = e.noteOff.noteId;
            return true;
        case abi::Event::kPolyPressureEvent:
            r.status = static_cast<std::uint8_t>(0xA0u | (static_cast<unsigned>(e.polyPressure.channel) & 0x0Fu));
            r.data1 = static_cast<std::uint8_t>(static_cast<unsigned>(e.polyPressure.pitch) & 0x7Fu);
            r.data2 = unit_to_byte(e.polyPressure.pressure);
            return true;
        case abi::Event::kNoteExpressionValueEvent:
            // Type ids above brightness, among them the text and custom expressions, have no
            // record form. The check also guarantees that the id fits into data1.
            if (e.noteExpressionValue.typeId > abi::kBrightnessTypeID) {
                return false;
            }
            // In this record list 0xF0 marks a note expression and not SysEx, which never enters
            // the list. The amount stays a double in `value` and is not reduced to 7 bits.
            r.status = 0xF0;
            r.data1 = static_cast<std::uint8_t>(e.noteExpressionValue.typeId);
            r.note_id = e.noteExpressionValue.noteId;
            r.value = e.noteExpressionValue.value;
            return true;
        case abi::Event::kLegacyMIDICCOutEvent: {
            const abi::LegacyMIDICCOutEvent& cc = e.midiCCOut;
            const auto channel = static_cast<unsigned>(static_cast<std::uint8_t>(cc.channel)) & 0x0Fu;
            // Numbers below 128 are ordinary controllers. VST 3 places channel pressure, pitch
            // bend and program change above them, and each of those needs its own status byte.
            if (cc.controlNumber < 128) {
                r.status = static_cast<std::uint8_t>(0xB0u | channel);
                r.data1 = static_cast<std::uint8_t>(cc.controlNumber & 0x7Fu);
                r.data2 = low7(cc.value);
            } else if (cc.controlNumber == abi::kAfterTouch) {
                r.status = static_cast<std::uint8_t>(0xD0u | channel);
                r.data1 = low7(cc.value);
            } else if (cc.controlNumber == abi::kPitchBend) {
                r.status = static_cast<std::uint8_t>(0xE0u | channel);
                // Low 7 bits first, then the high 7, as in a MIDI pitch bend message: the centre,
                // 8192, is value 0 and value2 64.
                r.data1 = low7(cc.value);
                r.data2 = low7(cc.value2);
            } else if (cc.controlNumber == abi::kCtrlProgramChange) {
                r.status = static_cast<std::uint8_t>(0xC0u | channel);
                r.data1 = low7(cc.value);
            } else {
                return false;
            }
            return true;
        }
        case abi::Event::kDataEvent:
            // SysEx has no fixed length and cannot fit a record, so it is pushed to the plug-in
            // right here, ahead of the process callback. Returning false afterwards means only
            // that it takes no slot in the event array.
            if (e.data.type == abi::DataEvent::kMidiSysEx && e.data.bytes != nullptr && e.data.size > 0 &&
                table.push_input_sysex != nullptr) {
                table.push_input_sysex(handle, e.sampleOffset, r.bus, e.data.bytes, e.data.size);
            }
            return false;
        default:
            return false;
    }
}

void send_output_events(abi::IEventList& out, const ShimCallbacks& table, ShimHandle handle,
                        const ShimDescriptor* d) {
    // Without a descriptor the count is 0, which sends every event to bus 0. The same happens to a
    // bus the plug-in did not declare: with 2 buses, bus 3 becomes 0.
    const abi::int32 event_buses = d != nullptr ? d->event_output_buses : 0;
    const auto bus_of = [event_buses](std::uint8_t bus) {
        return static_cast<abi::int32>(bus) < event_buses ? static_cast<abi::int32>(bus) : 0;
    };
    if (table.output_midi_event != nullptr) {
        // Called without a null check, so the caller must have made sure that output_midi_count is
        // set.
        const std::uint32_t n = table.output_midi_count(handle);
        for (std::uint32_t i = 0; i < n; ++i) {
            ShimMidiEvent m{};
            table.output_midi_event(handle, i, &m);
            // Only channel messages, 0x80 to 0xEF, are translated here. Note expressions and SysEx
            // come from their own callbacks further down.
            if (m.status < 0x80 || m.status >= 0xF0) {
                continue;
            }
            const auto channel = static_cast<abi::int16>(m.status & 0x0F);
            abi::Event e{};
            e.busIndex = bus_of(m.bus);
            e.sampleOffset = m.sample_offset;
            switch (m.status & 0xF0) {
                case 0x80:
                    e.type = abi::Event::kNoteOffEvent;
                    e.noteOff.channel = channel;
                    e.noteOff.pitch = static_cast<abi::int16>(m.data1);
                    // Back from 7 bits to the host's 0..1 range: 127 becomes 1.0 and 64 about
                    // 0.504.
                    e.noteOff.velocity = static_cast<float>(m.data2) / 127.0f;
                    // The id is derived from channel and pitch, so a note-off gets the same id as
                    // its note-on without any bookkeeping. Channel 2, pitch 60 is 2 * 128 + 60 =
                    // 316. The note-on case must use the same formula.
                    e.noteOff.noteId = channel * 128 + (m.data1 & 0x7F);
                    break;
                case 0x90:
                    e.type = abi::Event::kNoteOnEvent;
                    e.noteOn.channel = channel;
                    e.noteOn.pitch = static_cast<abi::int16>(m.data1);
                    e.noteOn.velocity = static_cast<float>(m.data2) / 127.0f;
                    e.noteOn.tuning = 0.0f;
                    e.noteOn.length = 0;
                    e.noteOn.noteId = channel * 128 + (m.data1 & 0x7F);
                    break;
                case 0xA0:
                    e.type = abi::Event::kPolyPressureEvent;
                    e.polyPressure.channel = channel;
                    e.polyPressure.pitch = static_cast<abi::int16>(m.data1);
                    e.polyPressure.pressure = static_cast<float>(m.data2) / 127.0f;
                    // No id is given, which leaves the host to find the note by channel and pitch.
                    e.polyPressure.noteId = -1;
                    break;
                case 0xB0:
                    e.type = abi::Event::kLegacyMIDICCOutEvent;
                    e.midiCCOut.controlNumber = m.data1;
                    e.midiCCOut.channel = static_cast<abi::int8>(channel);
                    e.midiCCOut.value = static_cast<abi::int8>(m.data2);
                    break;
                case 0xC0:
                    e.type = abi::Event::kLegacyMIDICCOutEvent;
                    // The reverse of the mapping in input_record. The number is above 127 but fits
                    // the unsigned field, and the single data byte of the message goes into
                    // `value`.
                    e.midiCCOut.controlNumber = static_cast<abi::uint8>(abi::kCtrlProgramChange);
                    e.midiCCOut.channel = static_cast<abi::int8>(channel);
                    e.midiCCOut.value = static_cast<abi::int8>(m.data1);
                    break;
                case 0xD0:
                    e.type = abi::Event::kLegacyMIDICCOutEvent;
                    e.midiCCOut.controlNumber = static_cast<abi::uint8>(abi::kAfterTouch);
                    e.midiCCOut.channel = static_cast<abi::int8>(channel);
                    e.midiCCOut.value = static_cast<abi::int8>(m.data1);
                    break;
                // The range check above has already excluded 0xF0, so pitch bend is the only kind
                // left for this branch.
                default:  // 0xE0
                    e.type = abi::Event::kLegacyMIDICCOutEvent;
                    e.midiCCOut.controlNumber = static_cast<abi::uint8>(abi::kPitchBend);
                    e.midiCCOut.channel = static_cast<abi::int8>(channel);
                    e.midiCCOut.value = static_cast<abi::int8>(m.data1);
                    e.midiCCOut.value2 = static_cast<abi::int8>(m.data2);
                    break;
            }
            out.addEvent(e);
        }
    }
    // These follow all the MIDI events in the host's list, whatever their offsets; sampleOffset is
    // what places each one in time.
    if (table.output_note_expression_count != nullptr && table.output_note_expression != nullptr) {
        const std::uint32_t n = table.output_note_expression_count(handle);
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t type = 0;
            std::int32_t note_id = -1;
            std::int32_t offset = 0;
            double value = 0.0;
            std::uint8_t bus = 0;
            table.output_note_expression(handle, i, &type, &note_id, &offset, &value, &bus);
            abi::Event e{};
            e.busIndex = bus_of(bus);
            e.sampleOffset = offset;
            e.type = abi::Event::kNoteExpressionValueEvent;
            e.noteExpressionValue.typeId = type;
            e.noteExpressionValue.noteId = note_id;
            e.noteExpressionValue.value = value;
            out.addEvent(e);
        }
    }
    if (table.output_sysex_count != nullptr && table.output_sysex != nullptr) {
        const std::uint32_t n = table.output_sysex_count(handle);
        for (std::uint32_t i = 0; i < n; ++i) {
            std::int32_t offset = 0;
            std::uint8_t bus = 0;
            const std::uint8_t* bytes = nullptr;
            std::uint32_t length = 0;
            table.output_sysex(handle, i, &offset, &bus, &bytes, &length);
            // An empty message gives the host nothing to read, so it is skipped and the next one
            // is tried.
            if (bytes == nullptr || length == 0) {
                continue;
            }
            abi::Event e{};
            e.busIndex = bus_of(bus);
            e.sampleOffset = offset;
            e.type = abi::Event::kDataEvent;
            e.data.type = abi::DataEvent::kMidiSysEx;
            e.data.size = length;
            // Only the pointer is stored in the event, so the plug-in's buffer has to stay valid
            // until the host has finished with it.
            e.data.bytes = bytes;
            out.addEvent(e);
        }
    }
}

void send_output_changes(abi::IParameterChanges& out, const ShimCallbacks& table, ShimHandle handle) {
    // Needs a non-null output_param_change_count, which process checks before calling.
    const std::uint32_t n = table.output_param_change_count(handle);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t id = 0;
        std::int32_t offset = 0;
        double value = 0.0;
        if (table.output_param_change != nullptr) {
            table.output_param_change(handle, i, &id, &offset, &value);
        }
        abi::int32 queue_index = 0;
        const abi::ParamID pid = id;
        // A null queue means the host took no queue for this id; that change is dropped and the
        // rest go on. The value is passed on unconverted, so the callback has to deliver it
        // normalized, as addPoint expects.
        if (abi::IParamValueQueue* queue = out.addParameterData(pid, queue_index)) {
            abi::int32 point_index = 0;
            queue->addPoint(offset, value, point_index);
        }
    }
}

// Steps 6 to 10 for one sample type.
template <class T>
void run_block(const abi::ProcessData& data, const InstanceCore& c, const ShimDescriptor* d,
               const ShimCallbacks& table, const ShimTransport* transport, const ChangeGather& changes) {
    const ShimHandle handle = c.handle;
    const auto frames = static_cast<std::uint32_t>(data.numSamples);
    // Cleared, so the slots that gather_pointers does not fill read as null.
    T* inputs[kMaxPointers] = {};
    T* outputs[kMaxPointers] = {};
    std::uint32_t n_in = gather_pointers(data.inputs, data.numInputs, inputs);
    std::uint32_t n_out = gather_pointers(data.outputs, data.numOutputs, outputs);

    // The scratch channels lie max_block samples apart, so a longer block would run from one into
    // the next. Such a block keeps the host's pointers as they are, nulls included.
    if (d != nullptr && data.numSamples <= c.max_block) {
        if (c.input_channels > 0 && c.zero_input != nullptr) {
            T* zero = reinterpret_cast<T*>(c.zero_input);
            for (std::uint32_t k = 0; k < n_in; ++k) {
                if (inputs[k] == nullptr) {
                    inputs[k] = zero;
                }
            }
            const std::uint32_t want = std::min(c.input_channels, kMaxPointers);
            for (; n_in < want; ++n_in) {
                inputs[n_in] = zero;
            }
        }
        if (c.output_channels > 0 && c.scratch != nullptr) {
            const std::uint32_t s = std::min(d->max_output_channels, kMaxPointers);
            // Eight bytes a sample whatever T is, so one allocation serves float and double: a
            // max_block of 512 gives a stride of 4096 bytes.
            const auto stride = static_cast<std::size_t>(c.max_block) * 8;
            const auto scratch_channel = [&](std::uint32_t k) {
                // Channels beyond the scratch area share its last one: with s = 2, channel 5 uses
                // channel 1. The test for 0 is needed because s - 1 would wrap round to a huge
                // index.
                const std::uint32_t i = s == 0 ? 0 : std::min(k, s - 1);
                return reinterpret_cast<T*>(c.scratch + i * stride);
            };
            for (std::uint32_t k = 0; k < n_out; ++k) {
                if (outputs[k] == nullptr) {
                    outputs[k] = scratch_channel(k);
                }
            }
            const std::uint32_t want = std::min(c.output_channels, kMaxPointers);
            for (; n_out < want; ++n_out) {
                outputs[n_out] = scratch_channel(n_out);
            }
        }
    }

    const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(T);
    for (std::uint32_t k = 0; k < std::min(n_in, n_out); ++k) {
        if (inputs[k] != nullptr && outputs[k] != nullptr && inputs[k] != outputs[k]) {
            std::memmove(outputs[k], inputs[k], bytes);
        }
    }

    ShimMidiEvent events[kMaxEvents];
    std::uint32_t n_events = 0;
    if (data.inputEvents != nullptr) {
        abi::IEventList& list = *data.inputEvents;
        const abi::int32 count = list.getEventCount();
        // The limit counts records kept, not events read, so dropped events and SysEx do not use
        // it up. Once it is reached, the rest of the list is not fetched.
        for (abi::int32 i = 0; i < count && n_events < kMaxEvents; ++i) {
            abi::Event e{};
            if (!abi::is_ok(list.getEvent(i, e))) {
                continue;
            }
            if (input_record(e, table, handle, events[n_events])) {
                ++n_events;
            }
        }
    }

    // If the callback for this sample type is null, the outputs keep the input copied above. The
    // arrays passed here are on the stack, so a callback must not hold on to them after it
    // returns.
    if constexpr (sizeof(T) == 8) {
        if (table.process_f64 != nullptr) {
            table.process_f64(handle, inputs, outputs, n_in, n_out, frames, events, n_events, transport,
                              changes.changes, changes.count, data.processMode);
        }
    } else {
        if (table.process_f32 != nullptr) {
            table.process_f32(handle, inputs, outputs, n_in, n_out, frames, events, n_events, transport,
                              changes.changes, changes.count, data.processMode);
        }
    }
}

}  // namespace

// [audio thread] [active & processing] [no allocation, no lock]
abi::tresult ORVEL_VST3_API ProcessorFacet::process(abi::ProcessData& block) noexcept {
    abi::ProcessData* const data = host_pointer(&block);
    return com_result<Thread::audio>("IAudioProcessor::process", check(core()).args(data).plugin(), abi::kResultOk,
                                     [&](const Call& call) {
        const ShimCallbacks* table = call.table;
        InstanceCore& c = *call.core;
        // The channel pointers would be read as the wrong sample type, so the call ends before any
        // buffer is touched.
        if (data->symbolicSampleSize != c.sample_size) {
            return abi::kResultFalse;
        }
        // gather_pointers indexes these arrays without a check of its own. Null together with a
        // count of 0 is valid and is what a host may send when it only delivers parameters.
        if ((data->inputs == nullptr && data->numInputs > 0) || (data->outputs == nullptr && data->numOutputs > 0)) {
            return abi::kInvalidArgument;
        }
        const ShimHandle handle = c.handle;
        const ShimDescriptor* d = call.descriptor;
        // No buses at all means a parameter flush, but only for a plug-in that has main audio
        // channels. One without them, such as a pure MIDI effect, gets ordinary blocks in this
        // form.
        const bool flush_call = d != nullptr && (d->main_input_channels > 0 || d->main_output_channels > 0) &&
                                data->numInputs <= 0 && data->numOutputs <= 0;
        const bool real_block = data->numSamples > 0 && !flush_call;

        ChangeGather changes;
        // Comes before the block is run, so values that are set at once are in place when the
        // process callback starts.
        if (data->inputParameterChanges != nullptr) {
            gather_changes(*data->inputParameterChanges, *table, handle, real_block, changes);
        }

        ShimTransport transport{};
        // Stays null when the host gave no context, which lets the callback tell that case from a
        // transport filled with defaults.
        const ShimTransport* transport_ptr = nullptr;
        if (data->processContext != nullptr) {
            fill_transport(*data->processContext, transport);
            transport_ptr = &transport;
        }

        // A flush ends here: its parameter values have been set, and no audio, input events or
        // output lists are handled.
        if (!real_block) {
            return abi::kResultOk;
        }
        // A cheap look first: once a long block has been noted, later ones skip the exchange until
        // the field is 0 again.
        if (data->numSamples > c.max_block && c.long_block.load(std::memory_order_relaxed) == 0) {
            // Processed all the same (in pieces, by the callbacks); the host's
            // thread writes the report.
            std::uint64_t none = 0;
            // Both sizes go into one atomic word, the block in the high half and the limit in the
            // low: 1024 against 512 is 1024 << 32 | 512. numSamples is positive here, so the word
            // is never 0, the value for "nothing noted".
            const std::uint64_t noted = std::uint64_t{static_cast<std::uint32_t>(data->numSamples)} << 32 |
                                        static_cast<std::uint32_t>(c.max_block);
            // Succeeds only from 0, so a note still waiting is not overwritten. A failed exchange
            // needs no handling.
            c.long_block.compare_exchange_strong(none, noted, std::memory_order_acq_rel);
        }
        if (c.sample_size == abi::kSample64) {
            run_block<double>(*data, c, d, *table, transport_ptr, changes);
        } else {
            run_block<float>(*data, c, d, *table, transport_ptr, changes);
        }

        // Has to follow run_block, because the process callback is what produces the events and
        // changes sent from here on.
        if (data->outputEvents != nullptr && table->output_midi_count != nullptr) {
            send_output_events(*data->outputEvents, *table, handle, d);
        }
        if (data->outputParameterChanges != nullptr && table->output_param_change_count != nullptr) {
            send_output_changes(*data->outputParameterChanges, *table, handle);
        }
        return abi::kResultOk;
    });
}

}  // namespace orvel::vst3::shim
