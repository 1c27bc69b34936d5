/*
 * Tests how the server's patch list and the local registry of installed patches are read into the
 * shared Patch() state and how the registry is written back. Read stores the list under its
 * temporary name, and optionally a registry, then calls ReadServerList, whose return says whether
 * anything is to be fetched. That call publishes DownloadList, DownloadIndex, LastDownloadIndex
 * and DenyPlay. WriteRegistry then records each queued address by its file name. The fixture
 * starts the engine on the temporary folder before each test and ends it after, so lists from one
 * test never reach the next.
 */
#include "patch/patch_list.h"

#include <gtest/gtest.h>

#include "patch/patch_state.h"
#include "support/temp_dir.h"

namespace {

// An options section with play allowed, put in front of lists whose options are not what a test is
// about.
const std::string kOptions = "[options]\r\ndeny_play=0\r\n";
using Lines = std::vector<std::string>;

class PatchListTest : public ::testing::Test {
protected:
    // EngineStart points the registry and list paths into this folder, so Read and Registry work
    // on files inside it.
    void SetUp() override { EngineStart(dir.dir()); }
    void TearDown() override { EngineEnd(); }

    // Reads `list` (and `registry`, unless null) as a run would.
    bool Read(const std::string& list, const char* registry = nullptr) {
        dir.Write("MorixTMPPatchsList.ini", list);
        if (registry) dir.Write("MorixPatchsList.ini", registry);
        // The return value is true only when at least one address was queued for download.
        return ReadServerList();
    }
    std::string Registry() const { return dir.Read("MorixPatchsList.ini"); }

