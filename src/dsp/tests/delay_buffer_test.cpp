/*
 * Drives DelayBuffer, a ring of frames holding L interleaved doubles each, through sizing,
 * writing, reading, growing, clearing and moving. Capacities are powers of two, so a mask brings
 * an index into the ring. The working order is write_frame at the write index, read at a delay
 * behind it, then advance. Two delay settings belong to the line and are clamped against its
 * capacity when set. The helpers fill a line with values that encode their own lane and index, so
 * a sample that lands elsewhere shows up as a mismatch.
 */
#include "src/dsp/delay_buffer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using vantrel::dsp::DelayBuffer;

// 1,048,576 frames: the capacity of a default line, and the least a sized line gets when no lower
// floor is passed.
constexpr std::uint64_t k20 = std::uint64_t{1} << 20;
constexpr std::uint64_t k21 = std::uint64_t{1} << 21;
constexpr std::uint64_t k62 = std::uint64_t{1} << 62;
constexpr std::uint64_t k63 = std::uint64_t{1} << 63;
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;  // it aborts on allocations it cannot serve
#else
constexpr bool kAddressSanitizer = false;
#endif

// Move and swap must not throw, so a line can be replaced where no error could be handled, and
// containers may move lines instead of needing a copy.
static_assert(std::is_nothrow_move_constructible_v<DelayBuffer<4>>);
static_assert(std::is_nothrow_move_assignable_v<DelayBuffer<4>>);
static_assert(std::is_nothrow_swappable_v<DelayBuffer<2>>);
// With no copy constructor, handing a line on means moving or swapping it, which leaves the
// samples where they are.
static_assert(!std::is_copy_constructible_v<DelayBuffer<2>>);

template <std::size_t L>
const DelayBuffer<L>& as_const(const DelayBuffer<L>& b) {
    return b;
}

template <std::size_t L>
double sample(const DelayBuffer<L>& b, std::size_t lane, std::uint64_t index) {
    return b.frame(index)[lane];
}

// First index of a non-zero sample, or capacity when every sample is zero.
template <std::size_t L>
std::uint64_t first_nonzero(const DelayBuffer<L>& b) {
    for (std::uint64_t i = 0; i < b.capacity(); ++i) {
        const double* f = b.frame(i);
        for (std::size_t k = 0; k < L; ++k) {
            // NaN compares unequal to zero, so a NaN sample counts as non-zero here.
            if (f[k] != 0.0) {
                return i;
            }
        }
    }
    return b.capacity();
}

// A value unique to (lane, index).
double tag(std::size_t lane, std::uint64_t index) {
    // The eighths keep lanes 0 to 6 apart and make even the first tag non-zero: lane 0 at index 0
    // gives 0.125, lane 3 at index 5 gives 5.5. Values of this size are exact in a double, so
    // tests can compare them for equality.
    return static_cast<double>(index) + 0.125 * static_cast<double>(lane + 1);
}

// Writes tag values at the write index and advances, `count` times.
template <std::size_t L>
void write_tags(DelayBuffer<L>& b, std::uint64_t count) {
    for (std::uint64_t n = 0; n < count; ++n) {
        std::array<double, L> v{};
        for (std::size_t k = 0; k < L; ++k) {
            // The tag uses the line's own index and not n, so it stays right when writing starts
            // part way in or wraps. After 2^20 frames in a default line, the next lane 0 tag is
            // 0.125 again.
            v[k] = tag(k, b.write_index());
        }
        b.write_frame(v.data());
        b.advance();
    }
}

TEST(DelayBuffer, NewBufferIsEmptyAtMinimumCapacity) {
    const DelayBuffer<4> four;
    EXPECT_EQ(four.capacity(), k20);
    EXPECT_EQ(four.mask(), k20 - 1);
    EXPECT_EQ(four.write_index(), 0u);
    EXPECT_EQ(four.delay_a(), 0.0);
    EXPECT_EQ(four.delay_b(), 0.0);
    EXPECT_EQ(first_nonzero(four), four.capacity());

    const DelayBuffer<2> sized(k21);
    EXPECT_EQ(sized.capacity(), k21);
    EXPECT_EQ(sized.mask(), k21 - 1);
    EXPECT_EQ(first_nonzero(sized), sized.capacity());
}

