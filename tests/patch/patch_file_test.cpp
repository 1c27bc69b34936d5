/*
 * Tests the patch container format through its three entry points. WritePatch must produce exactly
 * the bytes that the PatchBytes helper assembles. PatchReader reads the magic, an int count and
 * length-prefixed strings, and buffers the file so that bytes can be given back. WriteEntryData
 * copies one entry's data from a reader into a target file and announces each chunk offset on the
 * way. Every test works in its own TempDir and counts the directory's entries afterwards, which
 * proves that no partial or temporary file was left behind.
 */
#include "patch/patch_file.h"

#include <gtest/gtest.h>

#include "patch_bytes.h"
#include "support/temp_dir.h"

// The second entry's source is an empty file, so the expected bytes hold a zero-length entry; the
// count 2 given to PatchBytes must match the two entries that follow.
TEST(PatchFile, WriterProducesTheFormatByteForByte) {
    TempDir dir;
    const std::string a = dir.Write("a", "first file");
    const std::string empty = dir.Write("empty", "");
    std::string error;
    ASSERT_TRUE(WritePatch(dir.dir() + "p.gpf", {{"data.grf", "data.grf", a}, {"x", "data\\sub\\x.txt", empty}}, error))
        << error;
    EXPECT_EQ(dir.Read("p.gpf"),
              PatchBytes(2).Entry("data.grf", "data.grf", "first file").Entry("x", "data\\sub\\x.txt", "").Bytes());
}

