/*
 * Tests EngineStart and EngineEnd on the global Patch() state. Start appends fixed file names to
 * the given folder, which here ends in '/' and contains a space, and resets flags, indices and
 * every list. End empties the lists and the paths.
 */
#include "patch/patch_state.h"

#include <gtest/gtest.h>

TEST(PatchState, StartSetsPathsAndInitialValues) {
    // State is dirtied before the start, so the checks below prove that EngineStart resets it
    // rather than finding it already clean.
    Patch().DenyPlay = true;
    Patch().RepackList = {"left over"};
    EngineStart("/games/ro client/");
    const PatchState& s = Patch();
    EXPECT_EQ(s.RegistryPath, "/games/ro client/MorixPatchsList.ini");
    EXPECT_EQ(s.ServerListPath, "/games/ro client/MorixTMPPatchsList.ini");
    EXPECT_EQ(s.RepackTempPath, "/games/ro client/MorixTMPGRF.grf");
    EXPECT_TRUE(s.ListPhase);
    EXPECT_FALSE(s.DenyPlay);
    EXPECT_FALSE(s.ConfigReplaced);
    EXPECT_EQ(s.DownloadIndex, 0);
    EXPECT_EQ(s.LastDownloadIndex, 0);
    for (const TextList* list : {&s.ServerEntries, &s.InstalledEntries, &s.DownloadList, &s.InstallList, &s.RepackList}) {
        EXPECT_TRUE(list->empty());
    }
}

TEST(PatchState, EndClearsListsAndPaths) {
    EngineStart("/c/");
    Patch().InstallList = {"/c/MorixTMPp.gpf"};
    EngineEnd();
    EXPECT_TRUE(Patch().InstallList.empty());
    EXPECT_TRUE(Patch().RegistryPath.empty());
    EXPECT_TRUE(Patch().ServerListPath.empty());
    EXPECT_TRUE(Patch().RepackTempPath.empty());
}
