/*
 * Checks archive verification and the name rules. Verify runs on archives built in memory by the
 * support helpers, and its status message and per-file report are compared with what each entry
 * should yield. NamesMatch and IsNameRefusedByServers are probed with paired cases.
 */
#include <gtest/gtest.h>

#include "grf/names.h"
#include "grf/verify.h"
#include "support.h"

namespace grf::test {
namespace {

TEST(Verify, ReportsEachFileWithItsVerdict) {
    TempDir dir;
    const std::string path = dir.Path("v.grf");
    const std::string content = SampleContent(5000, 1);
    StoredFile broken = Compressed("broken.bin", content);
    // Flipping every bit of one stored byte damages the compressed stream, so this entry and only
    // this one fails.
    broken.stored[10] = char(broken.stored[10] ^ 0xFF);
    ArchiveLayout layout;
    // A record with flags 0 is not a file: the report below still lists three entries.
    layout.extraRecords = {{"folder", 0, 0, 0, 0x00, 0}};
    WriteAll(path, MakeArchive({Compressed("good.txt", content), broken, Encrypted("enc.bin", content, 0x03)}, layout));

    VerifyReport report;
    const Status s = Verify(path, report);
    ASSERT_FALSE(s.ok);
    EXPECT_NE(s.message.find("1 of 3 files failed: broken.bin"), std::string::npos) << s.message;
    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_EQ(report.failed, 1u);
    EXPECT_TRUE(report.files[0].ok);
    EXPECT_EQ(report.files[0].crc32, Crc(content));
    EXPECT_FALSE(report.files[1].ok);
    EXPECT_NE(report.files[1].message.find("broken.bin"), std::string::npos);
    EXPECT_TRUE(report.files[2].ok);
    EXPECT_EQ(report.files[2].crc32, Crc(content));

    // The same report is passed again, so Verify must replace its earlier contents: failed drops
    // back to 0.
    WriteAll(path, MakeArchive({Compressed("good.txt", content)}));
    EXPECT_TRUE(Verify(path, report).ok);
    EXPECT_EQ(report.failed, 0u);
}

TEST(Names, LookupKeysAndTheServerLimit) {
    struct Case {
        const char* label;
        std::string a;
        std::string b;
        bool match;
    } cases[] = {
        {"identical", "data\\a.txt", "data\\a.txt", true},
        {"ASCII case", "DATA\\A.TXT", "data\\a.txt", true},
        {"slash for backslash", "data/a.txt", "data\\a.txt", true},
        {"different name", "data\\a.txt", "data\\b.txt", false},
        {"prefix", "data\\a.txt", "data\\a.tx", false},
        // Bytes above 0x7F are never folded: 0xC1 and 0xE1 differ like 'A' and 'a' would in Latin-1.
        {"non-ASCII bytes kept", "\xC1.txt", "\xE1.txt", false},
        {"Korean bytes equal", "\xB8\xF3.txt", "\xB8\xF3.TXT", true},
    };
    for (const Case& c : cases) EXPECT_EQ(NamesMatch(c.a, c.b), c.match) << c.label;

    // The server limit lies between 107 bytes, accepted, and 108, refused.
    EXPECT_FALSE(IsNameRefusedByServers(std::string(107, 'n')));
    EXPECT_TRUE(IsNameRefusedByServers(std::string(108, 'n')));
}

}  // namespace
}  // namespace grf::test