// The constructor rounds the request up to a power of two but adds no margin: exactly 2^20 stays
// 2^20, and one frame more doubles it.
TEST(DelayBuffer, ConstructorRaisesCapacityToAValidOne) {
    struct Case {
        std::uint64_t requested;
        std::uint64_t capacity;
    };
    for (const Case& c : std::vector<Case>{{0, k20}, {1000, k20}, {k20, k20}, {k20 + 1, k21}}) {
        EXPECT_EQ(DelayBuffer<1>(c.requested).capacity(), c.capacity) << c.requested;
    }
}

TEST(DelayBuffer, LinesWithALowerFloor) {
    // Lines sized to the delays in use may be smaller than kMinCapacity: a
    // power of two of at least the floor, the floor itself at least 64.
    struct Case {
        std::uint64_t requested;
        std::uint64_t floor;
        std::uint64_t capacity;
    };
    // The floor follows the same rounding as the request: 3000 becomes 4096, while 1 is lifted to
    // 64. The larger of the two results wins, so a request of 100 over a floor of 1 gives 128.
    for (const Case& c : std::vector<Case>{
             {0, 4096, 4096}, {4096, 4096, 4096}, {5000, 4096, 8192}, {10, 1, 64}, {100, 1, 128}, {100, 3000, 4096},
             {k20 + 1, 4096, k21}}) {
        EXPECT_EQ((DelayBuffer<2>(c.requested, c.floor).capacity()), c.capacity) << c.requested << " " << c.floor;
    }
    struct Fit {
        std::uint64_t n;
        std::uint64_t capacity;
    };
    // Unlike the constructor, fitted_capacity keeps 32 spare frames: 4064 + 32 just fits 4096, and
    // 4065 needs 8192. Above 2^63 there is no larger power of two in 64 bits, so the result stops
    // there.
    for (const Fit& c : std::vector<Fit>{{0, 4096}, {4064, 4096}, {4065, 8192}, {6144001, std::uint64_t{1} << 23},
                                         {k63 - 32, k63}, {kMaxU64, k63}}) {
        EXPECT_EQ(DelayBuffer<2>::fitted_capacity(c.n, 4096), c.capacity) << c.n;
    }

    // A small line wraps and clamps at its own capacity.
    DelayBuffer<1> b(0, 64);
    // A hundred writes into 64 frames wrap once and leave the write index at 36, where the value
    // 36 has already been replaced by nothing newer until 100 is written below.
    for (int i = 0; i < 100; ++i) {
        const double v = i;
        b.write_frame(&v);
        b.advance();
    }
    const double last = 100.0;
    b.write_frame(&last);
    b.set_delay(1e12);
    EXPECT_EQ(b.delay_a(), 62.0);
    EXPECT_EQ(b.read(0, 0.0), 100.0);
    // At index 36 the newest value is 100, so 62 frames back holds 38. The frame after the write
    // index still holds 37, and the clamp keeps a delay of 63 from reaching it.
    EXPECT_EQ(b.read(0, 62.0), 38.0);
    EXPECT_EQ(b.read(0, 63.0), 38.0);  // clamped
}

TEST(DelayBuffer, ConstructorThrowsWhenStorageCannotBeAllocated) {
    // 2^63 frames of 4 doubles are 2^68 bytes, beyond a 64-bit size. The failure has to surface as
    // bad_alloc and not as a small allocation from a wrapped product.
    EXPECT_THROW(DelayBuffer<4>{k63}, std::bad_alloc);  // byte count overflows
    EXPECT_THROW(DelayBuffer<1>{kMaxU64}, std::bad_alloc);
    if (!kAddressSanitizer) {
        // This byte count, 2^62, does fit in 64 bits, so here the refusal comes from the
        // allocator.
        EXPECT_THROW(DelayBuffer<1>{std::uint64_t{1} << 59}, std::bad_alloc);  // 4 EiB
    }
}

