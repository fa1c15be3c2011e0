#pragma once
// Delay lines sized to the delays in use, resized in the background. The
// audio thread never allocates or frees: it asks for a capacity (an atomic
// store), keeps running with the capacity at hand, and adopts the prepared
// line at a block start by swapping pointers; the old storage goes back to the
// worker to be freed.
//
// A line grows as soon as the need exceeds its capacity, and shrinks to fit
// only after the need has stayed low for a while, so that automation does not
// make it churn: below a quarter of the capacity for the quick hold, below half
// of it for the slow hold (both in host frames of processed audio).
//
// Adopting a line loses no history: until the new line has seen as many frames
// as it holds, a read older than what it has seen comes from the line before.
// A delay that fits reads the very samples it would have read in one line
// that never changed.

#include <atomic>
#include <bit>
#include <cstdint>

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

// Tests: line storage of more than `bytes` fails as if memory had run out
// (0 lifts the limit).
void set_line_limit_for_testing(std::uint64_t bytes);
bool line_fits_limit(std::uint64_t frames, std::uint64_t bytes_per_frame);
}  // namespace line_worker

template <std::size_t Lanes>
class ResizableLine final : public BackgroundJob {
public:
    using Line = vantrel::dsp::DelayBuffer<Lanes>;
    // Least capacity of a line.
    static constexpr std::uint64_t kFloor = 4096;

    ResizableLine() : line(kFloor, kFloor) {}
    ResizableLine(const ResizableLine&) = delete;
    ResizableLine& operator=(const ResizableLine&) = delete;
    ~ResizableLine() override {
        delete ready_.exchange(nullptr);
        delete retired_.exchange(nullptr);
        delete previous_;
    }

    // Capacity for a delay of n samples.
    static constexpr std::uint64_t fitted(std::uint64_t n) { return Line::fitted_capacity(n, kFloor); }

    Line line;  // the audio thread's line

    // Host thread, processing stopped: drops every request, prepared line and
    // line still read from, and fits the line to a delay of `need` samples.
    // Returns whether the line has room for it; a failed allocation keeps the
    // line at hand (the audio thread asks again). Samples are kept; the
    // caller clears the line.
    bool resize_now(std::uint64_t need) {
        ++sequence_;
        request_.store(sequence_ << kSequenceShift, std::memory_order_release);  // nothing wanted
        requested_ = 0;
        delete ready_.exchange(nullptr, std::memory_order_acq_rel);
        delete retired_.exchange(nullptr, std::memory_order_acq_rel);
        delete previous_;
        previous_ = nullptr;
        forget_low_need();
        need_ = need;
        const std::uint64_t wanted = fitted(need);
        if (wanted != line.capacity()) {
            if (Line* fresh = allocate(wanted)) {
                line.swap(*fresh);
                delete fresh;
            }
        }
        return wanted <= line.capacity();
    }

    // Host thread: the holds of the two shrink rules, in host frames.
    void set_shrink_holds(std::uint64_t quick, std::uint64_t slow) {
        quick_hold_ = quick;
        slow_hold_ = slow;
    }

    // Audio thread, at a block start: the block's line needs room for a delay
    // of `need` samples and covers `frames` host frames. Adopts a prepared line
    // that serves the need and asks for growth or shrinking. Wait-free.
    void update(std::uint64_t need, std::uint64_t frames) {
        need_ = need;
        const std::uint64_t wanted = fitted(need);
        if (previous_ != nullptr && !reading_previous() &&
            retired_.load(std::memory_order_acquire) == nullptr) {
            retired_.store(previous_, std::memory_order_release);
            previous_ = nullptr;
        }
        adopt(wanted);

        const std::uint64_t capacity = line.capacity();
        if (wanted > capacity) {
            forget_low_need();
            ask(wanted);
            return;
        }
        track_low_need(wanted <= capacity / 4, quick_frames_, quick_peak_, wanted, frames);
        track_low_need(wanted <= capacity / 2, slow_frames_, slow_peak_, wanted, frames);
        std::uint64_t target = 0;
        if (quick_frames_ >= quick_hold_ && quick_frames_ > 0) {
            target = quick_peak_;
        } else if (slow_frames_ >= slow_hold_ && slow_frames_ > 0) {
            target = slow_peak_;
        }
        if (target != 0 && previous_ == nullptr) {
            ask(target);
        } else if (requested_ != 0) {
            ask(0);  // a shrink that no longer applies, or a growth already served
        }
    }

    // The sample path, as the delay buffer's; a read reaches into the previous
    // line while the current one has not yet seen that far back.
    void write_frame(const double* values) { line.write_frame(values); }
    double read(std::size_t lane, double delay) const {
        if (previous_ != nullptr && since_ < line.capacity()) [[unlikely]] {
            return read_across(lane, delay);
        }
        return line.read(lane, delay);
    }
    void advance() {
        line.advance();
        ++since_;
    }
    void set_delay(double d) { line.set_delay(d); }
    void set_delays(double a, double b) { line.set_delays(a, b); }
    double delay_a() const { return line.delay_a(); }
    double delay_b() const { return line.delay_b(); }
    std::uint64_t capacity() const { return line.capacity(); }

    // Inspection (audio or host thread).
    std::uint64_t need() const { return need_; }
    std::uint64_t previous_capacity() const { return previous_ != nullptr ? previous_->capacity() : 0; }

