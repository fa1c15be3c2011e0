/*
 * Fills, orders and consumes a block's events, whose SysEx payloads sit in a side arena that
 * events refer to by offset and length. Pushes append in call order, so sort_by_time has to run
 * before the range operations whenever offsets may be out of order: copy_range and dispatch_until
 * both stop at the first offset at or past their end. next_split_point finds where a block has to
 * be cut, and the other two work on the pieces on either side.
 */
#include "orvel/core/event_list.hpp"

#include <cstring>
#include <limits>
#include <utility>

namespace orvel {

EventList::EventList(std::size_t capacity) : arena_(kSysExArenaCapacity) { events_.reserve(capacity); }

EventList::EventList(EventList&& other) noexcept
    : events_(std::move(other.events_)),
      arena_(std::move(other.arena_)),
      arena_used_(std::exchange(other.arena_used_, 0)) {
    // With the used count already zeroed, an empty arena keeps arena_used_ <= arena_.size() true
    // for the source, so a later push_sysex with bytes is refused instead of writing out of
    // bounds.
    other.events_.clear();
    other.arena_.clear();
}

EventList& EventList::operator=(EventList&& other) noexcept {
    // Without this test, a self-move would reach the clears below and empty the list.
    if (this != &other) {
        events_ = std::move(other.events_);
        arena_ = std::move(other.arena_);
        arena_used_ = std::exchange(other.arena_used_, 0);
        other.events_.clear();
        other.arena_.clear();
    }
    return *this;
}

// Both room checks come before any write, so a refused call leaves the list and the arena
// unchanged. An empty payload still appends an event, of length 0.
bool EventList::push_sysex(std::uint32_t sample_offset, std::uint8_t port, std::span<const std::uint8_t> bytes) {
    // arena_used_ never exceeds arena_.size(), so the difference cannot wrap.
    if (bytes.size() > arena_.size() - arena_used_ || events_.size() == events_.capacity()) {
        return false;
    }
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) {
        std::memcpy(arena_.data() + arena_used_, bytes.data(), bytes.size());
    }
    events_.push_back(Event::sysex(sample_offset, port, static_cast<std::uint32_t>(arena_used_),
                                   static_cast<std::uint32_t>(bytes.size())));
    arena_used_ += bytes.size();
    return true;
}

std::optional<std::span<const std::uint8_t>> EventList::sysex_bytes(const Event& event) const {
    if (event.kind != event_kind::kSysEx) {
        return std::nullopt;
    }
    const std::size_t offset = event.sysex_offset();
    const std::size_t length = event.sysex_length();
    // Comparing by subtraction avoids forming offset + length, which could wrap. With 100 bytes
    // used, offset 90 and length 20 fail because 20 > 10.
    if (offset > arena_used_ || length > arena_used_ - offset) {
        return std::nullopt;
    }
    return std::span<const std::uint8_t>(arena_.data() + offset, length);
}

void EventList::sort_by_time() {
    const std::size_t n = events_.size();
    if (n < 2) {
        return;
    }
    // Finds the sorted prefix first, so a list already in order costs one pass and no moves.
    // Offsets 0, 32, 16 stop the scan at index 2; then 16 moves past 32 and stops behind 0.
    std::size_t first_out_of_order = 1;
    while (first_out_of_order < n &&
           events_[first_out_of_order - 1].sample_offset <= events_[first_out_of_order].sample_offset) {
        ++first_out_of_order;
    }
    // Insertion sort: an event moves only past events with a larger offset,
    // so equal offsets keep their order.
    for (std::size_t i = first_out_of_order; i < n; ++i) {
        const Event moving = events_[i];
        std::size_t j = i;
        while (j > 0 && events_[j - 1].sample_offset > moving.sample_offset) {
            events_[j] = events_[j - 1];
            --j;
        }
        events_[j] = moving;
    }
}

namespace {

const ParamInfo* find_info(std::span<const ParamInfo> infos, std::uint32_t id) {
    for (const ParamInfo& info : infos) {
        if (info.id == id) {
            return &info;
        }
    }
    return nullptr;
}

bool splits_block(const Event& e, std::span<const ParamInfo> infos) {
    if (e.is_transport()) {
        return true;
    }
    const bool untied_change = e.kind == event_kind::kParamChange ||
                               (e.kind == event_kind::kNoteParamChange && e.note_id() == Event::kNoNoteId);
    if (!untied_change) {
        return false;
    }
    // An id without info doesn't split, nor does a parameter lacking the deferred flag.
    const ParamInfo* info = find_info(infos, e.param_id());
    return info != nullptr && (info->flags & param_flags::kDeferred) != 0;
}

}  // namespace

std::optional<SplitPoint> EventList::next_split_point(std::span<const ParamInfo> infos, std::size_t start,
                                                      std::uint32_t earliest) const {
    for (std::size_t i = start; i < events_.size(); ++i) {
        const Event& e = events_[i];
        if (e.sample_offset >= earliest && splits_block(e, infos)) {
            return SplitPoint{e.sample_offset, i};
        }
    }
    return std::nullopt;
}

void EventList::copy_range(EventList& dest, std::uint32_t start, std::uint32_t end) const {
    dest.clear();
    for (const Event& e : events_) {
        if (e.sample_offset >= end) {
            break;
        }
        if (e.sample_offset < start) {
            continue;
        }
        const std::uint32_t offset = e.sample_offset - start;
        if (e.kind == event_kind::kSysEx) {
            // The stored offset is only valid in this list's arena, so the payload is copied and a
            // new event is built around its place in dest.
            if (const auto bytes = sysex_bytes(e)) {
                dest.push_sysex(offset, e.port, *bytes);
            }
            continue;
        }
        Event copy = e;
        copy.sample_offset = offset;
        dest.try_push(copy);
    }
}

// The cursor carries over between calls, so calls with a rising `end` apply each event once.
// Offsets 0, 10, 64 with `end` 64 leave the cursor at 2. When several transport events fall in the
// range, the last one stands.
bool EventList::dispatch_until(Params& params, TransportInfo& transport, std::size_t& cursor,
                               std::uint32_t end) const {
    bool transport_changed = false;
    while (cursor < events_.size() && events_[cursor].sample_offset < end) {
        const Event& e = events_[cursor];
        if (e.kind == event_kind::kParamChange) {
            params.set_plain(e.param_id(), e.param_value());
        } else if (e.is_transport()) {
            transport = e.transport_info();
            transport_changed = true;
        }
        ++cursor;
    }
    return transport_changed;
}

void EventList::shift_times(std::size_t from, std::uint32_t amount) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t i = from; i < events_.size(); ++i) {
        std::uint32_t& t = events_[i].sample_offset;
        // Testing against kMax - amount keeps the sum from wrapping to a small offset, which would
        // break the time order.
        t = t > kMax - amount ? kMax : t + amount;
    }
}

}  // namespace orvel
