/*
 * Tests IniFile parsing through FromText on in-memory text and through Open on files in a TempDir.
 * Section and key names match without regard to case, and a section counts as present only when it
 * holds a key. The tests cover integer and boolean conversion with a fallback, ordered section
 * listing with trimming and quote removal, and the absence of size limits. A missing file behaves
 * like an empty one.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using platform::IniFile;

// The stray key comes before any header, and the only line under [empty] is a comment, so neither
// one creates a section.
TEST(Ini, SectionsExistOnlyWithKeys) {
    const IniFile ini = IniFile::FromText(
        "stray=outside any section\r\n"
        "[empty]\r\n"
        "; a comment\r\n"
        "[Options]\r\n"
        "deny_play=1\r\n");
    EXPECT_FALSE(ini.SectionExists("empty"));
    EXPECT_TRUE(ini.SectionExists("options"));
    EXPECT_TRUE(ini.SectionExists("OPTIONS"));
    EXPECT_FALSE(ini.SectionExists("patchs"));
}

TEST(Ini, ReadInteger) {
    struct Case {
        const char* value;
        std::int32_t expected;  // fallback 77 when not a number
    } cases[] = {
        {"1", 1},          {"-12", -12},      {"+5", 5},          {"0x10", 16},        {"0X1f", 31},
        {"$1F", 31},       {"0x1", 1},        {"0x", 77},         {"0", 0},            {"2147483647", 2147483647},
        {"2147483648", 77}, {"-2147483648", -2147483647 - 1},    {"$FFFFFFFF", -1},   {"$100000000", 77},
        {"abc", 77},       {"", 77},          {"yes", 77},        {"1.5", 77},         {"12abc", 77},
        {"010", 10},       {"-$10", -16},     {"\"7\"", 7},       {" 9 ", 9},
    };
    for (const auto& c : cases) {
        const IniFile ini = IniFile::FromText(std::string("[s]\nk=") + c.value + "\n");
        EXPECT_EQ(ini.ReadInteger("s", "k", 77), c.expected) << "value [" << c.value << "]";
    }
    EXPECT_EQ(IniFile::FromText("[s]\nother=1\n").ReadInteger("s", "k", 77), 77);
}

TEST(Ini, ReadBool) {
    struct Case {
        const char* value;
        bool expected;
    } cases[] = {{"1", true}, {"2", true}, {"0x10", true}, {"0", false}, {"abc", false}, {"", false}};
    for (const auto& c : cases) {
        const IniFile ini = IniFile::FromText(std::string("[options]\ndeny_play=") + c.value + "\n");
        EXPECT_EQ(ini.ReadBool("options", "deny_play", false), c.expected) << c.value;
    }
    EXPECT_TRUE(IniFile::FromText("[options]\nx=1\n").ReadBool("options", "deny_play", true));
    // A value that is not a number keeps the default of true rather than reading as false.
    EXPECT_TRUE(IniFile::FromText("[options]\ndeny_play=maybe\n").ReadBool("options", "deny_play", true));
}

TEST(Ini, SectionValuesInFileOrderWithBlanksAndQuotesDropped) {
    // The text opens with a UTF-8 byte order mark, mixes CRLF, LF and bare CR line ends, and
    // repeats the section under another case.
    const IniFile ini = IniFile::FromText(
        "\xEF\xBB\xBF[patchs]\r\n"
        "  http://h/b.gpf  =  1  \r\n"
        "http://h/a.gpf=\"1\"\n"
        "http://h/c.gpf='x y'\r"
        "no-equals-sign\r\n"
        "http://h/d.gpf=\"unbalanced'\r\n"
        "[other]\r\n"
        "z=9\r\n"
        "[PATCHS]\r\n"
        "http://h/e.gpf=1\r\n");
    // The vector is filled beforehand to show that ReadSectionValues clears it first.
    std::vector<std::string> lines = {"old"};
    ini.ReadSectionValues("Patchs", lines);
    // Keys and values are trimmed, and matching quote pairs are removed while the unbalanced pair
    // is kept. A line without = becomes key=, and the entries of both [patchs] headers are merged
    // in file order.
    EXPECT_EQ(lines, (std::vector<std::string>{"http://h/b.gpf=1", "http://h/a.gpf=1", "http://h/c.gpf=x y",
                                               "no-equals-sign=", "http://h/d.gpf=\"unbalanced'",
                                               "http://h/e.gpf=1"}));
    ini.ReadSectionValues("missing", lines);
    EXPECT_TRUE(lines.empty());
}

TEST(Ini, KeysMatchWithoutCaseAndTheFirstOneWins) {
    const IniFile ini = IniFile::FromText("[s]\nKey=first\nkey=second\n");
    EXPECT_EQ(ini.ReadString("s", "KEY", "-"), "first");
    std::vector<std::string> lines;
    ini.ReadSectionValues("s", lines);
    // Each line keeps its own key spelling but shows the value of the first matching key.
    EXPECT_EQ(lines, (std::vector<std::string>{"Key=first", "key=first"}));
}

TEST(Ini, NoLimitOnKeysOrValueLength) {
    std::string text = "[patchs]\n";
    for (int i = 0; i < 5000; ++i) text += "http://patches.example.com/season/patch-" + std::to_string(i) + ".gpf=1\n";
    const std::string longValue(5000, 'v');
    text += "long=" + longValue + "\n";
    const IniFile ini = IniFile::FromText(text);
    std::vector<std::string> lines;
    ini.ReadSectionValues("patchs", lines);
    // The 5001 entries are the 5000 patch lines plus the long key.
    ASSERT_EQ(lines.size(), 5001u);
    EXPECT_EQ(lines[4999], "http://patches.example.com/season/patch-4999.gpf=1");
    EXPECT_EQ(ini.ReadString("patchs", "long", ""), longValue);
}

TEST(Ini, MissingFileReadsAsEmpty) {
    TempDir dir;
    // Opening a missing file is not an error; every read simply returns its fallback.
    const IniFile ini = IniFile::Open(dir.dir() + "absent.ini");
    EXPECT_FALSE(ini.SectionExists("options"));
    EXPECT_EQ(ini.ReadInteger("options", "deny_getpatch", 0), 0);
    dir.Write("list.ini", "[options]\r\ndeny_getpatch=1\r\n");
    EXPECT_EQ(IniFile::Open(dir.dir() + "list.ini").ReadInteger("options", "deny_getpatch", 0), 1);
}
