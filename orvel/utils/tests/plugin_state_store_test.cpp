/*
 * Tests how PluginStateStore chooses between its two slots, and when try_clear succeeds or
 * refuses. Single-threaded cases cover precedence, the set flag, heap use and a throwing edit. One
 * case parks a second thread inside edit, using two atomic flags to fix the order of events.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "orvel/utils/plugin_state_store.hpp"
#include "orvel/testing/heap_counter.hpp"

namespace {

using orvel::PluginStateStore;
using Bytes = std::vector<std::uint8_t>;

TEST(PluginStateStore, SnapshotFollowsTheFlagAndPrefersSharedBytes) {
    PluginStateStore store;
    EXPECT_FALSE(store.is_set());
    EXPECT_EQ(store.snapshot(), std::nullopt);
    EXPECT_EQ(store.bytes(), Bytes{});

    store.set_bytes(Bytes{1, 2, 3});
    EXPECT_TRUE(store.is_set());
    EXPECT_EQ(store.snapshot(), Bytes({1, 2, 3}));

    store.set_shared(std::make_shared<const Bytes>(Bytes{9, 9}));
    EXPECT_EQ(store.snapshot(), Bytes({9, 9}));
    EXPECT_EQ(store.bytes(), Bytes({9, 9}));
}

TEST(PluginStateStore, TryClearEmptiesOnlyTheByteVector) {
    PluginStateStore store;
    EXPECT_TRUE(store.try_clear());
    // Clearing does not mark the store as set, so a fresh store still has no snapshot.
    EXPECT_FALSE(store.is_set());

    store.set_bytes(Bytes(100, 5));
    orvel_test::HeapTraffic traffic;
    bool cleared = false;
    {
        orvel_test::CountAllocations counter;
        cleared = store.try_clear();
        traffic = counter.traffic();
    }
    EXPECT_TRUE(cleared);
    EXPECT_EQ(traffic.allocations + traffic.frees, 0u);  // safe on the audio thread
    // Still marked as set: the snapshot is the now empty vector.
    EXPECT_TRUE(store.is_set());
    EXPECT_EQ(store.snapshot(), Bytes{});

    store.set_shared(std::make_shared<const Bytes>(Bytes{4}));
    // Written after the shared bytes, yet those still win: precedence does not depend on which
    // slot was filled last. Clearing the vector leaves them alone as well.
    store.set_bytes(Bytes{1});
    EXPECT_TRUE(store.try_clear());
    EXPECT_EQ(store.bytes(), Bytes({4}));
}

TEST(PluginStateStore, TryClearNeverWaitsForABusyLock) {
    PluginStateStore store;
    store.set_bytes(Bytes{7, 7});
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread writer([&] {
        store.edit([&](Bytes& bytes) {
            // Raised from inside edit, while the byte lock is held, so the try_clear below is
            // certain to meet a busy lock.
            holding.store(true);
            while (!release.load()) {
                std::this_thread::yield();
            }
            bytes.push_back(8);
        });
    });
    while (!holding.load()) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(store.try_clear());
    // Set only after try_clear has returned; if that call waited for the lock, the test would hang
    // here instead of passing.
    release.store(true);
    writer.join();
    EXPECT_EQ(store.bytes(), Bytes({7, 7, 8}));
}

TEST(PluginStateStore, FailedEditPoisonsTryClear) {
    PluginStateStore store;
    store.set_bytes(Bytes{1, 2});
    EXPECT_THROW(store.edit([](Bytes& bytes) {
        bytes.push_back(3);
        throw std::runtime_error("half-written");
    }),
                 std::runtime_error);
    // The exception has already released the lock, so the refusal comes from poisoned_ alone.
    // Reading is not refused and shows the partial edit, 3 included.
    EXPECT_FALSE(store.try_clear());
    EXPECT_EQ(store.bytes(), Bytes({1, 2, 3}));
}

}  // namespace
