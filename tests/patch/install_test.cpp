/*
 * Drives InstallPatches over patch files queued in the engine's install list and checks the files,
 * log lines and window calls it produces. A patch file is a 20-byte magic and a 4-byte entry
 * count, then entries of name, target path and data, each preceded by a 32-bit little-endian
 * length, as PatchBytes builds them. The tests cover chunked writing with progress, bad or damaged
 * files stopped where the damage is, targets leaving the client folder, configuration checks,
 * archive merging and repacking, and hand-over to a new launcher.
 */
#include "patch/install.h"

#include <grf/grf.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "engine_fixture.h"
#include "patch_bytes.h"

namespace {

using Lines = std::vector<std::string>;

class InstallTest : public EngineTest {
protected:
    // Queues a patch file written from `bytes` under `name`.
    void Queue(const std::string& name, const std::string& bytes) {
        // client.Write returns the written file's path, which is what the install list holds.
        Patch().InstallList.push_back(client.Write(name, bytes));
    }
    // Returns the bytes of a one-file archive holding `content` under `inArchive`, built in a
    // throwaway folder so only those bytes reach the client folder.
    std::string Grf(const std::string& inArchive, const std::string& content) {
        TempDir sources;
        const std::string path = sources.dir() + "a.grf";
        EXPECT_TRUE(grf::CreateArchive(path, {{inArchive, sources.Write("src", content)}}).ok);
        return TempDir::ReadFile(path);
    }
};

TEST_F(InstallTest, WritesPlainFilesIntoExistingFoldersWhateverTheirCase) {
    // The folders exist in lower case while the targets name them in mixed case; the entries must
    // land in these folders, keeping the case of each target's last part.
    std::filesystem::create_directories(client.path() / "data" / "texture");
    client.Write("data/texture/old.bmp", "previous");
    const std::string big(10000, 'b');
    Queue("MorixTMPp1.gpf", PatchBytes(3)
                                .Entry("x.bmp", "Data\\Texture\\X.bmp", big)
                                .Entry("old.bmp", "DATA\\texture\\OLD.BMP", "")
                                .Entry("readme.txt", "new folder\\readme.txt", "hello")
                                .Bytes());
    InstallPatches();

    EXPECT_EQ(client.Read("data/texture/X.bmp"), big);
    EXPECT_EQ(client.Read("data/texture/old.bmp"), "");  // an empty entry replaces the file
    EXPECT_EQ(client.Read("new folder/readme.txt"), "hello");
    EXPECT_FALSE(Exists("MorixTMPp1.gpf"));
    EXPECT_EQ(LogLines(), (Lines{
                              "  MorixTMPp1.gpf",
                              "    Extraction :  3 fichiers",
                              "      Lecture du fichier x.bmp -> 10000 octets.",
                              "        Ecriture du fichier vers X.bmp.",
                              "      Lecture du fichier old.bmp -> 0 octets.",
                              "        Ecriture du fichier vers OLD.BMP.",
                              "      Lecture du fichier readme.txt -> 5 octets.",
                              "        Ecriture du fichier vers readme.txt.",
                          }));
    // Progress per 4096-byte chunk, before each chunk is read.
    const Lines firstEntry(window.calls.begin(), window.calls.begin() + 8);
    // For the 10000-byte entry the position is set at 0, 4096 and 8192, each followed by event
    // processing; the status text is shown as it stands, followed by patch index, patch count and
    // entry name.
    EXPECT_EQ(firstEntry, (Lines{"status S7%d (1/1 - x.bmp) ...", "max 10000", "pos 0", "events", "pos 4096", "events",
                                 "pos 8192", "events"}));
    // No temporary file is left anywhere.
    for (const auto& e : std::filesystem::recursive_directory_iterator(client.path())) {
        // rfind from position 0 tests whether the file name starts with the prefix.
        EXPECT_EQ(e.path().filename().string().rfind("MorixTMP", 0), std::string::npos) << e.path();
    }
}

TEST_F(InstallTest, ChunksAtTheBoundary) {
    // 4096 bytes fit one chunk and give one position call; one byte more needs a second chunk
    // starting at 4096.
    for (std::size_t size : {4096u, 4097u}) {
        window.calls.clear();
        Queue("MorixTMPb.gpf", PatchBytes(1).Entry("f", "f", std::string(size, 'z')).Bytes());
        InstallPatches();
        // This way the second round installs only its own patch file.
        Patch().InstallList.clear();
        EXPECT_EQ(client.Read("f"), std::string(size, 'z'));
        EXPECT_EQ(window.Only("pos"), size == 4096 ? Lines{"pos 0"} : (Lines{"pos 0", "pos 4096"}));
    }
}

TEST_F(InstallTest, InvalidPatchFilesAreDeletedUntouched) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"wrong magic", "DEZADAROZIDODEVODIVX" + std::string(4, '\0')},
        {"shorter than the magic", "DEZADARO"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        LogOpen();
        Patch().InstallList.clear();
        // Each case is deleted and logs the same error line, with no extraction line.
        Queue("MorixTMPbad.gpf", c.bytes);
        InstallPatches();
        EXPECT_FALSE(Exists("MorixTMPbad.gpf")) << c.name;
        EXPECT_EQ(LogLines(), (Lines{"  MorixTMPbad.gpf", "    Erreur :  Invalide ou corrompu."})) << c.name;
    }
}

