/*
 * Builds the wrapper object behind each plug-in handle and answers parameter, latency and tail
 * calls made through that handle. create allocates the object and destroy deletes it; in between,
 * the callbacks cast the handle back and work on its fields. Parameter ids fall into two groups:
 * MIDI controller ids, whose values live in an array of atomics here, and the plug-in's own ids,
 * which go to its parameter set. Conversions between plain and normalized values search a table
 * that the constructor fills and sorts once. A null handle gets a neutral answer instead of being
 * dereferenced.
 */
#include "orvel/vst3/instance.hpp"

#include <algorithm>
#include <cmath>

#include "orvel/params/fatal.hpp"
#include "orvel/vst3/callbacks.hpp"
#include "orvel/vst3/guard.hpp"

namespace orvel::vst3 {

namespace {

// Raised only after a construction that yielded a handle and lowered once per non-null destroy, so
// a failed create leaves it unchanged.
constinit std::atomic<std::size_t> g_live_instances{0};

}  // namespace

std::size_t live_instances() noexcept { return g_live_instances.load(std::memory_order_acquire); }

WrapperInstance::WrapperInstance(const Vst3Plugin& p)
    : plugin(p),
      wrapper_type(p.wrapper_type()),
      runtime(p.new_runtime()),
      input_events(kBlockEventCapacity),
      output_events(kBlockEventCapacity),
      split_events(kBlockEventCapacity) {
    // This check has to come before the lines below, which call through runtime.
    if (!runtime) {
        fatal("the plug-in built no runtime");
    }
    plugin_id = plugin_id_hash(p.plugin_info());
    params = runtime->params();
    meters = runtime->meters();
    plugin_state = runtime->state_store();
    if (!params || !meters || !plugin_state) {
        fatal("the plug-in runtime lacks its parameter set, meter table or state store");
    }

    param_infos = params->param_infos();
    range_table.reserve(param_infos.size());
    for (const ParamInfo& info : param_infos) {
        range_table.push_back(RangeRow{info.id, info.range});
        if (info.midi.kind != MidiBinding::kKindNone) {
            // The binding's own channel counts only in channel mode 1; in other modes the row gets
            // channel 0.
            const std::uint8_t channel = info.midi.channel_mode == 1 ? info.midi.channel : 0;
            midi_param_table.push_back(
                MidiParamRow{info.id, info.range, info.midi.kind, info.midi.controller, channel});
        }
    }
    const auto by_id = [](const auto& a, const auto& b) { return a.id < b.id; };
    // The sort must be stable: if two parameters share an id, the one declared first stays in
    // front, and find_range then picks the same parameter as find_info.
    std::stable_sort(range_table.begin(), range_table.end(), by_id);
    std::stable_sort(midi_param_table.begin(), midi_param_table.end(), by_id);

    for (std::size_t i = 0; i < controller_values.size(); ++i) {
        // The array holds one block of kMidiControllersPerChannel values per channel, so the
        // remainder is the controller within its block. Pitch bend rests in the middle, since
        // pitch_bend_14 turns 0.5 into the centre value 8192; the others rest at 0.
        const bool pitch_bend = i % kMidiControllersPerChannel == kControllerPitchBend;
        controller_values[i].store(pitch_bend ? 0.5 : 0.0, std::memory_order_relaxed);
    }
    transport_slot = SnapshotSlot::create();
    pending_states = std::make_shared<BoundedQueue>();
    latency.store(runtime->latency_samples(), std::memory_order_relaxed);
}

// Scans linearly because param_infos keeps declaration order and is not sorted by id.
const ParamInfo* find_info(const WrapperInstance& w, std::uint32_t id) {
    for (const ParamInfo& info : w.param_infos) {
        if (info.id == id) {
            return &info;
        }
    }
    return nullptr;
}

const RangeRow* find_range(const WrapperInstance& w, std::uint32_t id) {
    const auto it = std::lower_bound(w.range_table.begin(), w.range_table.end(), id,
                                     [](const RangeRow& row, std::uint32_t key) { return row.id < key; });
    // The search stops at the first row whose id is not below the key, which may belong to another
    // parameter: with ids 1 and 5, looking for 3 lands on 5. Hence the equality test.
    return it != w.range_table.end() && it->id == id ? &*it : nullptr;
}

namespace callbacks {

ShimHandle create(const Vst3Plugin& plugin) noexcept {
    // The type name is needed before any instance exists, so it is read separately here; if
    // reading it throws, the placeholder stays.
    std::string_view type = "<unknown>";
    try {
        type = plugin.wrapper_type();
    } catch (...) {
    }
    const ShimHandle handle = guarded<ShimHandle>(
        "create", type, nullptr, [&] { return static_cast<ShimHandle>(new WrapperInstance(plugin)); });
    if (handle != nullptr) {
        g_live_instances.fetch_add(1, std::memory_order_acq_rel);
    }
    return handle;
}

void destroy(ShimHandle inst) noexcept {
    if (inst == nullptr) {
        return;
    }
    WrapperInstance* w = &WrapperInstance::of(inst);
    // The view is copied out first, because the member it comes from is gone once the instance is
    // deleted.
    const std::string_view type = w->wrapper_type;
    guarded_void("destroy", type, [w] { delete w; });
    g_live_instances.fetch_sub(1, std::memory_order_acq_rel);
}

std::uint32_t param_count(ShimHandle inst) noexcept {
    if (inst == nullptr) {
        return 0;
    }
    const std::size_t rows = WrapperInstance::of(inst).range_table.size();
    // The count covers the MIDI controller parameters plus one per range row, capped so that the
    // narrowing cast cannot wrap.
    return static_cast<std::uint32_t>(std::min<std::size_t>(kMidiParamCount + rows, UINT32_MAX));
}

double get_plain(ShimHandle inst, std::uint32_t id) noexcept {
    if (inst == nullptr) {
        return 0.0;
    }
    const WrapperInstance& w = WrapperInstance::of(inst);
    // Controller ids are tested first and index the array by their distance from kMidiParamBase,
    // so they never reach the parameter set.
    if (is_midi_param_id(id)) {
        return w.controller_values[id - kMidiParamBase].load(std::memory_order_relaxed);
    }
    return w.params->get_plain(id).value_or(0.0);
}

void set_plain(ShimHandle inst, std::uint32_t id, double plain) noexcept {
    if (inst == nullptr) {
        return;
    }
    WrapperInstance& w = WrapperInstance::of(inst);
    if (is_midi_param_id(id)) {
        // NaN would pass through std::clamp unchanged, so non-finite input is dropped and the
        // previous value stays. Finite input is limited, for example 1.5 to 1.0.
        if (std::isfinite(plain)) {
            w.controller_values[id - kMidiParamBase].store(std::clamp(plain, 0.0, 1.0), std::memory_order_relaxed);
        }
        return;
    }
    w.params->set_plain(id, plain);
}

double plain_to_normalized(ShimHandle inst, std::uint32_t id, double plain) noexcept {
    if (inst == nullptr) {
        return plain;
    }
    const RangeRow* row = find_range(WrapperInstance::of(inst), id);
    // An id without a row gets its value back unchanged. That suits controller values, which are
    // already held between 0 and 1.
    return row != nullptr ? row->range.normalize(plain) : plain;
}

double normalized_to_plain(ShimHandle inst, std::uint32_t id, double normalized) noexcept {
    if (inst == nullptr) {
        return normalized;
    }
    const RangeRow* row = find_range(WrapperInstance::of(inst), id);
    return row != nullptr ? row->range.denormalize(normalized) : normalized;
}

std::uint32_t latency_samples(ShimHandle inst) noexcept {
    return inst != nullptr ? WrapperInstance::of(inst).latency.load(std::memory_order_acquire) : 0;
}

std::uint32_t tail_samples(ShimHandle inst) noexcept {
    return inst != nullptr ? WrapperInstance::of(inst).tail.load(std::memory_order_acquire) : 0;
}

bool defers_param_changes(ShimHandle inst, std::uint32_t id) noexcept {
    if (inst == nullptr) {
        return false;
    }
    // The flags are not in the range table, so this needs the full info; an unknown id counts as
    // not deferred.
    const ParamInfo* info = find_info(WrapperInstance::of(inst), id);
    return info != nullptr && (info->flags & param_flags::kDeferred) != 0;
}

}  // namespace callbacks

}  // namespace orvel::vst3
