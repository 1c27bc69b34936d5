/*
 * Tests ParseDescription, which reads a TOML description into a PatcherConfigData record, and
 * PrintDescription, which writes one out again. Fixture tests start from the example description
 * shipped with the sources and, with Parse, swap one key's line before reading the result. They
 * check the stored bytes, the errors that name a field and the warnings. A round trip checks that
 * printed extreme values read back into an equal record.
 */
#include "tools/config_description.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/temp_dir.h"

namespace {

// Read once, before any test, from the source tree; a missing file gives an empty string, which
// SetUp's assertion reports.
const std::string kExample = TempDir::ReadFile(MORIX_SOURCE_DIR "/examples/demo/config.toml");

class DescriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(kExample.empty());
        // The example's image entries load these files, as the expected SkinBitmap and BannerData
        // contents show.
        dir.Write("skin.bmp", "BM fake skin");
        dir.Write("banner.png", "\x89PNG fake banner");
    }

    // The example with the line of `key` replaced by `line` (removed when `line` is empty).
    bool Parse(const std::string& key, const std::string& line) {
        // Matches `key` at the start of the text or of a line, and "$1" restores the newline the
        // match consumed. The key goes into the pattern unescaped. With an empty key the text is
        // left alone and `line` is appended instead.
        const std::regex keyLine("(^|\n)" + key + " = [^\n]*");
        const std::string text = std::regex_replace(kExample, keyLine, "$1" + line);
        const std::string path = dir.Write("config.toml", key.empty() ? kExample + line : text);
        // Cleared so that messages from an earlier parse cannot satisfy a later check.
        warnings.clear();
        error.clear();
        return ParseDescription(path, config, error, warnings);
    }

    TempDir dir;
    PatcherConfigData config;
    std::string error;
    std::vector<std::string> warnings;
};

