#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "orvel/utils/bounded_queue.hpp"
#include "orvel/utils/state_apply.hpp"
#include "orvel/testing/heap_counter.hpp"
#include "orvel/utils/tests/small_params.hpp"

namespace {

using orvel::BoundedQueue;
using orvel::PendingState;
using Bytes = std::vector<std::uint8_t>;

using orvel_test::kFreqId;
using orvel_test::kGainId;
using orvel_test::SmallParams;

PendingState gain_state(double gain_db) {
    return PendingState{{{kGainId, gain_db}}, {}, std::nullopt};
}

TEST(BoundedQueue, LaterLoadReplacesTheWaitingOne) {
    SmallParams params;
    BoundedQueue queue;
    EXPECT_EQ(queue.push(gain_state(-12.0)), std::nullopt);
    // The consumer stalls; a second load arrives and hands back the first.
    EXPECT_EQ(queue.push(gain_state(-24.0)), gain_state(-12.0));

    BoundedQueue::Taken taken = queue.pop();
    ASSERT_TRUE(taken);
    orvel::apply_pending_state(params, *taken);
    EXPECT_EQ(params.get_plain(kGainId), -24.0);
    taken.reset();
    EXPECT_FALSE(queue.pop());

    // A state left queued and one retired are released with the queue.
    EXPECT_EQ(queue.push(gain_state(-6.0)), std::nullopt);
    BoundedQueue::Taken moved = queue.pop();
    BoundedQueue::Taken holder = std::move(moved);
    EXPECT_FALSE(moved);
    EXPECT_EQ(*holder, gain_state(-6.0));
    holder = BoundedQueue::Taken{};
    EXPECT_EQ(queue.push(orvel::plugin_state_only(Bytes{1, 2})), std::nullopt);
}

TEST(BoundedQueue, TakingAndApplyingNeitherAllocatesNorFrees) {
    SmallParams params;
    BoundedQueue queue;
    queue.push(PendingState{{{kGainId, -20.0}, {kFreqId, 330.0}}, Bytes(64, 7), Bytes(32, 1)});

    orvel_test::HeapTraffic consumer;
    {
        orvel_test::CountAllocations counter;
        {
            BoundedQueue::Taken taken = queue.pop();
            ASSERT_TRUE(taken);
            orvel::apply_pending_state(params, *taken);
        }
        EXPECT_FALSE(queue.pop());
        consumer = counter.traffic();
    }
    EXPECT_EQ(consumer.allocations, 0u);
    EXPECT_EQ(consumer.frees, 0u);
    EXPECT_EQ(params.get_plain(kFreqId), 330.0);

    orvel_test::HeapTraffic host;
    {
        orvel_test::CountAllocations counter;
        queue.collect();
        host = counter.traffic();
    }
    EXPECT_EQ(host.frees, 4u);  // the node and its three vectors
}

// Producers push numbered states while an audio-thread consumer and a host
// thread pop them. Every state arrives intact and exactly once (taken or
// handed back), each consumer sees a producer's states in push order, and
// the last state pushed reaches the consumer.
namespace stress {

constexpr std::uint32_t kProducers = 3;
constexpr std::uint32_t kPerProducer = 3000;
constexpr std::uint32_t kTotal = kProducers * kPerProducer;
// One past the producers' numbers, 9001. The main thread pushes it after they finish, and it tells
// the audio thread to stop.
constexpr std::uint32_t kFinal = kTotal + 1;

// Numbers start at 1, hence the subtraction: 3000 gives 2999 / 3000 = 0, the first producer, and
// 3001 gives 1, the second.
std::uint32_t producer_of(std::uint32_t seq) { return (seq - 1) / kPerProducer; }

// Content depends on seq alone, so check can rebuild it. For example, 7 gets the entries (7, 7.0),
// (7, 7.25) and (7, 7.5), one extra byte of 7, and no plug-in state because it is odd.
PendingState make(std::uint32_t seq) {
    PendingState s;
    // Runs at least once, since check reads the number from the first entry.
    for (std::uint32_t i = 0; i <= seq % 5; ++i) {
        s.values.emplace_back(seq, seq + 0.25 * i);
    }
    s.extra.assign(seq % 3, static_cast<std::uint8_t>(seq));
    if (seq % 2 == 0) {
        s.plugin_state = Bytes{static_cast<std::uint8_t>(seq), static_cast<std::uint8_t>(seq >> 8),
                               static_cast<std::uint8_t>(seq >> 16), static_cast<std::uint8_t>(seq >> 24)};
    }
    return s;
}

// The sequence number of an intact state, 0 for a damaged one.
std::uint32_t check(const PendingState& s) {
    if (s.values.empty()) {
        return 0;
    }
    const std::uint32_t seq = s.values[0].first;
    // Comparing with a freshly made state catches damage in any field. Zero is free as the failure
    // mark because numbering starts at 1.
    return s == make(seq) ? seq : 0;
}

// Per-producer push order within one consumer's record.
bool in_push_order(const std::vector<std::uint32_t>& seqs) {
    // The additional last slot is for kFinal, which belongs to no producer. Starting from 0 lets
    // any first number pass.
    std::vector<std::uint32_t> last(kProducers + 1, 0);
    for (const std::uint32_t seq : seqs) {
        const std::uint32_t p = seq == kFinal ? kProducers : producer_of(seq);
        // Gaps are allowed, since the missing numbers may have gone to another consumer or been
        // handed back. From one producer, 5 then 9 passes, while 5 then 5 or 9 then 5 fails.
        if (seq <= last[p]) {
            return false;
        }
        last[p] = seq;
    }
    return true;
}

}  // namespace stress

TEST(BoundedQueue, ConcurrentProducersAndConsumers) {
    using namespace stress;
    BoundedQueue queue;
    std::atomic<int> damaged{0};
    std::atomic<bool> producers_done{false};

    std::vector<std::uint32_t> audio_seen;
    audio_seen.reserve(kTotal + 1);
    std::thread audio([&] {
        for (;;) {
            BoundedQueue::Taken taken = queue.pop();
            if (!taken) {
                std::this_thread::yield();
                continue;
            }
            // Hand the handle on once in a while: it must still retire once.
            BoundedQueue::Taken kept = (audio_seen.size() % 2 == 0) ? std::move(taken) : BoundedQueue::Taken{};
            // Exactly one of the two handles owns the state at this point, depending on whether
            // the move took place.
            const PendingState& state = kept ? *kept : *taken;
            const std::uint32_t seq = check(state);
            if (seq == 0) {
                damaged.fetch_add(1);
                continue;
            }
            audio_seen.push_back(seq);  // reserved: no allocation here
            if (seq == kFinal) {
                return;
            }
        }
    });

    std::vector<std::uint32_t> host_seen;
    std::thread host([&] {
        while (!producers_done.load()) {
            if (BoundedQueue::Taken taken = queue.pop()) {
                const std::uint32_t seq = check(*taken);
                if (seq == 0) {
                    damaged.fetch_add(1);
                } else {
                    host_seen.push_back(seq);
                }
            }
            queue.collect();
            std::this_thread::yield();
        }
    });

    // One list per producer and one for the main thread's final push. Each is written by a single
    // thread and read only after the joins, so no lock is needed.
    std::vector<std::vector<std::uint32_t>> evicted(kProducers + 1);
    std::vector<std::thread> producers;
    for (std::uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (std::uint32_t k = 1; k <= kPerProducer; ++k) {
                if (std::optional<PendingState> old = queue.push(make(p * kPerProducer + k))) {
                    const std::uint32_t seq = check(*old);
                    if (seq == 0) {
                        damaged.fetch_add(1);
                    } else {
                        evicted[p].push_back(seq);
                    }
                }
            }
        });
    }
    for (std::thread& t : producers) {
        t.join();
    }
    producers_done.store(true);
    // The host thread must be gone before kFinal is pushed. Otherwise it could pop that state, and
    // the audio thread would wait for it forever.
    host.join();
    if (std::optional<PendingState> old = queue.push(make(kFinal))) {
        evicted[kProducers].push_back(check(*old));
    }
    audio.join();

    EXPECT_EQ(damaged.load(), 0);
    ASSERT_FALSE(audio_seen.empty());
    EXPECT_EQ(audio_seen.back(), kFinal);
    // The audio thread took the last state pushed, so nothing may be left waiting.
    EXPECT_FALSE(queue.pop());
    EXPECT_TRUE(in_push_order(audio_seen));
    EXPECT_TRUE(in_push_order(host_seen));

    // Indexed by sequence number, with slot 0 outside the final check. A count of 0 there means a
    // lost state, and 2 means one delivered twice.
    std::vector<int> times(kFinal + 1, 0);
    for (const std::uint32_t seq : audio_seen) {
        ++times[seq];
    }
    for (const std::uint32_t seq : host_seen) {
        ++times[seq];
    }
    for (const auto& list : evicted) {
        for (const std::uint32_t seq : list) {
            ++times[seq];
        }
    }
    for (std::uint32_t seq = 1; seq <= kFinal; ++seq) {
        ASSERT_EQ(times[seq], 1) << "state " << seq;
    }
}

}  // namespace
