/*
 * Allocates, grows, moves and clears the ring storage that the header's inline per-sample code
 * reads and writes. Construction settles on a power-of-two capacity, gets a zeroed block and hands
 * it to adopt_storage, which also derives the index mask and the delay limit; growth ends with the
 * same two steps. The written_ count links the parts: the header's writes raise it, and copying
 * and clearing stop at it.
 */
#include "src/dsp/delay_buffer.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace vantrel::dsp {
namespace {

// Zeroed storage for `capacity` frames of `lanes` doubles; null when the size
// does not fit or the allocation fails.
double* allocate_frames(std::uint64_t capacity, std::size_t lanes) {
    const std::uint64_t max_values = std::numeric_limits<std::size_t>::max() / sizeof(double);
    // Dividing keeps the check itself from overflowing. With a 64-bit size_t and 2 lanes the limit
    // is 2^60 - 1 frames, so a capacity of 2^60 is refused.
    if (capacity > max_values / lanes) {
        return nullptr;
    }
    return static_cast<double*>(std::calloc(static_cast<std::size_t>(capacity) * lanes, sizeof(double)));
}

// Capacity 100 with floor 10 gives least 64 and c 128; capacity 0 gives c 1, so least is returned.
// Values above 2^63 must leave before std::bit_ceil, whose result would not fit in 64 bits.
std::uint64_t valid_capacity(std::uint64_t capacity, std::uint64_t floor) {
    if (capacity > DelayBuffer<1>::kMaxCapacity) {
        return DelayBuffer<1>::kMaxCapacity;
    }
    const std::uint64_t least = floor < DelayBuffer<1>::kMinFloor   ? DelayBuffer<1>::kMinFloor
                                : floor > DelayBuffer<1>::kMaxCapacity ? DelayBuffer<1>::kMaxCapacity
                                                                       : std::bit_ceil(floor);
    const std::uint64_t c = std::bit_ceil(capacity);
    return c < least ? least : c;
}

}  // namespace

template <std::size_t Lanes>
DelayBuffer<Lanes>::DelayBuffer() : DelayBuffer(kMinCapacity) {}

template <std::size_t Lanes>
DelayBuffer<Lanes>::DelayBuffer(std::uint64_t capacity) : DelayBuffer(capacity, kMinCapacity) {}

template <std::size_t Lanes>
DelayBuffer<Lanes>::DelayBuffer(std::uint64_t capacity, std::uint64_t floor) {
    const std::uint64_t c = valid_capacity(capacity, floor);
    double* data = allocate_frames(c, Lanes);
    if (data == nullptr) {
        throw std::bad_alloc();
    }
    adopt_storage(data, c);
}

template <std::size_t Lanes>
DelayBuffer<Lanes>::~DelayBuffer() {
    std::free(data_);
}

template <std::size_t Lanes>
DelayBuffer<Lanes>::DelayBuffer(DelayBuffer&& other) noexcept
    : data_(other.data_),
      write_index_(other.write_index_),
      capacity_(other.capacity_),
      mask_(other.mask_),
      max_delay_(other.max_delay_),
      delay_a_(other.delay_a_),
      delay_b_(other.delay_b_),
      written_(other.written_) {
    // With data_ null the other destructor frees nothing, and with written_ 0 its clear and
    // ensure_capacity do not touch the null block.
    other.data_ = nullptr;
    other.write_index_ = 0;
    other.capacity_ = 0;
    other.mask_ = 0;
    other.max_delay_ = 0.0;
    other.delay_a_ = 0.0;
    other.delay_b_ = 0.0;
    other.written_ = 0;
}

template <std::size_t Lanes>
DelayBuffer<Lanes>& DelayBuffer<Lanes>::operator=(DelayBuffer&& other) noexcept {
    if (this != &other) {
        // After the swap, taken holds this buffer's old block and frees it on leaving the scope.
        DelayBuffer taken(std::move(other));
        swap(taken);
    }
    return *this;
}

template <std::size_t Lanes>
void DelayBuffer<Lanes>::swap(DelayBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(write_index_, other.write_index_);
    std::swap(capacity_, other.capacity_);
    std::swap(mask_, other.mask_);
    std::swap(max_delay_, other.max_delay_);
    std::swap(delay_a_, other.delay_a_);
    std::swap(delay_b_, other.delay_b_);
    std::swap(written_, other.written_);
}

template <std::size_t Lanes>
bool DelayBuffer<Lanes>::ensure_capacity(std::uint64_t n) {
    // The minimum here is kMinCapacity, so a line built with a smaller floor grows to at least
    // 2^20 frames. At 2^20, n = 1048544 still fits, while 1048545 needs 2^21.
    const std::uint64_t wanted = wanted_capacity(n);
    if (capacity_ >= wanted) {
        return true;
    }
    double* data = allocate_frames(wanted, Lanes);
    if (data == nullptr) {
        return false;
    }
    // Everything past the written frames is zero in both blocks.
    if (written_ > 0) {
        std::memcpy(data, data_, static_cast<std::size_t>(written_) * Lanes * sizeof(double));
    }
    std::free(data_);
    adopt_storage(data, wanted);
    return true;
}

template <std::size_t Lanes>
void DelayBuffer<Lanes>::clear() {
    if (written_ > 0) {
        std::memset(data_, 0, static_cast<std::size_t>(written_) * Lanes * sizeof(double));
    }
    written_ = 0;
    write_index_ = 0;
    delay_a_ = 0.0;
    delay_b_ = 0.0;
}

// Does not free the previous block, so callers must do that first. The capacity must be a power of
// two for the mask to act as a modulo. Interpolation also reads one sample beyond the whole delay:
// at capacity 64 the limit is 62, and offsets 62 and 63 are read.
template <std::size_t Lanes>
void DelayBuffer<Lanes>::adopt_storage(double* data, std::uint64_t capacity) {
    data_ = data;
    capacity_ = capacity;
    mask_ = capacity - 1;
    max_delay_ = static_cast<double>(capacity - 2);
}

template class DelayBuffer<1>;
template class DelayBuffer<2>;
template class DelayBuffer<3>;
template class DelayBuffer<4>;

}  // namespace vantrel::dsp