TEST_F(DescriptionTest, ExampleReadsIntoTheRecord) {
    ASSERT_TRUE(Parse("", "")) << error;
    EXPECT_EQ(config.AboutCaption, "\xC0 propos");  // UTF-8 "À" became Windows-1252 0xC0
    EXPECT_EQ(config.StatusTexts[6], "Le jeu est \xE0 jour. Bon jeu !");
    EXPECT_EQ(config.ProgressFrameColor, 0x5CB0D6u);  // "#D6B05C": red in the low byte
    EXPECT_EQ(config.StartBounds, (ConfigRect{420, 298, 120, 36}));
    EXPECT_EQ(config.WindowSize, (ConfigSize{560, 400}));
    EXPECT_TRUE(config.LogEnabled);
    EXPECT_EQ(config.BannerKind, 4);
    EXPECT_EQ(std::string(config.SkinBitmap.begin(), config.SkinBitmap.end()), "BM fake skin");
    EXPECT_EQ(std::string(config.BannerData.begin(), config.BannerData.end()), "\x89PNG fake banner");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(DescriptionTest, RefusalsNameTheField) {
    struct Case {
        const char* name;
        std::string key, line, inError;
    } cases[] = {
        {"character outside Windows-1252", "StartCaption", "StartCaption = \"Jouer \xEC\x95\x88\"", "StartCaption"},
        {"text over 255 bytes", "AboutText", "AboutText = \"" + std::string(256, 'a') + "\"", "AboutText"},
        {"status text over 255 bytes", "StatusTexts", "", "StatusTexts"},
        {"missing image", "SkinBitmap", "SkinBitmap = \"nowhere.bmp\"", "SkinBitmap"},
        {"missing banner", "BannerData", "BannerData = \"nowhere.png\"", "BannerData"},
        {"missing field", "LogEnabled", "", "LogEnabled: missing"},
        {"unknown field", "", "\nLogEnable = true\n", "LogEnable: not a configuration field"},
        {"flag as a number", "ShowStart", "ShowStart = 1", "ShowStart"},
        {"colour too short", "NewsBorderColor", "NewsBorderColor = \"#12345\"", "NewsBorderColor"},
        {"colour not hexadecimal", "NewsBorderColor", "NewsBorderColor = \"#12345G\"", "NewsBorderColor"},
        {"rect without height", "StartBounds", "StartBounds = { left = 1, top = 2, width = 3 }", "StartBounds"},
        {"number beyond 32 bits", "ButtonFontSize", "ButtonFontSize = 4294967296", "ButtonFontSize"},
        {"banner without a kind", "BannerKind", "BannerKind = 0", "BannerData"},
        {"zero character", "GameParams", "GameParams = \"a\\u0000b\"", "GameParams"},
        {"not TOML", "GameExe", "GameExe = game.exe", "config.toml:"},
    };
    for (const auto& c : cases) {
        std::string line = c.line;
        // The text of that first entry is replaced in place, and ParseDescription is called
        // directly.
        if (std::string(c.name) == "status text over 255 bytes") {
            // The list spans many lines; make its first entry too long instead of replacing a line.
            const std::string text =
                std::regex_replace(kExample, std::regex("\"Impossible de lancer le jeu : \""), "\"" + std::string(300, 'x') + "\"");
            const std::string path = dir.Write("config.toml", text);
            EXPECT_FALSE(ParseDescription(path, config, error, warnings)) << c.name;
        } else {
            EXPECT_FALSE(Parse(c.key, line)) << c.name;
        }
        // Every refusal must name the field that caused it; for text that is not TOML, the file
        // name followed by ':'.
        EXPECT_NE(error.find(c.inError), std::string::npos) << c.name << ": " << error;
    }
}

TEST_F(DescriptionTest, LengthIsCountedInWindows1252Bytes) {
    // 200 "é" are 400 bytes of UTF-8 but 200 of Windows-1252.
    std::string text;
    for (int i = 0; i < 200; ++i) text += "\xC3\xA9";
    ASSERT_TRUE(Parse("AboutText", "AboutText = \"" + text + "\"")) << error;
    // Each "é" is stored as the single Windows-1252 byte 0xE9, so the 200 characters fit the
    // 255-byte limit.
    EXPECT_EQ(config.AboutText, std::string(200, '\xE9'));
}

TEST_F(DescriptionTest, ImagesOfTheWrongKindAreWarnedAbout) {
    dir.Write("banner.jpg", "\xFF\xD8 jpeg");
    // A wrong image kind is only a warning, so the parse still succeeds.
    ASSERT_TRUE(Parse("SkinBitmap", "SkinBitmap = \"banner.jpg\"")) << error;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("SkinBitmap"), std::string::npos);
    ASSERT_TRUE(Parse("BannerData", "BannerData = \"banner.jpg\"")) << error;
    // Parse cleared the earlier warning, so this count covers the banner parse alone.
    ASSERT_EQ(warnings.size(), 1u);
    // The warning names the example's BannerKind of 4, which does not match the JPEG written here.
    EXPECT_NE(warnings[0].find("BannerKind 4"), std::string::npos);
}

TEST(DescriptionRoundTrip, PrintedDescriptionReadsBackTheSameRecord) {
    TempDir dir;
    PatcherConfigData c;
    c.StartCaption = "Quote \" backslash \\ tab \t new\r\nline";
    c.QuitCaption = "\x81\x8D\x8F\x90\x9D controls \x01\x1F\x7F";
    c.StatusTexts[0] = "100% %s %d";
    c.StatusTexts[11] = "\x80\x97\xFF";
    c.AboutLanguage = -2;
    c.BannerKind = 7;  // an unknown kind still carries its block
    c.NewsBorderColor = 0x8000000Fu;
    c.ProgressBackColor = 0xFFFFFF;
    // The int32 extremes and negative sizes check that numbers print and parse back without loss.
    c.WindowSize = {-1, 2147483647};
    c.StartBounds = {-2147483647 - 1, 0, 1, 2};
    c.BannerData = {0, 1, 2};
    // An empty skin is allowed: it is the smallest configuration.
    dir.Write("banner.bin", std::string("\0\1\2", 3));
    const std::string text = PrintDescription(c, {"", (dir.path() / "banner.bin").string(), true});
    const std::string path = dir.Write("shown.toml", text);
    PatcherConfigData back;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ParseDescription(path, back, error, warnings)) << error << "\n" << text;
    // The whole record must compare equal, including the control characters and bytes 0x80–0xFF in
    // the texts.
    EXPECT_EQ(back, c);
}

}  // namespace
