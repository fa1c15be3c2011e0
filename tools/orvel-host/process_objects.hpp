#pragma once
// The host objects of a processing block: parameter changes with their value
// queues, and event lists. All storage is reserved at construction; a full
// object refuses further additions instead of growing, so that the audio
// thread never allocates in them.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "orvel/vst3/abi/events.hpp"
#include "orvel/vst3/abi/parameter_changes.hpp"
#include "tools/orvel-host/com.hpp"

namespace orvel::host {

class ParameterChanges;

// The points of one parameter in one block, kept in order of sample offset;
// a point at an offset already present replaces its value. Owned by its
// ParameterChanges, whose reference count it shares.
class ParamValueQueue final : public abi::IParamValueQueue {
public:
    ParamValueQueue(ParameterChanges& owner, std::size_t capacity);

    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override;
    abi::uint32 ORVEL_VST3_API addRef() override;
    abi::uint32 ORVEL_VST3_API release() override;

    abi::ParamID ORVEL_VST3_API getParameterId() override { return id_; }
    abi::int32 ORVEL_VST3_API getPointCount() override;
    // Out of range: kResultFalse, the outputs untouched.
    abi::tresult ORVEL_VST3_API getPoint(abi::int32 index, abi::int32& sampleOffset,
                                         abi::ParamValue& value) override;
    // A negative offset or a value that is not finite: kInvalidArgument; a
    // full queue: kResultFalse. `index` is -1 unless the point was stored.
    abi::tresult ORVEL_VST3_API addPoint(abi::int32 sampleOffset, abi::ParamValue value,
                                         abi::int32& index) override;

    abi::ParamID id() const noexcept { return id_; }
    void reset(abi::ParamID id) noexcept {
        id_ = id;
        points_.clear();
    }
    const std::vector<std::pair<abi::int32, abi::ParamValue>>& points() const noexcept { return points_; }

private:
    ParameterChanges& owner_;
    abi::ParamID id_ = abi::kNoParamId;
    std::size_t capacity_;
    std::vector<std::pair<abi::int32, abi::ParamValue>> points_;
};

// IParameterChanges: one queue per parameter id (equal ids share a queue).
class ParameterChanges final : public abi::IParameterChanges {
    ORVEL_HOST_REFCOUNTED(ParameterChanges);

public:
    explicit ParameterChanges(std::size_t max_queues = 256, std::size_t max_points_per_queue = 64);

    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override;

    abi::int32 ORVEL_VST3_API getParameterCount() override;
    // Null out of range.
    abi::IParamValueQueue* ORVEL_VST3_API getParameterData(abi::int32 index) override;
    // The queue of `id` (a new one unless it has one); null with index -1
    // when every queue is taken.
    abi::IParamValueQueue* ORVEL_VST3_API addParameterData(const abi::ParamID& id, abi::int32& index) override;

    // The host side: adds a point, answers whether it was stored.
    bool add_point(abi::ParamID id, abi::int32 offset, abi::ParamValue value);
    // Empties the object for the next block (keeps the storage).
    void clear() noexcept { used_ = 0; }
    std::size_t size() const noexcept { return used_; }
    const ParamValueQueue& queue(std::size_t index) const { return *queues_[index]; }

private:
    ~ParameterChanges() = default;

    std::vector<std::unique_ptr<ParamValueQueue>> queues_;
    std::size_t used_ = 0;
};

// IEventList: events in the order they were added.
class EventList final : public abi::IEventList {
    ORVEL_HOST_REFCOUNTED(EventList);

public:
    explicit EventList(std::size_t capacity = 1024);

    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override;

    abi::int32 ORVEL_VST3_API getEventCount() override;
    // Out of range: kInvalidArgument, `e` untouched.
    abi::tresult ORVEL_VST3_API getEvent(abi::int32 index, abi::Event& e) override;
    // A full list: kResultFalse.
    abi::tresult ORVEL_VST3_API addEvent(abi::Event& e) override;

    void clear() noexcept { events_.clear(); }
    const std::vector<abi::Event>& events() const noexcept { return events_; }

private:
    ~EventList() = default;

    std::size_t capacity_;
    std::vector<abi::Event> events_;
};

// Event records for the host side.
abi::Event note_on_event(abi::int32 offset, abi::int16 channel, abi::int16 pitch, float velocity,
                         abi::int32 note_id);
abi::Event note_off_event(abi::int32 offset, abi::int16 channel, abi::int16 pitch, float velocity,
                          abi::int32 note_id);
abi::Event poly_pressure_event(abi::int32 offset, abi::int16 channel, abi::int16 pitch, float pressure,
                               abi::int32 note_id);
// Controller numbers below 128 are MIDI controllers; kAfterTouch, kPitchBend
// (value: low 7 bits, value2: high 7 bits) and kCtrlProgramChange as published.
// Legacy controller events are published as output events; the host sends
// them too, for plug-ins that read them.
abi::Event controller_event(abi::int32 offset, int channel, int controller, int value, int value2 = 0);

}  // namespace orvel::host
