/*
 * Tests the path helpers and file operations. FolderOf and FileNameOf split a path at its last
 * separator. The write and copy helpers replace a file's contents without leaving extra files
 * behind. FileExists and DeleteFile treat only regular files as files. Each test works inside its
 * own TempDir, so directory listings hold only what the test created.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

using namespace platform;

// The cases accept both slash and backslash as separators. A trailing separator leaves an empty
// name, and a bare name leaves an empty folder.
TEST(Paths, FolderAndFileName) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"/a/b/c", "/a/b/", "c"},
        {"/a/b/", "/a/b/", ""},
        {"c", "", "c"},
        {"data\\texture\\x.bmp", "data\\texture\\", "x.bmp"},
        {"/a dir/x y", "/a dir/", "x y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
    }
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string target = dir.Write("registry.ini", "old");
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(target, "new contents", &error)) << error;
    EXPECT_EQ(dir.Read("registry.ini"), "new contents");
    // Exactly one entry in the folder shows that no temporary file was left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Files, FailedAtomicWriteLeavesTheOldFile) {
    TempDir dir;
    const std::string target = dir.Write("keep.ini", "old");
    std::filesystem::create_directory(dir.path() / "keep.ini.d");
    std::string error;
    // A folder stands where the file should go: the rename fails.
    EXPECT_FALSE(WriteFileAtomic((dir.path() / "keep.ini.d").string(), "x", &error));
    // The error text has to name the path that failed.
    EXPECT_NE(error.find("keep.ini.d"), std::string::npos) << error;
    EXPECT_EQ(dir.Read("keep.ini"), "old");
    // Two entries means only keep.ini and the keep.ini.d folder remain, so the failed write left
    // no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(Files, CopyKeepsTheExecutableBit) {
    TempDir dir;
    const std::string from = dir.Write("new", "#!/bin/sh\n");
    ::chmod(from.c_str(), 0755);
    const std::string to = dir.Write("old", "previous");
    ::chmod(to.c_str(), 0644);
    ASSERT_TRUE(CopyFileAtomic(from, to));
    struct stat st {};
    ASSERT_EQ(::stat(to.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits. The target was 0644 before the copy, so 0755
    // shows that the mode came from the source.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(dir.Read("old"), "#!/bin/sh\n");
}

TEST(Files, ExistenceAndDeletion) {
    TempDir dir;
    const std::string file = dir.Write("f", "x");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(dir.path().string()));  // a folder is not a file
    EXPECT_TRUE(DeleteFile(file));
    EXPECT_FALSE(FileExists(file));
    // Deleting a file that is already gone reports failure, and so does an empty path.
    EXPECT_FALSE(DeleteFile(file));
    EXPECT_FALSE(DeleteFile(""));
}