    // Worker thread: frees what the audio thread gave back and prepares the
    // line it asked for last, once per request. A failed allocation leaves
    // the capacity at hand (delays stay clamped) until the next request.
    void service() override {
        delete retired_.exchange(nullptr, std::memory_order_acq_rel);
        const std::uint64_t request = request_.load(std::memory_order_acquire);
        if (request == served_ || ready_.load(std::memory_order_acquire) != nullptr) {
            return;
        }
        served_ = request;
        const std::uint64_t code = request & kCapacityMask;
        if (code == 0) {
            return;
        }
        if (Line* fresh = allocate(std::uint64_t{1} << (code - 1))) {
            ready_.store(fresh, std::memory_order_release);
        }
    }

private:
    static Line* allocate(std::uint64_t capacity) {
        if (!line_worker::line_fits_limit(capacity, Lanes * sizeof(double))) {
            return nullptr;
        }
        try {
            return new Line(capacity, kFloor);
        } catch (...) {
            return nullptr;
        }
    }

    bool reading_previous() const { return since_ < line.capacity(); }

    // Lane `lane` of the frame `age` frames before the newest one.
    double sample(std::size_t lane, std::uint64_t age) const {
        if (age <= since_) {
            return line.frame(line.write_index() - age)[lane];
        }
        const std::uint64_t back = age - since_;  // 1 is the previous line's newest frame
        if (back > previous_->capacity()) {
            return 0.0;
        }
        return previous_->frame(previous_->write_index() - back)[lane];
    }

    // DelayBuffer::read over both lines.
    double read_across(std::size_t lane, double delay) const {
        const double max_delay = static_cast<double>(line.capacity() - 2);
        double d = delay > 0.0 ? delay : 0.0;
        d = d < max_delay ? d : max_delay;
        const std::uint64_t i = orvel::saturate_cast<std::uint64_t>(d);
        const double phi = d - static_cast<double>(i);
        return (1.0 - phi) * sample(lane, i) + phi * sample(lane, i + 1);
    }

    // Takes a prepared line when it still serves the need: a bigger one while
    // the need exceeds the capacity, a smaller one that holds the need. The
    // line it replaces is read from until the new one has seen enough.
    void adopt(std::uint64_t wanted) {
        Line* fresh = ready_.load(std::memory_order_acquire);
        if (fresh == nullptr || retired_.load(std::memory_order_acquire) != nullptr) {
            return;
        }
        ready_.store(nullptr, std::memory_order_relaxed);
        requested_ = 0;  // whatever comes next is asked for anew
        const std::uint64_t capacity = line.capacity();
        const bool grows = fresh->capacity() > capacity && wanted > capacity;
        const bool shrinks = fresh->capacity() < capacity && wanted <= fresh->capacity() && previous_ == nullptr;
        if (!grows && !shrinks) {
            retired_.store(fresh, std::memory_order_release);
            return;
        }
        if (previous_ != nullptr) {
            // Growth while the line before is still read from: its history is
            // dropped, the slot is free.
            retired_.store(previous_, std::memory_order_release);
        }
        const double a = line.delay_a();
        const double b = line.delay_b();
        line.swap(*fresh);  // `fresh` now holds the line before
        line.set_delays(a, b);
        previous_ = fresh;
        since_ = 0;
        forget_low_need();
    }

    // A request is a sequence number and the capacity's exponent + 1 (0: none).
    void ask(std::uint64_t capacity) {
        if (capacity != requested_) {
            const auto code = capacity == 0 ? 0 : static_cast<std::uint64_t>(std::countr_zero(capacity)) + 1;
            ++sequence_;
            request_.store(sequence_ << kSequenceShift | code, std::memory_order_release);
            requested_ = capacity;
        }
    }

    static void track_low_need(bool low, std::uint64_t& count, std::uint64_t& peak, std::uint64_t wanted,
                               std::uint64_t frames) {
        if (low) {
            count += frames;
            peak = wanted > peak ? wanted : peak;
        } else {
            count = 0;
            peak = 0;
        }
    }

    void forget_low_need() {
        quick_frames_ = 0;
        quick_peak_ = 0;
        slow_frames_ = 0;
        slow_peak_ = 0;
    }

    static constexpr unsigned kSequenceShift = 8;
    static constexpr std::uint64_t kCapacityMask = (std::uint64_t{1} << kSequenceShift) - 1;

    // Shared with the worker.
    std::atomic<std::uint64_t> request_{0};
    std::atomic<Line*> ready_{nullptr};
    std::atomic<Line*> retired_{nullptr};

    std::uint64_t served_ = 0;  // worker thread

    // Audio thread (host thread while processing is stopped).
    std::uint64_t sequence_ = 0;
    Line* previous_ = nullptr;  // the line before, read from or waiting to be given back
    std::uint64_t since_ = 0;   // frames the line has advanced since it was adopted
    std::uint64_t requested_ = 0;
    std::uint64_t need_ = 0;
    std::uint64_t quick_hold_ = 0;
    std::uint64_t slow_hold_ = 0;
    std::uint64_t quick_frames_ = 0;
    std::uint64_t quick_peak_ = 0;
    std::uint64_t slow_frames_ = 0;
    std::uint64_t slow_peak_ = 0;
};

}  // namespace brindamor
