// The launcher window's quit and start buttons, pressed during a real update against nginx. Each
// window runs in a child process of its own (a death test), as the launcher would: the quit button
// ends its process, and the start button closes the window.
//
// launcher_controls.sh prepares the server and the client folders and passes them in the environment:
//   MORIX_E2E_WORK        the folder holding the client folders quit/, allow/ and deny/
//   MORIX_E2E_UPDATER     morix-update
//   MORIX_E2E_ACCESS_LOG  nginx's access log
//   MORIX_E2E_SLOW        the file whose presence makes nginx send big.gpf slowly
//   MORIX_E2E_BIG         the file big.gpf installs as big.bin
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "patch/gauge.h"
#include "startup/startup.h"
#include "ui/main_form.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Client(const std::string& name) { return Env("MORIX_E2E_WORK") + "/" + name + "/"; }

// Exit codes of a window's process, besides the quit button's 0.
enum WindowExit : int {
    kConfigUnreadable = 3,
    kUpdateEndedWithoutQuit = 4,
    kStartOffered = 10,
    kStartNeverOffered = 11,
};

// Builds the launcher window on `client` in this process and runs the event loop, as the launcher's
// main does, offscreen. `watch` is called every 20 ms from the event loop, which the update also
// runs while a download is under way. Never returns.
[[noreturn]] void RunWindow(const std::string& client, const std::function<void(TMainForm&)>& watch,
                            const std::function<int(TMainForm&)>& afterLoop) {
    alarm(120);  // a window that never ends must not hang the test
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    int argc = 1;
    char name[] = "MorixPatcher";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    StartUpIn(client, {});
    TMainForm form;
    if (form.Terminated()) std::_Exit(kConfigUnreadable);
    form.show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { watch(form); });
    timer.start(20);
    QApplication::exec();
    std::_Exit(afterLoop(form));
}

// Starts `argv` and waits for it; its exit code, or -1.
int RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The body sizes nginx logged for the requests of `path`, in order.
std::vector<std::uint64_t> BytesSent(const std::string& path) {
    std::vector<std::uint64_t> sizes;
    std::istringstream log(ReadFile(Env("MORIX_E2E_ACCESS_LOG")));
    const std::regex line("\"GET " + path + " HTTP/1\\.[01]\" [0-9]+ ([0-9]+) ");
    for (std::string text; std::getline(log, text);) {
        std::smatch m;
        if (std::regex_search(text, m, line)) sizes.push_back(std::stoull(m[1]));
    }
    return sizes;
}

std::vector<std::string> Leftovers(const std::string& client) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(client)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("MorixTMP", 0) == 0 || entry.path().extension() == ".part") left.push_back(name);
    }
    return left;
}

