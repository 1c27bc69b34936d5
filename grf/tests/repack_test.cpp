/*
 * Tests Repack, which rewrites an archive in place through a temporary file so that the file
 * blocks sit back to back and the table comes last. The fixtures come from support: an archive
 * with gaps, a directory record, trailing bytes, enciphered entries and a file replaced by a
 * merge. StoredFiles snapshots each file record and its raw block straight from disk, so before
 * and after can be compared without relying on the reader. The tests check that stored bytes,
 * lengths, flags and table order survive, and that shared blocks stay shared. They also check that
 * both copy paths give identical archives, and that failures leave the original untouched with no
 * temporary file left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "grf/archive.h"
#include "grf/merge.h"
#include "grf/repack.h"
#include "os_file.h"
#include "support.h"

namespace grf::test {
namespace {

// Counts progress callbacks so a test can compare them with the number of file records. The lambda
// captures this, so the Counter must outlive the Repack call it is passed to.
struct Counter {
    int calls = 0;
    Progress Callback() {
        return [this] { ++calls; };
    }
};

// One file record with its block exactly as it sits on disk: still compressed and, for flagged
// entries, still enciphered.
struct Stored {
    Entry entry;
    std::string bytes;
};

// Snapshots every file record with its on-disk block. Directory records are skipped, so the
// result's size is the file count.
std::vector<Stored> StoredFiles(const std::string& path) {
    std::vector<Stored> out;
    Archive archive;
    EXPECT_TRUE(Archive::Open(path, archive).ok);
    const std::string file = ReadAll(path);
    for (const Entry& e : archive.Entries())
        if (e.IsFile()) out.push_back({e, file.substr(46 + e.offset, e.alignedLength)});
    return out;
}

// Gaps between blocks, a directory record, bytes after the table, replaced files left
// behind by a merge, and encrypted entries: everything a repack has to get right.
std::string WastefulArchive(const TempDir& dir) {
    const std::string path = dir.Path("data.grf");
    ArchiveLayout layout;
    // Puts 100 filler bytes before every block, all of which the repack must drop.
    layout.gapBefore = 100;
    layout.trailing = std::string(300, '\x11');
    // Flags 0x00 and zero lengths make this a non-file record, so StoredFiles skips it and the
    // repacked table must not keep it.
    layout.extraRecords = {{"data\\folder", 0, 0, 0, 0x00, 0}};
    // mixed.bin (0x03) has flag 0x02, so Encrypted also enciphers blocks past the first 20;
    // head.gnd (0x05) has only its first 20 enciphered. b.txt is padded to 4 bytes instead of 8
    // and carries extra flag bits that must be kept.
    WriteAll(path, MakeArchive({Compressed("data\\a.txt", SampleContent(9000, 1)),
                                Encrypted("data\\mixed.bin", SampleContent(40000, 2), 0x03),
                                Encrypted("data\\head.gnd", SampleContent(4000, 3), 0x05),
                                Compressed("data\\b.txt", "b", 4, 0x41)},
                               layout));
    const std::string patch = dir.Path("patch.grf");
    // This name differs from data\\a.txt only in case. The later test expects 4 files after
    // repack, so the patch takes that file's place and the old block becomes waste.
    WriteAll(patch, MakeArchive({Compressed("data\\A.TXT", SampleContent(7000, 4))}));
    EXPECT_TRUE(Merge(path, patch, {}).ok);
    return path;
}

TEST(Repack, RemovesWasteAndKeepsEveryFileByteForByte) {
    TempDir dir;
    const std::string path = WastefulArchive(dir);
    const std::string temp = dir.Path("repack.tmp");
    // Snapshots are taken first because the repack replaces the original file.
    std::vector<Stored> before = StoredFiles(path);
    const std::vector<FileContent> contentBefore = ReadEverything(path);
    {
        Archive a;
        ASSERT_TRUE(Archive::Open(path, a).ok);
        // Precondition: the fixture really has waste, otherwise the zero check after the repack
        // would prove nothing.
        ASSERT_GT(a.MeasureSpace().wastedBytes, 0u);
    }

    Counter progress;
    const Status s = Repack(path, temp, progress.Callback());
    ASSERT_TRUE(s.ok) << s.message;
    // One progress call per file record; directory records are not counted.
    EXPECT_EQ(progress.calls, int(before.size()));
    // The repack consumes the temporary file instead of leaving it beside the archive.
    EXPECT_FALSE(std::filesystem::exists(temp));

    Archive after;
    ASSERT_TRUE(Archive::Open(path, after).ok);
    const SpaceUsage space = after.MeasureSpace();
    EXPECT_EQ(space.wastedBytes, 0u);
    EXPECT_TRUE(space.tableAtEnd);
    EXPECT_EQ(after.Entries().size(), before.size()) << "directory records are dropped";
    std::uint64_t stored = 0;
    for (const Stored& s2 : before) stored += s2.entry.alignedLength;
    // No gaps remain, so the table starts right after the header and the blocks: with blocks of 16
    // and 8 bytes it starts at 46 + 24 = 70.
    EXPECT_EQ(after.TableStart(), 46 + stored);

    const std::vector<Stored> now = StoredFiles(path);
    ASSERT_EQ(now.size(), before.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        SCOPED_TRACE(before[i].entry.name);
        EXPECT_EQ(now[i].entry.name, before[i].entry.name) << "table order is kept";
        EXPECT_EQ(now[i].entry.compressedLength, before[i].entry.compressedLength);
        EXPECT_EQ(now[i].entry.alignedLength, before[i].entry.alignedLength);
        EXPECT_EQ(now[i].entry.realLength, before[i].entry.realLength);
        EXPECT_EQ(now[i].entry.flags, before[i].entry.flags);
        // Raw stored bytes are compared, so enciphered blocks must be moved as they are, not
        // decoded and written again.
        EXPECT_EQ(now[i].bytes, before[i].bytes);
    }
    const std::vector<FileContent> contentAfter = ReadEverything(path);
    ASSERT_EQ(contentAfter.size(), contentBefore.size());
    // Decoded contents are compared too, in table order, through the library's reader.
    for (std::size_t i = 0; i < contentAfter.size(); ++i) EXPECT_EQ(contentAfter[i].content, contentBefore[i].content);
}

// Data moves through one path or the other: the kernel's copy, or reads and writes
// through the fixed buffer when that copy is refused. Both give the same archive.
TEST(Repack, CopyPathsGiveTheSameArchive) {
    struct Case {
        const char* label;
        bool forceFallback;
    } cases[] = {{"kernel copy where offered", false}, {"read/write fallback", true}};
    std::string results[2];
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].label);
        TempDir dir;
        const std::string path = WastefulArchive(dir);
        std::uint64_t stored = 0;
        for (const Stored& s : StoredFiles(path)) stored += s.entry.alignedLength;

        // Clears the counters so they count only this repack's copying.
        os::copy_hooks::ResetCounters();
        os::copy_hooks::ForceFallback(cases[i].forceFallback);
        const Status s = Repack(path, dir.Path("t"), {});
        // Switched off before the ASSERT below, so a failure cannot leave the fallback forced for
        // later tests.
        os::copy_hooks::ForceFallback(false);
        ASSERT_TRUE(s.ok) << s.message;
        const os::CopyCounters counters = os::copy_hooks::Counters();
        // Every stored byte goes through exactly one of the two paths, once. Gaps, trailing bytes
        // and the old table are not copied.
        EXPECT_EQ(counters.kernelBytes + counters.fallbackBytes, stored);
        if (cases[i].forceFallback) {
            // In the unforced case either path may be used, so only the forced case fixes the
            // split.
            EXPECT_EQ(counters.kernelBytes, 0u);
        }
        results[i] = ReadAll(path);
    }
    // The whole files must match byte for byte, not just the decoded contents.
    EXPECT_EQ(results[0], results[1]);
}

TEST(Repack, RecordsSharingDataKeepSharingOneCopy) {
    TempDir dir;
    const std::string path = dir.Path("shared.grf");
    const std::string content = SampleContent(3000, 8);
    const StoredFile f = Compressed("one.txt", content);
    ArchiveLayout layout;
    layout.gapBefore = 40;
    // A second record with the same lengths at offset 40. That is where one.txt's block begins
    // after the 40-byte gap, so both records point at one block.
    layout.extraRecords = {{"two.txt", f.compressedLength, std::uint32_t(f.stored.size()), f.realLength, 0x01, 40}};
    WriteAll(path, MakeArchive({f}, layout));

    Counter progress;
    ASSERT_TRUE(Repack(path, dir.Path("t"), progress.Callback()).ok);
    // Two records give two progress calls, even though only one block is written.
    EXPECT_EQ(progress.calls, 2);
    Archive a;
    ASSERT_TRUE(Archive::Open(path, a).ok);
    // Only one copy of the shared block is written: the table starts at 46 plus its padded size.
    EXPECT_EQ(a.TableStart(), 46 + f.stored.size());
    EXPECT_EQ(a.MeasureSpace().sharedRanges, 1u);
    const std::vector<FileContent> got = ReadEverything(path);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].content, content);
    EXPECT_EQ(got[1].content, content);
}

TEST(Repack, OverwritesALeftoverTemporaryFileAndKeepsPermissions) {
    TempDir dir;
    const std::string path = WastefulArchive(dir);
    // Sets a specific mode so the check at the end shows that the repacked archive kept it.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string temp = dir.Path("leftover.tmp");
    // A stale temporary file, larger than needed and read-only, must be replaced rather than
    // appended to or refused.
    WriteAll(temp, std::string(100000, 'L'));
    ASSERT_EQ(::chmod(temp.c_str(), 0400), 0);

    const Status s = Repack(path, temp, {});
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_FALSE(std::filesystem::exists(temp));
    // Four files remain: a.txt's replacement, mixed.bin, head.gnd and b.txt.
    EXPECT_EQ(ReadEverything(path).size(), 4u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Repack, FailuresLeaveTheArchiveAsItWasAndNoTemporaryFile) {
    TempDir dir;
    const std::string good = MakeArchive({Compressed("a.txt", SampleContent(30000, 6)), Compressed("b.txt", "b")});
    // Each case must fail with a message containing `expected`. The first case's single record
    // points at offset 900 in a file holding only a header and a table. The next two use versions
    // other than 0x200, and the last hits the size limit while the temporary file is being
    // written.
    struct Case {
        const char* label;
        std::string archive;
        std::uint64_t sizeLimit;  // 0: none
        const char* expected;
    } cases[] = {
        {"data outside the file", HeaderBytes(kStandardKey, 0, 0, 8, 0x200) + TableBytes(RecordBytes({"x", 8, 8, 3, 0x01, 900})),
         0, "outside the file"},
        {"version 0x103", HeaderBytes(kStandardKey, 0, 0, 7, 0x103), 0, "only 0x200"},
        {"version 0x300", HeaderBytes(kZeroKey, 0, 0, 7, 0x300) + TableBytes(""), 0, "0x300"},
        {"disk full while writing", good, 2000, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.Path("data.grf");
        const std::string temp = dir.Path("data.tmp");
        WriteAll(path, c.archive);
        Counter progress;
        Status s;
        if (c.sizeLimit != 0) {
            // The limit lasts only for this block, so the next round's WriteAll is not capped.
            FileSizeLimit limit(c.sizeLimit);
            s = Repack(path, temp, progress.Callback());
        } else {
            s = Repack(path, temp, progress.Callback());
        }
        ASSERT_FALSE(s.ok);
        EXPECT_NE(s.message.find(c.expected), std::string::npos) << s.message;
        // The archive must be byte for byte what was written before Repack ran.
        EXPECT_EQ(ReadAll(path), c.archive);
        EXPECT_FALSE(std::filesystem::exists(temp));
    }
}

}  // namespace
}  // namespace grf::test
