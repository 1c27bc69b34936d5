#include "platform/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "platform/files.h"

// CURLOPT_PREREQFUNCTION tells when a connection is up, which the stall watch needs.
#if LIBCURL_VERSION_NUM < 0x075000
#error "libcurl 7.80 or later is needed"
#endif

namespace platform {
namespace {

constexpr const char* kUserAgent = "MorixPatcher";
constexpr const char* kAllowedProtocols = "http,https";

// curl_global_init must run once, before the first handle, and must not run twice at once; a
// function-local static gives both. There is no matching cleanup: a download may still be running on
// another thread while the process exits.
CURLcode InitialiseCurl() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    return code;
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The scheme is checked here as well as by libcurl so that an address without one is refused rather
// than guessed to be http.
bool IsHttpAddress(const std::string& url) {
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

std::string Describe(const char* step, const std::string& path) {
    return std::string(step) + " " + path + " (" + std::strerror(errno) + ")";
}

std::string DescribeException(const std::exception_ptr& raised) {
    try {
        std::rethrow_exception(raised);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

// Makes the rename durable: without it a power cut can forget the new name.
void SyncFolderOf(const std::string& path) {
    std::string folder = FolderOf(path);
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The temporary file the body is written to. It replaces the target only through Commit; in every
// other case the destructor removes it, so an early return or an exception leaves nothing behind.
class PartFile {
public:
    explicit PartFile(const std::string& target) : target_(target), temp_(target + ".part") {}
    ~PartFile() {
        if (fd_ >= 0) ::close(fd_);
        if (created_ && !committed_) ::unlink(temp_.c_str());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool Open(std::string& error) {
        // A leftover from an interrupted run is replaced; removing it first also means a symbolic link
        // planted at that name is never written through.
        ::unlink(temp_.c_str());
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error = Describe("cannot create", temp_);
            return false;
        }
        created_ = true;
        return true;
    }

    bool Write(const char* data, std::size_t size, std::string& error) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = Describe("cannot write", temp_);
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            written_ += static_cast<std::uint64_t>(n);
        }
        // The disk starts on what has arrived while the rest is still coming, so that the flush
        // before the rename finds little left to write. Only a hint: the flush still decides.
        if (written_ - hinted_ >= kWritebackStep) {
            ::sync_file_range(fd_, static_cast<off_t>(hinted_), static_cast<off_t>(written_ - hinted_),
                              SYNC_FILE_RANGE_WRITE);
            hinted_ = written_;
        }
        return true;
    }

    bool Commit(std::string& error) {
        if (::fsync(fd_) != 0) {
            error = Describe("cannot flush", temp_);
            return false;
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            error = Describe("cannot close", temp_);
            return false;
        }
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            error = Describe("cannot rename it over", target_);
            return false;
        }
        committed_ = true;
        SyncFolderOf(target_);
        return true;
    }

private:
    std::string target_;
    std::string temp_;
    static constexpr std::uint64_t kWritebackStep = 8 << 20;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t hinted_ = 0;
};

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// State shared with libcurl's callbacks during one transfer. Exceptions must not cross libcurl's C
// frames, so the callbacks catch them, keep the first in `raised` and make libcurl abort.
struct Transfer {
    using Clock = std::chrono::steady_clock;

    Transfer(CURL* handle, DownloadEvents& handler, PartFile& body, std::chrono::seconds stall)
        : curl(handle), events(handler), file(body), stallLimit(stall) {}

    CURL* const curl;
    DownloadEvents& events;
    PartFile& file;
    const std::chrono::seconds stallLimit;
    std::uint64_t received = 0;
    std::uint64_t expected = 0;
    // Set by the first byte of the final response's body. Until then libcurl's byte counts may belong to
    // a redirect's response, which is skipped.
    bool bodyStarted = false;
    bool reported = false;
    std::uint64_t reportedReceived = 0;
    std::uint64_t reportedExpected = 0;
    std::string writeError;
    std::exception_ptr raised;

    // The stall watch. libcurl's own low-speed check averages over several seconds, so a transfer
    // that stops dead would fail several seconds after the limit; this one fails within about a
    // second of it. It runs only while a connection is up (connecting is bounded by the connect
    // limit instead) and never counts time spent in our own notifications.
    bool connected = false;
    bool stalled = false;
    Clock::time_point lastActivity{};
    std::uint64_t lastActivityMark = 0;

    // Notifies only when something changed: libcurl calls its progress function many times a second
    // while it waits, and the handler may be costly.
    void Report() {
        if (reported && reportedReceived == received && reportedExpected == expected) return;
        reported = true;
        reportedReceived = received;
        reportedExpected = expected;
        events.OnProgress(received, expected);
        lastActivity = Clock::now();  // a slow handler is not a silent server
    }

    void Connected() {
        connected = true;
        lastActivity = Clock::now();
    }

    // `mark` grows whenever a byte of any response arrives.
    bool Stalled(std::uint64_t mark) {
        if (!connected || stallLimit.count() <= 0) return false;
        const auto now = Clock::now();
        if (mark != lastActivityMark) {
            lastActivityMark = mark;
            lastActivity = now;
            return false;
        }
        stalled = now - lastActivity >= stallLimit;
        return stalled;
    }
};

#ifdef CURL_WRITEFUNC_ERROR
constexpr std::size_t kWriteFailed = CURL_WRITEFUNC_ERROR;
#else
constexpr std::size_t kWriteFailed = 0;
#endif

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& t = *static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    try {
        if (!t.bodyStarted) {
            t.bodyStarted = true;
            curl_off_t length = -1;
            if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
                length > 0) {
                t.expected = static_cast<std::uint64_t>(length);
            }
        }
        if (!t.file.Write(data, bytes, t.writeError)) return kWriteFailed;
        t.received += bytes;
        t.Report();
    } catch (...) {
        t.raised = std::current_exception();
        return kWriteFailed;
    }
    return bytes;
}

// libcurl calls this often while data flows and about once a second while nothing does, which is what
// drives the stall watch. A non-zero return aborts the transfer.
int OnTransferInfo(void* context, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(context);
    try {
        if (t.bodyStarted) {
            if (downloadTotal > 0) t.expected = static_cast<std::uint64_t>(downloadTotal);
            t.Report();
        }
        // Header bytes count as activity too: a server may be slow to finish its head.
        long headerBytes = 0;
        curl_easy_getinfo(t.curl, CURLINFO_HEADER_SIZE, &headerBytes);
        const std::uint64_t mark = static_cast<std::uint64_t>(headerBytes) +
                                   static_cast<std::uint64_t>(downloadNow > 0 ? downloadNow : 0) + t.received;
        if (t.Stalled(mark)) return 1;
    } catch (...) {
        t.raised = std::current_exception();
        return 1;
    }
    return 0;
}

// A new socket means a new connection is being made (the first, or one for a redirect): connecting is
// bounded by the connect limit, so the stall watch pauses until the request goes out.
int OnNewSocket(void* context, curl_socket_t, curlsocktype) {
    static_cast<Transfer*>(context)->connected = false;
    return CURL_SOCKOPT_OK;
}

// Called once the connection is up (new or reused) and the request is about to be sent.
int OnRequestReady(void* context, char*, char*, int, int) {
    static_cast<Transfer*>(context)->Connected();
    return CURL_PREREQFUNC_OK;
}

std::string Trimmed(const char* text) {
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) {
        s.pop_back();
    }
    return s;
}

