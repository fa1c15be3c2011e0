#pragma once
// Byte streams of the host (component and controller state).

#include "orvel/vst3/abi/funknown.hpp"

namespace orvel::vst3::abi {

class IBStream : public FUnknown {
public:
    // Seek modes.
    static constexpr int32 kIBSeekSet = 0;  // absolute
    static constexpr int32 kIBSeekCur = 1;  // from the current position
    static constexpr int32 kIBSeekEnd = 2;  // from the end

    virtual tresult ORVEL_VST3_API read(void* buffer, int32 numBytes, int32* numBytesRead = nullptr) = 0;
    virtual tresult ORVEL_VST3_API write(void* buffer, int32 numBytes, int32* numBytesWritten = nullptr) = 0;
    virtual tresult ORVEL_VST3_API seek(int64 pos, int32 mode, int64* result = nullptr) = 0;
    virtual tresult ORVEL_VST3_API tell(int64* pos) = 0;

    static constexpr Uid iid = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

protected:
    ~IBStream() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IBStream);

// Offered by some streams (queried on the IBStream object); not derived from it.
class ISizeableStream : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API getStreamSize(int64& size) = 0;
    virtual tresult ORVEL_VST3_API setStreamSize(int64 size) = 0;

    static constexpr Uid iid = make_uid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);

protected:
    ~ISizeableStream() = default;
};
ORVEL_VST3_CHECK_INTERFACE(ISizeableStream);

}  // namespace orvel::vst3::abi
