/*
 * Tests for the cipher helpers. They check that one CipherBlock round undoes itself, that
 * MixedCycle matches a table of compressed lengths, that enciphered entries built by the test
 * fixtures read back through Archive, and that old-style names decode. The fixtures encipher data
 * independently of the reading code, so the read-back test checks the library against them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <set>

#include "cipher.h"
#include "grf/archive.h"
#include "support.h"

namespace grf::test {
namespace {

TEST(Cipher, OneRoundIsItsOwnInverseAndChangesTheBlock) {
    // A fixed seed keeps the 1000 sampled blocks the same on every run.
    std::mt19937 random(1234);
    for (int i = 0; i < 1000; ++i) {
        std::array<std::uint8_t, 8> block{};
        for (auto& b : block) b = std::uint8_t(random());
        auto twice = block;
        detail::CipherBlock(twice.data());
        // Checks that a single round alters every sampled block, so the involution check below
        // cannot pass just because the cipher does nothing.
        EXPECT_NE(twice, block);
        detail::CipherBlock(twice.data());
        ASSERT_EQ(twice, block) << "block " << i;
    }
}

// Per the table below, lengths under three digits give cycle 1, and the cycle grows with the digit
// count, for example 14 at five digits and 25 at ten.
TEST(Cipher, MixedCycleFollowsTheDigitCountOfTheCompressedLength) {
    struct Case {
        const char* label;
        std::uint32_t compressedLength;
        std::uint32_t cycle;
    } cases[] = {
        {"zero", 0, 1},           {"one digit", 9, 1},           {"two digits", 99, 1},
        {"three digits", 100, 4}, {"four digits", 9999, 5},      {"five digits", 10000, 14},
        {"six digits", 999999, 15}, {"seven digits", 1000000, 22}, {"ten digits", 4294967295u, 25},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::MixedCycle(c.compressedLength), c.cycle) << c.label;
}

// Entries enciphered in the test as the format describes (head blocks, every cycle-th
// block, shuffled plain blocks) read back through the library.
TEST(Cipher, EncryptedEntriesReadBack) {
    TempDir dir;
    struct Case {
        const char* label;
        std::size_t size;
        std::uint8_t flags;
    } cases[] = {
        {"mixed, tiny (cycle 1)", 40, 0x03},
        {"mixed, small (3-4 digits)", 3000, 0x03},
        {"mixed, large (6 digits, several read chunks)", 400000, 0x03},
        {"head only, small", 3000, 0x05},
        {"head only, large", 400000, 0x05},
        {"mixed and head bits together", 3000, 0x07},
        {"mixed with an editor bit", 3000, 0x13},
    };
    std::vector<StoredFile> files;
    std::vector<std::string> contents;
    // Collects the distinct cycles the fixtures hit, so the assertion below can require at least
    // three of them.
    std::set<std::uint32_t> cycles;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each case gets its own seed, so no two contents are the same.
        contents.push_back(SampleContent(cases[i].size, std::uint32_t(i + 1)));
        files.push_back(Encrypted(cases[i].label, contents.back(), cases[i].flags));
        // Compares the first 16 bytes, two cipher blocks, against a plain deflate of the same
        // content.
        cycles.insert(detail::MixedCycle(files.back().compressedLength));
        // The fixture must really be enciphered, or this test shows nothing.
        EXPECT_NE(files.back().stored.substr(0, 16), Deflate(contents.back()).substr(0, 16)) << cases[i].label;
    }
    ASSERT_GE(cycles.size(), 3u) << "the fixtures should cover several cycle lengths";

    const std::string path = dir.Path("enc.grf");
    WriteAll(path, MakeArchive(files));
    Archive archive;
    ASSERT_TRUE(Archive::Open(path, archive).ok);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        std::string out;
        // Pairs entry i with case i, which relies on the archive listing entries in the order
        // MakeArchive was given them.
        const Status s = archive.ReadContent(archive.Entries()[i], out);
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(out, contents[i]);
    }
}

// Stored old names are the cipher's output with each byte's nibbles swapped.
TEST(Cipher, OldNamesAreDecodedBySwappingNibblesThenDeciphering) {
    // 18 name bytes plus 6 zeros make 24 bytes, exactly three 8-byte blocks. The expected result
    // has no trailing zeros, so the decoder must stop before the padding.
    const std::string name = std::string("data\\06guild_r.gnd") + std::string(6, '\0');  // 3 whole blocks
    std::string stored = name;
    // Enciphers each 8-byte block in place.
    for (std::size_t i = 0; i < stored.size(); i += 8) detail::CipherBlock(reinterpret_cast<std::uint8_t*>(&stored[i]));
    // Swaps the two nibbles of each byte, for example 0x3A becomes 0xA3.
    for (char& c : stored) c = char(((std::uint8_t(c) << 4) | (std::uint8_t(c) >> 4)) & 0xFF);
    EXPECT_EQ(detail::DecodeOldName(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()),
              "data\\06guild_r.gnd");
}

}  // namespace
}  // namespace grf::test
