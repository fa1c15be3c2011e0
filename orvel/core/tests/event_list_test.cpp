/*
 * Exercises EventList through its public methods: pushing up to and past its room, storing SysEx
 * payloads in a fixed arena, sorting, finding split points, copying ranges, dispatching into
 * parameters, shifting and moving. Two helpers make the results traceable. tagged puts a number
 * into a parameter change, so its position after a sort shows where it came from, and
 * pattern_bytes makes payloads that differ by seed, so a mixed-up payload is noticed. Tables of
 * cases carry many of the boundary values.
 */
#include "orvel/core/event_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "orvel/core/tests/test_params.hpp"

namespace {

using orvel::Event;
using orvel::EventList;
using orvel::SplitPoint;
using orvel::TransportInfo;
using orvel_test::kDeferredId;
using orvel_test::kImmediateId;
using orvel_test::kUnknownId;
namespace kind = orvel::event_kind;

constexpr std::size_t kArena = EventList::kSysExArenaCapacity;
constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Byte i is seed + 7 * i, modulo 256: length 3 with seed 10 gives 10, 17, 24.
std::vector<std::uint8_t> pattern_bytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return v;
}

// Copies the payload out for comparison. ASSERT macros need a void function, so a missing payload
// is recorded with ADD_FAILURE and stands as an empty vector.
std::vector<std::uint8_t> payload_of(const EventList& list, std::size_t index) {
    const auto bytes = list.sysex_bytes(list[index]);
    if (!bytes) {
        ADD_FAILURE() << "no payload for event " << index;
        return {};
    }
    return {bytes->begin(), bytes->end()};
}

// A parameter change whose value tags the event, to follow it through a sort.
Event tagged(std::uint32_t offset, double tag) { return Event::param_change(offset, 0, kImmediateId, tag); }

std::vector<double> tags(const EventList& list) {
    std::vector<double> out;
    for (const Event& e : list) {
        out.push_back(e.param_value());
    }
    return out;
}

std::vector<std::uint32_t> offsets(const EventList& list) {
    std::vector<std::uint32_t> out;
    for (const Event& e : list) {
        out.push_back(e.sample_offset);
    }
    return out;
}

TEST(EventList, RoomAndGrowth) {
    EventList list = EventList::with_capacity(4);
    // with_capacity may reserve more than was asked, so the test works with the capacity it really
    // got.
    const std::size_t room = list.capacity();
    ASSERT_GE(room, 4u);
    for (std::size_t i = 0; i < room; ++i) {
        EXPECT_TRUE(list.try_push(tagged(0, static_cast<double>(i))));
    }
    EXPECT_FALSE(list.try_push(tagged(0, 99.0)));
    EXPECT_EQ(list.size(), room);
    EXPECT_EQ(list.capacity(), room);

    list.push(tagged(0, 100.0));  // the growing push goes past the room
    EXPECT_EQ(list.size(), room + 1);
    EXPECT_EQ(list[room].param_value(), 100.0);

    const std::size_t grown = list.capacity();
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), grown);  // memory kept
}

TEST(EventList, SysExArenaFillsToExactlyItsCapacity) {
    EventList list = EventList::with_capacity(8);
    // Leaves exactly 10 bytes free, so 11 must be refused, 10 must fit and then even 1 is too
    // many.
    const std::vector<std::uint8_t> big = pattern_bytes(kArena - 10, 1);
    const std::vector<std::uint8_t> rest = pattern_bytes(10, 2);
    const std::vector<std::uint8_t> one = pattern_bytes(1, 3);

    EXPECT_TRUE(list.push_sysex(5, 1, big));
    EXPECT_FALSE(list.push_sysex(6, 1, pattern_bytes(11, 4)));  // one byte too many
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.sysex_bytes_used(), kArena - 10);

    EXPECT_TRUE(list.push_sysex(7, 2, rest));  // exactly the remaining space
    EXPECT_EQ(list.sysex_bytes_used(), kArena);
    EXPECT_FALSE(list.push_sysex(8, 2, one));
    EXPECT_EQ(list.size(), 2u);

    EXPECT_EQ(list[1].kind, kind::kSysEx);
    EXPECT_EQ(list[1].sample_offset, 7u);
    EXPECT_EQ(list[1].port, 2);
    EXPECT_EQ(list[1].sysex_offset(), kArena - 10);
    EXPECT_EQ(list[1].sysex_length(), 10u);
    EXPECT_EQ(payload_of(list, 0), big);
    EXPECT_EQ(payload_of(list, 1), rest);

    // Clearing empties the arena too.
    list.clear();
    EXPECT_EQ(list.sysex_bytes_used(), 0u);
    EXPECT_TRUE(list.push_sysex(0, 0, one));
    EXPECT_EQ(list[0].sysex_offset(), 0u);

    // Even an empty arena refuses a payload one byte over its capacity, and no event without
    // payload is left.
    EventList fresh = EventList::with_capacity(1);
    EXPECT_FALSE(fresh.push_sysex(0, 0, pattern_bytes(kArena + 1, 5)));
    EXPECT_TRUE(fresh.empty());
}

