/*
 * Writes small RGBA images with write_screenshot_png and checks the files both byte by byte,
 * through their PNG chunks, and by decoding them with stb_image. Each fixture test works in a
 * scratch directory, whose listing afterwards shows whether stray files remain. The success tests
 * share expect_png, while the failure tests check the error text and that an existing target keeps
 * its contents.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvel/core/screenshot.hpp"
#include "orvel/core/tests/test_files.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace {

using orvel_test::PngChunk;
using orvel_test::read_file;
using orvel_test::utf8;
namespace fs = std::filesystem;

using PngFile = orvel_test::ScratchDir;

// Rows from the top, four bytes per pixel in RGBA order. A valid image has width * height * 4
// bytes; some failure cases break this on purpose.
struct Image {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width;
    std::uint32_t height;
};

// Gives each channel its own formula, so that swapped channels, shifted rows or altered alpha
// change the result. In an image three wide, the pixel at x = 1, y = 0 has k = 1 and becomes 37,
// 7, 87, 252.
Image pattern(std::uint32_t width, std::uint32_t height) {
    Image img{{}, width, height};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t k = y * width + x;
            img.pixels.push_back(static_cast<std::uint8_t>(x * 37 + y));
            img.pixels.push_back(static_cast<std::uint8_t>(y * 91 + k * 7));
            img.pixels.push_back(static_cast<std::uint8_t>(k * 13 ^ 0x5A));
            // Past k = 85 the unsigned subtraction wraps, and the cast keeps the low byte: k = 86
            // gives 253.
            img.pixels.push_back(static_cast<std::uint8_t>(255 - k * 3));
        }
    }
    return img;
}

// The decoded RGBA pixels, empty when the file does not decode.
std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& png, int& width, int& height) {
    int channels = 0;
    // The final 4 asks for RGBA whatever the file stores; the file's own channel count goes to
    // channels.
    stbi_uc* data = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
    if (data == nullptr) {
        return {};
    }
    // Widens to size_t before multiplying, and copies the pixels because stb_image's buffer is
    // freed next.
    std::vector<std::uint8_t> out(data, data + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(data);
    return out;
}

// Checks the layout first and the pixels last. A failed ASSERT leaves only this function, so the
// calling test carries on.
void expect_png(const fs::path& file, const Image& img) {
    const std::vector<std::uint8_t> png = read_file(file);
    const std::vector<PngChunk> chunks = orvel_test::png_chunks(png);
    // The least a file can hold here is IHDR, pHYs, one IDAT and IEND.
    ASSERT_GE(chunks.size(), 4u) << utf8(file);

    // IHDR: the size, 8 bits per channel, colour type 6 (RGBA).
    EXPECT_EQ(chunks[0].type, "IHDR");
    ASSERT_EQ(chunks[0].data.size(), 13u);
    EXPECT_EQ(orvel_test::be32(&chunks[0].data[0]), img.width);
    EXPECT_EQ(orvel_test::be32(&chunks[0].data[4]), img.height);
    EXPECT_EQ(chunks[0].data[8], 8);
    EXPECT_EQ(chunks[0].data[9], 6);

    // pHYs right after IHDR: 5669 x 5669 pixels per metre, with its CRC.
    EXPECT_EQ(chunks[1].type, "pHYs");
    // The 8-byte signature and the 25 bytes of IHDR (length 4, type 4, data 13, CRC 4) put the
    // next chunk at 33.
    EXPECT_EQ(chunks[1].offset, 33u);
    // The whole chunk is 21 bytes, from 33 up to 54. 0x1625 is 5669, about 144 pixels per inch,
    // and the 0x01 after the two densities selects the metre as unit.
    const std::vector<std::uint8_t> phys{0x00, 0x00, 0x00, 0x09, 'p',  'H',  'Y',  's',  0x00, 0x00, 0x16,
                                         0x25, 0x00, 0x00, 0x16, 0x25, 0x01, 0x49, 0x52, 0x24, 0xF0};
    ASSERT_GE(png.size(), 54u);
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin() + 33, png.begin() + 54), phys);

    for (const PngChunk& chunk : chunks) {
        EXPECT_TRUE(chunk.crc_ok) << chunk.type;
    }
    EXPECT_EQ(chunks.back().type, "IEND");
    // An empty chunk takes 12 bytes: length, type and CRC, four each.
    EXPECT_EQ(chunks.back().offset + 12, png.size());  // nothing after the end chunk

    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> pixels = decode(png, width, height);
    EXPECT_EQ(width, static_cast<int>(img.width));
    EXPECT_EQ(height, static_cast<int>(img.height));
    EXPECT_EQ(pixels, img.pixels);
}

TEST_F(PngFile, WritesAndReadsBack) {
    // The widths must differ, as they name the files.
    const std::vector<Image> images{pattern(1, 1), pattern(3, 2), pattern(97, 61)};
    for (const Image& img : images) {
        const fs::path file = dir() / ("shot-" + std::to_string(img.width) + ".png");
        orvel::write_screenshot_png(utf8(file), img.pixels, img.width, img.height);
        SCOPED_TRACE(img.width);
        expect_png(file, img);
    }
    EXPECT_EQ(orvel_test::listing(dir()), (std::vector<std::string>{"shot-1.png", "shot-3.png", "shot-97.png"}));
}

TEST_F(PngFile, ReplacesAnExistingFileWhole) {
    const fs::path file = dir() / "shot.png";
    // The old file is far longer than the new one. Overwriting without truncation would leave a
    // tail of 'x' bytes after IEND, which expect_png rejects.
    orvel_test::write_file(file, std::string(100000, 'x'));
    const Image img = pattern(4, 4);
    orvel::write_screenshot_png(utf8(file), img.pixels, img.width, img.height);
    expect_png(file, img);
    EXPECT_EQ(orvel_test::listing(dir()), (std::vector<std::string>{"shot.png"}));
}

TEST_F(PngFile, NonAsciiPath) {
    const std::string name = "caf\xc3\xa9 \xe2\x9c\x93.png";
    const fs::path sub = dir() / fs::path(u8"\u00fcber");
    fs::create_directories(sub);
    const Image img = pattern(2, 2);
    orvel::write_screenshot_png(utf8(sub) + "/" + name, img.pixels, img.width, img.height);
    // The literals are split after \xbc because the following "be" would otherwise be read as more
    // hex digits.
    EXPECT_EQ(orvel_test::listing(dir()), (std::vector<std::string>{"\xc3\xbc" "ber", "\xc3\xbc" "ber/" + name}));
    // A path built from a u8string is read as UTF-8, whereas a narrow string would use the
    // platform's own encoding.
    expect_png(sub / fs::path(std::u8string(name.begin(), name.end())), img);
}

TEST_F(PngFile, FailuresLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> setup;
        std::string target;  // relative to the scratch directory; "" for an empty path
        Image image;
        std::string message_start;  // the path is appended for "Failed to create "
        std::vector<std::string> listing_after;
    };
    const Image good = pattern(2, 2);
    // Puts a file at the target beforehand, so that the case can show a failed write leaves it
    // unchanged.
    const auto keep = [](const fs::path& d) { orvel_test::write_file(d / "keep.png", "old contents"); };
    // A 2 x 2 image needs 16 bytes, so 15 and 17 test both sides of the exact size. Bad dimensions
    // are reported as a header error, a bad byte count as a data error.
    const std::vector<Case> cases{
        {"missing directory", [](const fs::path&) {}, "missing/x.png", good, "Failed to create ", {}},
        {"target is a directory", [](const fs::path& d) { fs::create_directory(d / "taken.png"); }, "taken.png",
         good, "Failed to create ", {"taken.png"}},
        {"target is a non-empty directory",
         [](const fs::path& d) {
             fs::create_directory(d / "full.png");
             orvel_test::write_file(d / "full.png" / "inner", "i");
         },
         "full.png", good, "Failed to create ", {"full.png", "full.png/inner"}},
        {"zero width", keep, "keep.png", Image{{}, 0, 4}, "Failed to write PNG header: ", {"keep.png"}},
        {"zero height", keep, "keep.png", Image{{}, 4, 0}, "Failed to write PNG header: ", {"keep.png"}},
        {"too few pixel bytes", keep, "keep.png", Image{std::vector<std::uint8_t>(15), 2, 2},
         "Failed to write PNG data: ", {"keep.png"}},
        {"too many pixel bytes", keep, "keep.png", Image{std::vector<std::uint8_t>(17), 2, 2},
         "Failed to write PNG data: ", {"keep.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, so that the listing below belongs to this case
        // alone.
        for (const auto& entry : fs::directory_iterator(dir())) {
            fs::remove_all(entry.path());
        }
        c.setup(dir());
        const std::string path = utf8(dir() / c.target);
        std::string expected = c.message_start;
        // Only creation errors name the path; header and data errors go straight on to the reason.
        if (expected == "Failed to create ") {
            expected += path + ": ";
        }
        try {
            orvel::write_screenshot_png(path, c.image.pixels, c.image.width, c.image.height);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
            EXPECT_GT(message.size(), expected.size()) << "no reason given";
        }
        EXPECT_EQ(orvel_test::listing(dir()), c.listing_after);
        // True only for the cases set up by keep; the others have no such file.
        if (fs::is_regular_file(dir() / "keep.png")) {
            const std::vector<std::uint8_t> kept = read_file(dir() / "keep.png");
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents");
        }
    }
}

TEST(PngFileErrors, BadPaths) {
    const std::vector<std::uint8_t> pixels(4, 0);
    EXPECT_THROW(orvel::write_screenshot_png("", pixels, 1, 1), std::runtime_error);
    // The length of 7 carries the NUL byte into the call. As a C string the path would end after
    // "a".
    EXPECT_THROW(orvel::write_screenshot_png(std::string_view("a\0b.png", 7), pixels, 1, 1), std::runtime_error);
    // The byte 0xFF never occurs in valid UTF-8.
    EXPECT_THROW(orvel::write_screenshot_png("\xff.png", pixels, 1, 1), std::runtime_error);
}

}  // namespace
