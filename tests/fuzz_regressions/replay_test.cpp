// Replays every input with which a fuzz target once found a fault, through the very check that fuzz
// target runs (fuzz/fuzz_checks.cpp), here built with the normal compiler: each must now run with
// every property holding and end in the outcome the mended code gives it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fuzz_checks.h"

namespace {

struct Case {
    const char* target;    // the fuzz target that found it, and the folder it is kept in
    const char* file;      // the input, as saved
    const char* expected;  // the outcome of the mended code
};

const Case kCases[] = {
    // An archive entry whose target is empty names the client folder itself: the extracted archive
    // cannot be moved there and was left behind as MorixTMPGRF_data.grf, with no failure counted.
    {"patch_install", "archive-entry-onto-client-folder.gpf", "installed with failures"},
    // The target "config.vrk/" is Config.vrk, but only the exact spelling went through the magic
    // check: an empty file without the magic replaced the configuration, and no restart was asked.
    {"patch_install", "config-spelled-with-trailing-separator.gpf", "installed"},
    // A 0x103 archive whose header announces about 1.3 billion records: reading its table reserved
    // room for all of them before reading one, an allocation of 71 GB that ends the process.
    {"grf_merge", "old-archive-huge-record-count.grf", "refused"},
    // The registry it had held a patch named "[op..."; rewritten as a line, that name opened a new
    // section and hid the patches recorded after it, which were then fetched again on every start.
    {"patch_list", "section-like-name-hides-later-entries.ini", "fetch"},
};

std::string ReadFixture(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names the case in a failure message.
void PrintTo(const Case& c, std::ostream* os) { *os << c.target << "/" << c.file; }

fuzzcheck::Check CheckOf(const std::string& target) {
    for (const auto& t : fuzzcheck::kTargets) {
        if (target == t.name) return t.check;
    }
    return nullptr;
}

class FuzzRegression : public ::testing::TestWithParam<Case> {};

TEST_P(FuzzRegression, RunsSoundlyToItsOutcome) {
    const Case& c = GetParam();
    const auto path = std::filesystem::path(MORIX_FUZZ_REGRESSIONS) / c.target / c.file;
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
    const fuzzcheck::Check check = CheckOf(c.target);
    ASSERT_NE(check, nullptr) << "no fuzz target " << c.target;

    const fuzzcheck::Outcome outcome = check(ReadFixture(path));
    EXPECT_EQ(outcome.problems, std::vector<std::string>{});
    EXPECT_EQ(outcome.result, c.expected);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = std::string(info.param.target) + "_" + info.param.file;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Saved, FuzzRegression, ::testing::ValuesIn(kCases), CaseName);

// An input saved into a target's folder without a row above would never be replayed.
TEST(FuzzRegressionFolder, EverySavedInputHasACase) {
    std::set<std::string> listed;
    for (const Case& c : kCases) listed.insert(std::string(c.target) + "/" + c.file);
    for (const auto& dir : std::filesystem::directory_iterator(MORIX_FUZZ_REGRESSIONS)) {
        if (!dir.is_directory()) continue;
        for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
            const std::string key = dir.path().filename().string() + "/" + file.path().filename().string();
            EXPECT_TRUE(listed.count(key)) << key << " is saved but not replayed";
        }
    }
}

}  // namespace
