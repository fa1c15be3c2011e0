// The callbacks of the host's UI thread: reset and activation, state save and
// load, value texts, the editor operations and the editor's host context.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvel/core/editor_size.hpp"
#include "orvel/core/host_context.hpp"
#include "orvel/params/numeric.hpp"
#include "orvel/utils/state_apply.hpp"
#include "orvel/utils/state_blob.hpp"
#include "orvel/vst3/callbacks.hpp"
#include "orvel/vst3/com_layer.hpp"
#include "orvel/vst3/guard.hpp"
#include "orvel/vst3/instance.hpp"
#include "orvel/vst3/process.hpp"

namespace orvel::vst3 {

namespace {

// Floor for the block size a reset works with: a host maximum of 64 reserves and prepares for 1024
// samples, one of 4096 stays 4096.
constexpr std::uint32_t kMinResetBlock = 1024;
constexpr double kMinContentScale = 0.25;
constexpr double kMaxContentScale = 8.0;

// editor_busy set for an operation's duration, whatever it held before.
class BusyMark {
public:
    // Never waits and never fails, for operations that must run whatever else is going on. While
    // the mark stands, every BusyTry fails: a gui_set_size that arrives during gui_open parks its
    // size instead of entering the editor.
    explicit BusyMark(std::atomic<std::uint8_t>& flag) : flag_(flag) { flag_.exchange(1, std::memory_order_acq_rel); }
    ~BusyMark() { flag_.store(0, std::memory_order_release); }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

private:
    std::atomic<std::uint8_t>& flag_;
};

// editor_busy taken only when it was free.
class BusyTry {
public:
    explicit BusyTry(std::atomic<std::uint8_t>& flag) : flag_(flag) {
        std::uint8_t expected = 0;
        taken_ = flag_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
    }
    ~BusyTry() {
        // Only the taker clears the flag. A failed try that cleared it would let a third operation
        // into the editor while the first is still inside.
        if (taken_) {
            flag_.store(0, std::memory_order_release);
        }
    }
    BusyTry(const BusyTry&) = delete;
    BusyTry& operator=(const BusyTry&) = delete;

