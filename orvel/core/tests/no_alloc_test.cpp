// The real-time operations must not touch the heap. This executable replaces
// the global (unaligned) allocation functions with counting ones; a scope
// arms the counter for the current thread only.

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

namespace {

thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;

void* counted_alloc_nothrow(std::size_t n) noexcept {
    if (t_counting) {
        ++t_allocations;
    }
    return std::malloc(n == 0 ? 1 : n);
}

void* counted_alloc(std::size_t n) {
    if (void* p = counted_alloc_nothrow(n)) {
        return p;
    }
    throw std::bad_alloc();
}

class CountAllocations {
public:
    CountAllocations() {
        t_allocations = 0;
        t_counting = true;
    }
    ~CountAllocations() { t_counting = false; }
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

    std::size_t count() const { return t_allocations; }
};

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc_nothrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc_nothrow(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using orvel::Event;
using orvel::EventList;
using orvel_test::kDeferredId;
using orvel_test::kImmediateId;

TEST(NoAllocation, TheCounterSeesGrowth) {
    EventList list = EventList::with_capacity(1);
    while (list.try_push(Event::note_on(0, 0, 0, 60, 1))) {
    }
    CountAllocations counter;
    list.push(Event::note_on(0, 0, 0, 60, 1));
    EXPECT_GE(counter.count(), 1u);
}

TEST(NoAllocation, EventListOperations) {
    orvel_test::TestParams params;
    EventList input = EventList::with_capacity(orvel::kBlockEventCapacity);
    EventList split = EventList::with_capacity(orvel::kBlockEventCapacity);
    EventList output = EventList::with_capacity(orvel::kBlockEventCapacity);
    const std::vector<std::uint8_t> sysex(1000, 0xF0);
    orvel::TransportInfo transport{};

    CountAllocations counter;
    for (int block = 0; block < 3; ++block) {
        input.clear();
        output.clear();
        // Fill to the room, newest offsets first so that the sort has work.
        std::uint32_t offset = 4096;
        while (input.size() + 1 < input.capacity()) {
            --offset;
            switch (offset % 4) {
                case 0: input.push(Event::param_change(offset, 0, kDeferredId, offset * 0.01)); break;
                case 1: ASSERT_TRUE(input.try_push(Event::param_change(offset, 0, kImmediateId, 1.0))); break;
                case 2: input.push(Event::transport(offset, 0, orvel::kOffscreenTransport)); break;
                default: input.push(Event::note_on(offset, 0, 0, 60, 100)); break;
            }
        }
        ASSERT_FALSE(input.push_sysex(10, 0, sysex));
        EXPECT_TRUE(input.push_sysex(11, 0, sysex));  // no room left for the event
        ASSERT_FALSE(input.sysex_bytes(input[input.size() - 1])->empty());
        input.sort_by_time();

        std::size_t cursor = 0;
        std::uint32_t g = 0;
        const std::uint32_t n = 4096;
        while (g < n) {
            const auto split_at = input.next_split_point(orvel_test::kTestInfos, cursor, g + 32);
            const std::uint32_t l = split_at && split_at->sample_offset < n ? split_at->sample_offset : n;
            input.dispatch_until(params, transport, cursor, l);
            input.copy_range(split, g, l);
            const std::size_t before = output.size();
            output.try_push(Event::param_change(0, 0, kDeferredId, 0.0));
            output.shift_times(before, g);
            g = l;
        }
        EXPECT_EQ(cursor, input.size());
    }
    EXPECT_EQ(counter.count(), 0u);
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
    orvel::ProcessContext context{&orvel::kOffscreenTransport, nullptr, 48000.0, 64, orvel::ParamReader::of(params),
                                  orvel::MeterWriter::of(meters), orvel::ProcessMode::Offline};
    context.meters(0x1000000, static_cast<float>(context.params(kDeferredId)));
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(read.has_value());
}

}  // namespace
