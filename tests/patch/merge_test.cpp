/*
 * Checks MergeArchive, which folds an extracted archive into its target, and RepackArchives, which
 * rewrites each archive recorded for repacking. MergeArchive moves the source into place when the
 * target is missing, refuses unsupported versions, records merged targets in the repack list and
 * deletes the source whether or not it merged. MergeCallsTest swaps the archive library for
 * recording operations through SetArchiveOperations, so the order of version, count, merge and
 * repack calls and their progress callbacks can be checked; its teardown restores the defaults.
 */
#include "patch/merge.h"

#include <grf/grf.h>

#include <map>

#include "engine_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class MergeTest : public EngineTest {
protected:
    // An archive at `name` in the client folder holding files name -> content.
    std::string MakeArchive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        TempDir sources;
        std::vector<grf::SourceFile> list;
        int i = 0;
        for (const auto& [inArchive, content] : files) {
            list.push_back({inArchive, sources.Write("f" + std::to_string(i++), content)});
        }
        const std::string path = client.dir() + name;
        // Creates parent folders for names under subfolders.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const grf::Status status = grf::CreateArchive(path, list);
        EXPECT_TRUE(status.ok) << status.message;
        return path;
    }
    std::string Content(const std::string& archivePath, const std::string& name) {
        grf::Archive archive;
        // Returns a marker string instead of failing, so a failed comparison shows whether the
        // archive or the entry was the problem.
        if (!grf::Archive::Open(archivePath, archive).ok) return "(unreadable)";
        const grf::Entry* e = archive.Find(name);
        std::string content;
        if (!e || !archive.ReadContent(*e, content).ok) return "(missing)";
        return content;
    }
};

TEST_F(MergeTest, MissingTargetReceivesTheSourceInANewFolder) {
    const std::string source = MakeArchive("MorixTMPGRF_new.grf", {{"data\\a.txt", "A"}});
    // Neither sub nor dir exists yet; the move must create them.
    const std::string target = client.dir() + "sub/dir/new.grf";
    MergeArchive(source, target);
    EXPECT_FALSE(Exists("MorixTMPGRF_new.grf"));
    EXPECT_EQ(Content(target, "data\\a.txt"), "A");
    EXPECT_TRUE(Patch().RepackList.empty());
    // A plain move shows no status and records no repack.
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(LogLines(), (Lines{"        Copie du fichier MorixTMPGRF_new.grf vers new.grf."}));
}

TEST_F(MergeTest, MergesAndShowsProgressPerFile) {
    // Text 10 carries a percent sign and no specifier, to show it is not used as a format.
    PatcherConfig.StatusTexts[10] = "Fusion 100%";
    const std::string target = MakeArchive("data.grf", {{"data\\old.txt", "old"}, {"data\\same.txt", "before"}});
    // The upper-case name replaces the target's lower-case entry, so names inside archives compare
    // case-insensitively.
    const std::string source = MakeArchive("MorixTMPGRF_data.grf", {{"DATA\\SAME.TXT", "after"}, {"data\\new.txt", "new"}});
    MergeArchive(source, target);

    EXPECT_FALSE(Exists("MorixTMPGRF_data.grf"));
    EXPECT_EQ(Content(target, "data\\same.txt"), "after");
    EXPECT_EQ(Content(target, "data\\new.txt"), "new");
    EXPECT_EQ(Content(target, "data\\old.txt"), "old");
    // The merged target is queued for a later repack instead of being repacked now.
    EXPECT_EQ(Patch().RepackList, Lines{target});
    EXPECT_EQ(LogLines(), (Lines{
                              "        V\xE9rification de la version des fichiers GRF MorixTMPGRF_data.grf et data.grf ...",
                              "        V\xE9rification de la version des fichiers GRF termin\xE9" "e.",
                              "        Fusion des fichiers GRF MorixTMPGRF_data.grf et data.grf ...",
                              "        Fusion des fichiers GRF termin\xE9" "e.",
                          }));
    // The shown name has its prefix removed; the text's "%" is shown as it stands; the maximum is
    // set once, and the first call sets the position to 1.
    EXPECT_EQ(window.calls, (Lines{"status Fusion 100% data.grf > data.grf ...", "max 2", "pos 1", "events",
                                   "status Fusion 100% data.grf > data.grf ...", "pos 2", "events"}));
}

