// update_download_bench: one pass of the update cycle as morix-update runs it (configuration, log,
// the terminal window, the patch list, every patch it names downloaded with the engine's own
// notifications, the registry, the installation), with every download timed where the cycle calls
// it. Prints one line per download:
//
//   url=... ok=1 bytes=... us=... user_us=... sys_us=... notifications=...
//
// then `cycle_us=... failures=...` for the whole pass. us is platform::DownloadToFile with the
// engine's cstatus_callback (status text, speed figure and bar at every notification), from the
// request to the file flushed and renamed into place; user_us and sys_us are the whole process's
// CPU time over that call (getrusage, every thread). The terminal window writes to /dev/null, as it
// would to a file.
//
//   update_download_bench CLIENT_DIR      CLIENT_DIR holds the Config.vrk naming the server's list
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "log/logger.h"
#include "patch/patch_state.h"
#include "patch/patch_window.h"
#include "patch/update_cycle.h"
#include "platform/download.h"
#include "platform/files.h"
#include "ui/console_window.h"

namespace {

using Clock = std::chrono::steady_clock;

long long Us(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

long long MicrosecondsSince(Clock::time_point start) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// Passes every notification on to the engine's callback, counting them.
class Counting : public platform::DownloadEvents {
public:
    explicit Counting(platform::DownloadEvents& inner) : inner_(inner) {}
    void OnStart() override { inner_.OnStart(); }
    void OnProgress(std::uint64_t received, std::uint64_t expected) override {
        ++notifications;
        inner_.OnProgress(received, expected);
    }
    void OnStop(const platform::DownloadResult& result) override { inner_.OnStop(result); }
    long notifications = 0;

private:
    platform::DownloadEvents& inner_;
};

struct Timed {
    std::string url;
    bool ok = false;
    long long bytes = 0, us = 0, userUs = 0, sysUs = 0;
    long notifications = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: update_download_bench CLIENT_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    if (dir.back() != '/') dir += '/';
    std::setlocale(LC_ALL, "");

    std::vector<Timed> downloads;
    SetDownloadFunction([&downloads](const std::string& url, const std::string& path, platform::DownloadEvents& events) {
        Counting counting(events);
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        const auto start = Clock::now();
        const bool ok = platform::DownloadToFile(url, path, counting);
        Timed t;
        t.us = MicrosecondsSince(start);
        ::getrusage(RUSAGE_SELF, &after);
        t.url = url;
        t.ok = ok;
        struct stat st {};
        t.bytes = ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
        t.userUs = Us(after.ru_utime) - Us(before.ru_utime);
        t.sysUs = Us(after.ru_stime) - Us(before.ru_stime);
        t.notifications = counting.notifications;
        downloads.push_back(t);
        return ok;
    });

    EngineStart(dir, platform::ExecutablePath());
    LogReset();
    LogSetPath(dir);
    PatcherConfig = {};
    if (!LoadConfig(dir)) {
        std::fprintf(stderr, "update_download_bench: cannot read %sConfig.vrk\n", dir.c_str());
        return 2;
    }
    if (PatcherConfig.LogEnabled) {
        LogOpen();
        LogHeading();
    }
    std::FILE* sink = std::fopen("/dev/null", "w");
    ConsoleWindow window(sink);
    SetEngineWindow(&window);
    const auto start = Clock::now();
    FormActivate();
    if (window.newsRequested) Wbs_NewsNavigateComplete2();
    const long long cycleUs = MicrosecondsSince(start);
    window.Flush();
    SetEngineWindow(nullptr);
    const int failures = Patch().Failures;
    EngineEnd();
    LogReset();

    for (const Timed& t : downloads)
        std::printf("url=%s ok=%d bytes=%lld us=%lld user_us=%lld sys_us=%lld notifications=%ld\n", t.url.c_str(),
                    t.ok ? 1 : 0, t.bytes, t.us, t.userUs, t.sysUs, t.notifications);
    std::printf("cycle_us=%lld failures=%d\n", cycleUs, failures);
    return failures == 0 ? 0 : 1;
}