TEST(EventList, SysExIsDroppedWhenTheListHasNoRoom) {
    EventList list = EventList::with_capacity(1);
    while (list.try_push(tagged(0, 0.0))) {
    }
    EXPECT_FALSE(list.push_sysex(0, 0, pattern_bytes(3, 1)));
    // The arena had space, but bytes without an event must not stay behind in it.
    EXPECT_EQ(list.sysex_bytes_used(), 0u);
}

TEST(EventList, SysExBytesOnlyInsideTheFilledArena) {
    EventList list = EventList::with_capacity(8);
    ASSERT_TRUE(list.push_sysex(0, 0, pattern_bytes(100, 9)));
    // An empty payload is accepted as an event; it reads back as present with size 0, not as
    // missing.
    ASSERT_TRUE(list.push_sysex(0, 0, {}));

    EXPECT_EQ(list.sysex_bytes(list[1])->size(), 0u);

    struct Case {
        std::uint32_t offset;
        std::uint32_t length;
        bool present;
    };
    // With 100 bytes filled, a slice is present when offset + length is at most 100: 99 + 1 fits,
    // 100 + 1 does not. The large values catch a 32-bit sum: 4294967295 + 2 would wrap to 1 and
    // look valid.
    const Case cases[] = {
        {0, 100, true},
        {99, 1, true},
        {100, 0, true},  // empty slice at the end
        {0, 101, false},
        {100, 1, false},
        {101, 0, false},
        {1000, 10, false},             // inside the capacity, past the filled part
        {0, kMaxU32, false},
        {kMaxU32, 2, false},           // offset + length wraps in 32 bits
        {2, kMaxU32 - 1, false},       // ... to 0
        {kMaxU32, kMaxU32, false},
        {static_cast<std::uint32_t>(kArena), 0, false},
    };
    for (const Case& c : cases) {
        const auto bytes = list.sysex_bytes(Event::sysex(0, 0, c.offset, c.length));
        ASSERT_EQ(bytes.has_value(), c.present) << c.offset << "+" << c.length;
        if (bytes) {
            EXPECT_EQ(bytes->size(), c.length);
        }
    }

    // Other kinds never have a payload, whatever their bytes say.
    Event not_sysex = list[0];
    // The copy keeps the valid offset and length of a real SysEx event, so the kind alone decides.
    for (const std::uint8_t k : {kind::kParamChange, kind::kNoteOn, kind::kTransport, std::uint8_t{25}}) {
        not_sysex.kind = k;
        EXPECT_FALSE(list.sysex_bytes(not_sysex).has_value()) << int{k};
    }
}

TEST(EventList, SortIsStableByUnsignedOffset) {
    EventList list = EventList::with_capacity(16);
    // The three 10s come in at indices 1, 5 and 7 and the 30s at 0 and 2; the tags must keep those
    // orders. The largest offset would sort first if compared as a signed number.
    const std::uint32_t in[] = {30, 10, 30, kMaxU32, 0, 10, 20, 10};
    for (std::size_t i = 0; i < std::size(in); ++i) {
        list.push(tagged(in[i], static_cast<double>(i)));
    }
    list.sort_by_time();
    EXPECT_EQ(offsets(list), (std::vector<std::uint32_t>{0, 10, 10, 10, 20, 30, 30, kMaxU32}));
    EXPECT_EQ(tags(list), (std::vector<double>{4, 1, 5, 7, 6, 0, 2, 3}));

    // Two events at the same offset keep their order; a sorted list is left alone.
    EventList pair = EventList::with_capacity(2);
    pair.push(tagged(5, 1.0));
    pair.push(tagged(5, 2.0));
    pair.sort_by_time();
    EXPECT_EQ(tags(pair), (std::vector<double>{1.0, 2.0}));

    EventList empty = EventList::with_capacity(0);
    empty.sort_by_time();
    EXPECT_TRUE(empty.empty());
}

