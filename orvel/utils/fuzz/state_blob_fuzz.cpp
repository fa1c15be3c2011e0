// libFuzzer target: read_state_blob over arbitrary bytes. Beyond memory
// safety it checks that a loaded blob is exactly what the writer makes of its
// content (up to the extra block, after which bytes are ignored).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "orvel/utils/state_blob.hpp"

namespace {

constexpr std::uint64_t kFixedId = 0x0123456789ABCDEFull;

// Reads the id from bytes 8 to 15, lowest byte first. Input shorter than 16 bytes yields 0.
std::uint64_t stored_id(std::span<const std::uint8_t> data) {
    std::uint64_t id = 0;
    if (data.size() >= 16) {
        for (int i = 0; i < 8; ++i) {
            id |= static_cast<std::uint64_t>(data[8 + static_cast<std::size_t>(i)]) << (8 * i);
        }
    }
    return id;
}

// Values are compared by bit pattern: as doubles, a NaN would differ from its own faithful copy,
// and 0.0 would equal -0.0 and hide a lost sign.
bool same_bits(const orvel::PendingState& a, const orvel::PendingState& b) {
    if (a.values.size() != b.values.size() || a.extra != b.extra || a.plugin_state != b.plugin_state) {
        return false;
    }
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (a.values[i].first != b.values[i].first ||
            std::bit_cast<std::uint64_t>(a.values[i].second) != std::bit_cast<std::uint64_t>(b.values[i].second)) {
            return false;
        }
    }
    return true;
}

void check_round_trip(const orvel::PendingState& state, std::uint64_t id) {
    std::vector<std::uint32_t> ids;
    std::vector<double> values;
    for (const auto& [param, value] : state.values) {
        ids.push_back(param);
        values.push_back(value);
    }
    // An absent plug-in state is written as zero bytes, which the reader is expected to turn back
    // into an absent one.
    const std::vector<std::uint8_t> none;
    const std::vector<std::uint8_t> blob =
        orvel::write_state_blob(id, ids, values, state.plugin_state ? *state.plugin_state : none, state.extra);
    const orvel::StateLoad again = orvel::read_state_blob(blob, id);
    const auto* loaded = again.get_if<orvel::StateLoad::Loaded>();
    if (loaded == nullptr || !same_bits(loaded->state, state)) {
        // abort is how a failed check reaches libFuzzer, which then reports the input as a crash.
        std::abort();
    }
}

}  // namespace

// Reads the input twice, once with a constant id and once with the id the input itself carries.
// The second read gets arbitrary ids past the id check, so the round trip is also tried on blobs
// that the first read rejects for their id alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const orvel::StateLoad fixed = orvel::read_state_blob(bytes, kFixedId);
    const std::uint64_t id = stored_id(bytes);
    const orvel::StateLoad own = orvel::read_state_blob(bytes, id);

    // The expected id only decides between Loaded and IdMismatch.
    if (fixed.kind() == orvel::StateLoad::Kind::Loaded || fixed.kind() == orvel::StateLoad::Kind::IdMismatch) {
        // Loaded or IdMismatch under the fixed id means that nothing but the id could be wrong, so
        // the blob's own id has to load it. Other results must not depend on the id at all and
        // have to be equal.
        if (own.kind() != orvel::StateLoad::Kind::Loaded) {
            std::abort();
        }
    } else if (!(fixed == own)) {
        std::abort();
    }
    if (const auto* loaded = own.get_if<orvel::StateLoad::Loaded>()) {
        check_round_trip(loaded->state, id);
    }
    return 0;
}
