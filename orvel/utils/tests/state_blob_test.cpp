/*
 * Pins down the state blob format from both sides: the exact bytes the writer emits, and how the
 * reader classifies whole, cut and damaged input. The blob is a 20-byte header (magic, version,
 * plug-in id, entry count n), n entries of 12 bytes, then two blocks that each follow a 64-bit
 * length, L1 for plug-in state and L2 for extra bytes. Most tests build a blob, damage it at an
 * offset computed from that layout, and compare the result with a value built separately. The last
 * tests go through decode_state and apply_pending_state, checking stderr output and parameter
 * values, so a change to the layout has to be matched in the offsets here.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvel/core/plugin_info.hpp"
#include "orvel/utils/state_apply.hpp"
#include "orvel/utils/state_blob.hpp"
#include "orvel/testing/heap_counter.hpp"
#include "orvel/utils/tests/small_params.hpp"

namespace {

using orvel::PendingState;
using orvel::StateLoad;
using Bytes = std::vector<std::uint8_t>;
using Kind = StateLoad::Kind;

// The two ids must differ, or the id mismatch cases would load normally.
constexpr std::uint64_t kOwnId = orvel::plugin_id_hash("com.example.own");
constexpr std::uint64_t kOtherId = orvel::plugin_id_hash("com.example.other");

// A small blob with both blocks filled: 3 entries, 5 state bytes, 4 extra.
const std::vector<std::uint32_t> kIds{1, 2, 0xFFFFFFFFu};
// Paired with kIds by index. The values are exactly representable in binary, so the tests can
// compare them with ==.
const std::vector<double> kValues{0.5, -1.0, 2.25};
const Bytes kState{1, 2, 3, 4, 5};
const Bytes kExtra{9, 8, 7, 6};

// Total size is 20 + 3*12 + 8 + 5 + 8 + 4 = 81 bytes. Passing another id changes only whose blob
// it claims to be.
Bytes small_blob(std::uint64_t id = kOwnId) { return orvel::write_state_blob(id, kIds, kValues, kState, kExtra); }

// What small_blob should load as, built without calling the reader. Without extra it matches a
// blob whose L2 is 0.
PendingState small_state(bool with_extra = true) {
    PendingState s;
    for (std::size_t i = 0; i < kIds.size(); ++i) {
        s.values.emplace_back(kIds[i], kValues[i]);
    }
    s.plugin_state = kState;
    if (with_extra) {
        s.extra = kExtra;
    }
    return s;
}

// Overwrites four bytes in place, lowest byte first: 0xA1B2C3D4 becomes D4 C3 B2 A1. It never
// grows the vector, so at + 4 must not exceed b.size().
void patch_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void patch_u64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Copies the first length bytes. The length must not exceed b.size(), or the end iterator would
// lie outside the vector.
Bytes cut(const Bytes& b, std::size_t length) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length)); }

using orvel_test::scrambled_small_params;
using orvel_test::SmallParams;

// The expected bytes are spelled out by hand because a round trip alone would still pass if writer
// and reader changed the format together. Id and plug-in id use distinct bytes, so a swapped byte
// order shows.
TEST(StateBlobWrite, ByteLayout) {
    const Bytes blob = orvel::write_state_blob(0x1122334455667788ull, std::vector<std::uint32_t>{0xA1B2C3D4u},
                                               std::vector<double>{1.0}, Bytes{0xEE}, Bytes{});
    const Bytes expected{
        'O',  'A',  'S',  'T',                            // magic
        1,    0,    0,    0,                              // version
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // plug-in id
        1,    0,    0,    0,                              // n
        0xD4, 0xC3, 0xB2, 0xA1,                          // id
        0,    0,    0,    0,    0,    0,    0xF0, 0x3F,  // 1.0
        1,    0,    0,    0,    0,    0,    0,    0,     // L1
        0xEE,                                             //
        0,    0,    0,    0,    0,    0,    0,    0,     // L2 (written also when empty)
    };
    EXPECT_EQ(blob, expected);
}

TEST(StateBlobWrite, EntryCountIsTheShorterOfIdsAndValues) {
    const Bytes blob = orvel::write_state_blob(kOwnId, kIds, std::vector<double>{4.0, 5.0}, {}, {});
    const auto loaded = orvel::read_matching_state_blob(blob, kOwnId);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->values, (std::vector<orvel::ParamValuePair>{{1, 4.0}, {2, 5.0}}));
}

TEST(StateBlobRoundTrip, EveryParameterOfASet) {
    const auto source = scrambled_small_params();
    const orvel::ParamIdsAndValues saved = source->param_ids();
    const std::size_t n = saved.ids.size();
    // Guards against an empty set, with which the loop below would pass without checking anything.
    ASSERT_EQ(n, 4u);

    const Bytes blob = orvel::write_state_blob(kOwnId, saved, {}, {});
    // 12 bytes per entry, plus 16 for the two length fields, which are present even though both
    // blocks are empty: 84 bytes for n = 4.
    EXPECT_EQ(blob.size(), 20u + 12u * n + 16u);
    const auto state = orvel::read_matching_state_blob(blob, kOwnId);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->values.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(state->values[i].first, saved.ids[i]) << i;
        EXPECT_EQ(state->values[i].second, saved.values[i]) << i;
    }
    // An L1 of 0 loads as no plug-in state at all, not as a present but empty one.
    EXPECT_FALSE(state->plugin_state);
    EXPECT_TRUE(state->extra.empty());

    SmallParams target;
    // A fresh set must start out different, otherwise the comparison after applying would prove
    // nothing.
    ASSERT_NE(target.param_ids().values, saved.values);
    orvel::apply_pending_state(target, *state);
    EXPECT_EQ(target.param_ids().values, saved.values);
}

// Compares bit patterns because == cannot: -0.0 equals 0.0, and a NaN does not equal itself. The
// NaN carries a payload (0x123) that must survive too.
TEST(StateBlobRoundTrip, ValuesKeepTheirBits) {
    const std::vector<double> odd{-0.0, std::numeric_limits<double>::infinity(),
                                  std::bit_cast<double>(0x7FF8000000000123ull), std::numeric_limits<double>::denorm_min()};
    const std::vector<std::uint32_t> ids{1, 2, 3, 4};
    const auto state = orvel::read_matching_state_blob(orvel::write_state_blob(kOwnId, ids, odd, {}, {}), kOwnId);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->values.size(), odd.size());
    for (std::size_t i = 0; i < odd.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(state->values[i].second), std::bit_cast<std::uint64_t>(odd[i])) << i;
    }
}

// Every prefix of a valid blob, the expected result derived from where the cut
// falls in the layout.
TEST(StateBlobRead, EveryTruncation) {
    struct Case {
        const char* name;
        Bytes state;
        Bytes extra;
        std::uint64_t read_with;
    };
    const Case cases[] = {
        {"both blocks", kState, kExtra, kOwnId},
        {"empty blocks", {}, {}, kOwnId},
        {"other plug-in", kState, kExtra, kOtherId},
    };
    for (const Case& c : cases) {
        const Bytes blob = orvel::write_state_blob(kOwnId, kIds, kValues, c.state, c.extra);
        // With both blocks filled the boundaries are entries_end 56, l1_start 64, l1_end 69,
        // l2_start 77 and size 81. With empty blocks l1_end is 64, and l2_start equals the size,
        // 72.
        const std::size_t entries_end = 20 + 12 * kIds.size();
        const std::size_t l1_start = entries_end + 8;
        const std::size_t l1_end = l1_start + c.state.size();
        const std::size_t l2_start = l1_end + 8;
        ASSERT_EQ(blob.size(), l2_start + c.extra.size());

        // The upper bound is inclusive so that the uncut blob is checked as well.
        for (std::size_t length = 0; length <= blob.size(); ++length) {
            SCOPED_TRACE(testing::Message() << c.name << ", length " << length);
            const StateLoad load = orvel::read_state_blob(cut(blob, length), c.read_with);
            // Magic and version take 8 bytes; anything shorter is not recognised as a blob, even
            // when the magic is intact.
            if (length < 8) {
                EXPECT_EQ(load.kind(), Kind::NotABlob);
            } else if (length < l1_end || (length >= l2_start && length < blob.size())) {
                // For the 81-byte blob these are lengths 8 to 68 and 77 to 80. Lengths 69 to 76
                // end before L2 is complete and still load, without extra bytes.
                EXPECT_EQ(load.kind(), Kind::Corrupt);
            } else {
                PendingState expected;
                for (std::size_t i = 0; i < kIds.size(); ++i) {
                    expected.values.emplace_back(kIds[i], kValues[i]);
                }
                // Follows the rule that a zero L1 leaves plugin_state unset.
                if (!c.state.empty()) {
                    expected.plugin_state = c.state;
                }
                if (length == blob.size()) {
                    expected.extra = c.extra;  // a cut inside the L2 length leaves it empty
                }
                if (c.read_with == kOwnId) {
                    EXPECT_EQ(load, (StateLoad{StateLoad::Loaded{expected}}));
                } else {
                    // The id reported is the one stored in the blob, not the one the reader was
                    // called with.
                    EXPECT_EQ(load, (StateLoad{StateLoad::IdMismatch{expected, kOwnId}}));
                }
            }
        }
    }
}

TEST(StateBlobRead, MalformedContent) {
    const Bytes valid = small_blob();
    // Offsets of the patched fields in the 81-byte blob: n at 16, L1 at 56, L2 at 69.
    const std::size_t n_at = 16;
    const std::size_t l1_at = 20 + 12 * kIds.size();
    const std::size_t l2_at = l1_at + 8 + kState.size();
    const std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

    struct Case {
        const char* name;
        Bytes blob;
        StateLoad expected;
    };
    // Each call patches a fresh copy, so a case differs from the valid blob in one field only.
    auto with_u32 = [&](std::size_t at, std::uint32_t v) {
        Bytes b = valid;
        patch_u32(b, at, v);
        return b;
    };
    auto with_u64 = [&](std::size_t at, std::uint64_t v) {
        Bytes b = valid;
        patch_u64(b, at, v);
        return b;
    };
    Bytes trailing = valid;
    trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Eight bytes are enough to report a foreign version; the missing id and count must not turn
    // the result into Corrupt.
    Bytes version_only = with_u32(4, 2);
    version_only.resize(8);

    // With n = 4 the extra entry swallows L1 and four state bytes, so the next length would be
    // read at 68 as 1029 with 5 bytes left. L1 has 17 bytes after it, so 18 is the smallest value
    // that cannot fit. The lengths near 2^64 catch a bounds check done by addition: 64 + (2^64 -
    // 8) wraps to 56, which looks in range.
    const Case cases[] = {
        {"other magic", with_u32(0, 0x5453414Eu), {StateLoad::NotABlob{}}},
        {"magic byte order", with_u32(0, 0x4F415354u), {StateLoad::NotABlob{}}},
        {"version 2", with_u32(4, 2), {StateLoad::UnsupportedVersion{2}}},
        {"version 0", with_u32(4, 0), {StateLoad::UnsupportedVersion{0}}},
        {"version 2, header only", version_only, {StateLoad::UnsupportedVersion{2}}},
        {"n one too many", with_u32(n_at, 4), {StateLoad::Corrupt{}}},
        {"n 0xFFFFFFFF", with_u32(n_at, 0xFFFFFFFFu), {StateLoad::Corrupt{}}},
        {"L1 one too many", with_u64(l1_at, valid.size() - l1_at - 8 + 1), {StateLoad::Corrupt{}}},
        {"L1 2^64-1", with_u64(l1_at, max64), {StateLoad::Corrupt{}}},
        {"L1 2^64-8", with_u64(l1_at, max64 - 7), {StateLoad::Corrupt{}}},
        {"L2 one too many", with_u64(l2_at, kExtra.size() + 1), {StateLoad::Corrupt{}}},
        {"L2 2^64-1", with_u64(l2_at, max64), {StateLoad::Corrupt{}}},
        {"bytes after the extra block", trailing, {StateLoad::Loaded{small_state()}}},
        {"L2 0 with its bytes left over", with_u64(l2_at, 0), {StateLoad::Loaded{small_state(false)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateLoad load;
        orvel_test::HeapTraffic traffic;
        {
            // The inner scope keeps the counter's lifetime to the read itself, ending before the
            // assertions run. load and traffic are declared outside because they are needed
            // afterwards.
            orvel_test::CountAllocations counter;
            load = orvel::read_state_blob(c.blob, kOwnId);
            traffic = counter.traffic();
        }
        EXPECT_EQ(load, c.expected);
        // Nothing is reserved beyond what the bytes can hold.
        EXPECT_LE(traffic.largest, c.blob.size() * 2);
    }
}

TEST(StateBlobRead, OtherPluginsIdCarriesTheContent) {
    const StateLoad load = orvel::read_state_blob(small_blob(kOtherId), kOwnId);
    EXPECT_EQ(load, (StateLoad{StateLoad::IdMismatch{small_state(), kOtherId}}));
    // read_state_blob hands over the content along with the mismatch, whereas
    // read_matching_state_blob gives nothing for the same bytes.
    EXPECT_FALSE(orvel::read_matching_state_blob(small_blob(kOtherId), kOwnId));
    EXPECT_EQ(orvel::read_matching_state_blob(small_blob(), kOwnId), small_state());
}

// decode_state + apply: what is printed, and that no failure touches a value.
TEST(DecodeState, FailuresReportedOrIgnoredAndChangeNothing) {
    // Holds scrambled values rather than defaults, so applying any of them by mistake would show
    // in the comparison with before.
    const Bytes valid = orvel::write_state_blob(kOwnId, scrambled_small_params()->param_ids(), {}, {});
    const std::size_t entries_end = 20 + 12 * SmallParams().param_count();
    Bytes version2 = valid;
    patch_u32(version2, 4, 2);
    Bytes other_magic = valid;
    other_magic[0] = 'X';
    Bytes huge_n = valid;
    patch_u32(huge_n, 16, 0xFFFFFFFFu);
    Bytes huge_l1 = valid;
    patch_u64(huge_l1, entries_end, std::numeric_limits<std::uint64_t>::max());

    const std::string corrupt = "orvel: state blob is a corrupt orvel envelope - load failed\n";
    struct Case {
        const char* name;
        Bytes blob;
        std::string message;
    };
    // A version mismatch and a corrupt blob each print one line; bytes that are no blob and blobs
    // of another plug-in fail silently. The cut at entries_end + 7 leaves L1 one byte short.
    const Case cases[] = {
        {"7 bytes", cut(valid, 7), ""},
        {"other magic", other_magic, ""},
        {"version 2", version2, "orvel: state blob carries envelope version 2; this build reads version 1 - load failed\n"},
        {"ends inside the entries", cut(valid, entries_end - 5), corrupt},
        {"lacks the L1 length", cut(valid, entries_end + 7), corrupt},
        {"n 0xFFFFFFFF", huge_n, corrupt},
        {"L1 2^64-1", huge_l1, corrupt},
        {"other plug-in", orvel::write_state_blob(kOtherId, scrambled_small_params()->param_ids(), {}, {}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallParams params;
        const std::vector<double> before = params.param_ids().values;

        testing::internal::CaptureStderr();
        const std::optional<PendingState> state = orvel::decode_state(c.blob, kOwnId);
        // Ends the capture straight after decoding, so printed holds that call's output only.
        // GoogleTest allows just one stderr capture at a time, so each must end before the next
        // case starts its own.
        const std::string printed = testing::internal::GetCapturedStderr();
        // Mirrors what a caller does. Should a failure ever yield a state, applying it lets the
        // value check below catch the damage too.
        if (state) {
            orvel::apply_pending_state(params, *state);
        }
        EXPECT_FALSE(state);
        EXPECT_EQ(printed, c.message);
        EXPECT_EQ(params.param_ids().values, before);
    }
}

TEST(DecodeState, ValidBlobLoadsSilently) {
    testing::internal::CaptureStderr();
    const std::optional<PendingState> state = orvel::decode_state(small_blob(), kOwnId);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(state, small_state());
}

}  // namespace
