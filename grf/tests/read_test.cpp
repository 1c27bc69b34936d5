/*
 * Checks how Archive reads: opening and validating the 46-byte header and the zlib-compressed file
 * table, finding entries by name, reading and streaming entry contents, and ReadVersionWord's
 * header-only look at the version. Each test builds its bytes by hand with the support helpers
 * (HeaderBytes, TableBytes, RecordBytes, Bytes, Deflate) or with MakeArchive, writes them into a
 * TempDir and opens them. Failure cases are tables pairing bytes with a fragment the error message
 * must contain, so each refusal is tied to the step that produced it. Record offsets count from
 * the end of the header, which is why 46 is added where data is placed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grf/archive.h"
#include "support.h"

namespace grf::test {
namespace {

// Rounds n up to a multiple of to, e.g. RoundUp(13, 8) = (13 + 7) / 8 * 8 = 16; to must not be
// zero.
std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Header, then: "alpha.txt" padded to 8, the table, unused bytes, "data\sub\Beta.BIN"
// padded to 4 only, a Korean name unpadded, stray bytes after everything. Records hold a
// directory and an editor-specific flag bit.
TEST(ReadArchive, HandBuiltArchiveReadsFieldByField) {
    TempDir dir;
    const std::string alpha = [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "Hello, GRF!\n";
        return s;
    }();
    const std::string beta = SampleContent(3000, 7);
    const std::string koreanName = "data\\\xB8\xF3\xBD\xBA\xC5\xCD.txt";  // data\몬스터.txt in CP949
    const std::string korean = "\xC7\xD1\xB1\xDB text";
    const std::string alphaZ = Deflate(alpha);
    const std::string betaZ = Deflate(beta);
    const std::string koreanZ = Deflate(korean);
    // Were beta's stream a multiple of 8 already, its 4-byte padding would look like 8-byte
    // padding and the case would prove nothing.
    ASSERT_NE(betaZ.size() % 8, 0u) << "the fixture needs beta to show 4-byte padding";

    // Alpha sits at offset 0 padded to 8, and the header's table offset points just past it.
    const std::uint32_t alphaAligned = std::uint32_t(RoundUp(alphaZ.size(), 8));
    // The table plus its zero fill take exactly 512 bytes, which the ASSERT_LT below guards.
    const std::uint32_t betaOffset = alphaAligned + 512;  // the table and unused bytes before it
    const std::uint32_t betaAligned = std::uint32_t(RoundUp(betaZ.size(), 4));
    // The Korean entry starts right at beta's padded end.
    const std::uint32_t koreanOffset = betaOffset + betaAligned;
    // Flags 0x00 mark the directory, 0x01 a plain file and 0x11 the same with the editor bit; the
    // Korean record's aligned length equals its compressed length, so it carries no padding.
    const std::vector<Record> records = {
        {"data", 0, 0, 0, 0x00, 0},
        {"alpha.txt", std::uint32_t(alphaZ.size()), alphaAligned, std::uint32_t(alpha.size()), 0x01, 0},
        {"data\\sub\\Beta.BIN", std::uint32_t(betaZ.size()), betaAligned, std::uint32_t(beta.size()), 0x11,
         betaOffset},
        {koreanName, std::uint32_t(koreanZ.size()), std::uint32_t(koreanZ.size()), std::uint32_t(korean.size()),
         0x01, koreanOffset},
    };
    std::string recordBytes;
    for (const Record& r : records) recordBytes += RecordBytes(r);
    const std::string table = TableBytes(recordBytes);
    ASSERT_LT(table.size(), 512u);

    // Counter 4 + 7: four records with seed 0.
    const std::string file = Bytes()
                                 .Raw(HeaderBytes(kStandardKey, alphaAligned, 0, 4 + 7, 0x200))
                                 .Raw(alphaZ)
                                 .Zeros(alphaAligned - alphaZ.size())
                                 .Raw(table)
                                 .Zeros(512 - table.size())
                                 .Raw(betaZ)
                                 .Zeros(betaAligned - betaZ.size())
                                 .Raw(koreanZ)
                                 .Raw("STRAY")
                                 .Str();
    const std::string path = dir.Path("hand.grf");
    WriteAll(path, file);

    Archive archive;
    const Status opened = Archive::Open(path, archive);
    ASSERT_TRUE(opened.ok) << opened.message;
    EXPECT_EQ(archive.GetHeader().version, 0x200u);
    EXPECT_EQ(archive.GetHeader().key, KeyForm::Standard);
    EXPECT_EQ(archive.GetHeader().counter, 11u);
    // TableStart and TableEnd are absolute file positions, unlike record offsets.
    EXPECT_EQ(archive.TableStart(), 46u + alphaAligned);
    EXPECT_EQ(archive.TableEnd(), 46u + alphaAligned + table.size());
    // FileCount leaves out the directory record, though Entries holds all four.
    EXPECT_EQ(archive.FileCount(), 3u);

    ASSERT_EQ(archive.Entries().size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].name);
        const Entry& e = archive.Entries()[i];
        EXPECT_EQ(e.name, records[i].name);
        EXPECT_EQ(e.compressedLength, records[i].compressedLength);
        EXPECT_EQ(e.alignedLength, records[i].alignedLength);
        EXPECT_EQ(e.realLength, records[i].realLength);
        EXPECT_EQ(e.flags, records[i].flags);
        EXPECT_EQ(e.offset, records[i].offset);
    }
    EXPECT_FALSE(archive.Entries()[0].IsFile());

    const std::vector<std::string> contents = {alpha, beta, korean};
    // Starts at 1 to skip the directory; contents[i - 1] pairs each file record with its text.
    for (std::size_t i = 1; i < records.size(); ++i) {
        std::string content;
        const Status read = archive.ReadContent(archive.Entries()[i], content);
        ASSERT_TRUE(read.ok) << read.message;
        EXPECT_EQ(content, contents[i - 1]) << records[i].name;
    }

    const SpaceUsage space = archive.MeasureSpace();
    // Waste is the zero fill after the table plus the five STRAY bytes; the padding inside each
    // entry's aligned length is not counted.
    EXPECT_EQ(space.wastedBytes, 512 - table.size() + 5);
    // Beta and the Korean entry follow the table, so it does not end the file.
    EXPECT_FALSE(space.tableAtEnd);
}

// Find folds ASCII case and treats '/' as '\\', but only whole file names match: a directory
// record or a bare prefix finds nothing, and a hit is the entry with its stored spelling.
TEST(ReadArchive, FindIgnoresAsciiCaseAndSlashesButNotDirectories) {
    TempDir dir;
    const std::string path = dir.Path("a.grf");
    ArchiveLayout layout;
    layout.extraRecords = {{"data\\sub", 0, 0, 0, 0x00, 0}};
    WriteAll(path, MakeArchive({Compressed("data\\sub\\Orc.SPR", "orc")}, layout));
    Archive archive;
    ASSERT_TRUE(Archive::Open(path, archive).ok);

    struct Case {
        const char* label;
        const char* query;
        bool found;
    } cases[] = {
        {"exact", "data\\sub\\Orc.SPR", true},
        {"other case", "DATA\\SUB\\orc.spr", true},
        {"forward slashes", "data/sub/orc.spr", true},
        {"directory record", "data\\sub", false},
        {"prefix only", "data\\sub\\Orc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Entry* e = archive.Find(c.query);
        EXPECT_EQ(e != nullptr, c.found);
        if (e != nullptr) {
            EXPECT_EQ(e->name, "data\\sub\\Orc.SPR");
        }
    }
}

// 600 KiB must arrive in more than one piece, and the pieces joined in order must give the content
// back.
TEST(ReadArchive, StreamingDeliversLargeEntriesPieceByPiece) {
    TempDir dir;
    const std::string path = dir.Path("big.grf");
    const std::string content = SampleContent(600 * 1024, 3);
    WriteAll(path, MakeArchive({Compressed("big.bin", content)}));
    Archive archive;
    ASSERT_TRUE(Archive::Open(path, archive).ok);

    std::string joined;
    std::size_t pieces = 0;
    const Status read = archive.StreamContent(archive.Entries()[0], [&](std::span<const std::uint8_t> piece) {
        joined.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        ++pieces;
        return Status::Success();
    });
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(joined, content);
    EXPECT_GT(pieces, 1u);

    // A sink that fails ends the read, and its Status comes back as the result with the message
    // unchanged.
    const Status stopped = archive.StreamContent(archive.Entries()[0], [](std::span<const std::uint8_t>) {
        return Status::Failure("sink is full");
    });
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.message, "sink is full");
}

// ReadVersionWord needs only the signature and a full 46-byte header: it reports any version, even
// with an unknown key, and on short, empty or unsigned files it fails with a message naming the
// path.
TEST(ReadVersionWord, ReportsAnyVersionAndRefusesNonArchives) {
    TempDir dir;
    struct Case {
        const char* label;
        std::string bytes;
        bool ok;
        std::uint32_t version;
    } cases[] = {
        {"0x102", HeaderBytes(kStandardKey, 0, 0, 7, 0x102), true, 0x102},
        {"0x103", HeaderBytes(kStandardKey, 0, 0, 7, 0x103), true, 0x103},
        {"0x200", HeaderBytes(kStandardKey, 0, 0, 7, 0x200), true, 0x200},
        {"0x300 with a 64-bit table offset", HeaderBytes(kZeroKey, 0x1000, 1, 7, 0x300), true, 0x300},
        {"unknown version and key", HeaderBytes("ABCDEFGHIJKLMN", 0, 0, 0, 0x4711), true, 0x4711},
        {"one byte short", HeaderBytes(kStandardKey, 0, 0, 7, 0x200).substr(0, 45), false, 0},
        {"empty file", "", false, 0},
        {"wrong signature", "Master of Mag1c" + HeaderBytes(kStandardKey, 0, 0, 7, 0x200).substr(15), false, 0},
    };
    // The wrong-signature case swaps the first 15 bytes for other text and keeps the rest of a
    // good header.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.Path("v.grf");
        WriteAll(path, c.bytes);
        // 0xDEAD must be overwritten on success, which shows the version was really read.
        std::uint32_t version = 0xDEAD;
        const Status s = ReadVersionWord(path, version);
        EXPECT_EQ(s.ok, c.ok) << s.message;
        if (c.ok) {
            EXPECT_EQ(version, c.version);
        } else {
            EXPECT_NE(s.message.find(path), std::string::npos) << s.message;
        }
    }
    std::uint32_t version = 0;
    const Status missing = ReadVersionWord(dir.Path("absent.grf"), version);
    EXPECT_FALSE(missing.ok);
    // A missing file fails at the opening step, reported after the path.
    EXPECT_NE(missing.message.find("absent.grf: opening"), std::string::npos) << missing.message;
}

// Both key forms open, and a nonzero seed is accepted when the counter is records + seed + 7, e.g.
// 2 + 5 + 7 = 14 for seed 5. Only directory records are present, so FileCount is 0 while Entries
// holds both.
TEST(OpenArchive, AcceptsBothKeyFormsAndHonoursTheSeed) {
    TempDir dir;
    const std::string records = RecordBytes({"a", 0, 0, 0, 0x00, 0}) + RecordBytes({"b", 0, 0, 0, 0x00, 0});
    struct Case {
        const char* label;
        std::string key;
        std::uint32_t seed;
        KeyForm form;
    } cases[] = {
        {"standard key", kStandardKey, 0, KeyForm::Standard},
        {"zero key", kZeroKey, 0, KeyForm::Zero},
        {"seed 5", kStandardKey, 5, KeyForm::Standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.Path("k.grf");
        WriteAll(path, HeaderBytes(c.key, 0, c.seed, 2 + c.seed + 7, 0x200) + TableBytes(records));
        Archive archive;
        const Status s = Archive::Open(path, archive);
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(archive.GetHeader().key, c.form);
        EXPECT_EQ(archive.Entries().size(), 2u);
        EXPECT_EQ(archive.FileCount(), 0u);
    }
}

TEST(OpenArchive, RefusesDamagedHeadersAndTablesWithTheStepNamed) {
    TempDir dir;
    const std::string oneRecord = RecordBytes({"a.txt", 10, 16, 5, 0x01, 0});
    const std::string goodTable = TableBytes(oneRecord);
    // goodStream lets cases build the table's two size words by hand in front of a valid stream.
    const std::string goodStream = Deflate(oneRecord);
    auto withHeader = [](std::string_view key, std::uint32_t tableOffset, std::uint32_t seed, std::uint32_t counter,
                         std::uint32_t version, std::string_view rest) {
        return HeaderBytes(key, tableOffset, seed, counter, version) + std::string(rest);
    };
    // Table cases forge those words: one more compressed byte than the file holds, a stream of
    // 0x33 bytes, an uncompressed size one above or below the true one, or one that stream could
    // never inflate to. Counter 7 + 2 announces two records where the table holds one; the last
    // two cases add a second record whose fields are cut short or whose name has no terminating
    // NUL.
    struct Case {
        const char* label;
        std::string bytes;
        const char* expected;  // part of the message
    } cases[] = {
        {"shorter than the header", std::string(30, 'M'), "reading the header"},
        {"no signature", std::string(46, 'x') + goodTable, "signature"},
        {"version 0x300", withHeader(kZeroKey, 0, 0, 8, 0x300, goodTable), "version 0x300"},
        {"unknown key", withHeader("keykeykeykeyke", 0, 0, 8, 0x200, goodTable), "key"},
        {"counter below seed + 7", withHeader(kStandardKey, 0, 3, 9, 0x200, goodTable), "counter"},
        {"table offset past the end", withHeader(kStandardKey, 4096, 0, 8, 0x200, goodTable), "outside the file"},
        {"table header cut short", withHeader(kStandardKey, 0, 0, 8, 0x200, goodTable.substr(0, 6)),
         "outside the file"},
        {"compressed size past the end",
         withHeader(kStandardKey, 0, 0, 8, 0x200,
                 Bytes().U32(std::uint32_t(goodStream.size() + 1)).U32(std::uint32_t(oneRecord.size())).Raw(goodStream).Str()),
         "past the end of the file"},
        {"table stream is not zlib",
         withHeader(kStandardKey, 0, 0, 8, 0x200,
                 Bytes().U32(16).U32(std::uint32_t(oneRecord.size())).Raw(std::string(16, '\x33')).Str()),
         "not a valid zlib stream"},
        {"table inflates short",
         withHeader(kStandardKey, 0, 0, 8, 0x200,
                 Bytes().U32(std::uint32_t(goodStream.size())).U32(std::uint32_t(oneRecord.size() + 1)).Raw(goodStream).Str()),
         "inflates to"},
        {"table inflates long",
         withHeader(kStandardKey, 0, 0, 8, 0x200,
                 Bytes().U32(std::uint32_t(goodStream.size())).U32(std::uint32_t(oneRecord.size() - 1)).Raw(goodStream).Str()),
         "more than its announced"},
        {"size impossible for the stream",
         withHeader(kStandardKey, 0, 0, 8, 0x200, Bytes().U32(std::uint32_t(goodStream.size())).U32(0x7FFFFFFF).Raw(goodStream).Str()),
         "cannot come from"},
        {"more records announced than held", withHeader(kStandardKey, 0, 0, 7 + 2, 0x200, goodTable), "cannot hold"},
        {"record fields cut short",
         withHeader(kStandardKey, 0, 0, 7 + 2, 0x200, TableBytes(oneRecord + std::string("b\0", 2) + std::string(16, '\1'))),
         "record 1"},
        {"record name without terminator",
         withHeader(kStandardKey, 0, 0, 7 + 2, 0x200, TableBytes(oneRecord + std::string(18, 'n'))), "record 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.Path("bad.grf");
        WriteAll(path, c.bytes);
        Archive archive;
        const Status s = Archive::Open(path, archive);
        ASSERT_FALSE(s.ok);
        // rfind from position 0 only matches at the start, so the message must begin with the path
        // and ": ".
        EXPECT_EQ(s.message.rfind(path + ": ", 0), 0u) << s.message;
        EXPECT_NE(s.message.find(c.expected), std::string::npos) << s.message;
        // A failed Open must not leave the Archive counted as open.
        EXPECT_FALSE(archive.IsOpen());
    }
}

// One archive holding a good file and one damaged record per case: each damaged entry
// fails alone with a message naming it, and the good file still reads.
TEST(ReadEntry, DamagedEntriesFailAloneWithAClearMessage) {
    TempDir dir;
    const std::string content = SampleContent(5000, 11);
    const std::string stream = Deflate(content);
    const auto c = std::uint32_t(stream.size());
    const auto r = std::uint32_t(content.size());
    // The stream is stored padded to 8, e.g. 1234 bytes take 1240; the garbage block starts right
    // there at offset a.
    const std::uint32_t a = std::uint32_t(RoundUp(c, 8));
    // Data: the good stream at 0, garbage at a.
    const std::string data = Bytes().Raw(stream).Zeros(a - c).Raw(std::string(64, '\x77')).Str();
    const std::uint32_t garbage = a;
    // The table follows the data, so dataSize is also the header's table offset.
    const std::uint32_t dataSize = std::uint32_t(data.size());

    // Notable cases: offset 0xFFFFFFF0 plus the aligned length passes 2^32 and must still count as
    // outside the file; flag 0x03 marks a plain stream as enciphered, and the result is expected
    // not to be valid zlib; real lengths one off are caught in both directions.
    struct Case {
        Record record;
        const char* expected;
    } cases[] = {
        {{"good", c, a, r, 0x01, 0}, nullptr},
        {{"not zlib", 64, 64, 100, 0x01, garbage}, "not a valid zlib stream"},
        {{"compressed longer than stored", a + 1, a, r, 0x01, 0}, "exceeds its stored length"},
        {{"data beyond the file", c, a, r, 0x01, dataSize - 8}, "outside the file"},
        {{"offset far beyond the file", c, a, r, 0x01, 0xFFFFFFF0u}, "outside the file"},
        {{"real length too small", c, a, r - 1, 0x01, 0}, "more than its real length"},
        {{"real length too large", c, a, r + 1, 0x01, 0}, "not its real length"},
        {{"stream cut short", c / 2, a, r, 0x01, 0}, "stops before its end"},
        {{"no stream for content", 0, 0, 10, 0x01, 0}, "no compressed data"},
        {{"wrongly marked encrypted", c, a, r, 0x03, 0}, "not a valid zlib stream"},
        {{"directory record", 0, 0, 0, 0x00, 0}, "directory"},
    };
    std::string records;
    for (const Case& k : cases) records += RecordBytes(k.record);
    const auto count = std::uint32_t(std::size(cases));
    const std::string path = dir.Path("damaged.grf");
    // Counter count + 7 with seed 0 matches the eleven records.
    WriteAll(path, HeaderBytes(kStandardKey, dataSize, 0, count + 7, 0x200) + data + TableBytes(records));

    Archive archive;
    const Status opened = Archive::Open(path, archive);
    ASSERT_TRUE(opened.ok) << opened.message;
    ASSERT_EQ(archive.Entries().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].record.name);
        std::string out;
        const Status s = archive.ReadContent(archive.Entries()[i], out);
        if (cases[i].expected == nullptr) {
            ASSERT_TRUE(s.ok) << s.message;
            EXPECT_EQ(out, content);
            continue;
        }
        ASSERT_FALSE(s.ok);
        // Each message must name the archive path, the record and the problem.
        EXPECT_NE(s.message.find(path), std::string::npos) << s.message;
        EXPECT_NE(s.message.find(cases[i].record.name), std::string::npos) << s.message;
        EXPECT_NE(s.message.find(cases[i].expected), std::string::npos) << s.message;
    }
}

// Data that ends exactly where the file ends reads; one byte more is outside. The
// entry is head-enciphered and unpadded, its last block partial: only whole blocks are
// enciphered, so nothing past its stored length may be read.
TEST(ReadEntry, DataEndingAtTheEndOfTheFile) {
    TempDir dir;
    std::string content;
    StoredFile f;
    // Tries seeds until the compressed length is not a multiple of 8, so the entry ends in a
    // partial block.
    for (std::uint32_t seed = 1;; ++seed) {
        content = SampleContent(4000, seed);
        f = Encrypted("x", content, 0x05);
        if (f.compressedLength % 8 != 0) break;
    }
    ASSERT_GT(f.compressedLength, 20u * 8u) << "the partial block must lie past the enciphered head";
    // Only the compressed bytes are kept, without padding, so the data ends exactly where the file
    // does.
    const std::string stored = f.stored.substr(0, f.compressedLength);
    const std::uint32_t c = f.compressedLength;
    const std::uint32_t r = f.realLength;
    // Table offset 0 puts the table first; data at 2048 from byte 46 makes the file end at 46 +
    // 2048 + c.
    constexpr std::uint32_t kDataAt = 2048;  // after the table, which comes first here
    // Aligned length c ends on the file's last byte; c + 1 reaches one byte past it.
    struct Case {
        Record record;
        bool ok;
    } cases[] = {
        {{"unpadded, ending at the end of the file", c, c, r, 0x05, kDataAt}, true},
        {{"one byte past the end of the file", c, c + 1, r, 0x05, kDataAt}, false},
    };
    std::string records;
    for (const Case& k : cases) records += RecordBytes(k.record);
    const std::string table = TableBytes(records);
    ASSERT_LE(table.size(), kDataAt);
    const std::string path = dir.Path("end.grf");
    WriteAll(path, Bytes()
                       .Raw(HeaderBytes(kStandardKey, 0, 0, 2 + 7, 0x200))
                       .Raw(table)
                       .Zeros(kDataAt - table.size())
                       .Raw(stored)
                       .Str());

    Archive archive;
    ASSERT_TRUE(Archive::Open(path, archive).ok);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].record.name);
        std::string out;
        const Status s = archive.ReadContent(archive.Entries()[i], out);
        EXPECT_EQ(s.ok, cases[i].ok) << s.message;
        if (cases[i].ok) {
            EXPECT_EQ(out, content);
        } else {
            EXPECT_NE(s.message.find("outside the file"), std::string::npos) << s.message;
        }
    }
}

}  // namespace
}  // namespace grf::test
