/*
 * Fixed-capacity lists of parameter changes and note events that the host fills and a plug-in
 * reads or appends to through the VST3 interfaces. A change goes through add_point, which finds or
 * claims the queue of its parameter id and stores the point there, sorted by sample offset. Events
 * are built by the free functions at the end and go into an EventList in the order they are added.
 * All storage is reserved in the constructors; a full list refuses new entries instead of growing.
 */
#include "tools/orvel-host/process_objects.hpp"

#include <algorithm>
#include <cmath>

namespace orvel::host {

// ---------------------------------------------------------------------------
// ParamValueQueue

ParamValueQueue::ParamValueQueue(ParameterChanges& owner, std::size_t capacity)
    : owner_(owner), capacity_(capacity) {
    points_.reserve(capacity);
}

abi::tresult ORVEL_VST3_API ParamValueQueue::queryInterface(const abi::TUID iid, void** obj) {
    if (obj == nullptr) {
        return abi::kInvalidArgument;
    }
    *obj = nullptr;
    if (answer_interface<abi::FUnknown, abi::IParamValueQueue>(iid, this, obj) ||
        answer_interface<abi::IParamValueQueue>(iid, this, obj)) {
        return abi::kResultOk;
    }
    return abi::kNoInterface;
}

// A queue keeps no count of its own: it lives in a unique_ptr inside its owner, so references to
// it are counted on the owner and releasing one must never delete the queue itself.
abi::uint32 ORVEL_VST3_API ParamValueQueue::addRef() { return owner_.addRef(); }
abi::uint32 ORVEL_VST3_API ParamValueQueue::release() { return owner_.release(); }

abi::int32 ORVEL_VST3_API ParamValueQueue::getPointCount() { return static_cast<abi::int32>(points_.size()); }

abi::tresult ORVEL_VST3_API ParamValueQueue::getPoint(abi::int32 index, abi::int32& sampleOffset,
                                                      abi::ParamValue& value) {
    // Out of range, both outputs keep what the caller had in them.
    if (index < 0 || static_cast<std::size_t>(index) >= points_.size()) {
        return abi::kResultFalse;
    }
    sampleOffset = points_[static_cast<std::size_t>(index)].first;
    value = points_[static_cast<std::size_t>(index)].second;
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API ParamValueQueue::addPoint(abi::int32 sampleOffset, abi::ParamValue value,
                                                      abi::int32& index) {
    // Set first, so every refusal below leaves the index at -1.
    index = -1;
    // A NaN or infinite value is refused here, before it can reach a reader.
    if (sampleOffset < 0 || !std::isfinite(value)) {
        return abi::kInvalidArgument;
    }
    // The first point at or after the offset. The binary search needs points_ sorted, which
    // inserting at this position maintains. With points at 0 and 64, adding 32 stops at 64 and
    // inserts before it, as index 1.
    const auto at = std::lower_bound(points_.begin(), points_.end(), sampleOffset,
                                     [](const auto& point, abi::int32 offset) { return point.first < offset; });
    // Offsets stay unique: a second value for the same sample replaces the first, and this works
    // even when the queue is full.
    if (at != points_.end() && at->first == sampleOffset) {
        at->second = value;
    } else {
        // Staying within the reserved capacity means the insert never reallocates.
        if (points_.size() >= capacity_) {
            return abi::kResultFalse;
        }
        points_.insert(at, {sampleOffset, value});
    }
    // Searched again because the insert invalidates `at`.
    const auto found = std::lower_bound(points_.begin(), points_.end(), sampleOffset,
                                        [](const auto& point, abi::int32 offset) { return point.first < offset; });
    index = static_cast<abi::int32>(found - points_.begin());
    return abi::kResultOk;
}

// ---------------------------------------------------------------------------
// ParameterChanges

ParameterChanges::ParameterChanges(std::size_t max_queues, std::size_t max_points_per_queue) {
    queues_.reserve(max_queues);
    // Every queue is made up front, so addParameterData only hands out existing ones.
    for (std::size_t i = 0; i < max_queues; ++i) {
        queues_.push_back(std::make_unique<ParamValueQueue>(*this, max_points_per_queue));
    }
}

abi::tresult ORVEL_VST3_API ParameterChanges::queryInterface(const abi::TUID iid, void** obj) {
    if (obj == nullptr) {
        return abi::kInvalidArgument;
    }
    *obj = nullptr;
    if (answer_interface<abi::FUnknown, abi::IParameterChanges>(iid, this, obj) ||
        answer_interface<abi::IParameterChanges>(iid, this, obj)) {
        return abi::kResultOk;
    }
    return abi::kNoInterface;
}

// Counts the queues claimed so far, not those allocated.
abi::int32 ORVEL_VST3_API ParameterChanges::getParameterCount() { return static_cast<abi::int32>(used_); }

abi::IParamValueQueue* ORVEL_VST3_API ParameterChanges::getParameterData(abi::int32 index) {
    if (index < 0 || static_cast<std::size_t>(index) >= used_) {
        return nullptr;
    }
    return queues_[static_cast<std::size_t>(index)].get();
}

abi::IParamValueQueue* ORVEL_VST3_API ParameterChanges::addParameterData(const abi::ParamID& id,
                                                                         abi::int32& index) {
    // Only the first used_ queues are in play; the rest are spares. With ids 7 and 9 claimed,
    // asking for 7 again gives index 0 and the count stays 2, while a new id takes index 2.
    for (std::size_t i = 0; i < used_; ++i) {
        if (queues_[i]->getParameterId() == id) {
            index = static_cast<abi::int32>(i);
            return queues_[i].get();
        }
    }
    if (used_ >= queues_.size()) {
        index = -1;
        return nullptr;
    }
    queues_[used_]->reset(id);
    index = static_cast<abi::int32>(used_);
    // The index above is taken before used_ grows, so it names this queue.
    return queues_[used_++].get();
}

// False when no queue is left or the queue refuses the point. A refused point does not give back a
// newly claimed queue: it still counts, without points.
bool ParameterChanges::add_point(abi::ParamID id, abi::int32 offset, abi::ParamValue value) {
    abi::int32 index = -1;
    abi::IParamValueQueue* queue = addParameterData(id, index);
    if (queue == nullptr) {
        return false;
    }
    abi::int32 point = -1;
    return abi::is_ok(queue->addPoint(offset, value, point));
}

// ---------------------------------------------------------------------------
// EventList

EventList::EventList(std::size_t capacity) : capacity_(capacity) { events_.reserve(capacity); }

abi::tresult ORVEL_VST3_API EventList::queryInterface(const abi::TUID iid, void** obj) {
    if (obj == nullptr) {
        return abi::kInvalidArgument;
    }
    *obj = nullptr;
    if (answer_interface<abi::FUnknown, abi::IEventList>(iid, this, obj) ||
        answer_interface<abi::IEventList>(iid, this, obj)) {
        return abi::kResultOk;
    }
    return abi::kNoInterface;
}

abi::int32 ORVEL_VST3_API EventList::getEventCount() { return static_cast<abi::int32>(events_.size()); }

abi::tresult ORVEL_VST3_API EventList::getEvent(abi::int32 index, abi::Event& e) {
    if (index < 0 || static_cast<std::size_t>(index) >= events_.size()) {
        return abi::kInvalidArgument;
    }
    e = events_[static_cast<std::size_t>(index)];
    return abi::kResultOk;
}

// Appends a copy without sorting: events added at offsets 64 and then 0 are read back in that
// order, so callers add them in the order they want them read.
abi::tresult ORVEL_VST3_API EventList::addEvent(abi::Event& e) {
    if (events_.size() >= capacity_) {
        return abi::kResultFalse;
    }
    events_.push_back(e);
    return abi::kResultOk;
}

// ---------------------------------------------------------------------------
// Event records

namespace {

// The part common to all events. The record starts zeroed, and each builder then fills the one
// payload that matches the type it passed.
abi::Event event_at(abi::int32 offset, abi::uint16 type) {
    abi::Event e{};
    e.busIndex = 0;
    e.sampleOffset = offset;
    e.flags = abi::Event::kIsLive;
    e.type = type;
    return e;
}

}  // namespace

abi::Event note_on_event(abi::int32 offset, abi::int16 channel, abi::int16 pitch, float velocity,
                         abi::int32 note_id) {
    abi::Event e = event_at(offset, abi::Event::kNoteOnEvent);
    // Positional: the zeros are the tuning and the length, and the note id comes last.
    e.noteOn = {channel, pitch, 0.0f, velocity, 0, note_id};
    return e;
}

abi::Event note_off_event(abi::int32 offset, abi::int16 channel, abi::int16 pitch, float velocity,
                          abi::int32 note_id) {
    abi::Event e = event_at(offset, abi::Event::kNoteOffEvent);
    // The order differs from note-on: here the note id precedes the tuning.
    e.noteOff = {channel, pitch, velocity, note_id, 0.0f};
    return e;
}

abi::Event poly_pressure_event(abi::int32 offset, abi::int16 channel, abi::int16 pitch, float pressure,
                               abi::int32 note_id) {
    abi::Event e = event_at(offset, abi::Event::kPolyPressureEvent);
    e.polyPressure = {channel, pitch, pressure, note_id};
    return e;
}

// The ints are narrowed without a range check. The controller number may go up to 255, but the
// values are signed bytes: 127 is the highest that survives, and 128 would be stored as -128.
abi::Event controller_event(abi::int32 offset, int channel, int controller, int value, int value2) {
    abi::Event e = event_at(offset, abi::Event::kLegacyMIDICCOutEvent);
    e.midiCCOut.controlNumber = static_cast<abi::uint8>(controller);
    e.midiCCOut.channel = static_cast<abi::int8>(channel);
    e.midiCCOut.value = static_cast<abi::int8>(value);
    e.midiCCOut.value2 = static_cast<abi::int8>(value2);
    return e;
}

}  // namespace orvel::host
