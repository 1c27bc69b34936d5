// The self-update hand-over across real processes: the built launcher, copied under its temporary
// name into a folder whose path holds a blank, replaces the launcher's file and hands over to it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "config/vrk_fixture.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Starts a program in a process group of its own, so that the test can end it and every process it
// caused, whatever they became.
class ProcessGroup {
public:
    explicit ProcessGroup(const std::vector<std::string>& argv) {
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (posix_spawn(&pid_, args[0], nullptr, &attr, args.data(), environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attr);
    }
    ~ProcessGroup() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            if (!reaped_) ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }

    // The exit status of the first process, or -1 when it has not ended within `limit`.
    int Wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

std::string CopyLauncher(const fs::path& to) {
    fs::copy_file(MORIX_LAUNCHER, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return to.string();
}

// A 1 × 1 24-bit BMP: file header, info header, one padded pixel.
std::string TinyBmp() {
    std::string bmp = "BM";
    auto put = [&bmp](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(58, 4), put(0, 4), put(54, 4);                      // size, reserved, pixel offset
    put(40, 4), put(1, 4), put(1, 4), put(1, 2), put(24, 2);  // header size, 1 x 1, planes, bits
    put(0, 4), put(4, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    put(0x00336699, 4);  // one pixel and its padding
    return bmp;
}

std::string LoggingConfig() {
    return VrkFixture::Smallest()
        .Set("LogEnabled", 1)
        .Set("WindowSize.w", 120)
        .Set("WindowSize.h", 80)
        .Set("SkinBitmap", TinyBmp())
        .Bytes();
}

TEST(HandOver, ReplacesTheLauncherAndTheNewOneDeletesTheTemporaryCopy) {
    TempDir dir("morix hand over");
    const fs::path launcher = dir.path() / "MorixPatcher";
    dir.Write("MorixPatcher", "the old launcher");
    fs::permissions(launcher, fs::perms::owner_read | fs::perms::owner_write);
    dir.Write("Config.vrk", LoggingConfig());
    const std::string temp = CopyLauncher(dir.path() / "MorixTMP_MorixPatcher");

    ProcessGroup group({temp, "UPDATE_1", launcher.string()});
    ASSERT_TRUE(group.Started());
    EXPECT_EQ(group.Wait(20s), 0);

    // The new launcher, under the old name, deletes its temporary copy and then runs normally.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(temp); })) << "the temporary copy was not deleted";
    EXPECT_TRUE(WaitFor([&] {
        return dir.Read("SelvarinPatcher.txt").find("Initialisation termin\xE9.\r\n") != std::string::npos;
    })) << "the replaced launcher did not run normally";
    EXPECT_EQ(TempDir::ReadFile(launcher.string()), TempDir::ReadFile(MORIX_LAUNCHER));
    struct stat st {};
    ASSERT_EQ(::stat(launcher.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "the copy lost its executable bit";
}

TEST(HandOver, Update1ReadsNoConfigurationAndWritesNoLog) {
    TempDir dir("morix update one");
    dir.Write("SelvarinPatcher.txt", "an earlier log");
    const std::string temp = CopyLauncher(dir.path() / "MorixTMP_MorixPatcher");

    // No path to replace: nothing to do, and no window even though Config.vrk is missing.
    ProcessGroup alone({temp, "UPDATE_1"});
    EXPECT_EQ(alone.Wait(10s), 0);

    // A path in another folder: this folder, with a logging configuration, stays as it was.
    dir.Write("Config.vrk", LoggingConfig());
    TempDir other("morix other");
    other.Write("MorixPatcher", "old");
    ProcessGroup handOver({temp, "UPDATE_1", (other.path() / "MorixPatcher").string()});
    EXPECT_EQ(handOver.Wait(20s), 0);
    EXPECT_EQ(dir.Read("SelvarinPatcher.txt"), "an earlier log");
    // The launcher started in the other folder may already have deleted the temporary copy.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "SelvarinPatcher.txt" || name == "Config.vrk" || name == "MorixTMP_MorixPatcher") << name;
    }
}

}  // namespace
