// bench_measure: runs one command and reports what it cost, for the bench scripts' baselines (cp,
// curl) and for drivers whose whole process is the figure (peak memory).
//
//   bench_measure [-o FILE] [-q] COMMAND [ARGS...]
//
// Writes one line to FILE (standard error by default):
//   us=... user_us=... sys_us=... maxrss_kib=... read_bytes=... write_bytes=... status=...
// us (wall-clock) runs from just before fork to the end of the command; user_us, sys_us and maxrss_kib are
// the command's own (wait4); read_bytes and write_bytes are the bytes its process made the storage
// layer fetch or write (/proc/PID/io, read while the process is a zombie, so its children reaped
// by it are not counted there). -q sends the command's standard output to /dev/null. The exit status
// is the command's. `-o /dev/stdout -q` gives the line alone on standard output.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

long long NowUs() {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

long long Us(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

// A field of /proc/PID/io, or -1 when it cannot be read.
long long IoField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value)
        if (key == name + ":") return value;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* outPath = nullptr;
    bool quiet = false;
    int first = 1;
    while (first < argc) {
        if (std::strcmp(argv[first], "-o") == 0 && first + 1 < argc) {
            outPath = argv[first + 1];
            first += 2;
        } else if (std::strcmp(argv[first], "-q") == 0) {
            quiet = true;
            ++first;
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: bench_measure [-o FILE] [-q] COMMAND [ARGS...]\n");
        return 2;
    }
    const long long start = NowUs();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("bench_measure: fork");
        return 2;
    }
    if (pid == 0) {
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 1);
        }
        ::execvp(argv[first], argv + first);
        std::fprintf(stderr, "bench_measure: %s: %s\n", argv[first], std::strerror(errno));
        ::_exit(127);
    }
    // Wait without reaping, so that /proc/PID/io can still be read, then reap with the rusage.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    const long long end = NowUs();
    const long long readBytes = IoField(pid, "read_bytes");
    const long long writeBytes = IoField(pid, "write_bytes");
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::FILE* out = outPath ? std::fopen(outPath, "w") : stderr;
    if (!out) {
        std::perror("bench_measure: -o");
        return 2;
    }
    std::fprintf(out, "us=%lld user_us=%lld sys_us=%lld maxrss_kib=%ld read_bytes=%lld write_bytes=%lld status=%d\n",
                 end - start, Us(usage.ru_utime), Us(usage.ru_stime), usage.ru_maxrss, readBytes, writeBytes, code);
    if (out != stderr) std::fclose(out);
    return code;
}