TEST(DelayBuffer, WantedCapacityIsTheNextPowerOfTwoWithMargin) {
    struct Case {
        std::uint64_t n;
        std::uint64_t wanted;
    };
    // The result is the smallest power of two that holds n + 32, within 2^20 and 2^63. The last
    // rows guard the sum itself: kMaxU64 - 31 plus 32 wraps to 0 in 64 bits, which would otherwise
    // select the minimum capacity.
    const std::vector<Case> cases = {
        {0, k20},
        {k20 - 32, k20},
        {k20 - 31, k21},
        {k21 - 32, k21},
        {k21 - 31, k21 * 2},
        {6144000, std::uint64_t{1} << 23},
        {98304000, std::uint64_t{1} << 27},  // 32 s at 3.072 MHz
        {k62, k63},
        {k63 - 32, k63},
        {k63 - 31, k63},  // saturates
        {kMaxU64 - 31, k63},
        {kMaxU64, k63},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DelayBuffer<4>::wanted_capacity(c.n), c.wanted) << c.n;
    }
}

TEST(DelayBuffer, EnsureCapacityGrowsOnlyWhenNeeded) {
    DelayBuffer<4> b;
    EXPECT_TRUE(b.ensure_capacity(0));
    EXPECT_TRUE(b.ensure_capacity(k20 - 32));
    EXPECT_EQ(b.capacity(), k20);
    EXPECT_TRUE(b.ensure_capacity(k20 - 31));
    EXPECT_EQ(b.capacity(), k21);
    EXPECT_EQ(b.mask(), k21 - 1);
    // A smaller need reports success and leaves the line as it is; ensure_capacity does not
    // shrink.
    EXPECT_TRUE(b.ensure_capacity(100));
    EXPECT_EQ(b.capacity(), k21);
}

TEST(DelayBuffer, GrowthKeepsSamplesAtTheirIndices) {
    DelayBuffer<4> b;
    write_tags(b, 1000);
    b.frame(k20 - 1)[3] = -7.0;  // the last frame, written in place
    b.set_delays(12.5, 900.0);
    // Asking for 2^20 frames already exceeds the present capacity once the 32 spare frames are
    // added, so this call reallocates to 2^21.
    ASSERT_TRUE(b.ensure_capacity(k20));

    EXPECT_EQ(b.capacity(), k21);
    EXPECT_EQ(b.write_index(), 1000u);
    EXPECT_EQ(b.delay_a(), 12.5);
    EXPECT_EQ(b.delay_b(), 900.0);
    for (std::uint64_t i = 0; i < 1000; ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
            ASSERT_EQ(sample(b, k, i), tag(k, i)) << i << " lane " << k;
        }
    }
    EXPECT_EQ(sample(b, 3, k20 - 1), -7.0);
    // Frames never written must read as zero, in the old half as well as the added one. The scan
    // skips the single frame that was set by hand.
    for (std::uint64_t i = 1000; i < k21; ++i) {
        if (i == k20 - 1) {
            continue;
        }
        const double* f = as_const(b).frame(i);
        ASSERT_TRUE(f[0] == 0.0 && f[1] == 0.0 && f[2] == 0.0 && f[3] == 0.0) << i;
    }
}

TEST(DelayBuffer, FailedGrowthReturnsFalseAndChangesNothing) {
    std::vector<std::uint64_t> sizes = {k62, k63, kMaxU64};
    if (!kAddressSanitizer) {
        sizes.push_back(std::uint64_t{1} << 56);  // 2^57 frames of 32 bytes: fits size_t, not memory
    }
    for (const std::uint64_t n : sizes) {
        SCOPED_TRACE(n);
        // A fresh line for each size, because the successful growth at the end of the loop body
        // would otherwise carry over into the next case.
        DelayBuffer<4> b;
        write_tags(b, 50);
        b.set_delays(3.0, 4.5);
        // 2^62 asks for a capacity of 2^63, whose byte count overflows. The failure is reported by
        // the return value, not by an exception, and the checks that follow prove the old storage
        // is still in place.
        EXPECT_FALSE(b.ensure_capacity(n));
        EXPECT_EQ(b.capacity(), k20);
        EXPECT_EQ(b.mask(), k20 - 1);
        EXPECT_EQ(b.write_index(), 50u);
        EXPECT_EQ(b.delay_a(), 3.0);
        EXPECT_EQ(b.delay_b(), 4.5);
        EXPECT_EQ(sample(b, 2, 49), tag(2, 49));
        // Still usable.
        EXPECT_TRUE(b.ensure_capacity(k20));
        EXPECT_EQ(b.capacity(), k21);
        EXPECT_EQ(sample(b, 0, 10), tag(0, 10));
    }
}

