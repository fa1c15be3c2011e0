/*
 * Tests a slot that holds the latest transport snapshot, first on one thread, then with one writer
 * and two readers. Both tests write values that a helper builds from a counter. A reader takes the
 * counter back out of position_samples, builds the same value again and compares the two, so it
 * needs no shared list of what was written.
 */
#include "orvel/core/snapshot_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace {

using orvel::SnapshotSlot;
using orvel::TransportInfo;

// Every field derived from one counter, so that a mix of two writes shows.
TransportInfo pattern(std::uint64_t k) {
    TransportInfo t;
    t.tempo = static_cast<double>(k) + 0.5;
    t.position_samples = static_cast<std::int64_t>(k);
    t.position_seconds = static_cast<double>(k) * 2.0;
    t.position_quarters = static_cast<double>(k) * 3.0;
    t.bar_start_quarters = static_cast<double>(k) * 4.0;
    t.cycle_start_quarters = -static_cast<double>(k);
    t.cycle_end_quarters = static_cast<double>(k) * 8.0;
    // The two bytes take bits 0 to 7 and 8 to 15 of k: 1234567 is 0x12D687, so they become 135 and
    // 214.
    t.time_sig_numerator = static_cast<std::uint8_t>(k);
    t.time_sig_denominator = static_cast<std::uint8_t>(k >> 8);
    t.playing = (k & 1u) != 0;
    t.recording = (k & 2u) != 0;
    t.cycle_active = (k & 4u) != 0;
    return t;
}

TEST(SnapshotSlot, SingleThreadSemantics) {
    SnapshotSlot slot;
    EXPECT_EQ(slot.read(), std::nullopt);
    EXPECT_EQ(slot.version(), 0u);

    slot.write(pattern(7));
    // The version goes up by two for each write: 2 after one write, 6 after three.
    EXPECT_EQ(slot.version(), 2u);
    EXPECT_EQ(slot.read(), pattern(7));
    EXPECT_EQ(slot.read(), pattern(7));  // reading leaves the value

    slot.write(orvel::kOffscreenTransport);
    slot.write(pattern(1234567));
    EXPECT_EQ(slot.version(), 6u);
    EXPECT_EQ(slot.read(), pattern(1234567));

    const auto shared = SnapshotSlot::create();
    EXPECT_EQ(shared->read(), std::nullopt);
}

TEST(SnapshotSlot, ReadersNeverSeeATornValue) {
    constexpr std::uint64_t kWrites = 200000;
    constexpr int kReaders = 2;
    SnapshotSlot slot;
    std::atomic<bool> done{false};
    // Each reader writes only its own element, and the main thread looks at them after the joins,
    // so these vectors need no lock.
    std::vector<std::uint64_t> torn(kReaders, 0);
    std::vector<std::uint64_t> backwards(kReaders, 0);
    std::vector<std::uint64_t> last_seen(kReaders, 0);

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            std::uint64_t previous = 0;
            bool finished = false;
            while (!finished) {
                finished = done.load(std::memory_order_acquire);  // one more read after the last write
                if (const std::optional<TransportInfo> t = slot.read()) {
                    const auto k = static_cast<std::uint64_t>(t->position_samples);
                    if (*t != pattern(k)) {
                        ++torn[r];
                    }
                    // An equal k is fine, since a reader may get the same value many times between
                    // writes.
                    if (k < previous) {
                        ++backwards[r];
                    }
                    previous = k;
                }
            }
            last_seen[r] = previous;
        });
    }
    for (std::uint64_t k = 1; k <= kWrites; ++k) {
        slot.write(pattern(k));
    }
    // The release store pairs with the acquire load in the readers: one that sees true also sees
    // the last write, so its final read must give kWrites.
    done.store(true, std::memory_order_release);
    for (std::thread& t : readers) {
        t.join();
    }
    for (int r = 0; r < kReaders; ++r) {
        EXPECT_EQ(torn[r], 0u) << "reader " << r;
        EXPECT_EQ(backwards[r], 0u) << "reader " << r;
        EXPECT_EQ(last_seen[r], kWrites) << "reader " << r;
    }
    EXPECT_EQ(slot.version(), 2 * kWrites);
}

}  // namespace
