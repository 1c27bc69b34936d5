#include "log/logger.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

LoggerState g_logger;

// One write per line: the file holds whole lines only, up to the last one logged. A failed or short
// write is not retried; the next line is written as usual.
void WriteLine(std::string_view text) {
    std::string line(text.substr(0, kMaxLogLine));
    line += "\r\n";
    [[maybe_unused]] const ssize_t n = ::write(g_logger.LogFile, line.data(), line.size());
}

}  // namespace

LoggerState& Logger() { return g_logger; }

void LogSetPath(const std::string& programDir) { g_logger.LogPath = programDir + std::string(kLogFileName); }

void LogOpen() {
    if (g_logger.LogActive) LogClose();
    ::unlink(g_logger.LogPath.c_str());
    // O_EXCL: the file was just deleted, so finding one again means another process is creating it;
    // two launchers must not interleave their lines, and the later one then runs without a log.
    g_logger.LogFile = ::open(g_logger.LogPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    g_logger.LogActive = g_logger.LogFile >= 0;
}

void LogClose() {
    g_logger.LogActive = false;
    if (g_logger.LogFile >= 0) ::close(g_logger.LogFile);
    g_logger.LogFile = -1;
}

void LogLine(std::string_view text) {
    if (!g_logger.LogActive) return;
    WriteLine(text);
}

void LogFormat(std::string_view pattern, std::initializer_list<platform::FormatArg> args) {
    if (!g_logger.LogActive) return;
    WriteLine(platform::FormatPattern(pattern, args));
}

void LogBlank() { LogLine({}); }

void LogHeading() {
    LogLine("Selvarin Patcher Log");
    LogLine("-----------------");
    LogBlank();
}

void LogReset() {
    LogClose();
    g_logger = LoggerState{};
}
