/*
 * Gives each test that works on disk an empty directory of its own and lets tests inspect PNG
 * bytes without an image library. The fixture makes the directory before the test body and removes
 * it after. Bytes from read_file can go straight to png_chunks, which checks every chunk it
 * returns against a plain CRC routine.
 */
#pragma once
// A scratch directory per test, file helpers, and a PNG chunk walker.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvel_test {

namespace fs = std::filesystem;

inline std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

inline std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& p, const std::string& contents) {
    std::ofstream out(p, std::ios::binary);
    out << contents;
}

// Names of the entries of `dir`, recursively, relative and sorted.
inline std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // The generic form has forward slashes on every platform, so one expected list fits all.
        const std::u8string name = fs::relative(entry.path(), dir).generic_u8string();
        names.emplace_back(name.begin(), name.end());
    }
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

class ScratchDir : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               (std::string("orvel-") + info->test_suite_name() + "-" + info->name() + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        // Clears what an earlier run may have left under the same name. These two calls throw on
        // failure, unlike the removal in TearDown, where an error is dropped and does not fail the
        // test.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

// CRC-32 of PNG chunks, bit by bit.
inline std::uint32_t reference_crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // 0u - 1u is all ones and 0u - 0u is zero, so the constant is mixed in only when the
            // low bit is set, without a branch.
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
    }
    return ~c;
}

inline std::uint32_t be32(const std::uint8_t* p) {
    // Bytes 0, 0, 1, 2 give 258. The caller makes sure that four bytes are there.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct PngChunk {
    std::string type;
    std::size_t offset = 0;  // of the length field
    std::vector<std::uint8_t> data;
    bool crc_ok = false;
};

// The chunks after the signature; empty when the signature is wrong. Stops at
// a chunk that runs past the end.
inline std::vector<PngChunk> png_chunks(const std::vector<std::uint8_t>& png) {
    static constexpr std::array<std::uint8_t, 8> kSignature{137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<PngChunk> chunks;
    if (png.size() < 8 || !std::equal(kSignature.begin(), kSignature.end(), png.begin())) {
        return chunks;
    }
    std::size_t at = 8;
    // A chunk has 12 bytes besides its data: length, type and CRC, 4 each. With 13 data bytes the
    // first chunk spans 8 to 32 and the next starts at 33.
    while (at + 12 <= png.size()) {
        const std::size_t length = be32(&png[at]);
        if (at + 12 + length > png.size()) {
            break;
        }
        PngChunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
        chunk.offset = at;
        chunk.data.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        // The CRC covers type and data but not the length field. A mismatch is only recorded, and
        // the walk goes on.
        chunk.crc_ok = reference_crc32(&png[at + 4], length + 4) == be32(&png[at + 8 + length]);
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

}  // namespace orvel_test
