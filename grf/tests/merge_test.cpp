/*
 * Checks Merge, which folds a source archive's files into a target archive in place. Each test
 * writes both archives into a TempDir with the support helpers, merges, then reads the target back
 * both as raw bytes and through Archive. The tests pin down which records are replaced, dropped or
 * appended, where copied data lands, and what the rewritten 46-byte header holds. They also check
 * that every refusal or write failure leaves the target byte-identical and reports no progress.
 * Progress is observed through Counter, whose callback must not outlive it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "grf/archive.h"
#include "grf/merge.h"
#include "support.h"

namespace grf::test {
namespace {

// Counts progress notifications; the tests compare the count with the number of source files
// copied.
struct Counter {
    int calls = 0;
    // The callback captures this, so the Counter must stay alive for as long as Merge may call it;
    // each test keeps it on the stack across the call.
    Progress Callback() {
        return [this] { ++calls; };
    }
};

// Matches names byte for byte, unlike Archive::Find, so a test can tell which spelling a merged
// record carries; returns the first match or nullptr.
const Entry* FindExact(const Archive& archive, const std::string& name) {
    for (const Entry& e : archive.Entries())
        if (e.name == name) return &e;
    return nullptr;
}

// The target has a gap (gapBefore 24), a directory record and trailing bytes after its table, so
// copied data must go after all of them. Two source names differ only in case and slashes from
// target names ("DATA/sprite/orc.SPR" against "data\\Sprite\\Orc.spr"), so they replace those
// records; "data\\new.txt" matches nothing and is added.
TEST(Merge, ReplacesByLookupNameAddsTheRestAndRewritesOnlyTheHeader) {
    TempDir dir;
    const std::string target = dir.Path("data.grf");
    const std::string source = dir.Path("patch.grf");
    ArchiveLayout targetLayout;
    targetLayout.gapBefore = 24;
    targetLayout.extraRecords = {{"data", 0, 0, 0, 0x00, 0}};
    targetLayout.trailing = "bytes after the table";
    WriteAll(target, MakeArchive({Compressed("data\\Sprite\\Orc.spr", "old orc"),
                                  Compressed("data\\keep.txt", SampleContent(2000, 1)),
                                  Compressed("Readme.TXT", "old readme")},
                                 targetLayout));
    const std::string newReadme = SampleContent(5000, 9);
    WriteAll(source, MakeArchive({Compressed("DATA/sprite/orc.SPR", "new orc", 4, 0x11),
                                  Encrypted("readme.txt", newReadme, 0x03),
                                  Compressed("data\\new.txt", "brand new")}));
    const std::string before = ReadAll(target);

    Counter progress;
    const Status merged = Merge(target, source, progress.Callback());
    ASSERT_TRUE(merged.ok) << merged.message;
    // One call per source file copied: three files, three calls.
    EXPECT_EQ(progress.calls, 3);

    const std::string after = ReadAll(target);
    ASSERT_GT(after.size(), before.size());
    // Only the 46-byte header may change: every old byte from 46 on, the old table included, must
    // still be in place, with the new data and table following it.
    EXPECT_EQ(after.substr(46, before.size() - 46), before.substr(46)) << "old bytes were rewritten";
    EXPECT_NE(after.substr(0, 46), before.substr(0, 46));

    Archive merged_archive;
    ASSERT_TRUE(Archive::Open(target, merged_archive).ok);
    std::vector<std::string> names;
    for (const Entry& e : merged_archive.Entries()) names.push_back(e.name);
    // A replaced record keeps its old position but takes the source's spelling; the directory
    // record "data" stays where it was and the added file comes last.
    EXPECT_EQ(names, (std::vector<std::string>{"DATA/sprite/orc.SPR", "data\\keep.txt", "readme.txt", "data",
                                               "data\\new.txt"}));
    EXPECT_EQ(merged_archive.GetHeader().seed, 0u);
    // The counter is records plus seed plus 7: five records (four files and the directory) with
    // seed 0 give 12.
    EXPECT_EQ(merged_archive.GetHeader().counter, 5u + 7u);
    EXPECT_EQ(merged_archive.GetHeader().key, KeyForm::Standard);
    EXPECT_TRUE(merged_archive.MeasureSpace().tableAtEnd);

    const std::vector<FileContent> expected = {{"DATA/sprite/orc.SPR", "new orc"},
                                               {"data\\keep.txt", SampleContent(2000, 1)},
                                               {"readme.txt", newReadme},
                                               {"data\\new.txt", "brand new"}};
    // ReadEverything yields file entries only, so the directory record is absent from the expected
    // list.
    const std::vector<FileContent> got = ReadEverything(target);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].content, expected[i].content) << expected[i].name;
    }

    // Every source file arrives with its four fields and its stored bytes as they were,
    // placed after everything the old file held.
    Archive patch;
    ASSERT_TRUE(Archive::Open(source, patch).ok);
    for (const Entry& s : patch.Entries()) {
        SCOPED_TRACE(s.name);
        const Entry* t = FindExact(merged_archive, s.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->compressedLength, s.compressedLength);
        EXPECT_EQ(t->alignedLength, s.alignedLength);
        EXPECT_EQ(t->realLength, s.realLength);
        EXPECT_EQ(t->flags, s.flags);
        // Record offsets count from the end of the 46-byte header, hence the 46 added before
        // comparing with the old file size.
        EXPECT_GE(46 + std::uint64_t(t->offset), before.size());
        // Compared over the aligned length, padding included: even the enciphered readme arrives
        // exactly as it was stored.
        EXPECT_EQ(after.substr(46 + t->offset, t->alignedLength), ReadAll(source).substr(46 + s.offset, s.alignedLength));
    }
}

// 4000 records push the table's uncompressed size past 64 KiB; one source file replaces record
// 1234 in place and one is appended, giving 4001 files.
TEST(Merge, LargeTableIsWrittenAndReadBackWhole) {
    // A table of several thousand records: past the size where it is compressed at the fast level.
    TempDir dir;
    const std::string target = dir.Path("data.grf");
    const std::string source = dir.Path("patch.grf");
    constexpr int kFiles = 4000;
    std::vector<StoredFile> files;
    for (int i = 0; i < kFiles; ++i)
        files.push_back(Compressed("data\\texture\\file" + std::to_string(i) + ".bmp", "old " + std::to_string(i)));
    WriteAll(target, MakeArchive(files));
    WriteAll(source, MakeArchive({Compressed("DATA/Texture/FILE1234.BMP", "new"), Compressed("data\\added.txt", "added")}));
    ASSERT_TRUE(Merge(target, source, {}).ok);

    const std::vector<FileContent> all = ReadEverything(target);
    ASSERT_EQ(all.size(), std::size_t(kFiles + 1));
    EXPECT_EQ(all[1234].name, "DATA/Texture/FILE1234.BMP");
    EXPECT_EQ(all[1234].content, "new");
    EXPECT_EQ(all[3999].content, "old 3999");
    EXPECT_EQ(all.back().name, "data\\added.txt");
    EXPECT_EQ(all.back().content, "added");
    const std::string header = ReadRange(target, 0, 46);
    // The header's u32 at byte 30 is the table offset counted from byte 46; the table starts with
    // its compressed size and then its uncompressed size, so byte 4 of it is the size the records
    // inflate to.
    const std::string table = ReadRange(target, 46 + LoadU32(header, 30), 8);
    EXPECT_GT(LoadU32(table, 4), 64u * 1024) << "the table is meant to be past the fast level's threshold";
}

// Both "a.txt" and "A.TXT" answer to "a.Txt": the first keeps its slot under the new name and
// content, the second is removed, leaving two files.
TEST(Merge, DropsEveryOtherRecordAnsweringToAMergedName) {
    TempDir dir;
    const std::string target = dir.Path("data.grf");
    const std::string source = dir.Path("patch.grf");
    WriteAll(target, MakeArchive({Compressed("a.txt", "first"), Compressed("b.txt", "b"), Compressed("A.TXT", "second")}));
    WriteAll(source, MakeArchive({Compressed("a.Txt", "merged")}));
    ASSERT_TRUE(Merge(target, source, {}).ok);
    const std::vector<FileContent> got = ReadEverything(target);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "a.Txt");
    EXPECT_EQ(got[0].content, "merged");
    EXPECT_EQ(got[1].name, "b.txt");
}

// Server emulators ignore the seed of 0x2xx archives, so the rewritten header carries
// seed 0 (and the standard key) whatever the target had.
TEST(Merge, RewritesASeededZeroKeyHeaderInStandardForm) {
    TempDir dir;
    const std::string target = dir.Path("data.grf");
    const std::string source = dir.Path("patch.grf");
    std::string bytes = MakeArchive({Compressed("a.txt", "a"), Compressed("b.txt", "b")});
    // Bytes 16 to 29 hold the key; the zero key gives the target the other accepted key form.
    bytes.replace(16, 14, kZeroKey);
    // Seed 3 with two records needs counter 2 + 3 + 7 = 12 for the target to open.
    bytes.replace(34, 8, Bytes().U32(3).U32(2 + 3 + 7).Str());  // seed, counter
    WriteAll(target, bytes);
    WriteAll(source, MakeArchive({Compressed("c.txt", "c")}));
    ASSERT_TRUE(Merge(target, source, {}).ok);

    const std::string header = ReadAll(target).substr(0, 46);
    EXPECT_EQ(header.substr(16, 14), kStandardKey);
    EXPECT_EQ(LoadU32(header, 34), 0u);
    // Seed is now 0, so three records give 3 + 7 = 10.
    EXPECT_EQ(LoadU32(header, 38), 3u + 7u);
    const std::vector<FileContent> got = ReadEverything(target);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].content, "c");
}

TEST(Merge, EmptySourceLeavesTheTargetAsItWas) {
    TempDir dir;
    const std::string target = dir.Path("data.grf");
    const std::string source = dir.Path("patch.grf");
    WriteAll(target, MakeArchive({Compressed("a.txt", "a")}));
    // No gap and no trailing bytes: the source holds only the "folder" directory record, so there
    // is nothing to copy and even the header stays untouched.
    WriteAll(source, MakeArchive({}, ArchiveLayout{0, "", {{"folder", 0, 0, 0, 0x00, 0}}}));
    const std::string before = ReadAll(target);
    Counter progress;
    ASSERT_TRUE(Merge(target, source, progress.Callback()).ok);
    EXPECT_EQ(progress.calls, 0);
    EXPECT_EQ(ReadAll(target), before);
}

TEST(Merge, RefusalsLeaveTheTargetByteIdentical) {
    TempDir dir;
    const std::string goodTarget = MakeArchive({Compressed("a.txt", "old a"), Compressed("b.txt", "old b")});
    const std::string goodSource = MakeArchive({Compressed("a.txt", SampleContent(3000, 2)), Compressed("c.txt", "c")});
    // Flips one byte by XOR with 0x5A, counting from the end; used at 5 from the end of
    // goodSource, where the case expects a file-table error.
    auto withTableByte = [](std::string bytes, std::size_t fromEnd) {
        bytes[bytes.size() - fromEnd] = char(bytes[bytes.size() - fromEnd] ^ 0x5A);
        return bytes;
    };
    const std::string emptyTable = TableBytes("");
    struct Case {
        const char* label;
        std::string target;
        std::string source;  // not written when empty
        const char* expected;
    } cases[] = {
        {"source is version 0x300", goodTarget, HeaderBytes(kZeroKey, 0, 0, 7, 0x300) + emptyTable, "0x300"},
        {"source is version 0x103", goodTarget, HeaderBytes(kStandardKey, 0, 0, 7, 0x103), "only 0x200"},
        {"target is version 0x300", HeaderBytes(kZeroKey, 0, 0, 7, 0x300) + emptyTable, goodSource, "0x300"},
        {"target is version 0x103", HeaderBytes(kStandardKey, 0, 0, 7, 0x103), goodSource, "only 0x200"},
        {"source cut short", goodTarget, goodSource.substr(0, goodSource.size() - 20), "file table"},
        {"source table damaged", goodTarget, withTableByte(goodSource, 5), "file table"},
        {"source data outside its file", goodTarget,
         HeaderBytes(kStandardKey, 0, 0, 8, 0x200) + TableBytes(RecordBytes({"x.txt", 8, 8, 3, 0x01, 4000})),
         "outside the file"},
        {"source compressed length over stored length", goodTarget,
         HeaderBytes(kStandardKey, 8, 0, 8, 0x200) + std::string(8, '\0') +
             TableBytes(RecordBytes({"x.txt", 9, 8, 3, 0x01, 0})),
         "exceeds its stored length"},
        {"source is not an archive", goodTarget, "just some text, longer than a header would be.....", "signature"},
        {"source missing", goodTarget, "", "opening"},
        {"target is not an archive", "just some text, longer than a header would be.....", goodSource, "signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string target = dir.Path("target.grf");
        const std::string source = dir.Path("source.grf");
        // Removed each round so a case with no source bytes finds the file missing and not left
        // over from the case before.
        std::filesystem::remove(source);
        WriteAll(target, c.target);
        if (!c.source.empty()) WriteAll(source, c.source);
        Counter progress;
        const Status s = Merge(target, source, progress.Callback());
        ASSERT_FALSE(s.ok);
        EXPECT_NE(s.message.find(c.expected), std::string::npos) << s.message;
        EXPECT_EQ(ReadAll(target), c.target);
        EXPECT_EQ(progress.calls, 0);
    }

    // An archive merged into itself is refused, and the file keeps every byte.
    const std::string self = dir.Path("self.grf");
    WriteAll(self, goodTarget);
    const Status s = Merge(self, self, {});
    ASSERT_FALSE(s.ok);
    EXPECT_NE(s.message.find("source archive itself"), std::string::npos) << s.message;
    EXPECT_EQ(ReadAll(self), goodTarget);
}

// The size cap, 64 bytes over the old file, cannot take the 20000-byte file; the failure must cut
// the target back to its old bytes and say so.
TEST(Merge, WriteFailureWhileAppendingTakesTheAppendedBytesBack) {
    TempDir dir;
    const std::string target = dir.Path("data.grf");
    const std::string source = dir.Path("patch.grf");
    WriteAll(target, MakeArchive({Compressed("a.txt", "old a")}));
    WriteAll(source, MakeArchive({Compressed("small.txt", "small"), Compressed("big.bin", SampleContent(20000, 4))}));
    const std::string before = ReadAll(target);
    Counter progress;
    Status s;
    {
        // Scoped to this block so the limit is gone before the target is read back.
        FileSizeLimit limit(before.size() + 64);
        s = Merge(target, source, progress.Callback());
    }
    ASSERT_FALSE(s.ok);
    EXPECT_NE(s.message.find("unchanged"), std::string::npos) << s.message;
    EXPECT_EQ(ReadAll(target), before);
    EXPECT_LT(progress.calls, 2) << "a file that was not copied was reported";
}

// A target whose table ends just below 4 GiB (a sparse file: it costs no disk space)
// cannot take even a tiny file.
TEST(Merge, RefusesWhenOffsetsWouldPassFourGiB) {
    TempDir dir;
    const std::string target = dir.Path("huge.grf");
    const std::string source = dir.Path("patch.grf");
    const std::string table = TableBytes("");
    // The table ends at 0xFFFFFFF0 counted from byte 46, leaving 15 bytes below 2^32 for any new
    // data and table.
    const std::uint32_t tableOffset = std::uint32_t(0xFFFFFFF0u - table.size());
    {
        std::ofstream out(target, std::ios::binary);
        const std::string header = HeaderBytes(kStandardKey, tableOffset, 0, 7, 0x200);
        out.write(header.data(), std::streamsize(header.size()));
        // Seeking past the header leaves a hole, so the file reaches about 4 GiB without the bytes
        // in between being written.
        out.seekp(std::streamoff(46) + tableOffset);
        out.write(table.data(), std::streamsize(table.size()));
        ASSERT_TRUE(out.good());
    }
    WriteAll(source, MakeArchive({Compressed("a.txt", "a")}));
    const std::uint64_t size = std::filesystem::file_size(target);
    ASSERT_EQ(size, 46 + 0xFFFFFFF0ull);
    const std::string head = ReadRange(target, 0, 46);
    // Only head and tail are compared, as reading the whole 4 GiB back would be costly.
    const std::string tail = ReadRange(target, size - 64, 64);

    const Status s = Merge(target, source, {});
    ASSERT_FALSE(s.ok);
    EXPECT_NE(s.message.find("32-bit"), std::string::npos) << s.message;
    // Unchanged size shows nothing was appended before the refusal.
    EXPECT_EQ(std::filesystem::file_size(target), size);
    EXPECT_EQ(ReadRange(target, 0, 46), head);
    EXPECT_EQ(ReadRange(target, size - 64, 64), tail);
}

}  // namespace
}  // namespace grf::test
