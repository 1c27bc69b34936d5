/*
 * Checks CreateArchive against the archive format byte by byte. Source files are written into a
 * temporary folder and archived, and the result is read back and parsed with zlib's own inflater
 * rather than the project's reader. The tests also check what is left in the folder afterwards: a
 * write must leave no temporary file, and a failed one must leave any previous archive unchanged.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "grf/archive.h"
#include "grf/writer.h"
#include "support.h"

namespace grf::test {
namespace {

// Sorted file names in the folder, used to show that no temporary or partial file remains after a
// write.
std::vector<std::string> FolderListing(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path(""))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Inflates a stream found in the file with zlib itself, and reports how many input
// bytes the stream used.
std::string InflateFound(std::string_view stored, std::size_t realLength, std::size_t& used) {
    // One spare byte makes a stream that inflates to more than realLength fail the checks instead
    // of being cut to size.
    std::string out(realLength + 1, '\0');
    uLongf produced = uLongf(out.size());
    // uncompress2 lowers consumed to the input bytes the stream used, so a caller can tell whether
    // the stream ends exactly where the record says.
    uLong consumed = uLong(stored.size());
    const int rc = ::uncompress2(reinterpret_cast<Bytef*>(out.data()), &produced,
                                 reinterpret_cast<const Bytef*>(stored.data()), &consumed);
    EXPECT_EQ(rc, Z_OK);
    used = consumed;
    out.resize(produced);
    return out;
}

TEST(CreateArchive, WritesTheFormatFieldByField) {
    TempDir dir;
    struct Source {
        std::string name;
        std::string storedName;
        std::string content;
    };
    const std::vector<Source> sources = {
        {"data\\texture\\wall.bmp", "data\\texture\\wall.bmp", SampleContent(70000, 5)},
        {"data/sprite/\xB8\xF3.spr", "data\\sprite\\\xB8\xF3.spr", "tiny"},
        {"empty.txt", "empty.txt", ""},
    };
    std::vector<SourceFile> files;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string source = dir.Path("src" + std::to_string(i));
        WriteAll(source, sources[i].content);
        files.push_back({sources[i].name, source});
    }
    const std::string path = dir.Path("out.grf");
    const Status created = CreateArchive(path, files);
    ASSERT_TRUE(created.ok) << created.message;
    const std::string file = ReadAll(path);
    // 46 bytes of header: a 16-byte signature, a 14-byte key and four 32-bit fields at 30, 34, 38
    // and 42.
    ASSERT_GE(file.size(), 46u);

    // Header.
    EXPECT_EQ(file.substr(0, 16), kSignature);
    EXPECT_EQ(file.substr(16, 14), kStandardKey);
    const std::uint32_t tableOffset = LoadU32(file, 30);
    EXPECT_EQ(LoadU32(file, 34), 0u) << "seed";
    EXPECT_EQ(LoadU32(file, 38), sources.size() + 7) << "counter";
    EXPECT_EQ(LoadU32(file, 42), 0x200u) << "version";

    // Table: last in the file, exactly C bytes of stream inflating to U bytes of records.
    const std::size_t tableAt = 46 + std::size_t(tableOffset);
    // Offsets in the header and the records count from the end of the header, hence the 46 added
    // to them. The 8 bytes are the table's compressed and inflated sizes.
    ASSERT_LE(tableAt + 8, file.size());
    const std::uint32_t c = LoadU32(file, tableAt);
    const std::uint32_t u = LoadU32(file, tableAt + 4);
    EXPECT_EQ(tableAt + 8 + c, file.size()) << "the table is last";
    std::size_t used = 0;
    const std::string records = InflateFound(std::string_view(file).substr(tableAt + 8, c), u, used);
    EXPECT_EQ(records.size(), u);
    // used equal to c shows the table stream ends at the last byte of the file with nothing
    // trailing.
    EXPECT_EQ(used, c);

    // Records, and the data each points at: contiguous from offset 0, each block a zlib
    // stream of exactly compressedLength bytes, zero-padded to a multiple of 8.
    std::size_t pos = 0;
    std::uint32_t expectedOffset = 0;
    for (const Source& s : sources) {
        SCOPED_TRACE(s.storedName);
        const std::size_t nul = records.find('\0', pos);
        ASSERT_NE(nul, std::string::npos);
        EXPECT_EQ(records.substr(pos, nul - pos), s.storedName);
        const std::uint32_t compressed = LoadU32(records, nul + 1);
        const std::uint32_t aligned = LoadU32(records, nul + 5);
        const std::uint32_t real = LoadU32(records, nul + 9);
        const std::uint8_t flags = std::uint8_t(records.at(nul + 13));
        const std::uint32_t offset = LoadU32(records, nul + 14);
        // Each record is the name, its zero byte and 17 bytes of fields: three 32-bit lengths, a
        // flag byte and a 32-bit offset. The next name therefore starts at nul + 18.
        pos = nul + 18;

        EXPECT_EQ(flags, 0x01);
        EXPECT_EQ(real, s.content.size());
        EXPECT_EQ(offset, expectedOffset);
        EXPECT_EQ(aligned % 8, 0u);
        EXPECT_GE(aligned, compressed);
        // For example, a 13-byte stream is stored in 16 bytes, with 3 zero bytes of padding
        // checked below.
        EXPECT_LT(aligned - compressed, 8u);
        const std::string_view stored = std::string_view(file).substr(46 + offset, aligned);
        EXPECT_EQ(InflateFound(stored.substr(0, compressed), real, used), s.content);
        EXPECT_EQ(used, compressed);
        EXPECT_EQ(std::string(stored.substr(compressed)), std::string(aligned - compressed, '\0')) << "padding";
        expectedOffset += aligned;
    }
    EXPECT_EQ(pos, records.size()) << "no records beyond the files";
    EXPECT_EQ(expectedOffset, tableOffset) << "data packed with no gap before the table";
    // Three source files plus out.grf.
    EXPECT_EQ(FolderListing(dir).size(), sources.size() + 1) << "no temporary file left";
}

TEST(CreateArchive, RefusesBadNamesAndLeavesNothingBehind) {
    TempDir dir;
    const std::string source = dir.Path("source");
    WriteAll(source, "content");
    struct Case {
        const char* label;
        std::vector<std::string> names;
        const char* expected;
    } cases[] = {
        {"empty name", {""}, "empty"},
        {"zero byte in a name", {std::string("a\0b", 3)}, "zero byte"},
        {"same name in another case", {"data\\Orc.spr", "DATA\\orc.SPR"}, "name the same file"},
        {"same name with the other slash", {"data\\orc.spr", "data/orc.spr"}, "name the same file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<SourceFile> files;
        for (const std::string& n : c.names) files.push_back({n, source});
        // The same output path is used each time: the listing below shows that no archive or
        // leftover file was created for a refused list.
        const std::string path = dir.Path("out.grf");
        const Status s = CreateArchive(path, files);
        ASSERT_FALSE(s.ok);
        EXPECT_NE(s.message.find(c.expected), std::string::npos) << s.message;
        EXPECT_EQ(FolderListing(dir), std::vector<std::string>{"source"});
    }
}

TEST(CreateArchive, MissingSourceLeavesTheOldArchiveInPlace) {
    TempDir dir;
    const std::string path = dir.Path("out.grf");
    WriteAll(path, "previous content");
    // A source that cannot be opened must fail before the old archive at the path is touched.
    const Status s = CreateArchive(path, {{"a.txt", dir.Path("nowhere")}});
    ASSERT_FALSE(s.ok);
    EXPECT_NE(s.message.find("nowhere: opening"), std::string::npos) << s.message;
    EXPECT_EQ(ReadAll(path), "previous content");
    EXPECT_EQ(FolderListing(dir), std::vector<std::string>{"out.grf"});
}

TEST(CreateArchive, EmptyListGivesTheEmptyTable) {
    TempDir dir;
    const std::string path = dir.Path("empty.grf");
    ASSERT_TRUE(CreateArchive(path, {}).ok);
    const std::string emptyStream("\x78\x9C\x03\x00\x00\x00\x00\x01", 8);
    // With no files the header's table offset is 0 and its counter is 7. The table holds 8 bytes
    // of stream that inflate to 0 bytes of records.
    EXPECT_EQ(ReadAll(path), HeaderBytes(kStandardKey, 0, 0, 7, 0x200) + Bytes().U32(8).U32(0).Raw(emptyStream).Str());
}

}  // namespace
}  // namespace grf::test
