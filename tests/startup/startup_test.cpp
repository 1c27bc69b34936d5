/*
 * Checks the start-up helpers. ChooseMode picks the start mode from the first word, and JoinParams
 * joins the words after it into one trimmed string. StartUp fixes the program folder, the log path
 * and the registry path from the words and keeps them for a later JoinParams() call with no
 * argument. ReplaceExecutable retries moving a file onto a target until the move works or its
 * patience runs out.
 */
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <thread>

#include "log/logger.h"
#include "patch/patch_state.h"
#include "support/temp_dir.h"

using Words = std::vector<std::string>;

// The first word must equal a keyword exactly, with the same case and no extra characters. A
// keyword alone still selects its mode, and any other first word, or none, gives Normal.
TEST(Startup, ChoosesTheModeFromTheFirstWordExactly) {
    struct Case {
        Words words;
        StartMode mode;
    } cases[] = {
        {{}, StartMode::Normal},
        {{"UPDATE_1", "/a/b"}, StartMode::Update1},
        {{"UPDATE_2", "/a/b"}, StartMode::Update2},
        {{"UPDATE_1"}, StartMode::Update1},
        {{"update_1", "/a/b"}, StartMode::Normal},
        {{"UPDATE_10"}, StartMode::Normal},
        {{"UPDATE_"}, StartMode::Normal},
        {{" UPDATE_2"}, StartMode::Normal},
        {{"-platform", "offscreen"}, StartMode::Normal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseMode(c.words), c.mode) << (c.words.empty() ? "(none)" : c.words[0]);
    }
}

// The keyword itself is dropped and the later words are joined with one blank. Blanks inside a
// single word survive, and blanks, tabs and CR/LF are trimmed from both ends. With two empty words
// the join is " ", which trims to "".
TEST(Startup, JoinParams) {
    struct Case {
        const char* name;
        Words words;
        std::string joined;
    } cases[] = {
        {"no words", {}, ""},
        {"keyword alone", {"UPDATE_1"}, ""},
        {"one word", {"UPDATE_1", "/games/ro/MorixPatcher"}, "/games/ro/MorixPatcher"},
        {"path split at a blank", {"UPDATE_1", "/games/my", "ro/MorixPatcher"}, "/games/my ro/MorixPatcher"},
        {"path as one argument keeps its blanks", {"UPDATE_2", "/games/my  ro/x"}, "/games/my  ro/x"},
        {"ends trimmed", {"UPDATE_2", "  /a b  "}, "/a b"},
        {"control characters trimmed", {"UPDATE_2", "\t/a\r\n"}, "/a"},
        {"empty words", {"UPDATE_2", "", ""}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinParams(c.words), c.joined) << c.name;
}

TEST(Startup, StartUpSetsTheProgramFolderLogPathAndEngineStateWithoutTouchingDisk) {
    LogReset();
    // JoinParams() with no argument returns the parameters StartUp kept, here "/x".
    StartUp({"UPDATE_2", "/x"});
    ASSERT_FALSE(ProgramDir().empty());
    EXPECT_EQ(ProgramDir().back(), '/');
    // The program folder is the one that holds the test binary, "startup_tests".
    EXPECT_TRUE(std::filesystem::exists(ProgramDir() + "startup_tests"));
    EXPECT_EQ(Logger().LogPath, ProgramDir() + "SelvarinPatcher.txt");
    EXPECT_EQ(Patch().RegistryPath, ProgramDir() + "MorixPatchsList.ini");
    EXPECT_FALSE(Logger().LogActive);
    EXPECT_EQ(JoinParams(), "/x");
}

TEST(Startup, ReplaceExecutableWaitsUntilTheTargetCanBeReplaced) {
    TempDir dir;
    const std::string self = dir.Write("MorixTMP_MorixPatcher", "new launcher");
    const auto target = dir.path() / "MorixPatcher";
    // A non-empty folder in the way makes every attempt fail until it goes away.
    std::filesystem::create_directories(target / "busy");
    // A file cannot replace a non-empty folder, so ReplaceExecutable can only succeed once this
    // thread removes the folder about 300 ms in, far inside the 10 s patience.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::filesystem::remove_all(target);
    });
    const bool replaced = ReplaceExecutable(self, target.string(), std::chrono::seconds(10));
    release.join();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(TempDir::ReadFile(target.string()), "new launcher");
}

TEST(Startup, ReplaceExecutableGivesUpAfterItsPatience) {
    TempDir dir;
    const std::string self = dir.Write("new", "x");
    std::filesystem::create_directories(dir.path() / "old" / "busy");
    const auto start = std::chrono::steady_clock::now();
    // The folder is never removed here, so every attempt fails; the call must spend at least its
    // 250 ms before returning false and must leave the target untouched.
    EXPECT_FALSE(ReplaceExecutable(self, (dir.path() / "old").string(), std::chrono::milliseconds(250)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "old" / "busy"));
}