TEST(DelayBuffer, DelaysAreClampedIntoTheLine) {
    struct Case {
        double a;
        double b;
        double expected_a;
        double expected_b;
    };
    // The longest delay is two frames short of the capacity, 1048574 here. Fractions below it are
    // kept, so 1048573.75 passes unchanged, while NaN and negative values become 0.
    const double max20 = static_cast<double>(k20 - 2);
    const std::vector<Case> cases = {
        {-3.0, -3.0, 0.0, 0.0},
        {1e12, 1e12, max20, max20},
        {5.5, 7.25, 5.5, 7.25},
        {kNaN, -kInf, 0.0, 0.0},
        {kInf, -0.0, max20, 0.0},
        {max20, max20 + 0.5, max20, max20},
        {0.0, 1048573.75, 0.0, 1048573.75},
    };
    for (const Case& c : cases) {
        DelayBuffer<2> b;
        b.set_delays(c.a, c.b);
        EXPECT_EQ(b.delay_a(), c.expected_a) << c.a;
        EXPECT_EQ(b.delay_b(), c.expected_b) << c.b;
        // set_delay gives both settings the same clamped value.
        b.set_delay(c.a);
        EXPECT_EQ(b.delay_a(), c.expected_a) << c.a;
        EXPECT_EQ(b.delay_b(), c.expected_a) << c.a;
    }
    EXPECT_EQ(DelayBuffer<2>().delay_a(), 0.0);
    DelayBuffer<2> b;
    b.set_delay(1e12);
    EXPECT_EQ(b.delay_a(), 1048574.0);
    ASSERT_TRUE(b.ensure_capacity(k21 - 32));
    EXPECT_EQ(b.delay_a(), 1048574.0);  // growth leaves the delays alone
    // The new limit applies only once a delay is set again after growth.
    b.set_delay(1e12);
    EXPECT_EQ(b.delay_b(), static_cast<double>(k21 - 2));
}