// The event pushed second moves to the front, and must still lead to its own five bytes and not to
// those stored first.
TEST(EventList, SortKeepsSysExPayloadsWithTheirEvents) {
    EventList list = EventList::with_capacity(4);
    list.push_sysex(50, 0, pattern_bytes(3, 10));
    list.push_sysex(10, 1, pattern_bytes(5, 20));
    list.sort_by_time();
    EXPECT_EQ(list[0].port, 1);
    EXPECT_EQ(payload_of(list, 0), pattern_bytes(5, 20));
    EXPECT_EQ(payload_of(list, 1), pattern_bytes(3, 10));
}

TEST(EventList, NextSplitPoint) {
    const TransportInfo transport = orvel::kOffscreenTransport;
    // start is the event index the scan begins at, earliest the lowest offset a parameter change
    // may split at. The expected SplitPoint holds an offset and an event index.
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::size_t start;
        std::uint32_t earliest;
        std::optional<SplitPoint> expected;
    };
    // The first event that qualifies wins. A parameter change qualifies if its id has the deferred
    // flag and it is not before earliest: with earliest 32, offset 31 is passed over and 60 at
    // index 1 is taken. Kind 22 also needs -1 as its last argument, since 0 already counts as a
    // note. Transport events need no flag.
    const Case cases[] = {
        {"empty list", {}, 0, 0, std::nullopt},
        {"deferred change", {Event::param_change(40, 0, kDeferredId, 1.0)}, 0, 32, SplitPoint{40, 0}},
        {"change at exactly the earliest offset", {Event::param_change(32, 0, kDeferredId, 1.0)}, 0, 32,
         SplitPoint{32, 0}},
        {"change before the earliest offset",
         {Event::param_change(31, 0, kDeferredId, 1.0), Event::param_change(60, 0, kDeferredId, 2.0)}, 0, 32,
         SplitPoint{60, 1}},
        {"change without the deferred flag", {Event::param_change(40, 0, kImmediateId, 1.0)}, 0, 0, std::nullopt},
        {"unknown id is passed over",
         {Event::param_change(40, 0, kUnknownId, 1.0), Event::param_change(50, 0, kDeferredId, 1.0)}, 0, 0,
         SplitPoint{50, 1}},
        {"kind 22 not tied to a note", {Event::note_param_change(40, 0, kDeferredId, 1.0, -1)}, 0, 0,
         SplitPoint{40, 0}},
        {"kind 22 tied to a note",
         {Event::note_param_change(40, 0, kDeferredId, 1.0, 7), Event::note_param_change(45, 0, kDeferredId, 1.0, 0)},
         0, 0, std::nullopt},
        {"kind 22 without the deferred flag", {Event::note_param_change(40, 0, kImmediateId, 1.0, -1)}, 0, 0,
         std::nullopt},
        {"transport", {Event::note_on(10, 0, 0, 60, 100), Event::transport(20, 0, transport)}, 0, 0,
         SplitPoint{20, 1}},
        {"kind 23", {Event::sysex(5, 0, 0, 0), [&] {
                         Event e = Event::transport(30, 0, transport);
                         e.kind = kind::kTransportOther;
                         return e;
                     }()},
         0, 0, SplitPoint{30, 1}},
        {"scan starts at the start index",
         {Event::param_change(40, 0, kDeferredId, 1.0), Event::param_change(50, 0, kDeferredId, 2.0)}, 1, 0,
         SplitPoint{50, 1}},
        {"start index past the end", {Event::param_change(40, 0, kDeferredId, 1.0)}, 5, 0, std::nullopt},
        {"other kinds never split",
         {Event::note_on(40, 0, 0, 60, 1), Event::control_change(41, 0, 0, 7, 1), Event::sysex(42, 0, 0, 0),
          Event::per_note_pitch(43, 0, 0, 60, 0)},
         0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EventList list = EventList::with_capacity(c.events.size());
        for (const Event& e : c.events) {
            list.push(e);
        }
        EXPECT_EQ(list.next_split_point(orvel_test::kTestInfos, c.start, c.earliest), c.expected) << c.name;
    }

    // Without infos only transport events split.
    EventList list = EventList::with_capacity(2);
    list.push(Event::param_change(10, 0, kDeferredId, 1.0));
    list.push(Event::transport(20, 0, transport));
    // No info marks the id as deferred here, so the change at 10 is passed over and the transport
    // at index 1 is found.
    EXPECT_EQ(list.next_split_point({}, 0, 0), (SplitPoint{20, 1}));
}

