#pragma once
// Multi-lane ring buffer of samples behind the engine's delay lines.
//
// The lanes are interleaved in one zero-initialised allocation: sample i of
// lane k lives at data[i * Lanes + k]. Storage comes from std::calloc, so a
// large, mostly unused line costs address space rather than memory; the buffer
// remembers how far it was written so that clear() touches only those pages.
//
// The per-sample helpers (frame, write_frame, read, advance, set_delay(s)) are
// inline and never allocate. Only the constructors and ensure_capacity
// allocate; the audio thread grows a line by swapping in one that another
// thread prepared.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "orvel/params/numeric.hpp"

namespace vantrel::dsp {

template <std::size_t Lanes>
class DelayBuffer {
    static_assert(Lanes >= 1 && Lanes <= 4, "DelayBuffer is built for 1 to 4 lanes");

public:
    static constexpr std::size_t kLanes = Lanes;
    static constexpr std::uint64_t kMinCapacity = std::uint64_t{1} << 20;
    static constexpr std::uint64_t kMaxCapacity = std::uint64_t{1} << 63;
    // Room kept beyond the longest delay a line is sized for.
    static constexpr std::uint64_t kMargin = 32;
    // The least floor a line may be built with.
    static constexpr std::uint64_t kMinFloor = 64;

    // Capacity kMinCapacity, all zeros, write index 0, delays 0.
    // Throws std::bad_alloc if the storage cannot be allocated.
    DelayBuffer();
    // A line of the given capacity (a power of two of at least kMinCapacity;
    // any other value is raised to the next such capacity), all zeros.
    // Throws std::bad_alloc if the storage cannot be allocated.
    explicit DelayBuffer(std::uint64_t capacity);
    // The same with another least capacity: a power of two, at least
    // kMinFloor (a smaller floor is raised to it). For lines sized to the
    // delays in use.
    DelayBuffer(std::uint64_t capacity, std::uint64_t floor);
    ~DelayBuffer();

    DelayBuffer(const DelayBuffer&) = delete;
    DelayBuffer& operator=(const DelayBuffer&) = delete;
    // A moved-from buffer holds no storage (capacity 0): it may only be
    // destroyed, assigned, swapped or grown with ensure_capacity.
    DelayBuffer(DelayBuffer&& other) noexcept;
    DelayBuffer& operator=(DelayBuffer&& other) noexcept;

    void swap(DelayBuffer& other) noexcept;
    friend void swap(DelayBuffer& a, DelayBuffer& b) noexcept { a.swap(b); }

    // Smallest power of two of at least n + kMargin, at least kMinCapacity;
    // saturates at kMaxCapacity.
    static constexpr std::uint64_t wanted_capacity(std::uint64_t n) {
        return fitted_capacity(n, kMinCapacity);
    }

    // Smallest power of two of at least n + kMargin, at least `floor` (a power
    // of two of at least kMinFloor); saturates at kMaxCapacity.
    static constexpr std::uint64_t fitted_capacity(std::uint64_t n, std::uint64_t floor) {
        if (n > kMaxCapacity - kMargin) {
            return kMaxCapacity;
        }
        const std::uint64_t wanted = std::bit_ceil(n + kMargin);
        return wanted < floor ? floor : wanted;
    }

    // Makes room for a delay of n samples; grows only. Samples keep their
    // indices, the new part is zero, write index and delays are unchanged.
    // Returns whether the capacity suffices afterwards; a failed allocation
    // returns false and leaves the buffer as it was.
    bool ensure_capacity(std::uint64_t n);

    // Zeroes every sample, sets the write index and both delays to 0.
    void clear();

    // Each delay is raised to at least 0 (NaN gives 0), then lowered to at
    // most capacity - 2.
    void set_delay(double d) {
        const double c = clamp_delay(d);
        delay_a_ = c;
        delay_b_ = c;
    }
    void set_delays(double a, double b) {
        delay_a_ = clamp_delay(a);
        delay_b_ = clamp_delay(b);
    }

    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t mask() const { return mask_; }
    std::uint64_t write_index() const { return write_index_; }
    double delay_a() const { return delay_a_; }
    double delay_b() const { return delay_b_; }

    // The Lanes samples at position index & mask. The non-const form counts
    // the frame as written.
    double* frame(std::uint64_t index) {
        const std::uint64_t i = index & mask_;
        mark_written(i);
        return data_ + i * Lanes;
    }
    const double* frame(std::uint64_t index) const { return data_ + (index & mask_) * Lanes; }

    // Writes one value per lane at the write index.
    void write_frame(const double* values) {
        double* f = data_ + write_index_ * Lanes;
        for (std::size_t k = 0; k < Lanes; ++k) {
            f[k] = values[k];
        }
        mark_written(write_index_);
    }

    // Lane `lane` delayed by `delay` samples relative to the write index, by
    // linear interpolation: d = delay clamped to [0, capacity - 2],
    // i = floor(d), phi = d - i, i0 = (w + capacity - i) & mask,
    // i1 = (i0 - 1) & mask, result (1 - phi) * lane[i0] + phi * lane[i1].
    // A delay of 0 reads the sample at the write index.
    double read(std::size_t lane, double delay) const {
        double d = delay > 0.0 ? delay : 0.0;
        d = d < max_delay_ ? d : max_delay_;
        const std::uint64_t i = orvel::saturate_cast<std::uint64_t>(d);
        const double phi = d - static_cast<double>(i);
        const std::uint64_t i0 = (write_index_ + capacity_ - i) & mask_;
        const std::uint64_t i1 = (i0 - 1) & mask_;
        return (1.0 - phi) * data_[i0 * Lanes + lane] + phi * data_[i1 * Lanes + lane];
    }

    // Moves the write index on by one sample, wrapping at the capacity.
    void advance() { write_index_ = (write_index_ + 1) & mask_; }

private:
    double clamp_delay(double d) const {
        if (!(d >= 0.0)) {
            d = 0.0;
        }
        return d > max_delay_ ? max_delay_ : d;
    }

    // Frames [0, written_) may hold non-zero samples; the rest is still zero.
    void mark_written(std::uint64_t index) {
        const std::uint64_t end = index + 1;
        written_ = end > written_ ? end : written_;
    }

    void adopt_storage(double* data, std::uint64_t capacity);

    double* data_ = nullptr;
    std::uint64_t write_index_ = 0;
    std::uint64_t capacity_ = 0;
    std::uint64_t mask_ = 0;
    double max_delay_ = 0.0;  // capacity - 2
    double delay_a_ = 0.0;
    double delay_b_ = 0.0;
    std::uint64_t written_ = 0;
};

extern template class DelayBuffer<1>;
extern template class DelayBuffer<2>;
extern template class DelayBuffer<3>;
extern template class DelayBuffer<4>;

}  // namespace vantrel::dsp
