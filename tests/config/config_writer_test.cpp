/*
 * Checks SerializeConfig byte for byte against VrkFixture, which builds the same file element by
 * element without the writer's code, so any field in the wrong order or width shows up as a byte
 * mismatch. On refused input it returns false, leaves the output string as it was, and names the
 * offending field in the error.
 */
#include "config/config_writer.h"

#include <gtest/gtest.h>

#include "config/vrk_fixture.h"

TEST(ConfigWriter, WritesTheSameBytesAsTheHandBuiltFixture) {
    PatcherConfigData c;
    c.StartCaption = "Jouer";
    c.StatusTexts[11] = "Repack";
    c.BannerKind = 2;
    c.LogEnabled = true;
    c.NewsBorderColor = 0x80000005u;
    c.StartBounds = {1, -2, 3, 4};
    c.WindowSize = {545, 469};
    c.GameParams = "-1rag1";
    c.SkinBitmap = {'B', 'M', 0, 1};
    c.BannerData = {0xFF, 0xD8};
    std::string bytes, error;
    ASSERT_TRUE(SerializeConfig(c, bytes, &error)) << error;

    VrkFixture f = VrkFixture::Smallest();
    f.Set("StartCaption", "Jouer").Set("StatusTexts11", "Repack").Set("BannerKind", 2).Set("LogEnabled", 1);
    // The fixture takes signed 32-bit values, so 0x80000005 is passed as its bit pattern; both
    // sides must emit the bytes 05 00 00 80.
    f.Set("NewsBorderColor", static_cast<std::int32_t>(0x80000005u));
    f.Set("StartBounds.x", 1).Set("StartBounds.y", -2).Set("StartBounds.w", 3).Set("StartBounds.h", 4);
    f.Set("WindowSize.w", 545).Set("WindowSize.h", 469).Set("GameParams", "-1rag1");
    // The explicit length keeps the embedded zero byte, which would otherwise cut the literal to
    // "BM".
    f.Set("SkinBitmap", std::string("BM\0\x01", 4)).AddBanner("\xFF\xD8");
    EXPECT_EQ(bytes, f.Bytes());
}

TEST(ConfigWriter, SmallestConfiguration) {
    std::string bytes;
    ASSERT_TRUE(SerializeConfig(PatcherConfigData{}, bytes));
    EXPECT_EQ(bytes, VrkFixture::Smallest().Bytes());
}

TEST(ConfigWriter, NoBannerBlockWithoutAPositiveKind) {
    PatcherConfigData c;
    c.BannerKind = -3;
    c.BannerData = {1, 2, 3};
    std::string bytes;
    ASSERT_TRUE(SerializeConfig(c, bytes));
    // Only BannerKind changes here: a negative kind drops the banner block even though BannerData
    // is filled.
    EXPECT_EQ(bytes, VrkFixture::Smallest().Set("BannerKind", -3).Bytes());
}

TEST(ConfigWriter, RefusesTextsTheFormatCannotHold) {
    struct Case {
        const char* name;
        void (*set)(PatcherConfigData&);
        const char* field;
    } cases[] = {
        {"256 bytes", [](PatcherConfigData& c) { c.AboutText.assign(256, 'a'); }, "AboutText"},
        {"zero byte", [](PatcherConfigData& c) { c.StatusTexts[3] = std::string("a\0b", 3); }, "StatusTexts[3]"},
    };
    for (const auto& c : cases) {
        PatcherConfigData config;
        c.set(config);
        // Preset so the test can see that a refused config leaves the output untouched rather than
        // half written.
        std::string bytes = "untouched", error;
        EXPECT_FALSE(SerializeConfig(config, bytes, &error)) << c.name;
        EXPECT_EQ(bytes, "untouched") << c.name;
        EXPECT_NE(error.find(c.field), std::string::npos) << c.name << ": " << error;
    }
}
