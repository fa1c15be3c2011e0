// Writes the fuzzer's seed corpus into the directory given: a few valid blobs
// and cuts of them.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "orvel/utils/state_blob.hpp"

namespace {

// Writes only the first length bytes, so a cut seed needs no blob of its own. length must not
// exceed bytes.size().
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes, std::size_t length) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, length, f) == length;
    // fclose comes first so that the file is closed even after a short write; it can also fail
    // itself when flushing buffered data.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // Same value as kFixedId in the fuzz target, so the intact seeds match its fixed id.
    constexpr std::uint64_t kId = 0x0123456789ABCDEFull;
    const std::vector<std::uint32_t> ids{0, 7, 0xFFFFFFFFu};
    const std::vector<double> values{0.0, -2.5, 1e300};
    const std::vector<std::uint8_t> state{1, 2, 3, 4, 5};
    const std::vector<std::uint8_t> extra{9, 8, 7};

    const std::vector<std::uint8_t> empty = orvel::write_state_blob(kId, {}, {}, {}, {});
    const std::vector<std::uint8_t> full = orvel::write_state_blob(kId, ids, values, state, extra);
    const std::vector<std::uint8_t> params_only = orvel::write_state_blob(kId, ids, values, {}, {});

    struct Seed {
        const char* name;
        const std::vector<std::uint8_t>* blob;
        std::size_t length;
    };
    // The cuts count on 20 bytes before the entries, 12 per entry and 8 per length field. With
    // three ids, cut-in-state keeps 20 + 36 + 8 + 2 = 66 bytes, two of the five state bytes; 30
    // ends inside the first entry.
    const Seed seeds[] = {
        {"empty", &empty, empty.size()},
        {"full", &full, full.size()},
        {"params-only", &params_only, params_only.size()},
        {"no-extra-length", &full, full.size() - extra.size() - 8},
        {"cut-in-entries", &full, 30},
        {"cut-in-state", &full, 20 + 12 * ids.size() + 8 + 2},
        {"header-only", &full, 8},
    };
    for (const Seed& seed : seeds) {
        if (!write_file(dir + "/" + seed.name, *seed.blob, seed.length)) {
            std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), seed.name);
            return 1;
        }
    }
    return 0;
}
