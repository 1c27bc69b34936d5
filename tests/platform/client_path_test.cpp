#include "platform/client_path.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using platform::ResolveInside;

TEST(ClientPath, BackslashesAndLetterCase) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "data" / "texture");
    dir.Write("data/texture/Old.bmp", "x");
    dir.Write("data.grf", "x");
    const std::string root = dir.dir();
    struct Case {
        const char* relative;
        std::string expected;
    } cases[] = {
        {"Data\\Texture\\x.bmp", root + "data/texture/x.bmp"},
        {"DATA\\TEXTURE\\OLD.BMP", root + "data/texture/Old.bmp"},
        {"Data.grf", root + "data.grf"},
        {"data/texture/new.bmp", root + "data/texture/new.bmp"},
        {"New\\Folder\\file.txt", root + "New/Folder/file.txt"},
        {"data\\\\.\\texture\\y", root + "data/texture/y"},
        {"readme.txt", root + "readme.txt"},
    };
    for (const auto& c : cases) {
        const auto resolved = ResolveInside(root, c.relative);
        ASSERT_TRUE(resolved.has_value()) << c.relative;
        EXPECT_EQ(*resolved, c.expected) << c.relative;
    }
}

TEST(ClientPath, RefusesWhatLeadsOutside) {
    TempDir dir, outside;
    std::filesystem::create_directory_symlink(outside.path(), dir.path() / "link-out");
    std::filesystem::create_directory(dir.path() / "inner");
    std::filesystem::create_directory_symlink(dir.path() / "inner", dir.path() / "link-in");
    std::filesystem::create_symlink(outside.path() / "victim.txt", dir.path() / "file-link");
    const char* refused[] = {
        "..\\evil.txt", "data\\..\\..\\evil.txt", "a/../b", "\\etc\\passwd", "/etc/passwd",
        "C:\\Windows\\evil.dll", "c:evil", "link-out\\evil.txt", "LINK-OUT\\x", "file-link",
    };
    for (const char* r : refused) EXPECT_FALSE(ResolveInside(dir.dir(), r).has_value()) << r;
    // A link that stays inside the client folder is an ordinary folder.
    EXPECT_EQ(ResolveInside(dir.dir(), "link-in\\x.txt"), dir.dir() + "link-in/x.txt");
    // Names merely starting with dots are ordinary names.
    EXPECT_EQ(ResolveInside(dir.dir(), "..data\\...x"), dir.dir() + "..data/...x");
}

TEST(ClientPath, ManyPathsUnderOneRootKeepOneSpellingPerName) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "data");
    dir.Write("data/Old.txt", "x");
    dir.Write("data/b.TXT", "x");
    dir.Write("data/B.txt", "x");
    platform::ClientFolder client(dir.dir());
    const std::string data = dir.dir() + "data/";
    // A new name, then the same name in other cases before and after it was created.
    EXPECT_EQ(client.Resolve("Data\\New.txt"), data + "New.txt");
    EXPECT_EQ(client.Resolve("DATA\\new.TXT"), data + "New.txt");
    dir.Write("data/New.txt", "x");
    EXPECT_EQ(client.Resolve("data\\NEW.txt"), data + "New.txt");
    // Names that existed when the folder was first listed; the first in byte order among variants.
    EXPECT_EQ(client.Resolve("data\\OLD.TXT"), data + "Old.txt");
    EXPECT_EQ(client.Resolve("data\\b.txt"), data + "B.txt");
    // An exact spelling that exists is taken as it stands.
    EXPECT_EQ(client.Resolve("data\\b.TXT"), data + "b.TXT");
    // The safety checks hold for every path, not only the first.
    std::filesystem::create_directory_symlink("/", dir.path() / "data" / "out");
    EXPECT_FALSE(client.Resolve("data\\out\\x").has_value());
    EXPECT_FALSE(client.Resolve("data\\..\\..\\x").has_value());
}
