/*
 * Tests LoadConfig on Config.vrk files built with VrkFixture, comparing the global PatcherConfig
 * record with expected values. Each load writes the file into a temporary directory, and the
 * fixture clears PatcherConfig before and after each test. The cases cover the smallest and a full
 * file, cuts at every length, text and block length limits, flag bytes, when the banner block is
 * read, the magic string, and paths that are missing, directories or pipes.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/vrk_fixture.h"
#include "support/temp_dir.h"

namespace {

// Every element set to a value of its own, and the record those bytes must give.
VrkFixture FullFixture() {
    VrkFixture f = VrkFixture::Smallest();
    f.Set("StartCaption", "Jouer").Set("QuitCaption", "Quitter").Set("AboutCaption", "\xC0 propos");
    for (int i = 0; i < 12; ++i) f.Set("StatusTexts" + std::to_string(i), "status " + std::to_string(i));
    f.Set("AboutLanguage", 1).Set("AboutText", "Le serveur").Set("BannerKind", 4).Set("BannerWidth", 300);
    f.Set("MusicEnabled", 1).Set("MusicFile", "bgm\\theme.mp3").Set("ClickSoundEnabled", 1).Set("LogEnabled", 1);
    // v numbers the 28 rectangle fields from 1 in order, so BackgroundRect is {1,2,3,4} and
    // AboutHoverRect {25,26,27,28}; two swapped fields would show as wrong numbers.
    int v = 1;
    for (const char* r : {"BackgroundRect", "StartRect", "QuitRect", "AboutRect", "StartHoverRect", "QuitHoverRect",
                          "AboutHoverRect"}) {
        for (const char* p : {".x", ".y", ".w", ".h"}) f.Set(std::string(r) + p, v++);
    }
    // FullRecord expects {545, -469}, so a negative height is kept as stored.
    f.Set("WindowSize.w", 545).Set("WindowSize.h", -469);
    for (const char* r : {"StartBounds", "QuitBounds", "AboutBounds", "ProgressBounds", "NewsBounds"}) {
        // v carries on from 29, so with the added 100 StartBounds reads {129,130,131,132} and
        // NewsBounds ends at 148.
        for (const char* p : {".x", ".y", ".w", ".h"}) f.Set(std::string(r) + p, 100 + v++);
    }
    f.Set("ShowStart", 1).Set("ShowQuit", 0).Set("ShowProgress", 1).Set("ShowNews", 1);
    f.Set("ProgressFrameColor", 0x0000FF).Set("ProgressBackColor", 0x00FF00).Set("ProgressForeColor", 0xFF0000);
    // A value with the top bit set goes in through a signed cast and must come back as the
    // unsigned 0x80000005.
    f.Set("NewsBorderColor", static_cast<std::int32_t>(0x80000005u));
    f.Set("ButtonFontName", "Tahoma").Set("ButtonFontSize", 9).Set("ButtonFontColor", 0x123456).Set("ButtonFontBold", 1);
    f.Set("StatusFontName", "Verdana").Set("StatusFontSize", 7).Set("StatusFontColor", 0x654321).Set("StatusFontBold", 0);
    f.Set("NewsUrl", "http://news/").Set("RegisterUrl", "https://register/").Set("PatchListUrl", "http://h/list.ini");
    f.Set("GameExe", "game.exe").Set("GameParams", "-1rag1 -1sak1");
    // The skin holds a zero byte, so it is built with an explicit length of 7 to keep the bytes
    // after it.
    f.Set("SkinBitmap", std::string("BM\0skin", 7)).AddBanner("\x89PNG banner");
    return f;
}

PatcherConfigData FullRecord() {
    PatcherConfigData c;
    c.StartCaption = "Jouer";
    c.QuitCaption = "Quitter";
    c.AboutCaption = "\xC0 propos";
    for (int i = 0; i < 12; ++i) c.StatusTexts[static_cast<std::size_t>(i)] = "status " + std::to_string(i);
    c.AboutLanguage = 1;
    c.AboutText = "Le serveur";
    c.BannerKind = 4;
    c.BannerWidth = 300;
    c.MusicEnabled = true;
    c.MusicFile = "bgm\\theme.mp3";
    c.ClickSoundEnabled = true;
    c.LogEnabled = true;
    c.BackgroundRect = {1, 2, 3, 4};
    c.StartRect = {5, 6, 7, 8};
    c.QuitRect = {9, 10, 11, 12};
    c.AboutRect = {13, 14, 15, 16};
    c.StartHoverRect = {17, 18, 19, 20};
    c.QuitHoverRect = {21, 22, 23, 24};
    c.AboutHoverRect = {25, 26, 27, 28};
    c.WindowSize = {545, -469};
    c.StartBounds = {129, 130, 131, 132};
    c.QuitBounds = {133, 134, 135, 136};
    c.AboutBounds = {137, 138, 139, 140};
    c.ProgressBounds = {141, 142, 143, 144};
    c.NewsBounds = {145, 146, 147, 148};
    // ShowQuit stays unset: the fixture writes 0 for it, so the default must equal what a stored 0
    // reads as.
    c.ShowStart = true;
    c.ShowProgress = true;
    c.ShowNews = true;
    c.ProgressFrameColor = 0x0000FF;
    c.ProgressBackColor = 0x00FF00;
    c.ProgressForeColor = 0xFF0000;
    c.NewsBorderColor = 0x80000005u;
    c.ButtonFontName = "Tahoma";
    c.ButtonFontSize = 9;
    c.ButtonFontColor = 0x123456;
    c.ButtonFontBold = true;
    c.StatusFontName = "Verdana";
    c.StatusFontSize = 7;
    c.StatusFontColor = 0x654321;
    c.NewsUrl = "http://news/";
    c.RegisterUrl = "https://register/";
    c.PatchListUrl = "http://h/list.ini";
    c.GameExe = "game.exe";
    c.GameParams = "-1rag1 -1sak1";
    const std::string skin("BM\0skin", 7), banner = "\x89PNG banner";
    c.SkinBitmap.assign(skin.begin(), skin.end());
    c.BannerData.assign(banner.begin(), banner.end());
    return c;
}

class ConfigTest : public ::testing::Test {
protected:
    // PatcherConfig is global; clearing it on both sides keeps one test's record out of the next.
    void SetUp() override { PatcherConfig = {}; }
    void TearDown() override { PatcherConfig = {}; }

    // Every load rewrites the same Config.vrk, so loops inside one test reuse one file.
    bool Load(const std::string& bytes) {
        dir.Write("Config.vrk", bytes);
        return LoadConfig(dir.dir());
    }

    TempDir dir;
};

TEST_F(ConfigTest, SmallestFileIs403BytesAndReads) {
    const std::string bytes = VrkFixture::Smallest().Bytes();
    ASSERT_EQ(bytes.size(), 403u);
    // The stale value shows that a successful load replaces the record rather than merging into
    // it.
    PatcherConfig.GameExe = "stale";
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(PatcherConfig, PatcherConfigData{});
}

TEST_F(ConfigTest, FullFileReadsEveryField) {
    ASSERT_TRUE(Load(FullFixture().Bytes()));
    EXPECT_EQ(PatcherConfig, FullRecord());
}

TEST_F(ConfigTest, TrailingBytesChangeNothing) {
    ASSERT_TRUE(Load(FullFixture().Trailing("garbage after the banner").Bytes()));
    EXPECT_EQ(PatcherConfig, FullRecord());
}

// Every prefix, the empty one included, must fail and leave GameExe as it was, so a failed read
// leaves the record untouched.
TEST_F(ConfigTest, FileCutAtAnyLengthIsRefusedAndChangesNothing) {
    const std::string bytes = FullFixture().Bytes();
    PatcherConfig.GameExe = "before";
    for (std::size_t len = 0; len < bytes.size(); ++len) {
        ASSERT_FALSE(Load(bytes.substr(0, len))) << "cut at " << len;
        ASSERT_EQ(PatcherConfig.GameExe, "before") << "cut at " << len;
    }
}

TEST_F(ConfigTest, TextFields) {
    struct Case {
        const char* name;
        std::string data;
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"zero byte ends the text", std::string("ab\0cd", 5), "ab"},
        {"leading zero byte", std::string("\0xyz", 4), ""},
        {"exactly 255 bytes", std::string(255, 'z'), std::string(255, 'z')},
        {"Windows-1252 bytes unchanged", "R\xE9ussi \x80", "R\xE9ussi \x80"},
    };
    // A zero byte ends the text but not the field: ab\0cd reads as ab, yet QuitCaption is still
    // found after all five bytes.
    for (const auto& c : cases) {
        // The next field (QuitCaption) must follow right after the declared length.
        ASSERT_TRUE(Load(VrkFixture::Smallest().Set("StartCaption", c.data).Set("QuitCaption", "next").Bytes()))
            << c.name;
        EXPECT_EQ(PatcherConfig.StartCaption, c.expected) << c.name;
        EXPECT_EQ(PatcherConfig.QuitCaption, "next") << c.name;
    }
}

TEST_F(ConfigTest, TextLengthOutsideTheFormatIsRefused) {
    // The last value is the most negative int32; every one of these must fail.
    for (std::int32_t len : {-1, 256, 0x7FFFFFFF, static_cast<std::int32_t>(0x80000000u)}) {
        // Enough bytes follow that a reader ignoring the limit would find data to read.
        VrkFixture f = VrkFixture::Smallest();
        // Only the declared length changes; the 300 data bytes stay in place.
        f.Set("AboutText", std::string(300, 'a')).SetLength("AboutText", len);
        EXPECT_FALSE(Load(f.Bytes())) << len;
    }
}

TEST_F(ConfigTest, FlagsCountTheLowestByteOnly) {
    struct Case {
        std::int32_t stored;
        bool expected;
    } cases[] = {{0, false}, {1, true}, {2, true}, {256, false}, {0x101, true}, {-1, true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Load(VrkFixture::Smallest().Set("LogEnabled", c.stored).Bytes()));
        EXPECT_EQ(PatcherConfig.LogEnabled, c.expected) << c.stored;
    }
}

TEST_F(ConfigTest, BannerBlockFollowsOnlyAPositiveKind) {
    // Kind 0 or negative: the file may end after the skin, and bytes after it are not a banner.
    for (std::int32_t kind : {0, -1}) {
        // The trailing bytes look like a five-byte block holding hello, yet must not become a
        // banner.
        ASSERT_TRUE(Load(VrkFixture::Smallest().Set("BannerKind", kind).Trailing("\x05\0\0\0hello").Bytes()));
        EXPECT_TRUE(PatcherConfig.BannerData.empty()) << kind;
    }
    // Kinds 1 to 4 need the block; kind 5 reads it all the same.
    for (std::int32_t kind : {1, 4, 5}) {
        // Without the block each positive kind fails; with it the block's bytes land in
        // BannerData.
        EXPECT_FALSE(Load(VrkFixture::Smallest().Set("BannerKind", kind).Bytes())) << kind;
        ASSERT_TRUE(Load(VrkFixture::Smallest().Set("BannerKind", kind).AddBanner("movie").Bytes())) << kind;
        EXPECT_EQ(std::string(PatcherConfig.BannerData.begin(), PatcherConfig.BannerData.end()), "movie");
    }
}

TEST_F(ConfigTest, BlocksOfEverySize) {
    // Sizes on both sides of 4096 and its multiples; the pattern shifts by one every 4096 bytes,
    // so bytes read from the wrong place would not match.
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 10000u}) {
        std::string skin(size, '\0');
        for (std::size_t i = 0; i < size; ++i) skin[i] = static_cast<char>(i * 7 + i / 4096);
        ASSERT_TRUE(Load(VrkFixture::Smallest().Set("SkinBitmap", skin).Bytes())) << size;
        EXPECT_EQ(std::string(PatcherConfig.SkinBitmap.begin(), PatcherConfig.SkinBitmap.end()), skin) << size;
    }
}

TEST_F(ConfigTest, BlockSizeOutsideTheFileIsRefused) {
    for (std::int32_t size : {-1, 8, 0x7FFFFFFF}) {
        VrkFixture f = VrkFixture::Smallest();
        // The smallest file ends after the skin, so 8 asks for four bytes more than the file
        // holds.
        f.Set("SkinBitmap", "1234").SetLength("SkinBitmap", size);
        EXPECT_FALSE(Load(f.Bytes())) << size;
    }
}

TEST_F(ConfigTest, WrongMagicIsRefused) {
    const char* magics[] = {
        "DOZIRODEVUZIZEZIVAVi1.4",  // one character differs
        "doziRODEVUZIZEZIVAVi1.3",  // letter case differs
        "DOZIRODEVUZIZEZIVAVI1.3",
        "DOZIRODEVUZIZEZIVAVi1.",   // a byte short: the field bytes shift under it
        "",
    };
    for (const char* magic : magics) {
        EXPECT_FALSE(Load(VrkFixture::Smallest().Magic(magic).Bytes())) << magic;
    }
    // The magic short of its last byte, with nothing after it, is refused too.
    EXPECT_FALSE(Load(std::string("DOZIRODEVUZIZEZIVAVi1.3", 22)));
}

TEST_F(ConfigTest, MissingOrOddFilesAreRefused) {
    // No file, then a directory under the file's name: both fail.
    EXPECT_FALSE(LoadConfig(dir.dir()));
    std::filesystem::create_directory(dir.path() / "Config.vrk");
    EXPECT_FALSE(LoadConfig(dir.dir()));
    std::filesystem::remove(dir.path() / "Config.vrk");
    // A pipe never delivers an end of file until its writer closes: it must not be waited on.
    ASSERT_EQ(::mkfifo((dir.path() / "Config.vrk").c_str(), 0600), 0);
    EXPECT_FALSE(LoadConfig(dir.dir()));
}

// Only the head is checked: bytes after the magic pass, while a shorter, lowercase or zero-padded
// one fails.
TEST(ConfigMagicTest, HeadOfAFile) {
    EXPECT_TRUE(HasConfigMagic("DOZIRODEVUZIZEZIVAVi1.3"));
    EXPECT_TRUE(HasConfigMagic("DOZIRODEVUZIZEZIVAVi1.3 and the rest"));
    EXPECT_FALSE(HasConfigMagic("DOZIRODEVUZIZEZIVAVi1."));
    EXPECT_FALSE(HasConfigMagic("dozirodevuzizezivavi1.3"));
    EXPECT_FALSE(HasConfigMagic(std::string("DOZIRODEVUZIZEZIVAVi1\0\0", 23)));
}

}  // namespace
