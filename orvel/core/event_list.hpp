#pragma once
// A block's events with their SysEx payloads. Lists are made once with room
// for the worst block and reused: clearing keeps their memory, and every
// operation meant for the audio thread works within that room.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "orvel/core/event.hpp"
#include "orvel/core/transport.hpp"
#include "orvel/params/param_info.hpp"
#include "orvel/params/params.hpp"

namespace orvel {

// Room for the largest block the host binding passes on: 512 parameter
// points, each of which may add the MIDI event of its binding, plus 256
// events, with margin.
inline constexpr std::size_t kBlockEventCapacity = 2048;

struct SplitPoint {
    std::uint32_t sample_offset = 0;
    std::size_t index = 0;

    friend constexpr bool operator==(const SplitPoint&, const SplitPoint&) = default;
};

class EventList {
public:
    static constexpr std::size_t kSysExArenaCapacity = 131072;

    // Room for `capacity` events and the whole SysEx arena, allocated here.
    explicit EventList(std::size_t capacity);
    static EventList with_capacity(std::size_t capacity) { return EventList(capacity); }

    EventList(EventList&& other) noexcept;
    EventList& operator=(EventList&& other) noexcept;
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // Appends, growing beyond the room when needed (not for the audio thread
    // once the room is used up).
    void push(const Event& event) { events_.push_back(event); }
    // Appends only while there is room; never allocates. False: not appended.
    bool try_push(const Event& event) {
        if (events_.size() == events_.capacity()) {
            return false;
        }
        events_.push_back(event);
        return true;
    }
    // Copies the bytes into the arena and appends a SysEx event for them.
    // False: dropped, as the bytes do not fit the arena or there is no room
    // for the event. Never allocates.
    bool push_sysex(std::uint32_t sample_offset, std::uint8_t port, std::span<const std::uint8_t> bytes);
    // The payload of a SysEx event, or none for other kinds and for a range
    // that does not lie inside the filled part of the arena.
    std::optional<std::span<const std::uint8_t>> sysex_bytes(const Event& event) const;

    // Stable by sample offset (unsigned); allocation-free.
    void sort_by_time();
    // The first event from `start` with an offset of at least `earliest` that
    // is a transport event, or a parameter change (kind 21, or kind 22 not tied
    // to a note) of a parameter whose info carries the deferred flag. Changes
    // of ids without info are passed over.
    std::optional<SplitPoint> next_split_point(std::span<const ParamInfo> infos, std::size_t start,
                                               std::uint32_t earliest) const;
    // Empties `dest` (which must be another list), then copies the events with
    // offsets in [start, end) from the front of this list, stopping at the
    // first offset at or past `end`, with offsets made relative to `start`.
    // SysEx payloads move into dest's arena; an event that does not fit dest
    // (arena or room) is dropped.
    void copy_range(EventList& dest, std::uint32_t start, std::uint32_t end) const;
    // From `cursor` while offsets are below `end`: parameter changes (kind 21)
    // go to Params::set_plain, transport events overwrite `transport`, other
    // kinds are passed over. Leaves the cursor at the first event not
    // consumed; true when a transport event was applied.
    bool dispatch_until(Params& params, TransportInfo& transport, std::size_t& cursor, std::uint32_t end) const;
    // Adds `amount` to the offsets of the events from `from` on, saturating.
    void shift_times(std::size_t from, std::uint32_t amount);

    // Events and SysEx bytes; the memory stays.
    void clear() {
        events_.clear();
        arena_used_ = 0;
    }
    std::size_t size() const { return events_.size(); }
    bool empty() const { return events_.empty(); }
    std::size_t capacity() const { return events_.capacity(); }
    std::size_t sysex_bytes_used() const { return arena_used_; }
    const Event& operator[](std::size_t i) const { return events_[i]; }
    Event& operator[](std::size_t i) { return events_[i]; }
    std::span<const Event> events() const { return events_; }
    std::vector<Event>::const_iterator begin() const { return events_.begin(); }
    std::vector<Event>::const_iterator end() const { return events_.end(); }

private:
    std::vector<Event> events_;
    std::vector<std::uint8_t> arena_;  // kSysExArenaCapacity bytes (none after a move)
    std::size_t arena_used_ = 0;
};

}  // namespace orvel
