/*
 * Drives the whole update cycle the way the window does, with FormActivate followed by
 * Wbs_NewsNavigateComplete2. Downloads are served by an in-memory FakeServer installed as the
 * download function, and a test-controlled tick stands in for the clock. The checks cover the log
 * lines, the window calls recorded by the EngineTest fixture, the files in the client folder and
 * the Patch() state. Together the tests fix the order of phases: pending installs, news page, list
 * download, patch downloads, registry write, installation, then the final status and the start
 * button, or a restart when the configuration was replaced.
 */
#include "patch/update_cycle.h"

#include <fstream>
#include <map>
#include <set>

#include "engine_fixture.h"
#include "patch_bytes.h"

namespace {

using Lines = std::vector<std::string>;
constexpr const char* kList = "http://server/list.ini";

// A server in memory: each address gives its body, or fails.
struct FakeServer {
    std::map<std::string, std::string> bodies;
    std::set<std::string> failing;
    // Every address asked for, in order, so tests can prove which downloads happened and which
    // never started.
    Lines requested;
    // Called after OnStart and before the final progress, so a test can add progress notifications
    // and advance `tick` between them.
    std::function<void(const std::string& url, platform::DownloadEvents& events)> progress;

    // Follows the order of notifications that a real download gives: start, any number of progress
    // calls, then exactly one stop.
    bool operator()(const std::string& url, const std::string& path, platform::DownloadEvents& events) {
        requested.push_back(url);
        // The engine deletes a leftover local file before every download.
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
        events.OnStart();
        const auto it = bodies.find(url);
        // An unknown address and an address marked as failing are answered alike, with a 404 stop
        // and a false return, and no file is written.
        if (it == bodies.end() || failing.count(url)) {
            events.OnStop({false, 404, url + ": HTTP 404"});
            return false;
        }
        if (progress) progress(url, events);
        // The final progress always reports the whole body with its size known.
        events.OnProgress(it->second.size(), it->second.size());
        std::ofstream(path, std::ios::binary) << it->second;
        events.OnStop({true, 200, ""});
        return true;
    }
};

class UpdateCycleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        PatcherConfig.NewsUrl = "http://server/news.html";
        PatcherConfig.PatchListUrl = kList;
        PatcherConfig.ShowStart = true;
        // The lambda captures the fixture, so TearDown resets both hooks to empty before the
        // fixture is destroyed.
        SetDownloadFunction([this](const std::string& u, const std::string& p, platform::DownloadEvents& e) {
            return server(u, p, e);
        });
        SetTickSource([this] { return tick; });
    }
    void TearDown() override {
        SetDownloadFunction({});
        SetTickSource({});
        EngineTest::TearDown();
    }

    void Publish(const std::string& list) { server.bodies[kList] = list; }
    // A patch with one entry whose name and target path are both `file`.
    std::string Patch1(const std::string& file, const std::string& content) {
        return PatchBytes(1).Entry(file, file, content).Bytes();
    }
    // The whole cycle, as the window drives it.
    void Run() {
        FormActivate();
        Wbs_NewsNavigateComplete2();
    }

    FakeServer server;
    std::uint32_t tick = 0;
};

const std::string kOptions = "[options]\r\ndeny_play=0\r\n";

TEST_F(UpdateCycleTest, NothingToFetch) {
    Publish(kOptions + "[patchs]\r\n");
    Run();
    // Each of the first three phases writes a start line, an end line and a blank line, and with
    // nothing to fetch the log closes right after the list phase.
    EXPECT_EQ(LogLines(), (Lines{
                              "V\351rification des patchs non-install\351s ...",
                              "V\351rification des patchs non-install\351s termin\351e.",
                              "",
                              "R\351cup\351ration de la page web ...",
                              "R\351cup\351ration de la page web termin\351e.",
                              "",
                              "R\351cup\351ration de la liste des patchs ...",
                              "R\351cup\351ration de la liste des patchs termin\351e.",
                              "",
                              "Fin du log.",
                          }));
    EXPECT_EQ(window.Only("status"), (Lines{"status S1%d", "status S2%d", "status S3%d", "status S4%d", "status S6%d"}));
    EXPECT_EQ(window.Only("start"), Lines{"start"});
    // Music is started before anything else is shown.
    EXPECT_EQ(window.calls.front(), "music");
    EXPECT_EQ(window.Only("navigate"), Lines{"navigate http://server/news.html"});
    // The downloaded list is deleted after reading, and no registry is created when nothing was
    // installed.
    EXPECT_FALSE(Exists("MorixTMPPatchsList.ini"));
    EXPECT_FALSE(Exists("MorixPatchsList.ini"));
    EXPECT_TRUE(Patch().ListPhase);
    EXPECT_TRUE(Patch().DownloadList.empty());
    // The log is closed at the end of the cycle.
    EXPECT_FALSE(Logger().LogActive);
}

