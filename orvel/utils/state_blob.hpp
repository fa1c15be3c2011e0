#pragma once
// The saved-state blob "OAST" (little-endian, no padding):
//
//   0        u32 magic 0x5453414F ("OAST")
//   4        u32 version, 1
//   8        u64 plug-in id (plugin_id_hash)
//   16       u32 n
//   20       n entries: u32 parameter id, f64 plain value
//   20+12n   u64 L1, then L1 bytes of plug-in state (0 = absent)
//   28+12n+L1 u64 L2, then L2 bytes of the extra block (may be missing)
//
// The reader takes bytes straight from a host's project file: every length is
// checked against what is left before anything is read or reserved.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "orvel/params/params.hpp"
#include "orvel/utils/pending_state.hpp"

namespace orvel {

inline constexpr std::uint32_t kStateBlobMagic = 0x5453414Fu;
inline constexpr std::uint32_t kStateBlobVersion = 1;
inline constexpr std::size_t kStateBlobHeaderSize = 20;
inline constexpr std::size_t kStateBlobEntrySize = 12;

// Writes n = min(ids, values) entries, the plug-in state block and the extra
// block (always present, also when empty).
std::vector<std::uint8_t> write_state_blob(std::uint64_t plugin_id, std::span<const std::uint32_t> ids,
                                           std::span<const double> values,
                                           std::span<const std::uint8_t> plugin_state,
                                           std::span<const std::uint8_t> extra);

// The same over Params::param_ids.
std::vector<std::uint8_t> write_state_blob(std::uint64_t plugin_id, const ParamIdsAndValues& params,
                                           std::span<const std::uint8_t> plugin_state,
                                           std::span<const std::uint8_t> extra);

struct StateLoad {
    struct Loaded {
        PendingState state;
        friend bool operator==(const Loaded&, const Loaded&) = default;
    };
    struct NotABlob {
        friend bool operator==(const NotABlob&, const NotABlob&) = default;
    };
    struct UnsupportedVersion {
        std::uint32_t version = 0;
        friend bool operator==(const UnsupportedVersion&, const UnsupportedVersion&) = default;
    };
    struct IdMismatch {
        PendingState state;
        std::uint64_t id = 0;  // the id stored in the blob
        friend bool operator==(const IdMismatch&, const IdMismatch&) = default;
    };
    struct Corrupt {
        friend bool operator==(const Corrupt&, const Corrupt&) = default;
    };

    // Index for index the alternatives of `result`.
    enum class Kind : std::uint8_t { Loaded, NotABlob, UnsupportedVersion, IdMismatch, Corrupt };

    std::variant<Loaded, NotABlob, UnsupportedVersion, IdMismatch, Corrupt> result;

    Kind kind() const { return static_cast<Kind>(result.index()); }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&result);
    }

    friend bool operator==(const StateLoad&, const StateLoad&) = default;
};

StateLoad read_state_blob(std::span<const std::uint8_t> data, std::uint64_t expected_id);

// The pending state of a blob that loads with the expected id; none otherwise.
std::optional<PendingState> read_matching_state_blob(std::span<const std::uint8_t> data,
                                                     std::uint64_t expected_id);

// As read_matching_state_blob, and reports an unsupported version or a corrupt
// blob on standard error; another format or another plug-in's id is silent.
std::optional<PendingState> decode_state(std::span<const std::uint8_t> data, std::uint64_t expected_id);

}  // namespace orvel
