#include "startup/startup.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <thread>

#include "log/logger.h"
#include "patch/patch_state.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

struct StartupState {
    std::string programDir;
    std::vector<std::string> words;
};

StartupState g_startup;

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Whether another running process executes the file at `path`. Windows refuses to overwrite the file
// of a running program, so there the copy over the old launcher waits until the old launcher has
// ended; Linux allows it, and the new launcher would then start while the old one still installs the
// patches after the new executable, both installing the same patches into the same archives.
bool RunningElsewhere(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string wanted = fs::weakly_canonical(path, ec).string();
    if (ec) return false;
    const std::string self = std::to_string(::getpid());
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid == self || pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
        // Fails for a process that has ended (a zombie) or that belongs to another user.
        char exe[4096];
        const ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), exe, sizeof exe);
        if (n > 0 && std::string_view(exe, static_cast<std::size_t>(n)) == wanted) return true;
    }
    return false;
}

}  // namespace

const std::string& ProgramDir() { return g_startup.programDir; }

void StartUp(std::vector<std::string> words) {
    StartUpIn(platform::FolderOf(platform::ExecutablePath()), std::move(words));
}

void StartUpIn(const std::string& programDir, std::vector<std::string> words) {
    g_startup.programDir = programDir;
    g_startup.words = std::move(words);
    LogSetPath(g_startup.programDir);
    EngineStart(g_startup.programDir, platform::ExecutablePath());
}

StartMode ChooseMode(const std::vector<std::string>& words) {
    if (words.empty()) return StartMode::Normal;
    if (words[0] == kUpdate1) return StartMode::Update1;
    if (words[0] == kUpdate2) return StartMode::Update2;
    return StartMode::Normal;
}

std::string JoinParams(const std::vector<std::string>& words) {
    std::string joined;
    for (std::size_t i = 1; i < words.size(); ++i) joined += words[i] + ' ';
    std::size_t begin = 0, end = joined.size();
    while (begin < end && IsTrimmed(joined[begin])) ++begin;
    while (end > begin && IsTrimmed(joined[end - 1])) --end;
    return joined.substr(begin, end - begin);
}

std::string JoinParams() { return JoinParams(g_startup.words); }

bool ReplaceExecutable(const std::string& self, const std::string& target, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (!RunningElsewhere(target) && platform::CopyFileAtomic(self, target)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int RunUpdate1() {
    const std::string target = JoinParams();
    if (target.empty()) return 0;
    const std::string self = platform::ExecutablePath();
    // The copy replaces the old file in one rename, so unlike a delete-then-copy a failure leaves the
    // old launcher in place. Whether or not it succeeded, whatever lies at `target` is started: an old
    // launcher that could not be replaced then deletes us and runs in its old version.
    ReplaceExecutable(self, target);
    platform::StartProgram(target, {kUpdate2, self});
    return 0;
}

void RunUpdate2() { platform::DeleteFile(JoinParams()); }
