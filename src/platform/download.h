// Downloading one file over HTTP or HTTPS, synchronously, with notifications on the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// How a download ended. `error` is empty on success; on failure it is one sentence that names the
// address and says what failed, ready for the update log.
struct DownloadResult {
    bool ok = false;
    long httpStatus = 0;  // status of the last response received; 0 when no response arrived
    std::string error;
};

// Receives the notifications of one download. Every call arrives on the thread that called
// DownloadToFile, before it returns, in this order: OnStart once, OnProgress any number of times,
// OnStop once. A handler may take its time and may run arbitrary code, including processing window
// events or another download. To cancel, throw from OnStart or OnProgress: the transfer stops, the
// partial file is removed, OnStop reports the failure, and then the exception reaches the caller.
class DownloadEvents {
public:
    virtual ~DownloadEvents() = default;

    virtual void OnStart() = 0;
    // `received` counts body bytes written so far and never goes backwards within one download.
    // `expected` is the announced Content-Length, or 0 while it is unknown (no length announced, or
    // the response has not arrived yet). Called at least once for every piece of the body received,
    // and at least once on success; never twice in a row with the same values.
    virtual void OnProgress(std::uint64_t received, std::uint64_t expected) = 0;
    virtual void OnStop(const DownloadResult& result) = 0;
};

struct DownloadLimits {
    // Longest wait for the connection (TCP and TLS) to be made. Zero leaves libcurl's default, 300 s.
    std::chrono::seconds connect{30};
    // Once connected, the transfer fails when nothing at all arrives for this long (checked about once
    // a second). Time spent in the notifications does not count. Zero disables the check.
    std::chrono::seconds stall{60};
    // Redirects followed before giving up; 0 refuses every redirect. A negative value counts as 0.
    int maxRedirects = 10;
};

// Downloads `url` into the file `path`. Only http:// and https:// addresses are accepted, also as
// redirect targets; certificates are verified. The body goes to a temporary file beside `path`
// (`path` + ".part"), which is flushed and renamed over `path` only when the whole body arrived, so
// on failure a file already at `path` is untouched and nothing partial is left behind.
//
// A failure is: an address that is not http or https, a connection or transfer error, a stall, too
// many redirects, a final status outside 200-299, a body shorter than its Content-Length, or a
// local file error. Returns the result's `ok`, which OnStop also receives.
//
// Safe to call from several threads at once (each with its own `events`).
bool DownloadToFile(const std::string& url, const std::string& path, DownloadEvents& events,
                    const DownloadLimits& limits = {});

}  // namespace platform