    TempDir dir;
};

// PatchFileName keeps only the text after the last '/'. A backslash or a query is not treated
// specially, and an address that ends in '/' gives an empty name.
TEST(PatchFileNameTest, TextAfterTheLastSlash) {
    struct Case {
        const char* address;
        const char* name;
    } cases[] = {
        {"http://h/dir/patch01.gpf", "patch01.gpf"},
        {"patch.gpf", "patch.gpf"},
        {"http://h/dir/", ""},
        {"", ""},
        {"http://h/a\\b.gpf", "a\\b.gpf"},
        {"http://h/p.gpf?x=1/y", "y"},
    };
    for (const auto& c : cases) EXPECT_EQ(PatchFileName(c.address), c.name) << c.address;
}

// Only deny_getpatch=1 (with 0x1 read as the same number) stops fetching, while 2 or "yes" do not.
// deny_play set to a nonzero number raises DenyPlay, and "abc" does not. An options section
// without keys fetches nothing even when patches are listed.
TEST_F(PatchListTest, OptionsSectionDecidesWhetherAnythingIsRead) {
    struct Case {
        const char* name;
        std::string list;
        bool fetch;
        bool denyPlay;
    } cases[] = {
        {"no file content", "", false, false},
        {"random bytes", std::string("\x89\x01\xFF[\0garbage", 13), false, false},
        {"empty options section", "[options]\r\n[patchs]\r\nhttp://h/a.gpf=1\r\n", false, false},
        {"deny_getpatch 1 alone", "[options]\r\ndeny_getpatch=1\r\n[patchs]\r\nhttp://h/a.gpf=1\r\n", false, false},
        {"deny_getpatch 0x1", "[options]\r\ndeny_getpatch=0x1\r\n[patchs]\r\nhttp://h/a.gpf=1\r\n", false, false},
        {"deny_getpatch 2 still fetches", "[options]\r\ndeny_getpatch=2\r\n[patchs]\r\nhttp://h/a.gpf=1\r\n", true, false},
        {"deny_getpatch yes still fetches", "[options]\r\ndeny_getpatch=yes\r\n[patchs]\r\nhttp://h/a.gpf=1\r\n", true, false},
        {"deny_play with patches", "[options]\r\ndeny_play=2\r\n[patchs]\r\nhttp://h/a.gpf=1\r\n", true, true},
        {"deny_play and no patchs", "[options]\r\ndeny_play=0x10\r\n", false, true},
        {"deny_play abc", "[options]\r\ndeny_play=abc\r\n[patchs]\r\n", false, false},
    };
    for (const auto& c : cases) {
        // The engine is restarted for each case so that lists read by the previous case are gone.
        EngineStart(dir.dir());
        // DenyPlay is preset to the opposite of the expectation, so a value that ReadServerList
        // merely left untouched fails the check.
        Patch().DenyPlay = !c.denyPlay;
        EXPECT_EQ(Read(c.list), c.fetch) << c.name;
        EXPECT_EQ(Patch().DenyPlay, c.denyPlay) << c.name;
    }
}

// Only values equal to 1 after trimming spaces are queued, so "  1  " counts, while "01", "true"
// and "2" do not. LastDownloadIndex is the index of the last of the 3 queued addresses, so it is
// 2.
TEST_F(PatchListTest, PublishedValues) {
    ASSERT_TRUE(Read(
        "[options]\r\ndeny_play=0\r\n"
        "[patchs]\r\n"
        "http://h/one.gpf=1\r\n"
        "http://h/spaced.gpf=  1  \r\n"
        "http://h/zero-one.gpf=01\r\n"
        "http://h/true.gpf=true\r\n"
        "http://h/two.gpf=2\r\n"
        "http://h/last.gpf=1\r\n"));
    EXPECT_EQ(Patch().DownloadList, (Lines{"http://h/one.gpf", "http://h/spaced.gpf", "http://h/last.gpf"}));
    EXPECT_EQ(Patch().DownloadIndex, 0);
    EXPECT_EQ(Patch().LastDownloadIndex, 2);
}

// An address counts as installed only when its file name matches a registry key in the same case,
// with the value 1.
TEST_F(PatchListTest, RegistryComparesWholeLinesWithCase) {
    ASSERT_TRUE(Read("[options]\r\ndeny_play=0\r\n[patchs]\r\n"
                     "http://h/Data.gpf=1\r\nhttp://h/old.gpf=1\r\nhttp://h/hand.gpf=1\r\n",
                     "[patchs]\r\ndata.gpf=1\r\nold.gpf=1\r\nhand.gpf=0\r\n"));
    // Data.gpf differs in case from data.gpf; hand.gpf=0 was edited by hand and does not count.
    EXPECT_EQ(Patch().DownloadList, (Lines{"http://h/Data.gpf", "http://h/hand.gpf"}));
    WriteRegistry();
    // Entries set to 1 are kept in their order, the line with 0 disappears, and the newly fetched
    // names are added with 1 after them, so hand.gpf is now written with 1.
    EXPECT_EQ(Registry(), "[patchs]\r\ndata.gpf=1\r\nold.gpf=1\r\nData.gpf=1\r\nhand.gpf=1\r\n");
}

TEST_F(PatchListTest, EverythingInstalledMeansNothingToFetch) {
    // A section name in capitals and spaces around '=' still match, so the single address is
    // already installed and nothing is queued.
    EXPECT_FALSE(Read("[options]\r\ndeny_play=0\r\n[patchs]\r\nhttp://h/a.gpf=1\r\n", "[PATCHS]\r\na.gpf = 1\r\n"));
    EXPECT_TRUE(Patch().DownloadList.empty());
    // ListPhase stays set when nothing is to be fetched.
    EXPECT_TRUE(Patch().ListPhase);
}

// Addresses are queued as they stand, even without a slash, ending in a slash, or sharing a file
// name with another address.
TEST_F(PatchListTest, OddAddressesAndRepeats) {
    ASSERT_TRUE(Read("[options]\r\ndeny_play=0\r\n[patchs]\r\n"
                     "bare.gpf=1\r\nhttp://h/dir/=1\r\nhttp://a/same.gpf=1\r\nhttp://b/same.gpf=1\r\n"));
    EXPECT_EQ(Patch().DownloadList, (Lines{"bare.gpf", "http://h/dir/", "http://a/same.gpf", "http://b/same.gpf"}));
    WriteRegistry();
    // The registry keeps only the file name, so the address ending in '/' is recorded with an
    // empty key and same.gpf appears twice.
    EXPECT_EQ(Registry(), "[patchs]\r\nbare.gpf=1\r\n=1\r\nsame.gpf=1\r\nsame.gpf=1\r\n");

    // At the next run both same.gpf addresses count as installed, and so does the empty name.
    EngineStart(dir.dir());
    // Both addresses named same.gpf, and the one with an empty name, now match registry keys, so
    // ReadServerList returns false.
    EXPECT_FALSE(Read("[options]\r\ndeny_play=0\r\n[patchs]\r\nhttp://a/same.gpf=1\r\nhttp://b/same.gpf=1\r\nhttp://h/dir/=1\r\n"));
}

// The old registry holds a comment line and a padded entry, and it is longer than the new content,
// so any bytes left over from an in-place overwrite would show in the result.
TEST_F(PatchListTest, RegistryWrittenFromScratchHoldsExactlyTheNewContent) {
    dir.Write("MorixPatchsList.ini",
              "; an admin's notes, longer than what will be written ....................\r\n"
              "[patchs]\r\n  kept.gpf  =  1  \r\n");
    ASSERT_TRUE(Read("[options]\r\ndeny_play=0\r\n[patchs]\r\nhttp://h/a.gpf=1\r\nhttp://h/b.gpf=1\r\nhttp://h/c.gpf=1\r\n"));
    WriteRegistry();
    // The comment is dropped, and the kept entry is written again without padding.
    EXPECT_EQ(Registry(), "[patchs]\r\nkept.gpf=1\r\na.gpf=1\r\nb.gpf=1\r\nc.gpf=1\r\n");
    // The temporary file used for the rewrite is gone.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        // The rewrite goes through a file with the temporary prefix, which must be gone after
        // WriteRegistry.
        EXPECT_EQ(e.path().filename().string().find("MorixTMP-"), std::string::npos) << e.path();
    }
}

