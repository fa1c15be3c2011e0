#include "orvel/utils/bounded_queue.hpp"

#include <memory>
#include <utility>

namespace orvel {

BoundedQueue::Taken::Taken(Taken&& other) noexcept
    : queue_(std::exchange(other.queue_, nullptr)), node_(std::exchange(other.node_, nullptr)) {}

BoundedQueue::Taken& BoundedQueue::Taken::operator=(Taken&& other) noexcept {
    if (this != &other) {
        reset();
        queue_ = std::exchange(other.queue_, nullptr);
        node_ = std::exchange(other.node_, nullptr);
    }
    return *this;
}

PendingState& BoundedQueue::Taken::operator*() const { return node_->state; }

PendingState* BoundedQueue::Taken::operator->() const { return &node_->state; }

void BoundedQueue::Taken::reset() noexcept {
    if (node_ != nullptr) {
        queue_->retire(std::exchange(node_, nullptr));
    }
    queue_ = nullptr;
}

BoundedQueue::~BoundedQueue() {
    delete slot_.exchange(nullptr, std::memory_order_acquire);
    collect();
}

std::optional<PendingState> BoundedQueue::push(PendingState state) {
    collect();
    Node* const node = new Node{std::move(state)};
    const std::unique_ptr<Node> old(slot_.exchange(node, std::memory_order_acq_rel));
    if (!old) {
        return std::nullopt;
    }
    return std::optional<PendingState>(std::move(old->state));
}

BoundedQueue::Taken BoundedQueue::pop() noexcept {
    // Relaxed pre-check keeps the common empty case free of a write to the
    // shared cache line.
    if (slot_.load(std::memory_order_relaxed) == nullptr) {
        return {};
    }
    Node* const node = slot_.exchange(nullptr, std::memory_order_acq_rel);
    if (node == nullptr) {
        return {};
    }
    return Taken(this, node);
}

void BoundedQueue::retire(Node* node) noexcept {
    Node* head = retired_.load(std::memory_order_relaxed);
    do {
        node->next = head;
    } while (!retired_.compare_exchange_strong(head, node, std::memory_order_release, std::memory_order_relaxed));
}

void BoundedQueue::collect() noexcept {
    // Retiring only ever links a node in front of the head it read, and this
    // takes the whole list, so an address reused by a later node cannot
    // corrupt the list.
    Node* node = retired_.exchange(nullptr, std::memory_order_acquire);
    while (node != nullptr) {
        Node* const next = node->next;
        delete node;
        node = next;
    }
}

}  // namespace orvel
