#pragma once
// The host's byte stream for component and controller state.

#include <cstddef>
#include <span>
#include <vector>

#include "orvel/vst3/abi/stream.hpp"
#include "tools/orvel-host/com.hpp"

namespace orvel::host {

// IBStream over a growing byte buffer, with ISizeableStream. Seeking past the
// end is allowed: a read there gives 0 bytes, a write fills the gap with
// zeros. Out counts are set to 0 before anything else.
//
// Two limits let the host imitate a real medium: a read chunk (a read gives
// at most that many bytes, as a network stream would) and a capacity (writes
// stop there and report the bytes they took, as a full disk would).
class MemoryStream final : public abi::IBStream, public abi::ISizeableStream {
    ORVEL_HOST_REFCOUNTED(MemoryStream);

public:
    static constexpr abi::int64 kUnlimited = -1;

    MemoryStream() = default;
    explicit MemoryStream(std::span<const char> bytes) : bytes_(bytes.begin(), bytes.end()) {}

    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override;

    abi::tresult ORVEL_VST3_API read(void* buffer, abi::int32 numBytes, abi::int32* numBytesRead) override;
    abi::tresult ORVEL_VST3_API write(void* buffer, abi::int32 numBytes, abi::int32* numBytesWritten) override;
    abi::tresult ORVEL_VST3_API seek(abi::int64 pos, abi::int32 mode, abi::int64* result) override;
    abi::tresult ORVEL_VST3_API tell(abi::int64* pos) override;

    abi::tresult ORVEL_VST3_API getStreamSize(abi::int64& size) override;
    abi::tresult ORVEL_VST3_API setStreamSize(abi::int64 size) override;

    // kUnlimited, or the most bytes one read gives (above 0).
    void set_read_chunk(abi::int64 bytes) noexcept { read_chunk_ = bytes; }
    // kUnlimited, or the size the stream cannot grow beyond.
    void set_capacity(abi::int64 bytes) noexcept { capacity_ = bytes; }

    const std::vector<char>& bytes() const noexcept { return bytes_; }
    abi::int64 position() const noexcept { return position_; }
    void rewind() noexcept { position_ = 0; }

    int read_calls() const noexcept { return read_calls_; }
    int write_calls() const noexcept { return write_calls_; }

private:
    ~MemoryStream() = default;

    // The largest size any write may reach.
    abi::int64 size_limit() const noexcept;

    std::vector<char> bytes_;
    abi::int64 position_ = 0;
    abi::int64 read_chunk_ = kUnlimited;
    abi::int64 capacity_ = kUnlimited;
    int read_calls_ = 0;
    int write_calls_ = 0;
};

}  // namespace orvel::host