TEST_F(MergeTest, RefusedVersionsLeaveTheTargetAlone) {
    const std::string target = MakeArchive("data.grf", {{"a", "A"}});
    const std::string before = client.Read("data.grf");
    // A 0x300 header: signature, key, 64-bit table offset, counter, version.
    std::string v300 = std::string("Master of Magic\0", 16) + std::string(14, '\0') + std::string(12, '\0');
    // Version bytes in little-endian order, giving 0x300.
    v300 += std::string("\x00\x03\x00\x00", 4);
    // A refused version and a file that is no archive at all are refused the same way, with the
    // same log lines.
    for (const std::string& bad : {v300, std::string("not an archive")}) {
        const std::string source = client.Write("MorixTMPGRF_data.grf", bad);
        LogOpen();
        MergeArchive(source, target);
        EXPECT_FALSE(Exists("MorixTMPGRF_data.grf"));
        EXPECT_EQ(client.Read("data.grf"), before);
        EXPECT_TRUE(Patch().RepackList.empty());
        EXPECT_EQ(LogLines(), (Lines{"        V\xE9rification de la version des fichiers GRF MorixTMPGRF_data.grf et data.grf ...",
                                     "      V\xE9rification de la version :  Erreur > fichiers ignor\xE9s."}));
    }
}

TEST_F(MergeTest, FailedMergeDeletesTheSourceAndRecordsNothing) {
    const std::string target = MakeArchive("data.grf", {{"a", "A"}});
    const std::string before = client.Read("data.grf");
    std::string damaged = client.Read("data.grf");
    damaged.resize(damaged.size() - 5);  // version 0x200, but its table is cut short
    const std::string source = client.Write("MorixTMPGRF_x.grf", damaged);
    MergeArchive(source, target);
    EXPECT_FALSE(Exists("MorixTMPGRF_x.grf"));
    EXPECT_EQ(client.Read("data.grf"), before);
    EXPECT_TRUE(Patch().RepackList.empty());
    EXPECT_EQ(LogLines().at(3), "        Fusion des fichiers GRF :  Erreur.");
}

TEST_F(MergeTest, RepacksEachArchiveOnceInOrder) {
    const std::string a = MakeArchive("a.grf", {{"1", "x"}, {"2", "y"}});
    const std::string b = MakeArchive("b.grf", {{"1", "z"}});
    const std::string upperA = MakeArchive("A.grf", {{"1", "w"}});
    // The list holds an exact duplicate of a.grf, a name differing only in case, and a missing
    // file.
    Patch().RepackList = {a, b, a, upperA, client.dir() + "gone.grf"};
    RepackArchives();
    // The exact duplicate is dropped while A.grf stays separate; the missing file stays in the
    // list.
    EXPECT_EQ(Patch().RepackList, (Lines{a, b, upperA, client.dir() + "gone.grf"}));
    EXPECT_EQ(LogLines(), (Lines{"  Repack des fichiers GRF ...", "    a.grf -> 2 fichiers :  R\xE9ussi.",
                                 "    b.grf -> 1 fichiers :  R\xE9ussi.", "    A.grf -> 1 fichiers :  R\xE9ussi.",
                                 "    gone.grf -> 0 fichiers :  Erreur.", "  Repack des fichiers GRF termin\xE9" "e."}));
    // A status is shown per progress call, so the two-file a.grf shows it twice and the missing
    // gone.grf never.
    EXPECT_EQ(window.Only("status"), (Lines{"status S11%d a.grf ...", "status S11%d a.grf ...", "status S11%d b.grf ...",
                                            "status S11%d A.grf ..."}));
    EXPECT_EQ(Content(a, "2"), "y");
    // The repack's temporary archive is gone afterwards.
    EXPECT_FALSE(Exists("MorixTMPGRF.grf"));
}

