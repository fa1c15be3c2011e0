/*
 * Checks the objects the host hands to a plug-in for a block: parameter changes with a queue per
 * parameter, and the event list. They are made with make_object, held in a ComPtr and called
 * mostly through the ABI interfaces, as a plug-in would. Result codes and output arguments are
 * both checked, because refusals have their own rules for what they write. Where a test passes
 * capacities they are small, so that it can fill the object, see the next entry refused and, after
 * clear(), see it accepted.
 */
#include "tools/orvel-host/process_objects.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

namespace abi = orvel::vst3::abi;
using orvel::host::ComPtr;
using orvel::host::EventList;
using orvel::host::make_object;
using orvel::host::ParameterChanges;

using Points = std::vector<std::pair<abi::int32, abi::ParamValue>>;

Points read_points(abi::IParamValueQueue* queue) {
    Points points;
    for (abi::int32 i = 0; i < queue->getPointCount(); ++i) {
        // Both outputs start at -1, so a getPoint that answers kResultOk without writing them
        // shows up as a wrong pair.
        abi::int32 offset = -1;
        abi::ParamValue value = -1;
        EXPECT_EQ(queue->getPoint(i, offset, value), abi::kResultOk);
        points.emplace_back(offset, value);
    }
    return points;
}

TEST(ParamValueQueue, KeepsPointsInOrderAndReplacesEqualOffsets) {
    // Room for four queues of three points; the point limit is what this test reaches.
    ComPtr<ParameterChanges> changes = make_object<ParameterChanges>(4, 3);
    abi::int32 index = -1;
    abi::IParamValueQueue* q = changes->addParameterData(7, index);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->getParameterId(), 7u);

    abi::int32 at = -1;
    EXPECT_EQ(q->addPoint(100, 0.5, at), abi::kResultOk);
    EXPECT_EQ(at, 0);
    // The returned index is the point's place after sorting by offset. 10 goes before 100 and gets
    // 0; 100 is then found at 1 and replaced; 50 lands between them at 1 and moves 100 to 2.
    EXPECT_EQ(q->addPoint(10, 0.1, at), abi::kResultOk);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(q->addPoint(100, 0.9, at), abi::kResultOk);  // replaces
    EXPECT_EQ(at, 1);
    EXPECT_EQ(q->addPoint(50, 0.3, at), abi::kResultOk);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(read_points(q), (Points{{10, 0.1}, {50, 0.3}, {100, 0.9}}));

    // Full: a new offset is refused, an existing one still replaced.
    EXPECT_EQ(q->addPoint(60, 0.4, at), abi::kResultFalse);
    // A refusal overwrites the index, which still held 1 from the call before.
    EXPECT_EQ(at, -1);
    EXPECT_EQ(q->addPoint(50, 0.35, at), abi::kResultOk);
    EXPECT_EQ(at, 1);
}

TEST(ParamValueQueue, RefusesBadPointsAndLeavesOutputsOutOfRange) {
    ComPtr<ParameterChanges> changes = make_object<ParameterChanges>();
    abi::int32 index = -1;
    abi::IParamValueQueue* q = changes->addParameterData(1, index);
    // Starts at a value other than -1, so the refusal has to write the output itself.
    abi::int32 at = 5;
    EXPECT_EQ(q->addPoint(-1, 0.5, at), abi::kInvalidArgument);
    EXPECT_EQ(at, -1);
    // Offset 0 is valid, so the value alone causes these refusals.
    EXPECT_EQ(q->addPoint(0, std::numeric_limits<double>::quiet_NaN(), at), abi::kInvalidArgument);
    EXPECT_EQ(q->addPoint(0, std::numeric_limits<double>::infinity(), at), abi::kInvalidArgument);
    EXPECT_EQ(q->getPointCount(), 0);

    ASSERT_EQ(q->addPoint(3, 0.25, at), abi::kResultOk);
    // With one point stored, index 1 is just past the end. Unlike addPoint, a refused getPoint
    // leaves its outputs as they were.
    abi::int32 offset = 99;
    abi::ParamValue value = 99.0;
    EXPECT_EQ(q->getPoint(1, offset, value), abi::kResultFalse);
    EXPECT_EQ(q->getPoint(-1, offset, value), abi::kResultFalse);
    EXPECT_EQ(offset, 99);
    EXPECT_EQ(value, 99.0);
}

TEST(ParameterChanges, SharesAQueuePerIdAndRefusesWhenFull) {
    ComPtr<ParameterChanges> changes = make_object<ParameterChanges>(2, 8);
    abi::int32 a = -1;
    abi::int32 b = -1;
    abi::int32 again = -1;
    abi::IParamValueQueue* qa = changes->addParameterData(10, a);
    abi::IParamValueQueue* qb = changes->addParameterData(20, b);
    // Asking again for an id gives the same queue and index and uses up no room, so the count
    // below stays at 2.
    EXPECT_EQ(changes->addParameterData(10, again), qa);
    EXPECT_EQ(again, a);
    EXPECT_NE(qa, qb);
    EXPECT_EQ(changes->getParameterCount(), 2);
    EXPECT_EQ(changes->getParameterData(1), qb);
    EXPECT_EQ(changes->getParameterData(2), nullptr);
    EXPECT_EQ(changes->getParameterData(-1), nullptr);

    // Starts at 0, a valid index, to prove that the refusal writes -1.
    abi::int32 full = 0;
    EXPECT_EQ(changes->addParameterData(30, full), nullptr);
    EXPECT_EQ(full, -1);

    changes->clear();
    EXPECT_EQ(changes->getParameterCount(), 0);
    // Id 30 was refused while both queues were taken. After clear() it gets index 0, which
    // belonged to id 10, so the queue must report the new id.
    EXPECT_TRUE(changes->add_point(30, 0, 0.5));
    abi::IParamValueQueue* reused = changes->getParameterData(0);
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->getParameterId(), 30u);
    EXPECT_EQ(read_points(reused), (Points{{0, 0.5}}));  // nothing left from the block before
}