// Why a transfer that libcurl ended with `code` failed, as the middle of the error sentence.
std::string Reason(CURLcode code, const Transfer& t, const DownloadLimits& limits, long status,
                   const std::string& detail) {
    const std::string more = detail.empty() ? std::string() : " (" + detail + ")";
    switch (code) {
        case CURLE_HTTP_RETURNED_ERROR:
            return "the server answered HTTP " + std::to_string(status);
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "a redirect led to an address that is not http or https" + more;
        case CURLE_TOO_MANY_REDIRECTS:
            return "it redirected more than " + std::to_string(limits.maxRedirects) + " times";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "the server's name could not be resolved" + more;
        case CURLE_COULDNT_CONNECT:
            return "no connection could be made to the server" + more;
        case CURLE_OPERATION_TIMEDOUT:
            if (!t.connected) {
                return "no connection was made within " + std::to_string(limits.connect.count()) + " s";
            }
            [[fallthrough]];
        case CURLE_ABORTED_BY_CALLBACK:
            if (code == CURLE_ABORTED_BY_CALLBACK && !t.stalled) break;
            if (!t.bodyStarted) {
                return "nothing arrived for " + std::to_string(limits.stall.count()) +
                       " s before the body began";
            }
            return "nothing arrived for " + std::to_string(limits.stall.count()) + " s after " +
                   std::to_string(t.received) + (t.expected > 0 ? " of " + std::to_string(t.expected) : "") +
                   " bytes of the body";
        case CURLE_PARTIAL_FILE:
            if (t.expected > 0) {
                return "the body ended after " + std::to_string(t.received) + " of " +
                       std::to_string(t.expected) + " bytes";
            }
            return "the connection closed before the end of the body, after " + std::to_string(t.received) +
                   " bytes";
        case CURLE_RECV_ERROR:
            return "the connection broke after " + std::to_string(t.received) + " bytes of the body" + more;
        case CURLE_PEER_FAILED_VERIFICATION:
            return "the server's certificate was not accepted" + more;
        case CURLE_WRITE_ERROR:
            if (!t.writeError.empty()) return t.writeError;
            break;
        default:
            break;
    }
    return std::string(curl_easy_strerror(code)) + more;
}