    bool taken() const { return taken_; }

private:
    std::atomic<std::uint8_t>& flag_;
    bool taken_ = false;
};

// False for a scale of 1 and for zero, negative or NaN (a comparison with NaN is false), so the
// callers pass sizes through untouched and to_logical never divides by zero.
bool scale_applies(double scale) {
    return scale > 0.0 && std::fabs(scale - 1.0) >= std::numeric_limits<double>::epsilon();
}

// Editor sizes are logical, host sizes physical: 400 logical at scale 1.5 is 600 physical.
std::uint32_t to_physical(std::uint32_t logical, double scale) {
    return scale_applies(scale) ? round_to<std::uint32_t>(static_cast<double>(logical) * scale) : logical;
}

std::uint32_t to_logical(std::uint32_t physical, double scale) {
    if (!scale_applies(scale)) {
        return physical;
    }
    // The floor of 1 keeps a small host size from becoming an empty editor side: 1 physical at
    // scale 8 is 0.125 logical, answered as 1. It holds only when a scale applies; at scale 1 a 0
    // comes back as 0.
    return std::max<std::uint32_t>(round_to<std::uint32_t>(static_cast<double>(physical) / scale), 1);
}

// Pops a state still queued and applies it, with the post-operation step.
// Host thread (the audio thread is not processing). True when one was queued.
bool apply_queued_state(WrapperInstance& w) {
    bool applied = false;
    {
        // One state at most is taken per call. The inner scope ends the taken handle before
        // collect() runs on the same queue, so keep the braces.
        const BoundedQueue::Taken taken = w.pending_states->pop();
        if (taken) {
            apply_pending_state(*w.params, *taken, w.runtime->state_hooks());
            applied = true;
        }
    }
    w.pending_states->collect();
    // Runs after the handle is gone, and only if a state was applied. save_state relies on the
    // returned flag to avoid running the step a second time.
    if (applied) {
        w.runtime->post_operation();
    }
    return applied;
}

// Takes the host's physical size and limits it in logical units, where the editor's constraints
// apply: 1200 x 900 at scale 1.5 is clamped as 800 x 600. An editor of fixed size is left alone
// and answers false.
bool scale_size_request(Editor& editor, std::uint32_t width, std::uint32_t height, double scale) {
    if (!editor.can_resize()) {
        return false;
    }
    const EditorSize limited =
        EditorSizeConstraints::clamp(to_logical(width, scale), to_logical(height, scale), editor);
    return editor.set_size(limited.width, limited.height);
}

// Negative sides become 0 before the conversion to a signed integer.
std::int32_t to_i32_side(double physical) {
    return round_to<std::int32_t>(std::max(physical, 0.0));
}

// Builds the functions an open editor uses to reach the host and the plug-in's data. The shared
// pointers are copied into the closures, so that data outlives any callable still held. The
// instance itself is held only by handle: the edit and resize calls need it to exist.
HostCallables host_callables(WrapperInstance& w) {
    const ShimHandle inst = w.handle();
    const std::shared_ptr<Params> params = w.params;
    const std::shared_ptr<MeterTable> meters = w.meters;
    const std::shared_ptr<PluginStateStore> store = w.plugin_state;
    const std::shared_ptr<BoundedQueue> queue = w.pending_states;
    const std::shared_ptr<SnapshotSlot> slot = w.transport_slot;

    HostCallables c;
    c.begin_edit = [inst](std::uint32_t id) { shim_begin_edit(inst, id); };
    // The parameter is written first and the host gets the value read back, so both agree even if
    // the parameter stored something other than what was asked. An id without a value forwards
    // 0.0.
    c.perform_edit = [inst, params](std::uint32_t id, double normalized) {
        params->set_normalized(id, normalized);
        shim_perform_edit(inst, id, params->get_normalized(id).value_or(0.0));
    };
    c.end_edit = [inst](std::uint32_t id) { shim_end_edit(inst, id); };
    c.request_resize = [inst](std::uint32_t width, std::uint32_t height) {
        // The scale is read at each call, not when the callables are built, so a change made while
        // the editor is open counts. A request for 800 x 600 at scale 1.25 asks the host for 1000
        // x 750.
        const double scale = WrapperInstance::of(inst).content_scale.load(std::memory_order_relaxed);
        return shim_resize_view(inst, to_i32_side(static_cast<double>(width) * scale),
                                to_i32_side(static_cast<double>(height) * scale));
    };
    c.get_normalized = [params](std::uint32_t id) { return params->get_normalized(id).value_or(0.0); };
    c.get_plain = [params](std::uint32_t id) { return params->get_plain(id).value_or(0.0); };
    c.format_value = [params](std::uint32_t id) {
        const double plain = params->get_plain(id).value_or(0.0);
        if (std::optional<std::string> text = params->format_value(id, plain)) {
            return std::move(*text);
        }
        // Fallback when the parameter gives no text: one decimal, so 3.14159 reads "3.1".
        return fmt::format("{:.1f}", plain);
    };
    c.meter_value = [meters](std::uint32_t id) { return meters->get(id); };
    c.plugin_state = [store] { return store->bytes(); };
    // Only queues the bytes; the store that plugin_state reads is not written here. While the
    // instance is inactive, the queue is drained by set_active(0) or by the next save_state.
    c.set_plugin_state = [queue](std::vector<std::uint8_t> bytes) {
        (void)queue->push(plugin_state_only(std::move(bytes)));
    };
    c.transport = [slot] { return slot->read(); };
    return c;
}

// All checks and the allocation come before the first store into the instance, so a refused reset
// leaves the rate, block size, latency and note ids of the previous one in force.
bool reset_instance(WrapperInstance& w, double sample_rate, std::int32_t max_block, std::int32_t mode) {
    // The sign is tested before the cast, which would turn a negative size into a huge one. The
    // limit itself is accepted.
    if (max_block <= 0 || static_cast<std::size_t>(max_block) > kMaxBlockFrames) {
        write_report(fmt::format("[orvel] reset: maximum block size {} is outside 1..{} - reset refused\n",
                                 max_block, kMaxBlockFrames));
        return false;
    }
    if (!sample_rate_served(sample_rate)) {
        write_report(fmt::format("[orvel] reset: sample rate {} Hz is outside {}..{} Hz - reset refused\n",
                                 sample_rate, kMinSampleRate, kMaxSampleRate));
        return false;
    }
    const std::uint32_t block = std::max(static_cast<std::uint32_t>(max_block), kMinResetBlock);

    // Each side takes its own maximum over all layouts: with 2 in / 2 out and 1 in / 6 out, the
    // tables get 2 inputs and 6 outputs. Whichever layout is used then fits.
    std::size_t inputs = 0;
    std::size_t outputs = 0;
    const std::vector<BusLayout> layouts = w.plugin.bus_layouts();
    for (const BusLayout& layout : layouts) {
        inputs = std::max<std::size_t>(inputs, layout.total_input_channels());
        outputs = std::max<std::size_t>(outputs, layout.total_output_channels());
    }
    // A plug-in that lists no layouts gets buffers for two channels on each side.
    if (layouts.empty()) {
        inputs = 2;
        outputs = 2;
    }
    bool reserved = false;
    // Running out of memory is caught here so that it ends in the same refusal, with the sizes in
    // the report, as sizes that overflow. Other exceptions go on to the guard in reset.
    try {
        reserved = w.process_buffers.reserve(inputs, outputs, block);
    } catch (const std::bad_alloc&) {
        reserved = false;  // the tables keep buffers of their previous size
    }
    if (!reserved) {
        write_report(fmt::format("[orvel] reset: {} + {} channels of {} samples do not fit in memory - reset "
                                 "refused\n",
                                 inputs, outputs, block));
        return false;
    }
    w.sample_rate.store(sample_rate, std::memory_order_relaxed);
    w.max_block.store(block, std::memory_order_relaxed);
    // The runtime gets the raised block size, the same one the buffers were reserved for, not the
    // host's own figure.
    w.runtime->reset(sample_rate, block, process_mode_of(mode));
    // A latency that differs from the one reported so far goes to the host
    // like a change made while processing.
    const std::uint32_t latency = w.runtime->latency_samples();
    // The exchange stores the new latency and yields the old one in a single step. Going from 0 to
    // 256 posts the flag; another reset that still gives 256 posts nothing.
    if (w.latency.exchange(latency, std::memory_order_acq_rel) != latency) {
        shim_post_restart_flags(w.handle(), kRestartLatencyChanged);
    }
    // The tail and the note ids belong to audio from before the reset and must not carry over.
    w.tail.store(0, std::memory_order_release);
    w.note_ids.clear();
    // Set last with release order: a thread that reads true with acquire also sees the values
    // stored above.
    w.prepared.store(true, std::memory_order_release);
    return true;
}

}  // namespace

namespace callbacks {

bool reset(ShimHandle inst, double sample_rate, std::int32_t max_block, std::int32_t process_mode) noexcept {
    if (inst == nullptr) {
        return false;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    return guarded<bool>("reset", w.wrapper_type, false,
                         [&] { return reset_instance(w, sample_rate, max_block, process_mode); });
}

void set_active(ShimHandle inst, std::int32_t active) noexcept {
    if (inst == nullptr) {
        return;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    guarded_void("set_active", w.wrapper_type, [&] {
        const bool on = active != 0;
        // Cleared before the queue is drained, so a load_state that already sees the instance
        // inactive applies its state directly instead of queueing it behind the drain.
        w.active.store(on, std::memory_order_release);
        if (!on) {
            apply_queued_state(w);
        }
    });
}

bool load_state(ShimHandle inst, const std::uint8_t* bytes, std::uint32_t length) noexcept {
    if (inst == nullptr) {
        return false;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    return guarded<bool>("load_state", w.wrapper_type, false, [&] {
        if (bytes == nullptr || length == 0) {
            return false;
        }
        // A blob that does not decode for this plug-in id is refused before any parameter has
        // changed.
        std::optional<PendingState> state = decode_state(std::span<const std::uint8_t>(bytes, length), w.plugin_id);
        if (!state) {
            return false;
        }
        Params& params = *w.params;
        // The values are written at once even when the instance is active, so reads right after
        // the load see them without waiting for the queue. This must precede the push below, which
        // moves the state away.
        for (const auto& [id, plain] : state->values) {
            params.set_plain(id, plain);
        }
        if (w.active.load(std::memory_order_acquire)) {
            // The audio thread resets the smoothers when it applies the state:
            // they are its own.
            (void)w.pending_states->push(std::move(*state));
        } else {
            // With no audio running, the state is applied here in full and needs no queue.
            apply_pending_state(params, *state, w.runtime->state_hooks());
            w.runtime->post_operation();
        }
        // The editor is told only when no other operation is inside it. A busy editor misses this
        // notice, but the load still counts as done.
        const BusyTry busy(w.editor_busy);
        if (busy.taken() && w.editor) {
            w.editor->state_loaded();
        }
        return true;
    });
}

void save_state(ShimHandle inst, std::uint8_t** out_bytes, std::uint32_t* out_length) noexcept {
    // Both outputs are cleared first, so every early return and every caught failure below leaves
    // the caller with null and 0.
    if (out_bytes != nullptr) {
        *out_bytes = nullptr;
    }
    if (out_length != nullptr) {
        *out_length = 0;
    }
    if (inst == nullptr || out_bytes == nullptr || out_length == nullptr) {
        return;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    guarded_void("save_state", w.wrapper_type, [&] {
        // While active, queued states are left to the audio thread and the save uses what is
        // stored now.
        if (!w.active.load(std::memory_order_acquire)) {
            // The post-operation step runs at most once here: apply_queued_state runs it after
            // applying a state, and otherwise it runs only if the store is still empty. It has to
            // come before the store is read for the blob.
            if (!apply_queued_state(w) && w.plugin_state->bytes().empty()) {
                w.runtime->post_operation();
            }
        }
        const ParamIdsAndValues values = w.params->param_ids();
        const std::vector<std::uint8_t> own = w.plugin_state->bytes();
        const std::vector<std::uint8_t> blob = write_state_blob(w.plugin_id, values, own, {});
        // The length goes out as 32 bits; a larger blob is not saved rather than reported with a
        // truncated length.
        if (blob.size() > std::numeric_limits<std::uint32_t>::max()) {
            return;
        }
        // The caller returns this memory through free_buffer, which calls std::free, so it must
        // come from malloc and not from new.
        auto* buffer = static_cast<std::uint8_t*>(std::malloc(blob.size()));
        if (buffer == nullptr) {
            return;
        }
        std::memcpy(buffer, blob.data(), blob.size());
        *out_bytes = buffer;
        *out_length = static_cast<std::uint32_t>(blob.size());
    });
}

// Null is fine for std::free, and the length is not needed.
void free_buffer(std::uint8_t* bytes, std::uint32_t) noexcept { std::free(bytes); }

std::uint32_t format_value(ShimHandle inst, std::uint32_t id, double plain, char* buffer,
                           std::uint32_t capacity) noexcept {
    if (inst == nullptr) {
        return 0;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    return guarded<std::uint32_t>("format_value", w.wrapper_type, 0, [&]() -> std::uint32_t {
        if (buffer == nullptr || capacity == 0) {
            return 0;
        }
        const std::optional<std::string> text = w.params->format_value(id, plain);
        if (!text) {
            return 0;
        }
        // The longest prefix that fits and ends on a character boundary.
        std::size_t cut = std::min<std::size_t>(text->size(), capacity - 1);
        // UTF-8 continuation bytes have the form 10xxxxxx. The text "5°" is 35 C2 B0; with
        // capacity 3 the cut starts at 2, finds B0 there, moves back to 1 and yields "5". When the
        // whole text fits, cut equals its size and nothing is indexed.
        while (cut > 0 && cut < text->size() && (static_cast<std::uint8_t>((*text)[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        std::memcpy(buffer, text->data(), cut);
        // The cut is at most capacity - 1, so the terminator always has room. The returned length
        // does not count it.
        buffer[cut] = '\0';
        return static_cast<std::uint32_t>(cut);
    });
}

bool parse_value(ShimHandle inst, std::uint32_t id, const char* text, double* out) noexcept {
    if (inst == nullptr) {
        return false;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    return guarded<bool>("parse_value", w.wrapper_type, false, [&] {
        if (text == nullptr || out == nullptr) {
            return false;
        }
        const std::optional<double> value = w.params->parse_value(id, text);
        // Text that does not parse leaves the caller's output untouched.
        if (!value) {
            return false;
        }
        *out = *value;
        return true;
    });
}

bool gui_has_editor(ShimHandle inst) noexcept {
    if (inst == nullptr) {
        return false;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    return guarded<bool>("gui_has_editor", w.wrapper_type, false, [&] {
        const BusyMark busy(w.editor_busy);
        if (w.editor) {
            return true;
        }
        // The question creates the editor and keeps it, since no other editor slot here creates
        // one. If creation gives null, the next call tries again.
        w.editor = w.runtime->create_editor();
        if (w.editor) {
            // The host may have set a scale before there was an editor to receive it.
            w.editor->set_scale(w.content_scale.load(std::memory_order_relaxed));
        }
        return w.editor != nullptr;
    });
}

void gui_open(ShimHandle inst, void* parent) noexcept {
    if (inst == nullptr) {
        return;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    guarded_void("gui_open", w.wrapper_type, [&] {
        const BusyMark busy(w.editor_busy);
        // Without an earlier gui_has_editor that succeeded there is nothing to open.
        if (!w.editor) {
            return;
        }
        // Read once, so the editor gets the same scale before and after open().
        const double scale = w.content_scale.load(std::memory_order_relaxed);
        w.editor->set_scale(scale);
        EditorContext context = box_gui_context(host_callables(w), w.params);
        w.editor->open(ParentWindow{ParentWindow::kWin32, parent}, std::move(context));
        w.editor->set_scale(scale);
    });
}

void gui_close(ShimHandle inst) noexcept {
    if (inst == nullptr) {
        return;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    guarded_void("gui_close", w.wrapper_type, [&] {
        const BusyMark busy(w.editor_busy);
        if (w.editor) {
            // The editor object stays, so a later gui_open can use it again.
            w.editor->close();
        }
    });
}

bool gui_can_resize(ShimHandle inst) noexcept {
    if (inst == nullptr) {
        return false;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    return guarded<bool>("gui_can_resize", w.wrapper_type, false, [&] {
        const BusyMark busy(w.editor_busy);
        return w.editor != nullptr && w.editor->can_resize();
    });
}

void gui_get_size(ShimHandle inst, std::uint32_t* out_width, std::uint32_t* out_height) noexcept {
    if (inst == nullptr) {
        return;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    guarded_void("gui_get_size", w.wrapper_type, [&] {
        // Either output may be null; the other is still written.
        const auto write = [&](std::uint32_t width, std::uint32_t height) {
            if (out_width != nullptr) {
                *out_width = width;
            }
            if (out_height != nullptr) {
                *out_height = height;
            }
        };
        const BusyTry busy(w.editor_busy);
        // Some operation is already inside the editor, so it is not touched. A parked size is
        // answered as the current one but stays parked; with none, the outputs keep what the
        // caller put there.
        if (!busy.taken()) {
            const std::uint64_t pending = w.pending_size.load(std::memory_order_acquire);
            if (pending != 0) {
                write(static_cast<std::uint32_t>(pending >> 32), static_cast<std::uint32_t>(pending));
            }
            return;
        }
        const double scale = w.content_scale.load(std::memory_order_relaxed);
        // Taking and clearing in one step means a parked size is applied once. It is applied
        // before size() is read, so the answer already reflects the limits the editor put on it.
        const std::uint64_t pending = w.pending_size.exchange(0, std::memory_order_acq_rel);
        if (pending != 0 && w.editor) {
            scale_size_request(*w.editor, static_cast<std::uint32_t>(pending >> 32),
                               static_cast<std::uint32_t>(pending), scale);
        }
        if (w.editor) {
            const EditorSize size = w.editor->size();
            write(to_physical(size.width, scale), to_physical(size.height, scale));
        }
    });
}

void gui_set_size(ShimHandle inst, std::uint32_t width, std::uint32_t height) noexcept {
    if (inst == nullptr || width == 0 || height == 0) {
        return;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    guarded_void("gui_set_size", w.wrapper_type, [&] {
        const BusyTry busy(w.editor_busy);
        if (!busy.taken()) {
            // Width in the upper half, height in the lower. Zero sides were turned away above, so
            // a parked size is never 0 and 0 can mean "none". A later request replaces an earlier
            // one; the next gui_get_size that gets the editor applies it.
            w.pending_size.store((std::uint64_t{width} << 32) | height, std::memory_order_release);
            return;
        }
        if (w.editor) {
            scale_size_request(*w.editor, width, height, w.content_scale.load(std::memory_order_relaxed));
        }
    });
}

void gui_set_content_scale(ShimHandle inst, double scale) noexcept {
    if (inst == nullptr) {
        return;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    guarded_void("gui_set_content_scale", w.wrapper_type, [&] {
        // NaN has to be stopped here, as clamp would pass it through.
        if (!std::isfinite(scale) || !(scale > 0.0)) {
            return;
        }
        const double limited = std::clamp(scale, kMinContentScale, kMaxContentScale);
        // Stored before the editor is tried, so a busy editor does not lose the scale: later size
        // requests and the next gui_open read it from here.
        w.content_scale.store(limited, std::memory_order_relaxed);
        const BusyTry busy(w.editor_busy);
        if (busy.taken() && w.editor) {
            w.editor->set_scale(limited);
        }
    });
}

void gui_check_size_constraint(ShimHandle inst, std::uint32_t* width, std::uint32_t* height) noexcept {
    if (inst == nullptr || width == nullptr || height == nullptr) {
        return;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    guarded_void("gui_check_size_constraint", w.wrapper_type, [&] {
        const BusyTry busy(w.editor_busy);
        // The host's proposal stays as it is when the editor is busy or absent.
        if (!busy.taken() || !w.editor) {
            return;
        }
        const double scale = w.content_scale.load(std::memory_order_relaxed);
        // Only answers what size would be accepted; unlike gui_set_size it resizes nothing. A
        // fixed-size editor replaces the proposal with its own size. Limits work in logical units,
        // and the result goes back to physical with at least 1 per side.
        const EditorSize size = w.editor->can_resize()
                                    ? constrain_size(to_logical(*width, scale), to_logical(*height, scale), *w.editor)
                                    : w.editor->size();
        *width = std::max<std::uint32_t>(to_physical(size.width, scale), 1);
        *height = std::max<std::uint32_t>(to_physical(size.height, scale), 1);
    });
}

}  // namespace callbacks

ShimCallbacks instance_callbacks() noexcept {
    // Value-initialised, so a slot not assigned below is null. A new instance slot must be added
    // here too.
    ShimCallbacks t{};
    t.destroy = callbacks::destroy;
    t.reset = callbacks::reset;
    t.process_f32 = callbacks::process_f32;
    t.process_f64 = callbacks::process_f64;
    t.param_count = callbacks::param_count;
    t.get_plain = callbacks::get_plain;
    t.set_plain = callbacks::set_plain;
    t.plain_to_normalized = callbacks::plain_to_normalized;
    t.normalized_to_plain = callbacks::normalized_to_plain;
    t.format_value = callbacks::format_value;
    t.parse_value = callbacks::parse_value;
    t.save_state = callbacks::save_state;
    t.load_state = callbacks::load_state;
    // Takes no instance, but needs no plug-in either, so it is filled here and not in
    // make_shim_callbacks.
    t.free_buffer = callbacks::free_buffer;
    t.latency_samples = callbacks::latency_samples;
    t.tail_samples = callbacks::tail_samples;
    t.output_midi_count = callbacks::output_midi_count;
    t.output_midi_event = callbacks::output_midi_event;
    t.push_input_sysex = callbacks::push_input_sysex;
    t.output_sysex_count = callbacks::output_sysex_count;
    t.output_sysex = callbacks::output_sysex;
    t.output_note_expression_count = callbacks::output_note_expression_count;
    t.output_note_expression = callbacks::output_note_expression;
    t.gui_has_editor = callbacks::gui_has_editor;
    t.gui_get_size = callbacks::gui_get_size;
    t.gui_open = callbacks::gui_open;
    t.gui_close = callbacks::gui_close;
    t.gui_set_content_scale = callbacks::gui_set_content_scale;
    t.gui_can_resize = callbacks::gui_can_resize;
    t.gui_check_size_constraint = callbacks::gui_check_size_constraint;
    t.gui_set_size = callbacks::gui_set_size;
    t.output_param_change_count = callbacks::output_param_change_count;
    t.output_param_change = callbacks::output_param_change;
    t.set_active = callbacks::set_active;
    t.defers_param_changes = callbacks::defers_param_changes;
    return t;
}

}  // namespace orvel::vst3
