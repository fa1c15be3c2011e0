#pragma once
// The hand-over of pending states from the host's threads to the audio thread.
//
// The queue holds at most one state: a push replaces a state not yet taken and
// hands the replaced one back to its caller. The audio thread's side never
// waits and never frees: `pop` is one atomic exchange, and a taken state goes
// back to the queue when its handle ends, onto a retired list that the host's
// threads release (every push does, and `collect` does on request).

#include <atomic>
#include <cstddef>
#include <optional>

#include "orvel/utils/pending_state.hpp"

namespace orvel {

class BoundedQueue {
    struct Node;

public:
    // A state taken from the queue. Ending the handle (or `reset`) retires
    // the state to its queue without freeing it; the handle must not outlive
    // the queue.
    class Taken {
    public:
        Taken() = default;
        Taken(Taken&& other) noexcept;
        Taken& operator=(Taken&& other) noexcept;
        Taken(const Taken&) = delete;
        Taken& operator=(const Taken&) = delete;
        ~Taken() { reset(); }

        explicit operator bool() const { return node_ != nullptr; }
        PendingState& operator*() const;
        PendingState* operator->() const;
        void reset() noexcept;

    private:
        friend class BoundedQueue;
        Taken(BoundedQueue* queue, Node* node) : queue_(queue), node_(node) {}

        BoundedQueue* queue_ = nullptr;
        Node* node_ = nullptr;
    };

    BoundedQueue() = default;
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;
    // Frees the queued state and every retired one; no handle may be alive.
    ~BoundedQueue();

    static constexpr std::size_t capacity() { return 1; }

    // Host threads. Queues the state; a state still waiting is evicted and
    // returned (to be dropped by the caller). Releases retired states first.
    // Allocates.
    std::optional<PendingState> push(PendingState state);

    // Any thread; wait-free and allocation-free. The waiting state, if any.
    Taken pop() noexcept;

    // Host threads: frees the states retired by ended handles.
    void collect() noexcept;

private:
    struct Node {
        PendingState state;
        Node* next = nullptr;
    };

    // Puts a taken node on the retired list: a compare-and-swap that only a
    // concurrent collect or another retiring thread can make fail, so a lone
    // consumer succeeds by its second attempt.
    void retire(Node* node) noexcept;

    alignas(128) std::atomic<Node*> slot_{nullptr};
    alignas(128) std::atomic<Node*> retired_{nullptr};
};

}  // namespace orvel