TEST_F(UpdateCycleTest, DenyPlayKeepsTheStartButtonHidden) {
    Publish("[options]\r\ndeny_play=1\r\n[patchs]\r\nhttp://server/a.gpf=1\r\n");
    server.bodies["http://server/a.gpf"] = Patch1("a.txt", "A");
    Run();
    EXPECT_TRUE(window.Only("start").empty());
    // Second run: the published list now has no patches at all, and the engine restarts with the
    // same executable path.
    Publish("[options]\r\ndeny_play=1\r\n");
    EngineStart(client.dir(), Patch().ExecutablePath);
    Run();
    EXPECT_TRUE(window.Only("start").empty());
}

TEST_F(UpdateCycleTest, FetchesRecordsAndInstallsEveryPatchInOrder) {
    Publish(kOptions + "[patchs]\r\nhttp://server/p1.gpf=1\r\nhttp://server/p2.gpf=1\r\nhttp://server/p3.gpf=1\r\n");
    for (int i = 1; i <= 3; ++i) {
        server.bodies["http://server/p" + std::to_string(i) + ".gpf"] = Patch1("f" + std::to_string(i), "content");
    }
    // A leftover from an interrupted download sits at p2's temporary path; FakeServer fails the
    // test if that file still exists when p2 is fetched.
    client.Write("MorixTMPp2.gpf", "left by an interrupted download");
    bool registryBeforeInstall = false;
    window.onEvents = [&] {
        // onEvents runs on the latest window call, so the call before it is checked; the status S7
        // text marks the start of installation.
        if (window.calls[window.calls.size() - 2] == "status S7%d") {
            registryBeforeInstall =
                client.Read("MorixPatchsList.ini") == "[patchs]\r\np1.gpf=1\r\np2.gpf=1\r\np3.gpf=1\r\n" && !Exists("f1");
        }
    };
    Run();
    EXPECT_TRUE(registryBeforeInstall);
    EXPECT_EQ(server.requested, (Lines{kList, "http://server/p1.gpf", "http://server/p2.gpf", "http://server/p3.gpf"}));
    for (const char* f : {"f1", "f2", "f3"}) EXPECT_EQ(client.Read(f), "content");
    // Every downloaded patch file is deleted once it is installed.
    for (const char* f : {"MorixTMPp1.gpf", "MorixTMPp2.gpf", "MorixTMPp3.gpf"}) EXPECT_FALSE(Exists(f));
    const Lines log = LogLines();
    const Lines expectedMiddle = {
        "R\351cup\351ration des patchs disponibles (3) ...",
        "  http://server/p1.gpf",
        "  http://server/p2.gpf",
        "  http://server/p3.gpf",
        "R\351cup\351ration des patchs disponibles termin\351e.",
        "",
        "Installation des patchs (3) ...",
        "  MorixTMPp1.gpf",
    };
    // The first 9 lines belong to the pending, news and list phases (3 lines each), so the
    // download phase starts at index 9.
    EXPECT_EQ(Lines(log.begin() + 9, log.begin() + 17), expectedMiddle);
    EXPECT_EQ(Lines(log.end() - 3, log.end()), (Lines{"Installation termin\351e.", "", "Fin du log."}));
    // The bar goes back to 0 before the last status text.
    const Lines tail(window.calls.end() - 4, window.calls.end());
    // The bar is reset to 0 before the final status, and the start button is shown before the last
    // call.
    EXPECT_EQ(tail, (Lines{"pos 0", "status S8%d", "start", "events"}));
}

