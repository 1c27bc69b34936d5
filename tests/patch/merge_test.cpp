#include "patch/merge.h"

#include <grf/grf.h>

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
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const grf::Status status = grf::CreateArchive(path, list);
        EXPECT_TRUE(status.ok) << status.message;
        return path;
    }
    std::string Content(const std::string& archivePath, const std::string& name) {
        grf::Archive archive;
        if (!grf::Archive::Open(archivePath, archive).ok) return "(unreadable)";
        const grf::Entry* e = archive.Find(name);
        std::string content;
        if (!e || !archive.ReadContent(*e, content).ok) return "(missing)";
        return content;
    }
};

TEST_F(MergeTest, MissingTargetReceivesTheSourceInANewFolder) {
    const std::string source = MakeArchive("MorixTMPGRF_new.grf", {{"data\\a.txt", "A"}});
    const std::string target = client.dir() + "sub/dir/new.grf";
    MergeArchive(source, target);
    EXPECT_FALSE(Exists("MorixTMPGRF_new.grf"));
    EXPECT_EQ(Content(target, "data\\a.txt"), "A");
    EXPECT_TRUE(Patch().RepackList.empty());
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(LogLines(), (Lines{"        Copie du fichier MorixTMPGRF_new.grf vers new.grf."}));
}

TEST_F(MergeTest, MergesAndShowsProgressPerFile) {
    PatcherConfig.StatusTexts[10] = "Fusion 100%";
    const std::string target = MakeArchive("data.grf", {{"data\\old.txt", "old"}, {"data\\same.txt", "before"}});
    const std::string source = MakeArchive("MorixTMPGRF_data.grf", {{"DATA\\SAME.TXT", "after"}, {"data\\new.txt", "new"}});
    MergeArchive(source, target);

    EXPECT_FALSE(Exists("MorixTMPGRF_data.grf"));
    EXPECT_EQ(Content(target, "data\\same.txt"), "after");
    EXPECT_EQ(Content(target, "data\\new.txt"), "new");
    EXPECT_EQ(Content(target, "data\\old.txt"), "old");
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
    v300 += std::string("\x00\x03\x00\x00", 4);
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
    Patch().RepackList = {a, b, a, upperA, client.dir() + "gone.grf"};
    RepackArchives();
    EXPECT_EQ(Patch().RepackList, (Lines{a, b, upperA, client.dir() + "gone.grf"}));
    EXPECT_EQ(LogLines(), (Lines{"  Repack des fichiers GRF ...", "    a.grf -> 2 fichiers :  R\xE9ussi.",
                                 "    b.grf -> 1 fichiers :  R\xE9ussi.", "    A.grf -> 1 fichiers :  R\xE9ussi.",
                                 "    gone.grf -> 0 fichiers :  Erreur.", "  Repack des fichiers GRF termin\xE9" "e."}));
    EXPECT_EQ(window.Only("status"), (Lines{"status S11%d a.grf ...", "status S11%d a.grf ...", "status S11%d b.grf ...",
                                            "status S11%d A.grf ..."}));
    EXPECT_EQ(Content(a, "2"), "y");
    EXPECT_FALSE(Exists("MorixTMPGRF.grf"));
}

TEST_F(MergeTest, NothingToRepackWritesNothing) {
    RepackArchives();
    EXPECT_EQ(LogLines(), Lines{});
    EXPECT_TRUE(window.calls.empty());
}

}  // namespace
