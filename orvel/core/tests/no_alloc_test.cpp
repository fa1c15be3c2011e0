// The real-time operations must not touch the heap (counted per thread by
// orvel-testing).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "orvel/core/event_list.hpp"
#include "orvel/core/process_context.hpp"
#include "orvel/core/snapshot_slot.hpp"
#include "orvel/core/tests/test_params.hpp"
#include "orvel/testing/heap_counter.hpp"

using orvel_test::CountAllocations;

namespace {

using orvel::Event;
using orvel::EventList;
using orvel_test::kDeferredId;
using orvel_test::kImmediateId;

// Control for the zero counts below: a push that has to grow the list must be seen by the counter,
// or those zeros would prove nothing.
TEST(NoAllocation, TheCounterSeesGrowth) {
    EventList list = EventList::with_capacity(1);
    // Fills whatever room with_capacity really gave, even if that is more than 1, so that the push
    // below finds none left.
    while (list.try_push(Event::note_on(0, 0, 0, 60, 1))) {
    }
    CountAllocations counter;
    list.push(Event::note_on(0, 0, 0, 60, 1));
    EXPECT_GE(counter.traffic().allocations, 1u);
}

TEST(NoAllocation, EventListOperations) {
    orvel_test::TestParams params;
    EventList input = EventList::with_capacity(orvel::kBlockEventCapacity);
    EventList split = EventList::with_capacity(orvel::kBlockEventCapacity);
    EventList output = EventList::with_capacity(orvel::kBlockEventCapacity);
    const std::vector<std::uint8_t> sysex(1000, 0xF0);
    orvel::TransportInfo transport{};

    // Counting starts only here, because building the lists and the sysex vector above may
    // allocate.
    CountAllocations counter;
    // Later rounds reuse the same lists, so a clear() that gave up its storage would show here.
    for (int block = 0; block < 3; ++block) {
        input.clear();
        output.clear();
        // Fill to the room, newest offsets first so that the sort has work.
        std::uint32_t offset = 4096;
        // Stops one event short of capacity, leaving the slot that the first push_sysex takes.
        // Offsets run down from 4095, which gives a note (4095 % 4 = 3), then a transport, an
        // immediate and a deferred change.
        while (input.size() + 1 < input.capacity()) {
            --offset;
            switch (offset % 4) {
                case 0: input.push(Event::param_change(offset, 0, kDeferredId, offset * 0.01)); break;
                case 1: ASSERT_TRUE(input.try_push(Event::param_change(offset, 0, kImmediateId, 1.0))); break;
                case 2: input.push(Event::transport(offset, 0, orvel::kOffscreenTransport)); break;
                default: input.push(Event::note_on(offset, 0, 0, 60, 100)); break;
            }
        }
        ASSERT_TRUE(input.push_sysex(10, 0, sysex));
        EXPECT_FALSE(input.push_sysex(11, 0, sysex));  // no room left for the event
        // Must come before the sort: the sysex event is last only because it was pushed last.
        ASSERT_FALSE(input.sysex_bytes(input[input.size() - 1])->empty());
        input.sort_by_time();

        std::size_t cursor = 0;
        std::uint32_t g = 0;
        const std::uint32_t n = 4096;
        while (g < n) {
            const auto split_at = input.next_split_point(orvel_test::kTestInfos, cursor, g + 32);
            // Without a split point before 4096 the segment runs to the block's end, which also
            // ends the loop.
            const std::uint32_t l = split_at && split_at->sample_offset < n ? split_at->sample_offset : n;
            input.dispatch_until(params, transport, cursor, l);
            input.copy_range(split, g, l);
            const std::size_t before = output.size();
            output.try_push(Event::param_change(0, 0, kDeferredId, 0.0));
            // The event was pushed at offset 0 of its segment and moves by the segment's start g.
            // Starting at `before` keeps events of earlier segments from being shifted again.
            output.shift_times(before, g);
            g = l;
        }
        EXPECT_EQ(cursor, input.size());
    }
    EXPECT_EQ(counter.traffic().allocations, 0u);
}

TEST(NoAllocation, SnapshotSlotAndContextCallables) {
    const auto slot = orvel::SnapshotSlot::create();
    orvel_test::TestParams params;
    struct Meters {
        void set(std::uint32_t, float v) { last = v; }
        float last = 0.0f;
    } meters;

    CountAllocations counter;
    slot->write(orvel::kOffscreenTransport);
    const auto read = slot->read();
    // Built inside the counted span, so wrapping params and meters as callables is measured as
    // well as calling them.
    orvel::ProcessContext context{&orvel::kOffscreenTransport, nullptr, 48000.0, 64, orvel::ParamReader::of(params),
                                  orvel::MeterWriter::of(meters), orvel::ProcessMode::Offline};
    context.meters(0x1000000, static_cast<float>(context.params(kDeferredId)));
    EXPECT_EQ(counter.traffic().allocations, 0u);
    EXPECT_TRUE(read.has_value());
}

}  // namespace
