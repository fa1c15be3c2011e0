#pragma once
// Background preparation of bigger delay lines. The audio thread never
// allocates or frees: it asks for a capacity (an atomic store), keeps running
// with the capacity at hand, and adopts the prepared line at a block start by
// swapping pointers; the old storage goes back to the worker to be freed.

#include <atomic>
#include <cstdint>
#include <memory>

#include "src/dsp/delay_buffer.hpp"

namespace brindamor {

// One job the worker thread services periodically.
class BackgroundJob {
public:
    virtual ~BackgroundJob() = default;
    virtual void service() = 0;  // worker thread only
};

// The process-wide worker: runs while at least one job is attached; attach and
// detach are host-thread calls (detach waits for a running service to end).
namespace line_worker {
void attach(BackgroundJob* job);
void detach(BackgroundJob* job);
}  // namespace line_worker

template <std::size_t Lanes>
class GrowableLine final : public BackgroundJob {
public:
    using Line = vantrel::dsp::DelayBuffer<Lanes>;

    GrowableLine() = default;
    GrowableLine(const GrowableLine&) = delete;
    GrowableLine& operator=(const GrowableLine&) = delete;
    ~GrowableLine() override {
        delete ready_.exchange(nullptr);
        delete retired_.exchange(nullptr);
    }

    Line line;  // the audio thread's line

    // Audio thread: ask for room for a delay of n samples. Wait-free.
    void request(std::uint64_t n) {
        const std::uint64_t wanted = Line::wanted_capacity(n);
        if (wanted <= line.capacity()) {
            return;
        }
        std::uint64_t current = wanted_.load(std::memory_order_relaxed);
        while (current < wanted && !wanted_.compare_exchange_weak(current, wanted, std::memory_order_release,
                                                                  std::memory_order_relaxed)) {
        }
    }

    // Audio thread: takes a prepared line if one is ready and the previous
    // old storage has been collected. The new line starts empty. Wait-free.
    bool adopt() {
        if (ready_.load(std::memory_order_acquire) == nullptr ||
            retired_.load(std::memory_order_acquire) != nullptr) {
            return false;
        }
        Line* fresh = ready_.exchange(nullptr, std::memory_order_acq_rel);
        if (fresh == nullptr) {
            return false;
        }
        if (fresh->capacity() <= line.capacity()) {
            retired_.store(fresh, std::memory_order_release);
            return false;
        }
        line.swap(*fresh);  // `fresh` now holds the old storage
        retired_.store(fresh, std::memory_order_release);
        return true;
    }

    // Host thread, while the audio thread is stopped: drop any request or
    // prepared line (a reset sizes the line itself).
    void discard_pending() {
        wanted_.store(0, std::memory_order_relaxed);
        delete ready_.exchange(nullptr);
        delete retired_.exchange(nullptr);
    }

    // Worker thread.
    void service() override {
        delete retired_.exchange(nullptr, std::memory_order_acq_rel);
        const std::uint64_t wanted = wanted_.load(std::memory_order_acquire);
        if (wanted == 0 || wanted <= failed_ || ready_.load(std::memory_order_acquire) != nullptr) {
            return;
        }
        Line* fresh = nullptr;
        try {
            fresh = new Line(wanted);
        } catch (...) {
            failed_ = wanted;  // keep the capacity at hand; delays stay clamped
            return;
        }
        ready_.store(fresh, std::memory_order_release);
        std::uint64_t expected = wanted;
        wanted_.compare_exchange_strong(expected, 0, std::memory_order_relaxed);
    }

private:
    std::atomic<std::uint64_t> wanted_{0};
    std::atomic<Line*> ready_{nullptr};
    std::atomic<Line*> retired_{nullptr};
    std::uint64_t failed_ = 0;  // worker only
};

}  // namespace brindamor
