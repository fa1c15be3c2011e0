/*
 * Exercises MemoryStream through the stream interface (write, seek, read, tell) and checks the
 * outcome against its own accessors, such as bytes() and the call counters. Every test makes its
 * own stream, so the tests share no state and can run in any order. The longer inputs come from
 * pattern(), whose values depend on position, so lost or moved bytes show up in a comparison. The
 * limits a test can set on a stream, short reads and a capacity, are covered along with refused
 * calls.
 */
#include "tools/orvel-host/stream.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

namespace abi = orvel::vst3::abi;
using orvel::host::ComPtr;
using orvel::host::make_object;
using orvel::host::MemoryStream;

// Gives 3, 10, 17 and so on, cut to a char. Because 7 and 256 have no common factor, the values
// repeat only after 256 bytes.
std::vector<char> pattern(std::size_t n) {
    std::vector<char> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>(i * 7 + 3);
    }
    return bytes;
}

TEST(MemoryStream, WritesThenReadsBackInOrder) {
    ComPtr<MemoryStream> s = make_object<MemoryStream>();
    std::vector<char> data = pattern(10000);
    abi::int32 written = -1;
    ASSERT_EQ(s->write(data.data(), 6000, &written), abi::kResultOk);
    EXPECT_EQ(written, 6000);
    // Passes no position: the second write has to continue at 6000, where the first one ended.
    ASSERT_EQ(s->write(data.data() + 6000, 4000, &written), abi::kResultOk);
    EXPECT_EQ(s->bytes(), data);

    abi::int64 pos = -1;
    // The writes left the position at 10000, so without this seek the loop below would read
    // nothing.
    ASSERT_EQ(s->seek(0, abi::IBStream::kIBSeekSet, &pos), abi::kResultOk);
    EXPECT_EQ(pos, 0);
    std::vector<char> back;
    char chunk[4096];
    abi::int32 got = -1;
    // The reads give 4096, 4096, 1808 and then 0 bytes. The end of the data is kResultOk with a
    // count of 0, not an error, so the count ends the loop.
    do {
        ASSERT_EQ(s->read(chunk, sizeof chunk, &got), abi::kResultOk);
        back.insert(back.end(), chunk, chunk + got);
    } while (got > 0);
    EXPECT_EQ(back, data);
    ASSERT_EQ(s->tell(&pos), abi::kResultOk);
    EXPECT_EQ(pos, 10000);
}

TEST(MemoryStream, ReadChunkGivesShortReads) {
    const std::vector<char> data = pattern(2500);
    ComPtr<MemoryStream> s = make_object<MemoryStream>(std::span<const char>(data));
    s->set_read_chunk(1000);
    char buffer[4096];
    std::vector<abi::int32> sizes;
    abi::int32 got = 0;
    do {
        ASSERT_EQ(s->read(buffer, sizeof buffer, &got), abi::kResultOk);
        sizes.push_back(got);
    } while (got > 0);
    EXPECT_EQ(sizes, (std::vector<abi::int32>{1000, 1000, 500, 0}));
    // The last call, which returned 0 bytes, is counted too.
    EXPECT_EQ(s->read_calls(), 4);
}

TEST(MemoryStream, CapacityCutsWritesShortAndThenRefusesThem) {
    ComPtr<MemoryStream> s = make_object<MemoryStream>();
    s->set_capacity(100);
    std::vector<char> data = pattern(150);
    abi::int32 written = -1;
    // A write that fits only in part still succeeds, so a caller has to compare the count. Only
    // when no room is left does the result become kResultFalse.
    EXPECT_EQ(s->write(data.data(), 150, &written), abi::kResultOk);
    EXPECT_EQ(written, 100);
    EXPECT_EQ(s->write(data.data(), 10, &written), abi::kResultFalse);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(s->bytes(), std::vector<char>(data.begin(), data.begin() + 100));
    EXPECT_EQ(s->write_calls(), 2);
}

TEST(MemoryStream, SeekPastTheEndReadsNothingAndWritesFillTheGap) {
    ComPtr<MemoryStream> s = make_object<MemoryStream>();
    char x = 'x';
    abi::int64 pos = -1;
    ASSERT_EQ(s->seek(4, abi::IBStream::kIBSeekSet, &pos), abi::kResultOk);
    char buffer[8];
    abi::int32 got = -1;
    ASSERT_EQ(s->read(buffer, 8, &got), abi::kResultOk);
    EXPECT_EQ(got, 0);
    // The empty read left the position at 4, so bytes 0 to 3 are filled with zeros. The null count
    // pointer is accepted.
    ASSERT_EQ(s->write(&x, 1, nullptr), abi::kResultOk);
    EXPECT_EQ(s->bytes(), (std::vector<char>{0, 0, 0, 0, 'x'}));
}