class LauncherControls : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"MORIX_E2E_WORK", "MORIX_E2E_UPDATER", "MORIX_E2E_ACCESS_LOG", "MORIX_E2E_SLOW", "MORIX_E2E_BIG"}) {
            ASSERT_FALSE(Env(name).empty()) << name << " is not set: run this program through launcher_controls.sh";
        }
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(LauncherControls, QuitDuringADownloadEndsAtOnceAndTheNextRunFetchesThePatchAgain) {
    const std::string client = Client("quit");
    const std::string registry = client + "MorixPatchsList.ini";
    const std::string registryBefore = ReadFile(registry);
    ASSERT_EQ(registryBefore, "[patchs]\r\nold.gpf=1\r\n");
    ASSERT_TRUE(fs::exists(Env("MORIX_E2E_SLOW"))) << "big.gpf must come slowly for the quit to land in its download";
    const std::uint64_t bigSize = fs::file_size(fs::path(Env("MORIX_E2E_WORK")) / "server" / "big.gpf");

    // The quit button, pressed once big.gpf is coming in: the status line names it and the bar moved.
    const QString downloading = QStringLiteral("T\u00e9l\u00e9chargement big.gpf ...");
    EXPECT_EXIT(RunWindow(
                    client,
                    [&](TMainForm& form) {
                        if (form.Lbl_Process->text().startsWith(downloading) && form.Pgb_Process->Model().Position() > 0) {
                            form.Lbl_QuitClick();
                        }
                    },
                    [](TMainForm&) { return kUpdateEndedWithoutQuit; }),
                ::testing::ExitedWithCode(0), "");

    // The process was gone while big.gpf was still being sent: nginx gave up on the transfer part of
    // the way (it logs it once it notices the closed connection).
    std::vector<std::uint64_t> sent;
    for (int i = 0; i < 100 && (sent = BytesSent("/big.gpf")).empty(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(sent.size(), 1u) << "big.gpf requested " << sent.size() << " times";
    EXPECT_LT(sent[0], bigSize) << "the whole patch was sent before the process ended";
    // Neither recorded nor installed.
    EXPECT_EQ(ReadFile(registry), registryBefore);
    EXPECT_FALSE(fs::exists(client + "big.bin"));
    EXPECT_FALSE(fs::exists(client + "MorixTMPbig.gpf")) << "an incomplete download took the patch's name";

    // The server mended (full speed), the next run fetches the patch again and installs it.
    fs::remove(Env("MORIX_E2E_SLOW"));
    EXPECT_EQ(RunProgram({Env("MORIX_E2E_UPDATER"), "--dir", client}), 0);
    EXPECT_EQ(ReadFile(registry), "[patchs]\r\nold.gpf=1\r\nsmall.gpf=1\r\nbig.gpf=1\r\n");
    EXPECT_EQ(ReadFile(client + "big.bin"), ReadFile(Env("MORIX_E2E_BIG")));
    EXPECT_EQ(ReadFile(client + "small.txt"), "small");
    sent = BytesSent("/big.gpf");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], bigSize);
    EXPECT_EQ(Leftovers(client), std::vector<std::string>{});
}

struct PlayCase {
    const char* name;
    const char* client;  // its configuration names a patch list with this deny_play
    bool startOffered;
};

class ServerPlayOption : public LauncherControls, public ::testing::WithParamInterface<PlayCase> {};

// The start button appears when the update ends unless the server's list denies play; pressing it
// starts the game (a script that records its arguments) with the configured parameters.
TEST_P(ServerPlayOption, DecidesWhetherTheStartButtonIsOffered) {
    const PlayCase& c = GetParam();
    const std::string client = Client(c.client);
    bool offered = false;
    EXPECT_EXIT(RunWindow(
                    client,
                    [&](TMainForm& form) {
                        if (!offered && !form.Lbl_Start->isHidden()) {
                            offered = true;
                            form.Lbl_StartClick();
                        }
                    },
                    [&](TMainForm&) { return offered ? kStartOffered : kStartNeverOffered; }),
                ::testing::ExitedWithCode(c.startOffered ? kStartOffered : kStartNeverOffered), "");
    // Play denied or not, the patch is installed and recorded.
    EXPECT_EQ(ReadFile(client + "small.txt"), "small");
    EXPECT_EQ(ReadFile(client + "MorixPatchsList.ini"), "[patchs]\r\nsmall.gpf=1\r\n");
    const std::string started = client + "game-started.txt";
    if (c.startOffered) {
        for (int i = 0; i < 100 && ReadFile(started).empty(); ++i) std::this_thread::sleep_for(50ms);
        EXPECT_EQ(ReadFile(started), "-1rag1\n") << "the game was not started with its parameters";
    } else {
        EXPECT_FALSE(fs::exists(started)) << "the game was started although the server denies play";
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, ServerPlayOption,
                         ::testing::Values(PlayCase{"PlayAllowed", "allow", true}, PlayCase{"PlayDenied", "deny", false}),
                         [](const ::testing::TestParamInfo<PlayCase>& p) { return std::string(p.param.name); });

}  // namespace

// No application object here: each window is made in the child process that runs it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
