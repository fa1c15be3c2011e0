#pragma once
// The wrapper instance: one per VST3 instance of the plug-in. Its address is
// the opaque handle the COM layer passes back to every callback.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "orvel/core/editor.hpp"
#include "orvel/core/event_list.hpp"
#include "orvel/core/meter_table.hpp"
#include "orvel/core/snapshot_slot.hpp"
#include "orvel/params/param_info.hpp"
#include "orvel/params/params.hpp"
#include "orvel/params/range.hpp"
#include "orvel/utils/bounded_queue.hpp"
#include "orvel/utils/plugin_state_store.hpp"
#include "orvel/vst3/channel_tables.hpp"
#include "orvel/vst3/midi.hpp"
#include "orvel/vst3/plugin.hpp"
#include "orvel/vst3/shim_abi.hpp"

namespace orvel::vst3 {

struct RangeRow {
    std::uint32_t id = 0;
    ParamRange range;
};

struct WrapperInstance {
    explicit WrapperInstance(const Vst3Plugin& plugin);
    WrapperInstance(const WrapperInstance&) = delete;
    WrapperInstance& operator=(const WrapperInstance&) = delete;

    static WrapperInstance& of(ShimHandle inst) { return *static_cast<WrapperInstance*>(inst); }
    ShimHandle handle() { return this; }

    const Vst3Plugin& plugin;
    const std::string_view wrapper_type;

    // Read-only after creation.
    std::vector<ParamInfo> param_infos;
    std::vector<RangeRow> range_table;           // sorted by id
    std::vector<MidiParamRow> midi_param_table;  // sorted by id
    std::uint64_t plugin_id = 0;

    std::array<std::atomic<double>, kMidiParamCount> controller_values;

    std::shared_ptr<Vst3Runtime> runtime;
    std::shared_ptr<Params> params;
    std::shared_ptr<MeterTable> meters;
    std::shared_ptr<PluginStateStore> plugin_state;
    std::shared_ptr<SnapshotSlot> transport_slot;
    std::shared_ptr<BoundedQueue> pending_states;

    // Editor side (host's UI thread).
    std::atomic<double> content_scale{1.0};
    std::atomic<std::uint64_t> pending_size{0};  // width * 2^32 + height; 0 = none
    std::atomic<std::uint8_t> editor_busy{0};

    // Audio side. The lists have room for the worst block.
    EventList input_events;
    EventList output_events;
    EventList split_events;
    ChannelTables process_buffers;
    NoteIdTable note_ids;
    std::atomic<bool> input_primed{false};
    std::uint32_t min_split_length = 32;

    // Shared between the host's threads and the audio thread.
    std::atomic<double> sample_rate{44100.0};
    std::atomic<std::uint32_t> max_block{8192};
    std::atomic<bool> prepared{false};
    std::atomic<bool> active{false};
    std::atomic<std::uint32_t> latency{0};
    std::atomic<std::uint32_t> tail{0};

    // Declared last: released first, while everything it may use still lives.
    std::unique_ptr<Editor> editor;
};

// Wrapper instances alive now (created by slot 0, not yet destroyed).
std::size_t live_instances() noexcept;

// The first info with this id in declaration order, or null.
const ParamInfo* find_info(const WrapperInstance& w, std::uint32_t id);
// Bisection of the range table.
const RangeRow* find_range(const WrapperInstance& w, std::uint32_t id);

}  // namespace orvel::vst3