TEST_F(InstallTest, EntryCountZeroOrNegative) {
    // A count of 0 or below extracts nothing: the entry after it is never read, yet the count is
    // logged as given and the file is removed.
    for (std::int32_t count : {0, -3}) {
        LogOpen();
        Patch().InstallList.clear();
        Queue("MorixTMPz.gpf", PatchBytes(count).Entry("ignored", "ignored", "x").Bytes());
        InstallPatches();
        EXPECT_FALSE(Exists("MorixTMPz.gpf"));
        EXPECT_FALSE(Exists("ignored"));
        EXPECT_EQ(LogLines(), (Lines{"  MorixTMPz.gpf", "    Extraction :  " + std::to_string(count) + " fichiers"}));
    }
}

TEST_F(InstallTest, UnopenablePatchFileStaysAndOthersFollow) {
    // This path is queued but never written, so opening it fails; it gets only its name line, and
    // the next patch is still installed.
    Patch().InstallList.push_back(client.dir() + "MorixTMPmissing.gpf");
    Queue("MorixTMPok.gpf", PatchBytes(1).Entry("a", "a", "A").Bytes());
    InstallPatches();
    EXPECT_EQ(client.Read("a"), "A");
    EXPECT_EQ(LogLines().at(0), "  MorixTMPmissing.gpf");
    EXPECT_EQ(LogLines().at(1), "  MorixTMPok.gpf");
    // The failed file still counts, so the good patch is number 2 of 2.
    EXPECT_EQ(window.Only("status"), Lines{"status S7%d (2/2 - a) ..."});
}

TEST_F(InstallTest, DamagedPatchStopsWhereTheFaultIsFound) {
    client.Write("kept.txt", "old content");
    // One good entry is declared among three, so the tail supplies the second entry and the fault
    // must be found there.
    const std::string good = PatchBytes(3).Entry("first", "first.txt", "1").Bytes();
    struct Case {
        const char* name;
        std::string tail;
    } cases[] = {
        {"ends inside data", PatchBytes(0).Text("kept").Text("kept.txt").Int(9000).Raw(std::string(5000, 'x')).Bytes()},
        {"name over 255", PatchBytes(0).Int(256).Raw(std::string(300, 'n')).Bytes()},
        {"negative name length", PatchBytes(0).Int(-1).Bytes()},
        {"target over 255", PatchBytes(0).Text("kept").Int(1000).Raw(std::string(1000, 't')).Bytes()},
        {"negative data size", PatchBytes(0).Text("kept").Text("kept.txt").Int(-4).Raw("data").Bytes()},
        {"ends inside the count of the next entry", PatchBytes(0).Raw("\x01\x00").Bytes()},
    };
    // Each tail breaks the second entry: data shorter than its size (9000 declared, 5000 given), a
    // name or target length above 255, a negative length or size, or only 2 of the 4 bytes of the
    // next length. substr(24) skips the tail's 20-byte magic and 4-byte count.
    for (const auto& c : cases) {
        LogOpen();
        Patch().InstallList.clear();
        // The tail goes after the first entry, without a second magic and count.
        Queue("MorixTMPd.gpf", good + c.tail.substr(24));
        InstallPatches();
        EXPECT_EQ(client.Read("first.txt"), "1") << c.name;
        // The entry cut inside its data is not written, so the earlier file keeps its content.
        EXPECT_EQ(client.Read("kept.txt"), "old content") << c.name;
        EXPECT_FALSE(Exists("MorixTMPd.gpf")) << c.name;
        EXPECT_EQ(LogLines().back(), "    Erreur :  Invalide ou corrompu.") << c.name;
        for (const auto& e : std::filesystem::directory_iterator(client.path())) {
            // No file starting with MorixTMP- may remain after the fault.
            EXPECT_EQ(e.path().filename().string().rfind("MorixTMP-", 0), std::string::npos) << c.name;
        }
    }
}