// Everything between OnStart and OnStop. Throws only what a notification threw (after the transfer
// stopped and the partial file is gone) or what the standard library throws.
DownloadResult Run(const std::string& url, const std::string& path, DownloadEvents& events,
                   const DownloadLimits& limits) {
    DownloadResult result;
    std::string subject = url;
    const auto fail = [&](const std::string& why) {
        result.ok = false;
        result.error = "Could not download " + subject + ": " + why + ".";
        return result;
    };

    if (!IsHttpAddress(url)) return fail("only http and https addresses are downloaded");
    if (InitialiseCurl() != CURLE_OK) return fail("the network library could not be initialised");

    PartFile file(path);
    std::string fileError;
    if (!file.Open(fileError)) return fail(fileError);

    // Declared before the handle, which may write to it until it is cleaned up.
    char detail[CURL_ERROR_SIZE] = {};
    CurlHandle handle(curl_easy_init());
    if (!handle) return fail("the network library could not create a transfer");
    CURL* const curl = handle.get();
    Transfer t(curl, events, file, limits.stall);

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    // No signals: libcurl runs on whatever thread calls us, and signal handlers are process-wide.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
#else
    (void)kAllowedProtocols;
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS,
                     static_cast<long>(limits.maxRedirects < 0 ? 0 : limits.maxRedirects));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    // A status of 400 or more fails before any of its body is written.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
    // Besides being a second stall check, the low-speed limit makes libcurl wake about once a second
    // while nothing arrives, which runs the progress function and so the stall watch.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, OnNewSocket);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &t);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, OnRequestReady);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.httpStatus);
    char* last = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last && url != last) {
        subject = url + " (redirected to " + last + ")";
    }
    if (t.raised) std::rethrow_exception(t.raised);

    if (code != CURLE_OK) return fail(Reason(code, t, limits, result.httpStatus, Trimmed(detail)));
    if (result.httpStatus < 200 || result.httpStatus > 299) {
        return fail("the server answered HTTP " + std::to_string(result.httpStatus) + " instead of the file");
    }
    // libcurl already fails a body cut short of its Content-Length; this guards the file regardless.
    if (t.expected > 0 && t.received != t.expected) {
        return fail("the body has " + std::to_string(t.received) + " bytes but " +
                    std::to_string(t.expected) + " were announced");
    }
    t.Report();  // an empty body has had no notification yet
    if (!file.Commit(fileError)) return fail(fileError);
    result.ok = true;
    return result;
}

}  // namespace

bool DownloadToFile(const std::string& url, const std::string& path, DownloadEvents& events,
                    const DownloadLimits& limits) {
    DownloadResult result;
    std::exception_ptr raised;
    try {
        events.OnStart();
        result = Run(url, path, events, limits);
    } catch (...) {
        raised = std::current_exception();
        result.ok = false;
        result.error =
            "Could not download " + url + ": stopped by an exception (" + DescribeException(raised) + ").";
    }
    events.OnStop(result);
    if (raised) std::rethrow_exception(raised);
    return result.ok;
}

}  // namespace platform