TEST(DelayBuffer, ClearZeroesEverySampleThatWasWritten) {
    struct Case {
        const char* name;
        void (*write)(DelayBuffer<2>&);
    };
    // The cases reach storage by different routes: the write index, direct access through frame,
    // an index beyond the capacity, and a swap. Clearing has to cover them all, including a frame
    // that was far from the write index or was carried over by growth.
    const std::vector<Case> cases = {
        {"start", [](DelayBuffer<2>& b) { write_tags(b, 300); }},
        {"in place at the end", [](DelayBuffer<2>& b) { b.frame(b.capacity() - 1)[1] = 5.0; }},
        {"masked index", [](DelayBuffer<2>& b) { b.frame(3 * b.capacity() + 17)[0] = 2.0; }},
        {"wrapped", [](DelayBuffer<2>& b) { write_tags(b, b.capacity() + 10); }},
        {"after growth",
         [](DelayBuffer<2>& b) {
             write_tags(b, 20);
             ASSERT_TRUE(b.ensure_capacity(k20));
             b.frame(k21 - 1)[0] = 1.0;
             write_tags(b, 5);
         }},
        {"before growth",
         [](DelayBuffer<2>& b) {
             b.frame(k20 - 3)[1] = 4.0;
             ASSERT_TRUE(b.ensure_capacity(k20));
         }},
        {"swapped in",
         [](DelayBuffer<2>& b) {
             DelayBuffer<2> other;
             other.frame(k20 - 2)[0] = 6.0;
             b.swap(other);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelayBuffer<2> b;
        c.write(b);
        // Proves the case did leave a non-zero sample, so the zero check after clear means
        // something.
        ASSERT_LT(first_nonzero(b), b.capacity());
        b.set_delays(10.0, 20.0);
        const std::uint64_t capacity = b.capacity();
        b.clear();
        EXPECT_EQ(first_nonzero(b), capacity);
        EXPECT_EQ(b.capacity(), capacity);
        EXPECT_EQ(b.write_index(), 0u);
        EXPECT_EQ(b.delay_a(), 0.0);
        EXPECT_EQ(b.delay_b(), 0.0);

        // The line keeps working after a clear.
        b.frame(capacity - 1)[0] = 3.0;
        write_tags(b, 2);
        b.clear();
        EXPECT_EQ(first_nonzero(b), capacity);
    }
}

TEST(DelayBuffer, FramesAreInterleavedLanesAtMaskedIndices) {
    DelayBuffer<4> b;
    const std::array<double, 4> values = {1.0, 2.0, 3.0, 4.0};
    write_tags(b, 7);
    b.write_frame(values.data());
    const double* f = as_const(b).frame(7);
    EXPECT_EQ(std::vector<double>(f, f + 4), std::vector<double>(values.begin(), values.end()));
    // Adding the capacity changes only bits that the mask removes, so both indices give the same
    // address.
    EXPECT_EQ(as_const(b).frame(7 + b.capacity()), f);
    EXPECT_EQ(as_const(b).frame(8) - f, 4);
    EXPECT_EQ(sample(b, 2, 6), tag(2, 6));
    EXPECT_EQ(b.write_index(), 7u);  // writing does not advance
    b.advance();
    EXPECT_EQ(b.write_index(), 8u);
}

TEST(DelayBuffer, AdvanceWrapsAtTheCapacity) {
    DelayBuffer<1> b;
    // Stops after capacity - 1 steps, on the last frame, so that the next single step is the one
    // that wraps.
    for (std::uint64_t i = 0; i + 1 < b.capacity(); ++i) {
        b.advance();
    }
    EXPECT_EQ(b.write_index(), b.capacity() - 1);
    b.advance();
    EXPECT_EQ(b.write_index(), 0u);
}

TEST(DelayBuffer, ReadInterpolatesBehindTheWriteIndex) {
    DelayBuffer<2> b;
    const std::uint64_t last = b.capacity() - 1;
    b.frame(last)[0] = 70.0;
    b.frame(last)[1] = -70.0;
    b.frame(last - 1)[0] = 80.0;
    write_tags(b, 100);
    // The reads happen with the write index on the frame just written.
    const double w_values[2] = {500.0, -500.0};
    b.write_frame(w_values);  // index 100

    struct Case {
        std::size_t lane;
        double delay;
        double expected;
    };
    // A fractional delay weights the two frames around it. Lane 1 at 2.5 mixes 98.25 and 97.25 to
    // 97.75. With the write index at 100, a delay of 101.75 falls between the last two frames of
    // the ring: 0.25 * 70 + 0.75 * 80 = 77.5.
    const std::vector<Case> cases = {
        {0, 0.0, 500.0},
        {1, 0.0, -500.0},
        {0, 1.0, tag(0, 99)},
        {1, 3.0, tag(1, 97)},
        {0, 0.25, 0.75 * 500.0 + 0.25 * tag(0, 99)},
        {1, 2.5, 0.5 * tag(1, 98) + 0.5 * tag(1, 97)},
        {0, 100.0, tag(0, 0)},
        {0, 101.0, 70.0},  // wraps to the end of the ring
        {1, 101.0, -70.0},
        {0, 100.5, 0.5 * tag(0, 0) + 0.5 * 70.0},
        {0, 101.75, 0.25 * 70.0 + 0.75 * 80.0},
        {0, -4.0, 500.0},  // below 0 reads as 0
        {0, kNaN, 500.0},
        {0, 1e12, as_const(b).read(0, static_cast<double>(b.capacity() - 2))},
        {0, kInf, as_const(b).read(0, static_cast<double>(b.capacity() - 2))},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(as_const(b).read(c.lane, c.delay), c.expected) << c.lane << " at " << c.delay;
    }
    // The longest delay, capacity - 2, reads the frame two ahead of w; just
    // below it, i1 is that frame and i0 the one after.
    b.frame(102)[0] = 9.0;
    EXPECT_EQ(b.read(0, static_cast<double>(b.capacity() - 2)), 9.0);
    b.frame(103)[0] = 11.0;
    // Halfway between frames 103 and 102: 0.5 * 11 + 0.5 * 9 = 10.
    EXPECT_DOUBLE_EQ(b.read(0, static_cast<double>(b.capacity() - 2) - 0.5), 10.0);
}

TEST(DelayBuffer, LineDelaysByWholeSamples) {
    // The engine's pattern: write, read at the delay, advance.
    DelayBuffer<1> b;
    const double delay = 37.0;
    std::vector<double> out;
    for (int i = 0; i < 200; ++i) {
        const double x = i + 1.0;
        b.write_frame(&x);
        out.push_back(b.read(0, delay));
        b.advance();
    }
    for (int i = 0; i < 200; ++i) {
        // The input at step i is i + 1, so 37 steps later it comes out as i - 36: step 37 yields
        // 1. Before that the read wraps into frames still zero from construction.
        EXPECT_EQ(out[static_cast<std::size_t>(i)], i < 37 ? 0.0 : i - 36.0) << i;
    }
}

TEST(DelayBuffer, SwapAndMoveExchangeWholeLines) {
    DelayBuffer<2> a;
    write_tags(a, 10);
    a.set_delays(1.5, 2.5);
    DelayBuffer<2> b(k21);
    write_tags(b, 3);
    const double* a_storage = as_const(a).frame(0);
    const double* b_storage = as_const(b).frame(0);

    // The unqualified call finds the swap in DelayBuffer's own namespace. Indices, delays and
    // storage must change hands together, since an index or mask paired with the other line's
    // storage would address the wrong frames.
    swap(a, b);
    EXPECT_EQ(a.capacity(), k21);
    EXPECT_EQ(a.mask(), k21 - 1);
    EXPECT_EQ(a.write_index(), 3u);
    EXPECT_EQ(a.delay_a(), 0.0);
    EXPECT_EQ(as_const(a).frame(0), b_storage);  // no copy
    EXPECT_EQ(b.capacity(), k20);
    EXPECT_EQ(b.write_index(), 10u);
    EXPECT_EQ(b.delay_b(), 2.5);
    EXPECT_EQ(as_const(b).frame(0), a_storage);
    EXPECT_EQ(sample(b, 1, 9), tag(1, 9));

    DelayBuffer<2> moved(std::move(b));
    EXPECT_EQ(moved.capacity(), k20);
    EXPECT_EQ(moved.write_index(), 10u);
    EXPECT_EQ(moved.delay_a(), 1.5);
    EXPECT_EQ(as_const(moved).frame(0), a_storage);
    EXPECT_EQ(b.capacity(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from line is empty

    a = std::move(moved);
    EXPECT_EQ(a.capacity(), k20);
    EXPECT_EQ(sample(a, 0, 5), tag(0, 5));
    EXPECT_EQ(moved.capacity(), 0u);  // NOLINT(bugprone-use-after-move)

    // A moved-from line comes back with ensure_capacity.
    moved.clear();
    // An empty line has no valid delay range, so the setting becomes 0; subtracting 2 from a
    // capacity of 0 must not produce a huge limit.
    moved.set_delay(5.0);
    EXPECT_EQ(moved.delay_a(), 0.0);
    ASSERT_TRUE(moved.ensure_capacity(0));
    EXPECT_EQ(moved.capacity(), k20);
    EXPECT_EQ(first_nonzero(moved), k20);
    write_tags(moved, 4);
    // The write index is 4 and frame 4 is unwritten, so a delay of 1 lands on the last tag, 3.25.
    EXPECT_EQ(moved.read(1, 1.0), tag(1, 3));
}

}  // namespace