TEST_F(InstallTest, TargetsOutsideTheClientFolderAreSkipped) {
    TempDir outside;
    std::filesystem::create_directories(client.path() / "inner");
    // A link inside the client folder that leads outside it; targets through it are refused
    // whatever the case of its name.
    std::filesystem::create_directory_symlink(outside.path(), client.path() / "link");
    // Refused: parent steps that climb above the client folder even after descending, absolute
    // paths with either separator, drive-letter paths with or without a separator, and paths
    // through the link.
    const std::vector<std::string> refused = {"..\\x", "inner\\..\\..\\x", "a\\..\\..\\x", "\\x",
                                              "/x", "C:\\x", "c:x", "link\\x", "LINK\\sub\\x"};
    // The count covers the refused entries plus one valid entry last, so reaching fine.txt shows
    // each refused entry was skipped without stopping the patch.
    PatchBytes patch(static_cast<std::int32_t>(refused.size()) + 1);
    for (const std::string& target : refused) patch.Entry("evil", target, "x");
    patch.Entry("e", "fine.txt", "ok");
    Queue("MorixTMPevil.gpf", patch.Bytes());
    InstallPatches();
    EXPECT_EQ(client.Read("fine.txt"), "ok");
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    EXPECT_FALSE(std::filesystem::exists("/x"));
    EXPECT_FALSE(std::filesystem::exists(client.path().parent_path() / "x"));
    const Lines log = LogLines();
    // Each refused target logs exactly one skip line.
    EXPECT_EQ(std::count(log.begin(), log.end(), "        Chemin de destination :  Erreur > ignor\xE9."),
              static_cast<long>(refused.size()));
    EXPECT_EQ(log.back(), "        Ecriture du fichier vers fine.txt.");
}

TEST_F(InstallTest, PatchCutAtEveryLengthInstallsWhatCameBefore) {
    const std::string full = PatchBytes(3)
                                 .Entry("one", "one.txt", "first file")
                                 .Entry("two", "sub\\two.txt", std::string(5000, 't'))
                                 .Entry("three", "three.txt", "last")
                                 .Bytes();
    // Where each entry's data ends, counted from the start of the file.
    const std::size_t oneEnd = 24 + 4 + 3 + 4 + 7 + 4 + 10;
    const std::size_t twoEnd = oneEnd + 4 + 3 + 4 + 11 + 4 + 5000;
    // cut stays below the full size, so the third entry's data is always incomplete and three.txt
    // never appears; each earlier file appears only once the cut reaches the end of its data.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        // Removes the previous round's output so each cut is judged alone.
        std::filesystem::remove_all(client.path() / "sub");
        for (const char* f : {"one.txt", "three.txt"}) std::filesystem::remove(client.path() / f);
        Patch().InstallList.clear();
        Queue("MorixTMPcut.gpf", full.substr(0, cut));
        InstallPatches();
        ASSERT_FALSE(Exists("MorixTMPcut.gpf")) << cut;
        EXPECT_EQ(Exists("one.txt"), cut >= oneEnd) << cut;
        EXPECT_EQ(Exists("sub/two.txt"), cut >= twoEnd) << cut;
        EXPECT_FALSE(Exists("three.txt")) << cut;
        if (cut >= twoEnd) ASSERT_EQ(client.Read("sub/two.txt"), std::string(5000, 't')) << cut;
    }
}

