/*
 * Checks the patcher's log writer against the file it leaves in the program folder. Setting the
 * path only records it, LogOpen replaces any earlier log, and each line reaches disk at once,
 * ended by CR LF. Lines written while the log is closed are dropped, long lines are cut, and a log
 * that cannot be created leaves logging off. The fixture resets the logger before and after each
 * test so no open state carries over.
 */
#include "log/logger.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

// The bytes LogHeading writes: a title, a dashed rule and a blank line, each ended by CR LF.
const std::string kHeading = "Selvarin Patcher Log\r\n-----------------\r\n\r\n";

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogReset();
        // dir.dir() ends with a separator, so the log path is that string with the file name
        // appended, as the first test checks.
        LogSetPath(dir.dir());
    }
    void TearDown() override { LogReset(); }

    std::string Log() const { return dir.Read("SelvarinPatcher.txt"); }
    bool LogExists() const { return std::filesystem::exists(dir.path() / "SelvarinPatcher.txt"); }

    TempDir dir;
};

TEST_F(LoggerTest, PathIsInTheProgramFolder) {
    EXPECT_EQ(Logger().LogPath, dir.dir() + "SelvarinPatcher.txt");
    // LogActive stays false until LogOpen succeeds.
    EXPECT_FALSE(Logger().LogActive);
    EXPECT_FALSE(LogExists());  // setting the path touches no file
}

TEST_F(LoggerTest, ReplacesAnEarlierLogAndWritesExactBytes) {
    // This is longer than the new log, so the exact comparison below shows that LogOpen truncates
    // it.
    dir.Write("SelvarinPatcher.txt", "an earlier run's log, longer than the new one will be ...........");
    LogOpen();
    ASSERT_TRUE(Logger().LogActive);
    LogHeading();
    LogLine("Initialisation termin\xE9.");
    LogFormat("Installation des patchs non-install\xE9s (%d) ...", {std::int64_t{3}});
    // The percent sign inside the argument is copied as it stands; only the format string's own
    // specifiers are expanded.
    LogFormat("  %s", {std::string_view("http://h/p 100%.gpf")});
    // An empty line still ends with CR LF.
    LogLine("");
    LogClose();
    EXPECT_EQ(Log(), kHeading +
                         "Initialisation termin\xE9.\r\n"
                         "Installation des patchs non-install\xE9s (3) ...\r\n"
                         "  http://h/p 100%.gpf\r\n"
                         "\r\n");
}

TEST_F(LoggerTest, NothingIsWrittenWhileClosed) {
    LogLine("before open");
    LogBlank();
    EXPECT_FALSE(LogExists());

    LogOpen();
    LogLine("Fin du log.");
    LogClose();
    LogLine("after close");
    // LogFormat and LogBlank are dropped after close just as LogLine is.
    LogFormat("%s", {std::string_view("after close")});
    LogBlank();
    EXPECT_EQ(Log(), "Fin du log.\r\n");
}

TEST_F(LoggerTest, LoggingOffLeavesAnExistingLogUntouched) {
    // A log from an earlier run stays as it is when LogOpen is never called.
    dir.Write("SelvarinPatcher.txt", "kept");
    LogLine("dropped");
    LogClose();  // only clears the flag
    EXPECT_EQ(Log(), "kept");
}

TEST_F(LoggerTest, LongLinesAreCutAt510Bytes) {
    LogOpen();
    const std::string name(600, 'n');
    // The prefix is 25 bytes, so 485 bytes of the name fill the 510-byte limit and the rest, with
    // the size suffix, is dropped; CR LF brings each line to 512.
    LogFormat("      Lecture du fichier %s -> %d octets.", {std::string_view(name), std::int64_t{1}});
    // Exactly 510 bytes: at the limit nothing is cut.
    LogLine(std::string(510, 'x'));
    LogClose();
    const std::string log = Log();
    ASSERT_EQ(log.size(), 2 * 512u);
    EXPECT_EQ(log.substr(0, 512), "      Lecture du fichier " + std::string(485, 'n') + "\r\n");
    EXPECT_EQ(log.substr(512), std::string(510, 'x') + "\r\n");
}

TEST_F(LoggerTest, UncreatableLogLeavesLoggingOff) {
    LogSetPath(dir.dir() + "missing-folder/");
    LogOpen();
    EXPECT_FALSE(Logger().LogActive);
    LogLine("dropped");  // must not fail or write anywhere
    // LogOpen creates no folders.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing-folder"));
}

TEST_F(LoggerTest, EachLineIsOnDiskAtOnce) {
    LogOpen();
    LogLine("first");
    EXPECT_EQ(Log(), "first\r\n");  // no buffer: readable before the log is closed
    LogClose();
}

}  // namespace