// Source offsets in stored order are 5, 99, 100, 120, 150, 200, 120. copy_range skips events below
// start but stops at the first one at or past end, and the unsorted order makes the two
// distinguishable.
class CopyRangeTest : public ::testing::Test {
protected:
    CopyRangeTest() : source_(EventList::with_capacity(16)), dest_(EventList::with_capacity(16)) {
        source_.push_sysex(5, 0, pattern_bytes(4, 1));    // before the range
        source_.push(tagged(99, 0.0));                     // unsorted on purpose: skipped, not a stop
        source_.push(tagged(100, 1.0));                    // at start
        source_.push_sysex(120, 3, pattern_bytes(6, 2));
        source_.push(tagged(150, 2.0));
        source_.push(tagged(200, 3.0));                    // at end
        source_.push(tagged(120, 4.0));                    // after the stop
    }

    EventList source_;
    EventList dest_;
};

TEST_F(CopyRangeTest, CopiesHalfOpenRangeRelativeToStart) {
    dest_.push_sysex(0, 0, pattern_bytes(100, 7));  // stale content is removed
    source_.copy_range(dest_, 100, 200);
    ASSERT_EQ(dest_.size(), 3u);
    // 100, 120 and 150 become 0, 20 and 50 by subtracting start; the event at 200 ends the walk.
    EXPECT_EQ(offsets(dest_), (std::vector<std::uint32_t>{0, 20, 50}));
    EXPECT_EQ(dest_[0].param_value(), 1.0);
    EXPECT_EQ(dest_[1].kind, kind::kSysEx);
    EXPECT_EQ(dest_[1].port, 3);
    EXPECT_EQ(dest_[1].sysex_offset(), 0u);  // rebased into dest's own arena
    EXPECT_EQ(payload_of(dest_, 1), pattern_bytes(6, 2));
    EXPECT_EQ(dest_.sysex_bytes_used(), 6u);
    EXPECT_EQ(dest_[2].param_value(), 2.0);
}

TEST_F(CopyRangeTest, Boundaries) {
    struct Case {
        std::uint32_t start;
        std::uint32_t end;
        std::vector<std::uint32_t> offsets;
    };
    // For 5 to 100, offsets 5 and 99 become 0 and 94 and the event at 100 stops the walk. Up to
    // the largest offset nothing stops it, so all seven events arrive.
    const Case cases[] = {
        {100, 100, {}},
        {0, 0, {}},
        {0, 5, {}},
        {0, 6, {5}},
        {5, 100, {0, 94}},
        {150, 201, {0, 50}},  // the trailing 120 lies below start
        {100, 150, {0, 20}},  // the walk stops at 150 and never reaches the trailing 120
        {0, kMaxU32, {5, 99, 100, 120, 150, 200, 120}},
        {201, kMaxU32, {}},
    };
    for (const Case& c : cases) {
        // dest_ goes uncleared from case to case, so each call must empty it first.
        source_.copy_range(dest_, c.start, c.end);
        EXPECT_EQ(offsets(dest_), c.offsets) << c.start << ".." << c.end;
    }
}

TEST_F(CopyRangeTest, DropsWhatDoesNotFitOrCannotBeRead) {
    EventList source = EventList::with_capacity(8);
    source.push_sysex(0, 0, pattern_bytes(8, 1));
    source.push(Event::sysex(1, 0, 4, 100));  // forged: reaches past the filled arena
    source.push(tagged(2, 1.0));
    source.push(tagged(3, 2.0));
    source.copy_range(dest_, 0, 10);
    // The event at 1 is missing alone: an unreadable payload drops its event without ending the
    // copy.
    EXPECT_EQ(offsets(dest_), (std::vector<std::uint32_t>{0, 2, 3}));

    EventList small = EventList::with_capacity(1);
    const std::size_t room = small.capacity();
    // Two events more than the destination holds: the surplus is dropped and the destination does
    // not grow.
    EventList many = EventList::with_capacity(room + 2);
    for (std::size_t i = 0; i < room + 2; ++i) {
        many.push(tagged(static_cast<std::uint32_t>(i), static_cast<double>(i)));
    }
    many.copy_range(small, 0, 1000);
    EXPECT_EQ(small.size(), room);
    EXPECT_EQ(small.capacity(), room);
}

