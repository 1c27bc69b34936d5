// One libFuzzer entry point per target: FUZZ_CHECK names the check (fuzz_checks.h) it runs. A broken
// property aborts, so libFuzzer saves the input like any crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzcheck::Outcome o =
        fuzzcheck::FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(data), size));
    if (o.problems.empty()) return 0;
    std::fprintf(stderr, "\n%s: %zu broken properties (outcome: %s)\n", FUZZ_NAME, o.problems.size(), o.result.c_str());
    for (const auto& p : o.problems) std::fprintf(stderr, "  - %s\n", p.c_str());
    std::abort();
}