// DownloadList is filled directly, without a read, and with no registry on disk; an address
// without a slash is recorded under its whole text.
TEST_F(PatchListTest, RegistryWithoutEarlierEntries) {
    Patch().DownloadList = {"http://h/x.gpf", "y.gpf", "http://h/z.gpf"};
    WriteRegistry();
    EXPECT_EQ(Registry(), "[patchs]\r\nx.gpf=1\r\ny.gpf=1\r\nz.gpf=1\r\n");
}

TEST_F(PatchListTest, LongHistoryIsReadWhole) {
    std::string list = kOptions + "[patchs]\r\n";
    for (int i = 0; i < 5000; ++i) list += "http://patches.example.com/2026/patch-" + std::to_string(i) + ".gpf=1\r\n";
    // Of the 5000 addresses, only patch-0 is already installed, so 4999 are queued and the last
    // index is 4998.
    ASSERT_TRUE(Read(list, "[patchs]\r\npatch-0.gpf=1\r\n"));
    EXPECT_EQ(Patch().DownloadList.size(), 4999u);
    EXPECT_EQ(Patch().DownloadList.back(), "http://patches.example.com/2026/patch-4999.gpf");
    EXPECT_EQ(Patch().LastDownloadIndex, 4998);
}

TEST_F(PatchListTest, UnwritableRegistryIsSilent) {
    // A folder stands at the registry path, so the write must fail without throwing and without
    // removing that folder.
    std::filesystem::create_directories(dir.path() / "MorixPatchsList.ini" / "in the way");
    Patch().DownloadList = {"http://h/x.gpf"};
    WriteRegistry();
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "MorixPatchsList.ini"));
}

}  // namespace