// The library calls themselves, seen through recording operations.
class MergeCallsTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        // The four operations, in order: version of a path, file count, merge of source into
        // target, and repack of a path through a temporary; the last two call progress once and
        // return result.
        SetArchiveOperations({
            [this](const std::string& p) {
                calls.push_back("version " + Name(p));
                // Unlisted paths report version 512, which the cases below treat as mergeable.
                return versions.count(Name(p)) ? versions[Name(p)] : 512;
            },
            [this](const std::string& p) {
                calls.push_back("count " + Name(p));
                return 7;
            },
            [this](const std::string& source, const std::string& target, const std::function<void()>& progress) {
                calls.push_back("merge " + Name(source) + " " + Name(target));
                progress();
                return result;
            },
            [this](const std::string& p, const std::string& temp, const std::function<void()>& progress) {
                calls.push_back("repack " + Name(p) + " " + Name(temp));
                progress();
                return result;
            },
        });
    }
    void TearDown() override {
        SetArchiveOperations({});
        MergeTest::TearDown();
    }
    static std::string Name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

    Lines calls;
    std::map<std::string, std::int32_t> versions;
    // 1 reports success; a test sets 0 to make merge and repack fail.
    std::int32_t result = 1;
};

TEST_F(MergeCallsTest, OrderOfLibraryCalls) {
    struct Case {
        const char* name;
        std::map<std::string, std::int32_t> versions;
        bool targetExists;
        Lines expected;
    } cases[] = {
        {"both mergeable", {}, true,
         {"version MorixTMPGRF_d.grf", "version d.grf", "count MorixTMPGRF_d.grf", "merge MorixTMPGRF_d.grf d.grf"}},
        {"source refused: the target is never asked", {{"MorixTMPGRF_d.grf", 0x300}}, true, {"version MorixTMPGRF_d.grf"}},
        {"target refused", {{"d.grf", 0x103}}, true, {"version MorixTMPGRF_d.grf", "version d.grf"}},
        {"no target: moved, no library call", {}, false, {}},
    };
    // The source is checked first and the target only if the source passes; the source's file
    // count comes before the merge; 0x300 and 0x103 are refused; with no target the source is
    // moved and the library is never called.
    for (const auto& c : cases) {
        calls.clear();
        versions = c.versions;
        // Each case starts without a target and writes one only when it needs it.
        std::filesystem::remove(client.path() / "d.grf");
        if (c.targetExists) client.Write("d.grf", "target");
        MergeArchive(client.Write("MorixTMPGRF_d.grf", "source"), client.dir() + "d.grf");
        EXPECT_EQ(calls, c.expected) << c.name;
    }
}

TEST_F(MergeCallsTest, NothingToRepackCallsNothingAndWritesNothing) {
    RepackArchives();
    EXPECT_TRUE(calls.empty());
    // With an empty list not even the repack heading is logged.
    EXPECT_EQ(LogLines(), Lines{});
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(MergeCallsTest, FailedRepackLogsTheCountReadBeforeIt) {
    result = 0;
    // a.grf appears twice but is repacked once.
    Patch().RepackList = {client.dir() + "a.grf", client.dir() + "b.grf", client.dir() + "a.grf"};
    RepackArchives();
    // Each archive's count is read before its repack into MorixTMPGRF.grf, and that count is
    // logged even when the repack fails.
    EXPECT_EQ(calls, (Lines{"count a.grf", "repack a.grf MorixTMPGRF.grf", "count b.grf", "repack b.grf MorixTMPGRF.grf"}));
    EXPECT_EQ(LogLines(), (Lines{"  Repack des fichiers GRF ...", "    a.grf -> 7 fichiers :  Erreur.",
                                 "    b.grf -> 7 fichiers :  Erreur.", "  Repack des fichiers GRF termin\xE9" "e."}));
    // The first progress call of each repack sets the bar to 1, its maximum to the count.
    EXPECT_EQ(window.Only("pos"), (Lines{"pos 1", "pos 1"}));
    EXPECT_EQ(window.Only("max"), Lines{"max 7"});
}

}  // namespace