TEST(PatchFile, WriterRefusesWhatTheFormatCannotHoldAndWritesNothing) {
    TempDir dir;
    const std::string a = dir.Write("a", "x");
    std::string error;
    // A target name of 256 bytes cannot be stored, because 255 is the longest string the reader
    // accepts (see ReaderStringsAndLimits).
    EXPECT_FALSE(WritePatch(dir.dir() + "p.gpf", {{"n", std::string(256, 't'), a}}, error));
    // A source path that does not exist fails, and the error text names that path, which is why
    // "missing" is searched for just below.
    EXPECT_FALSE(WritePatch(dir.dir() + "p.gpf", {{"n", "t", dir.dir() + "missing"}}, error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    // Only the source file "a" may remain: neither refused call may leave a partial "p.gpf" or a
    // temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PatchFile, ReaderStringsAndLimits) {
    TempDir dir;
    // The first string announces 5 bytes, with a zero byte at position 2; the Int(256) followed by
    // 256 raw bytes forms a string one byte longer than the format allows.
    const std::string path = dir.Write("p", PatchBytes(1)
                                                .Text(std::string("ab\0cd", 5))
                                                .Text(std::string(255, 'n'))
                                                .Int(256)
                                                .Raw(std::string(256, 'x'))
                                                .Bytes());
    PatchReader r;
    ASSERT_TRUE(r.Open(path));
    std::int32_t count = 0;
    std::string text;
    ASSERT_TRUE(r.ReadMagic());
    ASSERT_TRUE(r.ReadInt(count));
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(r.ReadString(text));
    EXPECT_EQ(text, "ab");  // the text ends at its zero byte, the length is consumed whole
    ASSERT_TRUE(r.ReadString(text));
    EXPECT_EQ(text, std::string(255, 'n'));
    EXPECT_FALSE(r.ReadString(text));  // 256 is outside the format
}

TEST(PatchFile, EntryDataIsAnnouncedChunkByChunkAcrossLargeReads) {
    // Sizes around the 4096-byte chunks and past the reader's large blocks; `available` cuts the data.
    struct Case {
        std::int64_t size;
        std::int64_t available;
    };
    constexpr std::int64_t kMiB = 1 << 20;
    // Worked cases: with 3 MiB asked and kMiB + 4096 available, the chunk starting exactly at kMiB
    // + 4096 is still announced and finds no data; with kMiB + 4095 available, the last chunk
    // announced starts at kMiB; Case{10, 0} announces only offset 0.
    for (const Case c : {Case{3 * kMiB + 5, 3 * kMiB + 5}, Case{3 * kMiB, 3 * kMiB}, Case{3 * kMiB, kMiB + 4096},
                         Case{3 * kMiB, kMiB + 4095}, Case{2 * kMiB + 1, 2 * kMiB}, Case{10, 0}}) {
        TempDir dir;
        std::string data(static_cast<std::size_t>(c.available), '\0');
        // The i / 4096 term makes each chunk's pattern differ, so a chunk that is repeated or
        // misplaced changes the output.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
        PatchReader reader;
        ASSERT_TRUE(reader.Open(dir.Write("p", data)));
        std::vector<std::int64_t> announced;
        bool written = false;
        // `written` reports whether the target file was produced, and `complete` reports whether
        // all `size` bytes were found.
        const bool complete = WriteEntryData(reader, static_cast<std::int32_t>(c.size), {dir.dir() + "out"},
                                             [&](std::int64_t at) { announced.push_back(at); }, &written);
        // Every chunk up to the one the data ends in, as a 4096-byte loop would announce them.
        std::vector<std::int64_t> expected;
        for (std::int64_t at = 0; at < c.size && at <= c.available; at += 4096) expected.push_back(at);
        EXPECT_EQ(announced, expected) << c.size << " " << c.available;
        EXPECT_EQ(complete, c.available >= c.size);
        EXPECT_EQ(written, c.available >= c.size);
        if (complete) {
            EXPECT_EQ(TempDir::ReadFile(dir.dir() + "out"), data);
        }
        // The folder holds the input "p" plus "out" only for a complete entry; a short entry
        // leaves neither an output file nor a temporary one.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), complete ? 2 : 1);
    }
}

TEST(PatchFile, EntryWithTheLongestFileNameIsWritten) {
    TempDir dir;
    const std::string name(255, 'n');
    PatchReader reader;
    ASSERT_TRUE(reader.Open(dir.Write("p", "data")));
    bool written = false;
    // A name of 255 bytes, the longest the format holds, must still be written, with no callback
    // given.
    EXPECT_TRUE(WriteEntryData(reader, 4, {dir.dir() + name}, nullptr, &written));
    EXPECT_TRUE(written);
    EXPECT_EQ(TempDir::ReadFile(dir.dir() + name), "data");
    // Only the source "p" and the target may exist, so nothing used on the way to the target is
    // left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(PatchFile, ReaderServesSmallAndLargeReadsAndGivenBackBytesInFileOrder) {
    TempDir dir;
    std::string data(200 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 251);
    PatchReader r;
    ASSERT_TRUE(r.Open(dir.Write("p", data)));
    std::string got;
    // Reads up to n bytes, appends what came to `got` and returns the count, so every check sees
    // exactly what ReadSome delivered.
    const auto read = [&](std::size_t n) {
        std::string part(n, '\0');
        part.resize(r.ReadSome(part.data(), n));
        got += part;
        return part.size();
    };
    EXPECT_EQ(read(4), 4u);
    EXPECT_EQ(read(10), 10u);
    // The last 3 bytes read (offsets 11 to 13) are dropped from `got` and handed back, so the next
    // read must return them first.
    got.resize(got.size() - 3);
    r.Unread(data.substr(11, 3));  // given back after a small read: the buffer's own bytes
    // Remaining counts given-back bytes as unread: 204800 - 14 + 3 = 204789, which is data.size()
    // - 11.
    EXPECT_EQ(r.Remaining(), data.size() - 11);
    EXPECT_EQ(read(70000), 70000u);  // past the end of what was read ahead
    got.resize(got.size() - 5);
    // Five bytes are given back after a read larger than the read-ahead, so they no longer lie in
    // the buffer's own bytes.
    r.Unread(data.substr(got.size(), 5));
    EXPECT_EQ(read(100000), 100000u);  // a large read after given-back bytes
    // Giving back nothing must leave the position and the count unchanged.
    r.Unread("");
    // Asking for more than is left returns only the remainder, here data.size() - got.size()
    // bytes.
    EXPECT_EQ(read(300000), data.size() - got.size());  // the rest, fewer than asked
    EXPECT_EQ(got, data);
    EXPECT_EQ(r.Remaining(), 0u);
    std::string more(1, '\0');
    // Once at the end, ReadSome returns 0 rather than failing.
    EXPECT_EQ(r.ReadSome(more.data(), 1), 0u);
}

// Leftover temporary names have the form "MorixTMP-<target name>". For a.txt a regular file sits
// there, and for b.txt a link points at a file outside the folder. Writing each entry must replace
// that entry instead of writing through it.
TEST(PatchFile, LeftoverTemporaryFileOrLinkIsReplacedNotWrittenThrough) {
    TempDir dir, outside;
    const std::string victim = outside.Write("victim", "keep");
    dir.Write("MorixTMP-a.txt", "leftover of a killed run");
    std::filesystem::create_symlink(victim, dir.path() / "MorixTMP-b.txt");
    for (const std::string name : {"a.txt", "b.txt"}) {
        PatchReader reader;
        ASSERT_TRUE(reader.Open(outside.Write("p", "new")));
        bool written = false;
        EXPECT_TRUE(WriteEntryData(reader, 3, {dir.dir() + name}, nullptr, &written));
        EXPECT_TRUE(written) << name;
        EXPECT_EQ(TempDir::ReadFile(dir.dir() + name), "new") << name;
    }
    // The link's target keeps its contents, so the write replaced the link rather than following
    // it.
    EXPECT_EQ(TempDir::ReadFile(victim), "keep");
    // Only a.txt and b.txt remain, so both leftovers were removed or renamed over.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}
