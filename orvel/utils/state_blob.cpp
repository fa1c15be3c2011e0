/*
 * Serialises parameter values, plug-in state and an extra block into one byte vector and parses it
 * back. The put helpers append fields and Cursor reads them in the same order, so writer and
 * reader must change together. Cursor checks no bounds itself; read_state_blob compares the
 * remaining length before it reads. Its variant result keeps the failure cases apart, and two
 * wrappers reduce it to an optional state.
 */
#include "orvel/utils/state_blob.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace orvel {

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Lowest byte first whatever the machine's byte order: 0x5453414F goes out as 4F 41 53 54.
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void put_block(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    put_u64(out, static_cast<std::uint64_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Sequential little-endian reads; callers check `remaining` first.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> data) : data_(data) {}

    std::uint64_t remaining() const { return static_cast<std::uint64_t>(data_.size() - pos_); }

    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<std::uint32_t>(data_[pos_ + static_cast<std::size_t>(i)]) << (8 * i);
        }
        pos_ += 4;
        return v;
    }

    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) {
            // The byte is widened before the shift, because shifting a promoted 32-bit int by 32
            // or more is undefined.
            v |= static_cast<std::uint64_t>(data_[pos_ + static_cast<std::size_t>(i)]) << (8 * i);
        }
        pos_ += 8;
        return v;
    }

    // `count` <= remaining().
    std::vector<std::uint8_t> bytes(std::uint64_t count) {
        // The cast loses nothing: a count within remaining() already fits the span's size type.
        const auto n = static_cast<std::size_t>(count);
        std::vector<std::uint8_t> out(data_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                      data_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return out;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::uint8_t> write_state_blob(std::uint64_t plugin_id, std::span<const std::uint32_t> ids,
                                           std::span<const double> values,
                                           std::span<const std::uint8_t> plugin_state,
                                           std::span<const std::uint8_t> extra) {
    // The count is stored as a u32, so it is capped at that type's maximum as well as at the
    // shorter span; 3 ids with 2 values give 2 entries.
    const std::size_t n = std::min({ids.size(), values.size(),
                                    static_cast<std::size_t>(std::numeric_limits<std::uint32_t>::max())});
    std::vector<std::uint8_t> out;
    // The 16 covers the two u64 block lengths. Two entries, 4 state bytes and no extra give 20 +
    // 24 + 16 + 4 = 64, exactly the size written.
    out.reserve(kStateBlobHeaderSize + kStateBlobEntrySize * n + 16 + plugin_state.size() + extra.size());
    put_u32(out, kStateBlobMagic);
    put_u32(out, kStateBlobVersion);
    put_u64(out, plugin_id);
    put_u32(out, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        put_u32(out, ids[i]);
        // The raw bit pattern is stored, so a value comes back bit for bit, negative zero
        // included.
        put_u64(out, std::bit_cast<std::uint64_t>(values[i]));
    }
    put_block(out, plugin_state);
    put_block(out, extra);
    return out;
}

std::vector<std::uint8_t> write_state_blob(std::uint64_t plugin_id, const ParamIdsAndValues& params,
                                           std::span<const std::uint8_t> plugin_state,
                                           std::span<const std::uint8_t> extra) {
    return write_state_blob(plugin_id, params.ids, params.values, plugin_state, extra);
}

StateLoad read_state_blob(std::span<const std::uint8_t> data, std::uint64_t expected_id) {
    Cursor in(data);
    // Eight bytes cover the magic and the version, so both reads are in bounds. Shorter input,
    // empty included, counts as NotABlob before anything is read.
    if (in.remaining() < 8 || in.u32() != kStateBlobMagic) {
        return {StateLoad::NotABlob{}};
    }
    if (const std::uint32_t version = in.u32(); version != kStateBlobVersion) {
        return {StateLoad::UnsupportedVersion{version}};
    }
    // The version is judged first, so a blob of another version is reported as that even when it
    // is cut short. What must remain here is 20 - 8 = 12 bytes, the id and the count.
    if (in.remaining() < kStateBlobHeaderSize - 8) {
        return {StateLoad::Corrupt{}};
    }
    const std::uint64_t stored_id = in.u64();
    const std::uint32_t n = in.u32();

    // n < 2^32, so 12n cannot overflow 64 bits; nothing is reserved unless
    // every entry is present.
    if (static_cast<std::uint64_t>(n) * kStateBlobEntrySize > in.remaining()) {
        return {StateLoad::Corrupt{}};
    }
    PendingState state;
    state.values.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t id = in.u32();
        const double value = std::bit_cast<double>(in.u64());
        state.values.emplace_back(id, value);
    }

    if (in.remaining() < 8) {
        return {StateLoad::Corrupt{}};
    }
    const std::uint64_t l1 = in.u64();
    if (l1 > in.remaining()) {
        return {StateLoad::Corrupt{}};
    }
    // A zero length leaves plugin_state unset, so empty plug-in bytes passed to the writer come
    // back as no state at all.
    if (l1 > 0) {
        state.plugin_state = in.bytes(l1);
    }

    // A blob may end after the first block; fewer than 8 leftover bytes are ignored, as is
    // anything behind the extra block.
    if (in.remaining() >= 8) {
        const std::uint64_t l2 = in.u64();
        if (l2 > in.remaining()) {
            return {StateLoad::Corrupt{}};
        }
        state.extra = in.bytes(l2);
    }

    // Compared last, so an IdMismatch means the blob parsed in full, and the caller still receives
    // its state along with the stored id.
    if (stored_id != expected_id) {
        return {StateLoad::IdMismatch{std::move(state), stored_id}};
    }
    return {StateLoad::Loaded{std::move(state)}};
}

std::optional<PendingState> read_matching_state_blob(std::span<const std::uint8_t> data,
                                                     std::uint64_t expected_id) {
    StateLoad load = read_state_blob(data, expected_id);
    if (auto* loaded = std::get_if<StateLoad::Loaded>(&load.result)) {
        return std::move(loaded->state);
    }
    return std::nullopt;
}

std::optional<PendingState> decode_state(std::span<const std::uint8_t> data, std::uint64_t expected_id) {
    StateLoad load = read_state_blob(data, expected_id);
    switch (load.kind()) {
        case StateLoad::Kind::Loaded:
            return std::move(std::get<StateLoad::Loaded>(load.result).state);
        case StateLoad::Kind::UnsupportedVersion:
            fmt::print(stderr,
                       "orvel: state blob carries envelope version {}; this build reads version 1 - load failed\n",
                       std::get<StateLoad::UnsupportedVersion>(load.result).version);
            break;
        case StateLoad::Kind::Corrupt:
            fmt::print(stderr, "orvel: state blob is a corrupt orvel envelope - load failed\n");
            break;
        case StateLoad::Kind::NotABlob:
        case StateLoad::Kind::IdMismatch:
            break;
    }
    return std::nullopt;
}

}  // namespace orvel
