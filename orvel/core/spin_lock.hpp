#pragma once
// A lock for rare, short critical sections on the host's threads (one-time
// set-ups and their undoing at module exit): a waiter yields until the lock
// is free. Unlike std::mutex on every platform, it holds no system resource
// that would outlive an unloaded module.

#include <atomic>
#include <thread>

namespace orvel {

class SpinLock {
public:
    constexpr SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock() noexcept {
        while (held_.exchange(true, std::memory_order_acquire)) {
            while (held_.load(std::memory_order_relaxed)) {
                std::this_thread::yield();
            }
        }
    }
    bool try_lock() noexcept { return !held_.exchange(true, std::memory_order_acquire); }
    void unlock() noexcept { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

}  // namespace orvel