TEST(ParameterChanges, QueuesShareTheReferenceCountOfTheirOwner) {
    ComPtr<ParameterChanges> changes = make_object<ParameterChanges>();
    abi::int32 index = 0;
    abi::IParamValueQueue* q = changes->addParameterData(1, index);
    // The ComPtr holds the first reference, so this one makes 2, and the owner sees the same
    // count. A plug-in that holds a queue therefore keeps the whole ParameterChanges alive.
    EXPECT_EQ(q->addRef(), 2u);
    EXPECT_EQ(changes->ref_count(), 2u);
    EXPECT_EQ(q->release(), 1u);

    void* obj = nullptr;
    abi::IParameterChanges* iface = changes.get();
    ASSERT_EQ(iface->queryInterface(abi::IParameterChanges::iid.data(), &obj), abi::kResultOk);
    EXPECT_EQ(obj, iface);
    // Gives back the reference that queryInterface added, leaving the ComPtr's own.
    iface->release();
    // A non-null start value shows that the refusal clears the pointer.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(q->queryInterface(abi::IEventList::iid.data(), &obj), abi::kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST(EventList, KeepsEventsInOrderUpToItsCapacity) {
    ComPtr<EventList> list = make_object<EventList>(2);
    abi::Event on = orvel::host::note_on_event(5, 1, 60, 0.5f, 42);
    abi::Event off = orvel::host::note_off_event(9, 1, 60, 0.25f, 42);
    abi::Event third = orvel::host::poly_pressure_event(0, 0, 61, 0.1f, -1);
    EXPECT_EQ(list->addEvent(on), abi::kResultOk);
    EXPECT_EQ(list->addEvent(off), abi::kResultOk);
    // The list holds two events, so the third is turned away and the stored ones stay.
    EXPECT_EQ(list->addEvent(third), abi::kResultFalse);
    EXPECT_EQ(list->getEventCount(), 2);

    abi::Event e{};
    ASSERT_EQ(list->getEvent(1, e), abi::kResultOk);
    EXPECT_EQ(e.type, abi::Event::kNoteOffEvent);
    EXPECT_EQ(e.sampleOffset, 9);
    EXPECT_EQ(e.noteOff.pitch, 60);
    EXPECT_EQ(e.noteOff.noteId, 42);
    EXPECT_FLOAT_EQ(e.noteOff.velocity, 0.25f);

    abi::Event untouched{};
    untouched.sampleOffset = 1234;
    // An index out of range answers kInvalidArgument here, where a parameter queue answers
    // kResultFalse; in both, the output stays untouched.
    EXPECT_EQ(list->getEvent(2, untouched), abi::kInvalidArgument);
    EXPECT_EQ(list->getEvent(-1, untouched), abi::kInvalidArgument);
    EXPECT_EQ(untouched.sampleOffset, 1234);

    list->clear();
    EXPECT_EQ(list->getEventCount(), 0);
    EXPECT_EQ(list->addEvent(third), abi::kResultOk);
}

TEST(EventList, EventRecordsCarryTheirFields) {
    const abi::Event on = orvel::host::note_on_event(3, 2, 64, 0.75f, 7);
    EXPECT_EQ(on.type, abi::Event::kNoteOnEvent);
    EXPECT_EQ(on.busIndex, 0);
    EXPECT_EQ(on.noteOn.channel, 2);
    EXPECT_EQ(on.noteOn.pitch, 64);
    EXPECT_FLOAT_EQ(on.noteOn.velocity, 0.75f);
    EXPECT_EQ(on.noteOn.noteId, 7);

    // The two data bytes differ, so swapping them would be noticed.
    const abi::Event bend = orvel::host::controller_event(4, 3, abi::kPitchBend, 0x11, 0x40);
    EXPECT_EQ(bend.type, abi::Event::kLegacyMIDICCOutEvent);
    EXPECT_EQ(bend.sampleOffset, 4);
    EXPECT_EQ(bend.midiCCOut.controlNumber, abi::kPitchBend);
    EXPECT_EQ(bend.midiCCOut.channel, 3);
    EXPECT_EQ(bend.midiCCOut.value, 0x11);
    EXPECT_EQ(bend.midiCCOut.value2, 0x40);

    const abi::Event pressure = orvel::host::poly_pressure_event(1, 0, 50, 0.5f, -1);
    EXPECT_EQ(pressure.type, abi::Event::kPolyPressureEvent);
    EXPECT_EQ(pressure.polyPressure.pitch, 50);
    EXPECT_FLOAT_EQ(pressure.polyPressure.pressure, 0.5f);
}

}  // namespace
