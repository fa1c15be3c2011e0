/*
 * Backs a plugin callback table with one shared, settable object, so that a test can script the
 * answers and read back what was called. The table's slots are lambdas without captures that reach
 * the current FakePlugin through a file-level pointer; per-instance data is limited to a serial
 * number and a map of plain values behind each handle. install() must run before any slot is
 * called, because it sets that pointer and then passes the records to the shim. Destroying the
 * current fake withdraws the records and clears the pointer.
 */
#include "orvel/vst3/shim/tests/fake_table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "orvel/vst3/shim/globals.hpp"

namespace orvel_shim_test {

namespace {

// Not owned. The slots capture nothing, so this is their only way to a fake; the last install()
// wins. There is no lock, so slot calls from different threads must not overlap.
FakePlugin* g_current = nullptr;

FakePlugin& F() { return *g_current; }
// Valid only for handles that the create slot returned and destroy has not yet taken.
FakeInstance& I(ShimHandle h) { return *static_cast<FakeInstance*>(h); }

// Shared by both process slots; T only decides the f64 flag and the pointer types. The channel
// pointers are stored as addresses for comparison, while events, changes and transport are copied
// and stay readable after the call.
template <class T>
void record_block(ShimHandle, const T* const* in, T* const* out, std::uint32_t n_in, std::uint32_t n_out,
                  std::uint32_t frames, const ShimMidiEvent* events, std::uint32_t n_events,
                  const ShimTransport* transport, const ShimParamChange* changes, std::uint32_t n_changes,
                  std::int32_t mode) {
    Block b;
    b.f64 = sizeof(T) == 8;
    b.inputs.assign(in, in + n_in);
    b.outputs.assign(out, out + n_out);
    b.frames = frames;
    b.events.assign(events, events + n_events);
    // Without a transport the optional stays empty, so a test can tell "none given" from a zeroed
    // one.
    if (transport != nullptr) {
        b.transport = *transport;
    }
    b.changes.assign(changes, changes + n_changes);
    b.mode = mode;
    // The fake writes no audio, so this copy shows what the buffer held on entry. Samples are
    // widened to double, which is exact for float, so one vector type serves both sample sizes.
    if (n_out > 0 && out[0] != nullptr) {
        b.output0.assign(out[0], out[0] + frames);
    }
    F().blocks.push_back(std::move(b));
}

// Only kGain is scaled: 0.5 normalized becomes 50 plain, and to_normalized turns 50 back into 0.5.
// Every other id passes unchanged, and nothing is clamped.
double to_plain(std::uint32_t id, double normalized) { return id == kGain ? normalized * 100.0 : normalized; }
double to_normalized(std::uint32_t id, double plain) { return id == kGain ? plain / 100.0 : plain; }

ShimCallbacks make_table() {
    ShimCallbacks t{};
    t.create = []() -> ShimHandle {
        FakePlugin& f = F();
        // A refused create returns before the counter, so creates counts successes only.
        if (f.create_fails) {
            return nullptr;
        }
        auto* inst = new FakeInstance();
        // Pre-increment makes the first instance's serial 1.
        inst->serial = ++f.creates;
        f.live.push_back(inst);
        return inst;
    };
    t.destroy = [](ShimHandle h) {
        FakePlugin& f = F();
        ++f.destroys;
        // Unlisted before the delete, as the FakePlugin destructor deletes whatever is still in
        // live.
        f.live.erase(std::remove(f.live.begin(), f.live.end(), static_cast<FakeInstance*>(h)), f.live.end());
        delete static_cast<FakeInstance*>(h);
    };
    t.reset = [](ShimHandle, double rate, std::int32_t block, std::int32_t mode) {
        // Recorded before the answer, so a refused reset shows up in calls too. A rate of 48000.0
        // with block 256 and mode 0 reads "reset 48000 256 0".
        F().calls.push_back(fmt::format("reset {} {} {}", rate, block, mode));
        return F().reset_result;
    };
    t.process_f32 = [](ShimHandle h, const float* const* in, float* const* out, std::uint32_t n_in,
                       std::uint32_t n_out, std::uint32_t frames, const ShimMidiEvent* ev, std::uint32_t n_ev,
                       const ShimTransport* tr, const ShimParamChange* ch, std::uint32_t n_ch, std::int32_t mode) {
        record_block(h, in, out, n_in, n_out, frames, ev, n_ev, tr, ch, n_ch, mode);
        return true;
    };
    t.process_f64 = [](ShimHandle h, const double* const* in, double* const* out, std::uint32_t n_in,
                       std::uint32_t n_out, std::uint32_t frames, const ShimMidiEvent* ev, std::uint32_t n_ev,
                       const ShimTransport* tr, const ShimParamChange* ch, std::uint32_t n_ch, std::int32_t mode) {
        record_block(h, in, out, n_in, n_out, frames, ev, n_ev, tr, ch, n_ch, mode);
        return true;
    };
    t.param_count = [](ShimHandle) { return static_cast<std::uint32_t>(F().entries.size()); };
    t.get_plain = [](ShimHandle h, std::uint32_t id) {
        // find rather than operator[], so that reading an id never set answers 0.0 without adding
        // it to the map.
        const auto it = I(h).plain.find(id);
        return it != I(h).plain.end() ? it->second : 0.0;
    };
    t.set_plain = [](ShimHandle h, std::uint32_t id, double plain) {
        I(h).plain[id] = plain;
        // The map keeps the latest value per instance; this list keeps each write in call order,
        // across all instances.
        F().set_plains.emplace_back(id, plain);
    };
    t.plain_to_normalized = [](ShimHandle, std::uint32_t id, double plain) { return to_normalized(id, plain); };
    t.normalized_to_plain = [](ShimHandle, std::uint32_t id, double normalized) { return to_plain(id, normalized); };
    // The value is ignored: the text comes from texts by id alone. An id without text returns 0
    // and leaves the buffer untouched.
    t.format_value = [](ShimHandle, std::uint32_t id, double, char* buffer, std::uint32_t capacity) -> std::uint32_t {
        const auto it = F().texts.find(id);
        if (it == F().texts.end()) {
            return 0;
        }
        // One byte is kept for the terminator, which the returned length leaves out: "12.5 dB"
        // with capacity 4 gives "12." and returns 3.
        const std::size_t n = std::min<std::size_t>(it->second.size(), capacity - 1);
        std::memcpy(buffer, it->second.data(), n);
        buffer[n] = '\0';
        return static_cast<std::uint32_t>(n);
    };
    t.parse_value = [](ShimHandle, std::uint32_t id, const char* text, double* out) {
        F().calls.push_back(fmt::format("parse {} {}", id, text));
        // Accepts kGain text that starts with a digit, so "-3" and "abc" are refused and leave out
        // unwritten. strtod stops at the first character it can't use: "25 dB" yields 25.
        if (id != kGain || text[0] < '0' || text[0] > '9') {
            return false;
        }
        *out = std::strtod(text, nullptr);
        return true;
    };
    t.save_state = [](ShimHandle, std::uint8_t** bytes, std::uint32_t* length) {
        const std::vector<std::uint8_t>& s = F().saved_state;
        // An empty saved_state stands for a plugin that saves nothing: both out values stay as the
        // caller set them.
        if (s.empty()) {
            return;
        }
        *bytes = new std::uint8_t[s.size()];
        // The caller gets its own new[] copy and must return it through free_buffer, whose
        // delete[] matches; frees counts those returns.
        std::memcpy(*bytes, s.data(), s.size());
        *length = static_cast<std::uint32_t>(s.size());
    };
    t.load_state = [](ShimHandle, const std::uint8_t* bytes, std::uint32_t length) {
        // Copied before answering, so loads also holds the states that load_result refuses.
        F().loads.emplace_back(bytes, bytes + length);
        return F().load_result;
    };
    t.free_buffer = [](std::uint8_t* bytes, std::uint32_t) {
        ++F().frees;
        delete[] bytes;
    };
    t.latency_samples = [](ShimHandle) { return F().latency; };
    t.tail_samples = [](ShimHandle) { return std::uint32_t{7}; };
    t.output_midi_count = [](ShimHandle) { return static_cast<std::uint32_t>(F().output_midi.size()); };
    // The index is used unchecked; callers stay below output_midi_count.
    t.output_midi_event = [](ShimHandle, std::uint32_t i, ShimMidiEvent* out) { *out = F().output_midi[i]; };
    t.push_input_sysex = [](ShimHandle, std::int32_t offset, std::uint8_t, const std::uint8_t* bytes,
                            std::uint32_t length) { F().input_sysex.emplace_back(offset, std::vector(bytes, bytes + length)); };
    t.output_sysex_count = [](ShimHandle) { return static_cast<std::uint32_t>(F().output_sysex.size()); };
    t.output_sysex = [](ShimHandle, std::uint32_t i, std::int32_t* offset, std::uint8_t* bus,
                        const std::uint8_t** bytes, std::uint32_t* length) {
        // The offset is the event's own index and the bus a fixed 5, so event 2 reports offset 2.
        // The bytes are lent, not copied: they stay valid until output_sysex is changed. An empty
        // event gives a null pointer with length 0.
        const std::vector<std::uint8_t>& s = F().output_sysex[i];
        *offset = static_cast<std::int32_t>(i);
        *bus = 5;
        *bytes = s.empty() ? nullptr : s.data();
        *length = static_cast<std::uint32_t>(s.size());
    };
    t.output_note_expression_count = [](ShimHandle) {
        return static_cast<std::uint32_t>(F().output_expressions.size());
    };
    t.output_note_expression = [](ShimHandle, std::uint32_t i, std::uint32_t* type, std::int32_t* note,
                                  std::int32_t* offset, double* value, std::uint8_t* bus) {
        const FakePlugin::NoteExpression& e = F().output_expressions[i];
        *type = e.type;
        *note = e.note_id;
        *offset = e.offset;
        *value = e.value;
        *bus = e.bus;
    };
    t.gui_has_editor = [](ShimHandle) { return F().has_editor; };
    t.gui_get_size = [](ShimHandle, std::uint32_t* w, std::uint32_t* h) {
        // Width 0 means no size is reported: both values stay untouched, whatever editor_height
        // holds.
        if (F().editor_width != 0) {
            *w = F().editor_width;
            *h = F().editor_height;
        }
    };
    t.gui_open = [](ShimHandle, void* parent) { F().opened.push_back(parent); };
    t.gui_close = [](ShimHandle) { ++F().closes; };
    t.gui_set_content_scale = [](ShimHandle, double scale) { F().scales.push_back(scale); };
    t.gui_can_resize = [](ShimHandle) { return F().can_resize; };
    // Each side is raised on its own and never reduced: with the default minimums, 80 x 200
    // becomes 100 x 200.
    t.gui_check_size_constraint = [](ShimHandle, std::uint32_t* w, std::uint32_t* h) {
        *w = std::max(*w, F().min_width);
        *h = std::max(*h, F().min_height);
    };
    t.gui_set_size = [](ShimHandle, std::uint32_t w, std::uint32_t h) { F().set_sizes.emplace_back(w, h); };
    t.midi_controller_param = [](ShimHandle inst, std::int32_t bus, std::int16_t channel, std::int16_t controller,
                                 std::uint32_t* out) {
        // Notes whether a handle came along, since this slot answers the same with or without an
        // instance.
        F().calls.push_back(fmt::format("midi {} {} {} {}", inst == nullptr ? "null" : "inst", bus, channel,
                                        controller));
        // Tested before the range below, so controller 7 maps to kMix on every bus and channel.
        if (controller == 7) {
            *out = kMix;
            return true;
        }
        // Each channel gets 130 consecutive ids, so channels can't collide while the controller
        // stays in 0..129. Channel 1, controller 1 gives 0x2000000 + 131 = 0x2000083. Other buses
        // and controllers have no parameter.
        if (bus == 0 && controller >= 0 && controller < 130) {
            *out = 0x2000000u + static_cast<std::uint32_t>(channel) * 130u + static_cast<std::uint32_t>(controller);
            return true;
        }
        return false;
    };
    t.output_param_change_count = [](ShimHandle) { return static_cast<std::uint32_t>(F().output_changes.size()); };
    t.output_param_change = [](ShimHandle, std::uint32_t i, std::uint32_t* id, std::int32_t* offset, double* value) {
        *id = F().output_changes[i].id;
        *offset = F().output_changes[i].offset;
        *value = F().output_changes[i].value;
    };
    t.set_active = [](ShimHandle, std::int32_t active) { F().calls.push_back(fmt::format("set_active {}", active)); };
    t.find_layout = [](std::uint32_t, std::uint32_t) { return std::int32_t{0}; };
    // An unknown layout or bus answers 0, the same as a listed bus without channels, such as the
    // second input of the default layout 2.
    t.bus_channels = [](std::uint32_t layout, bool output, std::uint32_t bus) -> std::uint32_t {
        const std::vector<Layout>& ls = F().layouts;
        if (layout >= ls.size()) {
            return 0;
        }
        const std::vector<std::int32_t>& side = output ? ls[layout].outputs : ls[layout].inputs;
        return bus < side.size() ? static_cast<std::uint32_t>(side[bus]) : 0;
    };
    t.match_layout = [](const std::int32_t* in, std::uint32_t n_in, const std::int32_t* out,
                        std::uint32_t n_out) -> std::int32_t {
        const std::vector<Layout>& ls = F().layouts;
        for (std::size_t i = 0; i < ls.size(); ++i) {
            // Bus count, order and widths must all agree, and the first match wins. With the
            // default layouts, inputs {1, 1} with output {1} give 1, while a single input {2} with
            // output {2} gives -1.
            if (ls[i].inputs == std::vector<std::int32_t>(in, in + n_in) &&
                ls[i].outputs == std::vector<std::int32_t>(out, out + n_out)) {
                return static_cast<std::int32_t>(i);
            }
        }
        return -1;
    };
    t.defers_param_changes = [](ShimHandle, std::uint32_t id) { return F().deferred.count(id) != 0; };
    return t;
}

constexpr std::uint8_t kClassId[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                       0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

}  // namespace

FakePlugin::FakePlugin() {
    ShimDescriptor& d = descriptor;
    d.name = "Fake Plug";
    d.vendor = "Orvel Test";
    d.url = "https://orvel.test";
    d.email = nullptr;
    d.version = "1.2.3";
    std::memcpy(d.class_id, kClassId, sizeof(kClassId));
    d.category = "Audio Module Class";
    d.subcategories = "Fx|Dynamics";
    d.main_input_channels = 2;
    d.main_output_channels = 2;
    // The bus counts set here hold only until install(), which recomputes them from the kind
    // vectors.
    d.input_bus_count = 2;
    d.output_bus_count = 1;
    d.event_output_buses = 1;
    d.event_input_buses = 1;
    d.flags = 1;
    d.max_output_channels = 3;
    entries = {
        ParamEntry{kGain, "Gain", "Gn", "dB", 0.0, 100.0, 0.5, 0, 1, ""},
        ParamEntry{kMix, "Mix", "Mx", "%", 0.0, 1.0, 1.0, 0, 1, nullptr},
        ParamEntry{kCc, "MIDI CC", "CC", "", 0.0, 1.0, 0.0, 0, 16, "MIDI"},
    };
    table = make_table();
}

FakePlugin::~FakePlugin() {
    // A fake that a later install() replaced must not withdraw its successor's records. The
    // pointer is cleared after init, so a slot called during it would still find this object.
    if (g_current == this) {
        orvel::vst3::shim::init(nullptr, nullptr, nullptr, 0);
        g_current = nullptr;
    }
    // Frees instances that were never passed to destroy; destroys doesn't count them.
    for (FakeInstance* i : live) {
        delete i;
    }
}

// Pointers and counts are taken from the vectors here, so tests can edit kinds and entries first.
// After a change that resizes them, install() has to run again. The shim receives addresses inside
// this object, not copies.
void FakePlugin::install() {
    descriptor.input_bus_kinds = input_kinds.data();
    descriptor.output_bus_kinds = output_kinds.data();
    descriptor.input_bus_count = static_cast<std::uint32_t>(input_kinds.size());
    descriptor.output_bus_count = static_cast<std::uint32_t>(output_kinds.size());
    // Set before init, so that a slot called from there already reaches this fake.
    g_current = this;
    orvel::vst3::shim::init(&descriptor, &table, entries.data(), static_cast<std::uint32_t>(entries.size()));
}

// Needs an installed fake; there is no check for null.
FakePlugin& FakePlugin::current() { return *g_current; }

}  // namespace orvel_shim_test