TEST(MemoryStream, SeekModesAndRefusals) {
    const std::vector<char> data = pattern(100);
    struct Case {
        abi::int64 start;
        abi::int64 offset;
        abi::int32 mode;
        abi::tresult result;
        abi::int64 position;  // after the call
    };
    // Offsets count from 0, from the start position or from the size of 100, so -20 from the end
    // gives 80. From 10, -11 would land at -1, and the int64 maximum would overflow; both are
    // refused and the position stays at 10.
    const std::vector<Case> cases{
        {10, 30, abi::IBStream::kIBSeekSet, abi::kResultOk, 30},
        {10, 30, abi::IBStream::kIBSeekCur, abi::kResultOk, 40},
        {10, -5, abi::IBStream::kIBSeekCur, abi::kResultOk, 5},
        {10, -20, abi::IBStream::kIBSeekEnd, abi::kResultOk, 80},
        {10, 0, abi::IBStream::kIBSeekEnd, abi::kResultOk, 100},
        {10, -11, abi::IBStream::kIBSeekCur, abi::kInvalidArgument, 10},
        {10, -1, abi::IBStream::kIBSeekSet, abi::kInvalidArgument, 10},
        {10, 0, 3, abi::kInvalidArgument, 10},
        {10, std::numeric_limits<abi::int64>::max(), abi::IBStream::kIBSeekCur, abi::kInvalidArgument, 10},
    };
    for (const Case& c : cases) {
        ComPtr<MemoryStream> s = make_object<MemoryStream>(std::span<const char>(data));
        ASSERT_EQ(s->seek(c.start, abi::IBStream::kIBSeekSet, nullptr), abi::kResultOk);
        EXPECT_EQ(s->seek(c.offset, c.mode, nullptr), c.result) << c.offset << " mode " << c.mode;
        abi::int64 pos = -1;
        ASSERT_EQ(s->tell(&pos), abi::kResultOk);
        EXPECT_EQ(pos, c.position) << c.offset << " mode " << c.mode;
    }
}

TEST(MemoryStream, RefusesBadArgumentsWithACountOfZero) {
    ComPtr<MemoryStream> s = make_object<MemoryStream>();
    char buffer[4] = {};
    // Set to 77 before each call, so a 0 afterwards proves that the refused call wrote the count.
    abi::int32 count = 77;
    EXPECT_EQ(s->read(buffer, -1, &count), abi::kInvalidArgument);
    EXPECT_EQ(count, 0);
    count = 77;
    EXPECT_EQ(s->read(nullptr, 4, &count), abi::kInvalidArgument);
    EXPECT_EQ(count, 0);
    count = 77;
    EXPECT_EQ(s->write(nullptr, 4, &count), abi::kInvalidArgument);
    EXPECT_EQ(count, 0);
    count = 77;
    EXPECT_EQ(s->write(buffer, -3, &count), abi::kInvalidArgument);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(s->tell(nullptr), abi::kInvalidArgument);
    EXPECT_TRUE(s->bytes().empty());
}

TEST(MemoryStream, OffersSizeableStreamOnTheSameObject) {
    const std::vector<char> data = pattern(64);
    ComPtr<MemoryStream> s = make_object<MemoryStream>(std::span<const char>(data));
    abi::IBStream* stream = s.get();
    void* obj = nullptr;
    ASSERT_EQ(stream->queryInterface(abi::ISizeableStream::iid.data(), &obj), abi::kResultOk);
    auto* sizeable = static_cast<abi::ISizeableStream*>(obj);
    EXPECT_EQ(s->ref_count(), 2u);
    abi::int64 size = 0;
    ASSERT_EQ(sizeable->getStreamSize(size), abi::kResultOk);
    EXPECT_EQ(size, 64);
    ASSERT_EQ(sizeable->setStreamSize(10), abi::kResultOk);
    EXPECT_EQ(s->bytes().size(), 10u);
    EXPECT_EQ(sizeable->setStreamSize(-1), abi::kInvalidArgument);
    sizeable->release();
    EXPECT_EQ(s->ref_count(), 1u);

    // A non-null marker that is only compared, never followed; it shows that the refusal clears
    // the pointer.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(stream->queryInterface(abi::IPluginBase::iid.data(), &obj), abi::kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

}  // namespace
