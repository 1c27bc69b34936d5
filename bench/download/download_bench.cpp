// Downloads one address with the launcher's download function and prints the seconds it took, for
// bench/download/run to set against curl fetching the same file in the same run.
#include <chrono>
#include <cstdio>

#include "platform/download.h"

namespace {

class Quiet : public platform::DownloadEvents {
public:
    void OnStart() override {}
    void OnProgress(std::uint64_t received, std::uint64_t) override { bytes = received; }
    void OnStop(const platform::DownloadResult& result) override { error = result.error; }
    std::uint64_t bytes = 0;
    std::string error;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: download_bench URL FILE\n");
        return 2;
    }
    Quiet events;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = platform::DownloadToFile(argv[1], argv[2], events);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!ok) {
        std::fprintf(stderr, "%s\n", events.error.c_str());
        return 1;
    }
    std::printf("%.3f %llu\n", took.count(), static_cast<unsigned long long>(events.bytes));
    return 0;
}