TEST_F(InstallTest, NewConfiguration) {
    // A valid configuration is ConfigMagic followed by any content; here 50 bytes in all, as
    // logged below.
    const std::string config = std::string(ConfigMagic) + "the rest of a configuration";
    client.Write("Config.vrk", "old config");
    // Only entries targeting config.vrk at the top of the client folder, in any case, are checked:
    // a wrong magic or a file shorter than the magic is skipped, one in a subfolder is written
    // unchecked, and the good one replaces Config.vrk.
    Queue("MorixTMPc.gpf", PatchBytes(5)
                               .Entry("bad", "config.vrk", "DOZIRODEVUZIZEZIVAVi1.4 wrong magic")
                               .Entry("short", "config.vrk", "DOZI")
                               .Entry("plain", "data\\config.vrk", "not checked")
                               .Entry("good", "CONFIG.VRK", config)
                               .Entry("after", "after.txt", "still in step")
                               .Bytes());
    Patch().ConfigReplaced = false;
    InstallPatches();
    EXPECT_TRUE(Patch().ConfigReplaced);
    // The target named CONFIG.VRK overwrites the existing Config.vrk rather than creating a second
    // file.
    EXPECT_EQ(client.Read("Config.vrk"), config);
    EXPECT_EQ(client.Read("data/config.vrk"), "not checked");
    // The entry after the configuration is still read in step, so the skipped entries consumed
    // their data.
    EXPECT_EQ(client.Read("after.txt"), "still in step");
    const Lines log = LogLines();
    EXPECT_EQ(Lines(log.begin() + 2, log.begin() + 8),
              (Lines{"      Lecture du fichier bad -> 35 octets.",
                     "        V\xE9rification du nouveau fichier de configuration ...",
                     "        V\xE9rification du fichier :  Erreur > ignor\xE9.",
                     "      Lecture du fichier short -> 4 octets.",
                     "        V\xE9rification du nouveau fichier de configuration ...",
                     "        V\xE9rification du fichier :  Erreur > ignor\xE9."}));
    // The literal is split after \xE9 so the following e is not read as part of the hex escape.
    EXPECT_EQ(Lines(log.begin() + 10, log.begin() + 14),
              (Lines{"      Lecture du fichier good -> 50 octets.",
                     "        V\xE9rification du nouveau fichier de configuration ...",
                     "        V\xE9rification du nouveau fichier de configuration termin\xE9" "e.",
                     "        Ecriture du fichier vers CONFIG.VRK."}));

    // A later pass with no valid configuration clears the flag.
    Patch().InstallList.clear();
    // The same pass, now over an empty list.
    InstallPatches();
    EXPECT_FALSE(Patch().ConfigReplaced);
}

TEST_F(InstallTest, ArchiveEntriesAreMergedByTheirNamesExtension) {
    // Entry names decide merging: one ending in .grf in any case, even under a subfolder, is an
    // archive; data.grf.bak is not, and other.grf as a target does not make update.bin one.
    const std::string archive = Grf("data\\in.txt", "merged");
    Queue("MorixTMPg.gpf", PatchBytes(3)
                               .Entry("sub\\Data.GRF", "data.grf", archive)
                               .Entry("data.grf.bak", "backup.bin", "plain")
                               .Entry("update.bin", "other.grf", "overwritten as a plain file")
                               .Bytes());
    InstallPatches();
    // The target did not exist: the extracted archive was moved into place.
    grf::Archive merged;
    ASSERT_TRUE(grf::Archive::Open(client.dir() + "data.grf", merged).ok);
    std::string content;
    ASSERT_TRUE(merged.ReadContent(*merged.Find("data\\in.txt"), content).ok);
    EXPECT_EQ(content, "merged");
    EXPECT_EQ(client.Read("backup.bin"), "plain");
    EXPECT_EQ(client.Read("other.grf"), "overwritten as a plain file");
    const Lines log = LogLines();
    // The archive is first extracted under MorixTMPGRF_ plus the last part of its entry name,
    // keeping its case.
    EXPECT_EQ(log[3], "        Ecriture du fichier vers MorixTMPGRF_Data.GRF.");
    EXPECT_EQ(log[4], "        Copie du fichier MorixTMPGRF_Data.GRF vers data.grf.");
}