TEST_F(UpdateCycleTest, SpeedAndSizesOnTheStatusLine) {
    Publish(kOptions + "[patchs]\r\nhttp://server/big.gpf=1\r\n");
    server.bodies["http://server/big.gpf"] = PatchBytes(0).Bytes();
    // Each call after the first is 200 ms apart. The speed is set at 1000 ms from 524288 bytes and
    // is not recomputed 200 or 400 ms after that sample, but is recomputed 600 ms after it.
    server.progress = [&](const std::string& url, platform::DownloadEvents& e) {
        if (url == kList) return;
        e.OnProgress(0, 1048576);
        tick += 1000;
        e.OnProgress(524288, 1048576);
        tick += 200;
        e.OnProgress(600000, 1048576);  // 200 ms later: the speed stays
        tick += 200;
        e.OnProgress(700000, 0);  // no size
        tick += 200;
        e.OnProgress(3221225472ull, 4294967296ull);  // beyond 2 GiB
    };
    Run();
    const Lines status = window.Only("status S9");
    ASSERT_GE(status.size(), 5u);
    // 524288 bytes in 1000 ms: 524288 / 1024 = 512.00 Ko of 1048576 / 1024 = 1024.00 Ko, at 512.00
    // Ko/s.
    EXPECT_EQ(status[1], "status S9%d big.gpf ... (512.00/1024.00Ko - 512.00 Ko/s)");
    // 600000 / 1024 = 585.94 Ko.
    EXPECT_EQ(status[2], "status S9%d big.gpf ... (585.94/1024.00Ko - 512.00 Ko/s)");
    // An unknown size is shown as 0.00 Ko, and the speed is still the one from the earlier sample.
    EXPECT_EQ(status[3], "status S9%d big.gpf ... (683.59/0.00Ko - 512.00 Ko/s)");
    // 600 ms after the sample at 524,288 bytes: (3221225472 - 524288) bytes in 600 ms, held as a
    // single-precision figure (5242026.67 rounds to 5242026.5).
    EXPECT_EQ(status[4], "status S9%d big.gpf ... (3145728.00/4194304.00Ko - 5242026.50 Ko/s)");
    const Lines bar = window.Only("max");
    EXPECT_NE(std::find(bar.begin(), bar.end(), "max 0"), bar.end());
    // 4294967296 bytes / 1024 = 4194304, so the bar's range is kept in kilobytes; a size of 0 sets
    // the range to 0.
    EXPECT_NE(std::find(bar.begin(), bar.end(), "max 4194304"), bar.end());  // kilobytes past 2 GiB
}

// Each download must start its own speed sample. If b's first figure were taken against a's 10 MiB
// sample, the byte difference would be negative.
TEST_F(UpdateCycleTest, SpeedIsSampledAfreshForEachDownload) {
    Publish(kOptions + "[patchs]\r\nhttp://server/a.gpf=1\r\nhttp://server/b.gpf=1\r\n");
    server.bodies["http://server/a.gpf"] = PatchBytes(0).Bytes();
    server.bodies["http://server/b.gpf"] = PatchBytes(0).Bytes();
    server.progress = [&](const std::string& url, platform::DownloadEvents& e) {
        if (url == "http://server/a.gpf") {
            tick += 1000;
            e.OnProgress(10 * 1024 * 1024, 10 * 1024 * 1024);
        } else if (url == "http://server/b.gpf") {
            tick += 600;
            // 3072 bytes = 3.00 Ko in 600 ms, which is 5.00 Ko/s.
            e.OnProgress(3 * 1024, 1024 * 1024);  // 3 KB in 600 ms, not "minus 10 MB"
        }
    };
    Run();
    const Lines status = window.Only("status S9%d b.gpf");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.front(), "status S9%d b.gpf ... (3.00/1024.00Ko - 5.00 Ko/s)");
}

// The registry lists old.gpf=1, not-one.gpf=2 and gone.gpf=1, and temporary files exist only for
// old and not-one. Only old both has the value 1 and has a file, so only its content is installed.
TEST_F(UpdateCycleTest, PendingPatchesAreInstalledBeforeTheNewsPage) {
    client.Write("MorixPatchsList.ini", "[patchs]\r\nold.gpf=1\r\nnot-one.gpf=2\r\ngone.gpf=1\r\n");
    client.Write("MorixTMPold.gpf", Patch1("recovered.txt", "R"));
    client.Write("MorixTMPnot-one.gpf", Patch1("never.txt", "N"));
    Publish(kOptions);
    // FormActivate alone runs the pending installation, before the news page is requested.
    FormActivate();
    EXPECT_EQ(client.Read("recovered.txt"), "R");
    EXPECT_FALSE(Exists("never.txt"));
    // The pending phase clears its lists once it is done.
    EXPECT_TRUE(Patch().InstallList.empty());
    EXPECT_TRUE(Patch().RepackList.empty());
    EXPECT_TRUE(Patch().ServerEntries.empty());
    const Lines log = LogLines();
    EXPECT_EQ(Lines(log.begin(), log.begin() + 3), (Lines{"V\351rification des patchs non-install\351s ...", "",
                                                          "Installation des patchs non-install\351s (1) ..."}));
    // Status 1 comes only after the installation's own status lines.
    const Lines status = window.Only("status");
    // Installation status has the form (index/count - target name).
    EXPECT_EQ(status.front(), "status S7%d (1/1 - recovered.txt) ...");
    EXPECT_EQ(status.back(), "status S1%d");
    // The news page is requested last, after installation.
    EXPECT_EQ(window.calls.back(), "navigate " + PatcherConfig.NewsUrl);
}

