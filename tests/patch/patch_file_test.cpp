#include "patch/patch_file.h"

#include <gtest/gtest.h>

#include "patch_bytes.h"
#include "support/temp_dir.h"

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
    EXPECT_FALSE(WritePatch(dir.dir() + "p.gpf", {{"n", std::string(256, 't'), a}}, error));
    EXPECT_FALSE(WritePatch(dir.dir() + "p.gpf", {{"n", "t", dir.dir() + "missing"}}, error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PatchFile, ReaderStringsAndLimits) {
    TempDir dir;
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