TEST_F(InstallTest, MergesIntoExistingArchivesAndRepacksEachOnce) {
    // Two patches merge into the same existing archive, one naming it in upper case; the result
    // holds the old file and both new ones.
    client.Write("data.grf", Grf("data\\old.txt", "old"));
    Queue("MorixTMPm1.gpf", PatchBytes(1).Entry("data.grf", "DATA.GRF", Grf("data\\a.txt", "a")).Bytes());
    Queue("MorixTMPm2.gpf", PatchBytes(1).Entry("data.grf", "data.grf", Grf("data\\b.txt", "b")).Bytes());
    InstallPatches();
    grf::Archive merged;
    ASSERT_TRUE(grf::Archive::Open(client.dir() + "data.grf", merged).ok);
    EXPECT_EQ(merged.FileCount(), 3u);
    // No wasted space shows the archive was repacked after the merges, and the single success line
    // shows it was repacked once.
    EXPECT_EQ(merged.MeasureSpace().wastedBytes, 0u);
    const Lines log = LogLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), "    data.grf -> 3 fichiers :  R\xE9ussi."), 1);
    // The extracted archive does not remain afterwards.
    EXPECT_FALSE(Exists("MorixTMPGRF_data.grf"));
}

TEST_F(InstallTest, NewLauncherIsHandedOverAfterItsPatchFile) {
    const std::string started = client.dir() + "started.txt";
    // A shell script stands in for the new launcher and records its arguments, each followed by |,
    // into started.txt.
    const std::string script = "#!/bin/sh\nprintf '%s|' \"$@\" > '" + started + "'\n";
    // Its target matches the launcher name given to EngineStart only when case is ignored.
    Queue("MorixTMPexe.gpf",
          PatchBytes(2).Entry("bin\\MorixPatcher", "morixpatcher", script).Entry("a.txt", "a.txt", "A").Bytes());
    Queue("MorixTMPnext.gpf", PatchBytes(1).Entry("b.txt", "b.txt", "B").Bytes());
    InstallPatches();

    EXPECT_EQ(client.Read("a.txt"), "A");
    EXPECT_EQ(client.Read("b.txt"), "B");
    // The window is closed once for the hand-over, yet the entry after the launcher and the later
    // patch are still installed.
    EXPECT_EQ(window.Only("close"), Lines{"close"});
    struct stat st {};
    // The launcher is written under the MorixTMP_ prefix and made executable by its owner.
    ASSERT_EQ(::stat((client.dir() + "MorixTMP_MorixPatcher").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // The launcher runs in its own process, so the test polls for up to 100 × 20 ms = 2 s.
    for (int i = 0; i < 100 && !std::filesystem::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // It is started with UPDATE_1 and the path of the running launcher.
    EXPECT_EQ(client.Read("started.txt"), "UPDATE_1|" + client.dir() + "MorixPatcher|");
}

TEST_F(InstallTest, EmptyListStillClearsTheFlagAndRepacks) {
    client.Write("x.grf", Grf("a", "b"));
    Patch().ConfigReplaced = true;
    // A pending repack list is processed even when no patch file is queued.
    Patch().RepackList = {client.dir() + "x.grf"};
    InstallPatches();
    EXPECT_FALSE(Patch().ConfigReplaced);
    EXPECT_EQ(LogLines(), (Lines{"  Repack des fichiers GRF ...", "    x.grf -> 1 fichiers :  R\xE9ussi.",
                                 "  Repack des fichiers GRF termin\xE9" "e."}));
}

// Only the extension of the last backslash-separated part counts, in any case; a drive prefix is
// part of the name, and a bare grf with no dot is not an archive.
TEST(IsArchiveFileTest, ExtensionOfTheLastPart) {
    struct Case {
        const char* path;
        bool archive;
    } cases[] = {{"Data.GRF", true}, {"x.gpf", true}, {"data.grf.bak", false}, {"dir.grf\\file", false},
                 {"c:.grf", true},   {"grf", false},  {"a\\b.Gpf", true},     {"noext", false}};
    for (const auto& c : cases) EXPECT_EQ(IsArchiveFile(c.path), c.archive) << c.path;
}

}  // namespace