TEST_F(UpdateCycleTest, FailedPatchDownloadStopsTheFetchingAndIsNotRecorded) {
    client.Write("MorixPatchsList.ini", "[patchs]\r\nearlier.gpf=1\r\n");
    // p2 has no body, so its download gets a 404.
    Publish(kOptions + "[patchs]\r\nhttp://server/p1.gpf=1\r\nhttp://server/p2.gpf=1\r\nhttp://server/p3.gpf=1\r\n");
    server.bodies["http://server/p1.gpf"] = Patch1("f1", "1");
    server.bodies["http://server/p3.gpf"] = Patch1("f3", "3");
    Run();
    // Fetching stops at the first failure, so p3 is never requested.
    EXPECT_EQ(server.requested, (Lines{kList, "http://server/p1.gpf", "http://server/p2.gpf"}));
    // Only p1 is added to the earlier registry, and it is still installed below.
    EXPECT_EQ(client.Read("MorixPatchsList.ini"), "[patchs]\r\nearlier.gpf=1\r\np1.gpf=1\r\n");
    EXPECT_EQ(client.Read("f1"), "1");
    EXPECT_FALSE(Exists("f3"));
    // The temporary file of the failed download is not left behind.
    EXPECT_FALSE(Exists("MorixTMPp2.gpf"));
    const Lines log = LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "    Erreur :  T\351l\351chargement \351chou\351."), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Installation des patchs (1) ..."), log.end());
    // The final status names the failed file twice, in two messages.
    EXPECT_EQ(window.Only("status").back(),
              "status Impossible de t\351l\351charger p2.gpf ! p2.gpf download failure !");
    EXPECT_EQ(window.Only("start"), Lines{"start"});
    EXPECT_EQ(log.back(), "Fin du log.");
}

// No list is published, so FakeServer answers the list address with a 404.
TEST_F(UpdateCycleTest, FailedListDownloadIsShownAsSuch) {
    Run();  // nothing published: the list address fails
    const Lines log = LogLines();
    EXPECT_EQ(Lines(log.end() - 3, log.end()),
              (Lines{"R\351cup\351ration de la liste des patchs :  Erreur.", "", "Fin du log."}));
    // The status shows kListFailureText as it stands, and the start button still appears.
    EXPECT_EQ(window.Only("status").back(), std::string("status ") + kListFailureText);
    EXPECT_EQ(window.Only("start"), Lines{"start"});
    EXPECT_FALSE(Exists("MorixPatchsList.ini"));
}

TEST_F(UpdateCycleTest, LaterNewsEventsDoNothing) {
    Publish(kOptions);
    // A navigation event before FormActivate starts nothing.
    Wbs_NewsNavigateComplete2();  // before the request: nothing
    EXPECT_TRUE(server.requested.empty());
    Run();
    Wbs_NewsNavigateComplete2();  // a link followed later: nothing
    // A second event after the cycle fetches nothing more, so the list was requested only once.
    EXPECT_EQ(server.requested, Lines{kList});
}

TEST_F(UpdateCycleTest, ReplacedConfigurationRestartsTheLauncher) {
    Publish(kOptions + "[patchs]\r\nhttp://server/c.gpf=1\r\n");
    // An entry whose target is Config.vrk and whose content starts with ConfigMagic replaces the
    // configuration.
    server.bodies["http://server/c.gpf"] =
        PatchBytes(1).Entry("Config.vrk", "Config.vrk", std::string(ConfigMagic) + " new").Bytes();
    Run();
    // The flag is cleared again once the restart has been asked for.
    EXPECT_FALSE(Patch().ConfigReplaced);
    // The restart is the last window call, after the log has been closed.
    EXPECT_EQ(window.calls.back(), "restart");
    EXPECT_EQ(LogLines().back(), "Fin du log.");
}

TEST_F(UpdateCycleTest, RecoveredConfigurationRestartsEvenWithNothingToFetch) {
    client.Write("MorixPatchsList.ini", "[patchs]\r\nc.gpf=1\r\n");
    // A pending patch recovered from an earlier run writes a lower-case config.vrk, and that is
    // enough to ask for a restart even though the list has nothing new.
    client.Write("MorixTMPc.gpf", PatchBytes(1).Entry("c", "config.vrk", std::string(ConfigMagic)).Bytes());
    Publish(kOptions);
    Run();
    EXPECT_EQ(window.Only("restart"), Lines{"restart"});
}

TEST(SpeedFigure, KilobytesPerSecond) {
    // 524288 bytes / 1024 = 512 Ko over 1000 ms gives 512 Ko/s.
    EXPECT_FLOAT_EQ(SpeedKilobytesPerSecond(524288, 1000), 512.0f);
    // 1 Ko in 500 ms gives 2 Ko/s.
    EXPECT_FLOAT_EQ(SpeedKilobytesPerSecond(1024, 500), 2.0f);
    // With zero elapsed milliseconds the figure is 0 rather than a division by zero.
    EXPECT_FLOAT_EQ(SpeedKilobytesPerSecond(1024, 0), 0.0f);
}

}  // namespace
