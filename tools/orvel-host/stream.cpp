/*
 * Copies bytes between a caller's buffers and one in-memory vector, with a single position that
 * reads and writes advance and seek moves. Size is bounded twice, by the capacity the host sets
 * and by a fixed ceiling of 2^30 bytes. The position may stand past the end of the bytes, and
 * reading and writing both cope with that. A transfer cut short by a limit still answers kResultOk
 * as long as a byte moved, so callers have to look at the byte count.
 */
#include "tools/orvel-host/stream.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace orvel::host {

namespace {

// Beyond this the stream refuses to grow (a state larger than this is no
// state a host keeps in memory).
constexpr abi::int64 kHardLimit = abi::int64{1} << 30;

}  // namespace

abi::tresult ORVEL_VST3_API MemoryStream::queryInterface(const abi::TUID iid, void** obj) {
    if (obj == nullptr) {
        return abi::kInvalidArgument;
    }
    *obj = nullptr;
    // FUnknown is answered through the IBStream base. Both interface bases carry an FUnknown, so
    // one has to be chosen, and choosing the same one each time keeps the object's identity
    // stable.
    if (answer_interface<abi::FUnknown, abi::IBStream>(iid, this, obj) ||
        answer_interface<abi::IBStream>(iid, this, obj) ||
        answer_interface<abi::ISizeableStream>(iid, this, obj)) {
        return abi::kResultOk;
    }
    return abi::kNoInterface;
}

abi::int64 MemoryStream::size_limit() const noexcept {
    return capacity_ == kUnlimited ? kHardLimit : std::min(capacity_, kHardLimit);
}

abi::tresult ORVEL_VST3_API MemoryStream::read(void* buffer, abi::int32 numBytes, abi::int32* numBytesRead) {
    if (numBytesRead != nullptr) {
        *numBytesRead = 0;
    }
    ++read_calls_;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) {
        return abi::kInvalidArgument;
    }
    const auto size = static_cast<abi::int64>(bytes_.size());
    // At or past the end the count is 0 and the call still succeeds, so the end shows in the count
    // alone. With 10 bytes held, position 8 and 5 asked for, it gives 2.
    abi::int64 count = position_ < size ? std::min<abi::int64>(numBytes, size - position_) : 0;
    if (read_chunk_ != kUnlimited) {
        count = std::min(count, read_chunk_);
    }
    if (count > 0) {
        std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(count));
        position_ += count;
    }
    if (numBytesRead != nullptr) {
        *numBytesRead = static_cast<abi::int32>(count);
    }
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API MemoryStream::write(void* buffer, abi::int32 numBytes, abi::int32* numBytesWritten) {
    if (numBytesWritten != nullptr) {
        *numBytesWritten = 0;
    }
    ++write_calls_;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) {
        return abi::kInvalidArgument;
    }
    const abi::int64 limit = size_limit();
    // With a capacity of 10 and position 8, a write of 5 stores 2 bytes and answers kResultOk; the
    // next one stores none and answers kResultFalse.
    const abi::int64 count = position_ < limit ? std::min<abi::int64>(numBytes, limit - position_) : 0;
    if (count > 0) {
        const abi::int64 end = position_ + count;
        if (end > static_cast<abi::int64>(bytes_.size())) {
            bytes_.resize(static_cast<std::size_t>(end), '\0');
        }
        std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(count));
        position_ = end;
    }
    if (numBytesWritten != nullptr) {
        *numBytesWritten = static_cast<abi::int32>(count);
    }
    return count == 0 && numBytes > 0 ? abi::kResultFalse : abi::kResultOk;
}

abi::tresult ORVEL_VST3_API MemoryStream::seek(abi::int64 pos, abi::int32 mode, abi::int64* result) {
    abi::int64 base = 0;
    switch (mode) {
        case kIBSeekSet:
            base = 0;
            break;
        case kIBSeekCur:
            base = position_;
            break;
        case kIBSeekEnd:
            base = static_cast<abi::int64>(bytes_.size());
            break;
        default:
            return abi::kInvalidArgument;
    }
    // base lies in 0..kHardLimit, so only a huge pos can overflow.
    const bool overflow = pos > 0 ? pos > std::numeric_limits<abi::int64>::max() - base : false;
    if (overflow || base + pos < 0) {
        return abi::kInvalidArgument;
    }
    // A far seek is clamped, not refused, which keeps the position inside the range the overflow
    // check relies on.
    position_ = std::min(base + pos, kHardLimit);
    if (result != nullptr) {
        *result = position_;
    }
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API MemoryStream::tell(abi::int64* pos) {
    if (pos == nullptr) {
        return abi::kInvalidArgument;
    }
    *pos = position_;
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API MemoryStream::getStreamSize(abi::int64& size) {
    size = static_cast<abi::int64>(bytes_.size());
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API MemoryStream::setStreamSize(abi::int64 size) {
    if (size < 0 || size > size_limit()) {
        return abi::kInvalidArgument;
    }
    // The position is left alone, so after shrinking it may lie past the end.
    bytes_.resize(static_cast<std::size_t>(size), '\0');
    return abi::kResultOk;
}

}  // namespace orvel::host
