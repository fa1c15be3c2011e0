/*
 * Pins the numeric values of two kinds of identifier: FourCC, which packs exactly four bytes into
 * 32 bits, and plugin_id_hash, which hashes text or a descriptor's id string. Known inputs are
 * compared with fixed constants, so a change of byte order or hash shows up at once.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "orvel/core/fourcc.hpp"
#include "orvel/core/plugin_info.hpp"

namespace {

using orvel::FourCC;

// Also proves that from_str works at compile time. 'V' (0x56) lands in the lowest byte and 'r'
// (0x72) in the highest.
static_assert(FourCC::from_str("Vntr").value == 0x72746E56u);

TEST(FourCC, LoadsTheFourBytesLittleEndian) {
    struct Case {
        std::string_view text;
        std::uint32_t value;
    };
    // The row with NUL bytes passes its length of 4, since a plain literal would end at the first
    // NUL.
    const Case cases[] = {
        {"Brnd", 0x646E7242u},
        {"aumf", 0x666D7561u},
        {"Vntr", 0x72746E56u},
        {"\xC3\xA9" "12", 0x3231A9C3u},  // four bytes, three characters
        {std::string_view("\0\0\0\xFF", 4), 0xFF000000u},
    };
    for (const Case& c : cases) {
        const FourCC code = FourCC::from_str(c.text);
        EXPECT_EQ(code.value, c.value) << c.text;
        const std::array<char, 4> chars = code.chars();
        EXPECT_EQ(std::string_view(chars.data(), 4), c.text);
    }
}

TEST(FourCC, RejectsTextsOfAnyOtherLength) {
    // Length is counted in bytes: the last text has three characters but six bytes.
    for (const std::string_view text : {std::string_view(""), std::string_view("Brn"), std::string_view("Brnd "),
                                        std::string_view("\xC3\xA9" "\xC3\xA9" "\xC3\xA9")}) {
        try {
            (void)FourCC::from_str(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const orvel::FatalError& e) {
            EXPECT_STREQ(e.what(), "FourCC must be exactly 4 bytes");
        }
    }
}

TEST(PluginIdHash, IsSixtyFourBitFnv1a) {
    // With no bytes to mix in, the hash is the FNV-1a offset basis itself.
    EXPECT_EQ(orvel::plugin_id_hash(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(orvel::plugin_id_hash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(orvel::plugin_id_hash("foobar"), 0x85944171f73967e8ull);
    // Bytes above 0x7F enter unsigned.
    EXPECT_EQ(orvel::plugin_id_hash("\xFF"), (0xcbf29ce484222325ull ^ 0xFFull) * 0x100000001b3ull);
}

TEST(PluginIdHash, OfADescriptorHashesItsIdString) {
    orvel::PluginInfo info;
    info.id_string = "foobar";
    // A different text here shows which of the two fields is hashed.
    info.id_string_copy = "something else";
    EXPECT_EQ(orvel::plugin_id_hash(info), 0x85944171f73967e8ull);
    EXPECT_EQ(orvel::plugin_id_hash(orvel::PluginInfo{}), 0xcbf29ce484222325ull);
}

}  // namespace