// dispatch_until applies events from cursor on while their offset is below the end, and moves
// cursor past them. It answers true only when a transport event was among them.
TEST(EventList, DispatchUntilAppliesChangesAndTransport) {
    orvel_test::TestParams params;
    TransportInfo first = orvel::kOffscreenTransport;
    first.tempo = 90.0;
    TransportInfo second = orvel::kOffscreenTransport;
    second.tempo = 140.0;
    second.cycle_active = true;

    EventList list = EventList::with_capacity(8);
    list.push(Event::param_change(0, 0, kDeferredId, 10.0));
    list.push(Event::param_change(5, 0, kImmediateId, 20.0));
    list.push(Event::param_change(6, 0, kUnknownId, 30.0));
    list.push(Event::note_param_change(7, 0, kImmediateId, 99.0, -1));  // passed over
    list.push(Event::note_on(8, 0, 0, 60, 100));
    list.push(Event::transport(50, 0, first));
    list.push(Event::param_change(50, 0, kDeferredId, 40.0));
    list.push(Event::transport(80, 0, second));

    TransportInfo transport{};
    std::size_t cursor = 0;
    // Indices 0 to 4 lie below 50, so cursor stops at 5. The unknown id, the note event and the
    // kind at index 3 are stepped over without touching either parameter.
    EXPECT_FALSE(list.dispatch_until(params, transport, cursor, 50));  // end is exclusive
    EXPECT_EQ(cursor, 5u);
    EXPECT_EQ(params.deferred.value(), 10.0);
    EXPECT_EQ(params.immediate.value(), 20.0);
    EXPECT_EQ(transport, TransportInfo{});

    EXPECT_FALSE(list.dispatch_until(params, transport, cursor, 50));  // nothing left below 50
    EXPECT_EQ(cursor, 5u);

    // Raising the end to 51 takes in both events at 50, the transport at index 5 and the change at
    // 6.
    EXPECT_TRUE(list.dispatch_until(params, transport, cursor, 51));
    EXPECT_EQ(cursor, 7u);
    EXPECT_EQ(transport, first);
    EXPECT_EQ(params.deferred.value(), 40.0);

    EXPECT_TRUE(list.dispatch_until(params, transport, cursor, kMaxU32));
    EXPECT_EQ(cursor, 8u);
    EXPECT_EQ(transport, second);
    EXPECT_FALSE(list.dispatch_until(params, transport, cursor, kMaxU32));
    EXPECT_EQ(cursor, 8u);
}

TEST(EventList, ShiftTimesSaturates) {
    EventList list = EventList::with_capacity(4);
    list.push(tagged(1, 0.0));
    list.push(tagged(10, 0.0));
    list.push(tagged(4294967000u, 0.0));
    list.push(tagged(kMaxU32 - 1000, 0.0));
    // The first argument is an event index, the second the amount: event 0 stays at 1 and 10
    // becomes 1010. 4294967000 + 1000 would overflow and is held at the maximum; the last one
    // reaches it exactly.
    list.shift_times(1, 1000);
    EXPECT_EQ(offsets(list), (std::vector<std::uint32_t>{1, 1010, kMaxU32, kMaxU32}));
    list.shift_times(0, 0);
    list.shift_times(9, 5);
    EXPECT_EQ(offsets(list), (std::vector<std::uint32_t>{1, 1010, kMaxU32, kMaxU32}));
}

TEST(EventList, MoveKeepsEventsAndPayloads) {
    EventList a = EventList::with_capacity(4);
    a.push_sysex(3, 0, pattern_bytes(5, 1));
    EventList b = std::move(a);
    EXPECT_EQ(payload_of(b, 0), pattern_bytes(5, 1));
    // The moved-from list is empty and drops SysEx instead of allocating.
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.sysex_bytes_used(), 0u);
    EXPECT_FALSE(a.push_sysex(0, 0, pattern_bytes(1, 1)));
}

}  // namespace
