/*
 * Tests DownloadToFile against a local HttpTestServer. Every call must send exactly one start
 * first and one stop last, progress that only moves forward, and a return value that agrees with
 * result.ok. Success must leave exactly the body at the target, and failure must leave whatever
 * was there before. The Download fixture owns a TempDir, a target path inside it and the server.
 * Fetch runs one download with the Quick limits and checks those rules after each call. Cases
 * cover body framing, redirects and their bound, refused schemes, connect and stall limits,
 * exceptions thrown from handlers, and nested and concurrent downloads.
 */
#include "platform/download.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/http_test_server.h"
#include "support/temp_dir.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Records every notification, in order, and can run test code inside them as a launcher would.
class RecordingEvents : public DownloadEvents {
public:
    struct Progress {
        std::uint64_t received;
        std::uint64_t expected;
    };

    // onStart lets a test act, or throw, inside the start notification, as a launcher's handler
    // would.
    void OnStart() override {
        order += 'S';
        if (onStart) onStart();
    }
    void OnProgress(std::uint64_t received, std::uint64_t expected) override {
        order += 'P';
        progress.push_back({received, expected});
        if (onProgress) onProgress(received, expected);
    }
    // Only the last result is kept; ExpectWellFormed checks that there was exactly one stop.
    void OnStop(const DownloadResult& r) override {
        order += 'E';
        result = r;
    }

    // One letter per notification: S start, P progress, E stop.
    std::string order;
    std::vector<Progress> progress;
    DownloadResult result;
    std::function<void()> onStart;
    std::function<void(std::uint64_t, std::uint64_t)> onProgress;
};

// The rules every download keeps, whatever happened: one start first, one stop last, progress that
// never goes back nor repeats itself, and a return value that agrees with the result.
void ExpectWellFormed(const RecordingEvents& events, bool returned) {
    // At least a start and a stop, even for a download that never connected.
    ASSERT_GE(events.order.size(), 2u) << events.order;
    EXPECT_EQ(events.order.front(), 'S') << events.order;
    EXPECT_EQ(events.order.back(), 'E') << events.order;
    EXPECT_EQ(std::count(events.order.begin(), events.order.end(), 'S'), 1) << events.order;
    EXPECT_EQ(std::count(events.order.begin(), events.order.end(), 'E'), 1) << events.order;
    for (std::size_t i = 1; i < events.progress.size(); ++i) {
        const auto& before = events.progress[i - 1];
        const auto& now = events.progress[i];
        EXPECT_GE(now.received, before.received) << "progress went back at notification " << i;
        // A repeat with the same received count but a different expected size is still allowed.
        EXPECT_FALSE(now.received == before.received && now.expected == before.expected)
            << "notification " << i << " repeats " << now.received << "/" << now.expected;
    }
    EXPECT_EQ(returned, events.result.ok);
    // An error text is present exactly when the download failed.
    EXPECT_EQ(events.result.ok, events.result.error.empty()) << events.result.error;
}

// Deterministic bytes of every value, so a lost, doubled or reordered piece shows.
std::string Bytes(std::size_t size, unsigned seed = 7) {
    // A fixed seed gives the same bytes for the same size and seed, so a test can compare the file
    // with a second call; concurrent tests use different seeds so that files cannot be mixed up.
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(random() & 0xFF);
    return out;
}

// Short limits so that failing cases end quickly.
DownloadLimits Quick() {
    DownloadLimits limits;
    limits.connect = 2s;
    limits.stall = 1s;
    // Followed redirects allowed before the download fails (RedirectsAreBounded counts them).
    limits.maxRedirects = 5;
    return limits;
}

class Download : public ::testing::Test {
protected:
    // The server is on this machine; a proxy from the environment must not be asked for it.
    static void SetUpTestSuite() {
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
    }

    bool Fetch(const std::string& url, RecordingEvents& events, const DownloadLimits& limits = Quick()) {
        const bool returned = DownloadToFile(url, target, events, limits);
        ExpectWellFormed(events, returned);
        return returned;
    }

    // What the folder holds, sorted: shows a partial or temporary file left behind.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    // Declared after `dir`, so `dir` is already built when this initializer runs.
    std::string target = dir.dir() + "patch.grf";
    HttpTestServer server;
};

using Names = std::vector<std::string>;

TEST_F(Download, DeliversTheBodyExactly) {
    const auto framed = [](std::string body, BodyFraming framing) {
        HttpReply reply = HttpReply::Body(std::move(body));
        reply.framing = framing;
        reply.chunkBytes = 1000;
        return reply;
    };
    struct Case {
        const char* name;
        HttpReply reply;
        // 0 where the reply carries no length (ended by close, or chunked): progress then reports
        // an unknown size. The small text is 12 + 12 = 24 bytes.
        std::uint64_t expected;  // what progress should say was announced
    } cases[] = {
        {"small text", HttpReply::Body("patch list\r\n1 data.grf\r\n"), 24},
        {"empty", HttpReply::Body(""), 0},
        {"every byte value", HttpReply::Body(Bytes(4096)), 4096},
        {"no length, ends at close", framed(Bytes(5000), BodyFraming::Close), 0},
        {"chunked", framed(Bytes(5000), BodyFraming::Chunked), 0},
        {"slow pieces", HttpReply::Slow(Bytes(3000), 1000, 20ms), 3000},
        {"several megabytes", HttpReply::Body(Bytes(4 * 1024 * 1024, 11)), 4 * 1024 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Route("/file", c.reply);
        RecordingEvents events;
        ASSERT_TRUE(Fetch(server.Url("/file"), events)) << events.result.error;
        EXPECT_EQ(events.result.httpStatus, 200);
        EXPECT_TRUE(TempDir::ReadFile(target) == c.reply.body) << "the file differs from the body";
        ASSERT_FALSE(events.progress.empty());
        EXPECT_EQ(events.progress.back().received, c.reply.body.size());
        EXPECT_EQ(events.progress.back().expected, c.expected);
        // Only the target remains, so no temporary file was left next to it.
        EXPECT_EQ(Listing(), Names{"patch.grf"});
    }
}

TEST_F(Download, ReportsEachPieceAsItArrives) {
    // Five pieces of 1000 bytes, 30 ms apart.
    server.Route("/file", HttpReply::Slow(Bytes(5000), 1000, 30ms));
    RecordingEvents events;
    ASSERT_TRUE(Fetch(server.Url("/file"), events)) << events.result.error;
    // At least one notification per piece, and the first before the body is complete, so progress
    // is reported as the data arrives.
    ASSERT_GE(events.progress.size(), 5u) << "fewer notifications than pieces sent";
    EXPECT_LT(events.progress.front().received, 5000u) << "nothing was reported before the end";
    for (const auto& p : events.progress) EXPECT_EQ(p.expected, 5000u);
}

// The 20000-byte body of each redirect is larger than the real file, so a leak would show in the
// file or in the reported sizes.
TEST_F(Download, FollowsRedirects) {
    // A redirect's own body is bigger than the file: it must neither reach the file nor the progress.
    const auto redirect = [](std::string location, int status) {
        HttpReply reply = HttpReply::Redirect(std::move(location), status);
        reply.body = std::string(20000, 'r');
        return reply;
    };
    const std::string body = "the real file";
    server.Route("/file", HttpReply::Body(body));
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, HttpReply>> routes;  // the download starts at the first
    } cases[] = {
        {"302 to a path", {{"/302", redirect("/file", 302)}}},
        {"301 to a full address", {{"/301", redirect(server.Url("/file"), 301)}}},
        {"307", {{"/307", redirect("/file", 307)}}},
        {"a chain of three",
         {{"/a", redirect("/b", 302)}, {"/b", redirect("/c", 301)}, {"/c", redirect("/file", 302)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [path, reply] : c.routes) server.Route(path, reply);
        // /file is requested exactly once per case, whatever the chain before it.
        const std::size_t before = server.RequestCount("/file");
        RecordingEvents events;
        ASSERT_TRUE(Fetch(server.Url(c.routes.front().first), events)) << events.result.error;
        EXPECT_EQ(TempDir::ReadFile(target), body);
        EXPECT_EQ(server.RequestCount("/file"), before + 1);
        ASSERT_FALSE(events.progress.empty());
        EXPECT_EQ(events.progress.back().received, body.size());
        for (const auto& p : events.progress) EXPECT_EQ(p.expected, body.size());
    }
}

// Every way a download can fail leaves what was at the path before: nothing, or the old file whole.
TEST_F(Download, FailureLeavesNoPartialFile) {
    // A chunked body of 6000 bytes in pieces of 1000, of which only 3000 are sent before the
    // connection ends.
    HttpReply chunkedCut = HttpReply::Body(Bytes(6000));
    chunkedCut.framing = BodyFraming::Chunked;
    chunkedCut.chunkBytes = 1000;
    chunkedCut.sendBytes = 3000;
    // An ftp address on the test server's own port, so a redirect that was followed would show up
    // as a second connection.
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/old.grf";
    struct Case {
        const char* name;
        HttpReply reply;
        long status;
        const char* mentions;  // part of the error sentence
    } cases[] = {
        {"not found", HttpReply::Body("gone", 404), 404, "404"},
        {"server error", HttpReply::Body("oops", 500), 500, "500"},
        {"short body", HttpReply::ShortBody(Bytes(1000), 5000), 200, "1000 of 5000"},
        {"reset in the body", HttpReply::ResetAfter(Bytes(200000), 100000), 200, "broke"},
        {"chunked body cut", chunkedCut, 200, "before the end"},
        {"redirect to a local file", HttpReply::Redirect("file:///etc/passwd"), 302, "file:///etc/passwd"},
        {"redirect to ftp", HttpReply::Redirect(ftp), 302, "ftp://"},
        {"redirect without a location", HttpReply::Body("", 302), 302, "302"},
    };
    const struct {
        const char* name;
        const char* before;  // contents at the path before the call; nullptr for no file
    } setups[] = {{"no file before", nullptr}, {"old file before", "old contents"}};

    for (const auto& setup : setups) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + setup.name);
            server.Route("/file", c.reply);
            // The path is reset before each case, so `before` alone decides what it holds.
            std::filesystem::remove(target);
            if (setup.before) dir.Write("patch.grf", setup.before);
            const std::size_t connectionsBefore = server.ConnectionCount();

            RecordingEvents events;
            const std::string url = server.Url("/file");
            EXPECT_FALSE(Fetch(url, events));
            EXPECT_EQ(events.result.httpStatus, c.status);
            // The error text names the address that was asked for, and also carries the case's
            // detail.
            EXPECT_NE(events.result.error.find(url), std::string::npos) << events.result.error;
            EXPECT_NE(events.result.error.find(c.mentions), std::string::npos) << events.result.error;
            // One connection: no retry, and no second connection for a refused redirect.
            EXPECT_EQ(server.ConnectionCount() - connectionsBefore, 1u);
            if (setup.before) {
                EXPECT_EQ(Listing(), Names{"patch.grf"});
                EXPECT_EQ(dir.Read("patch.grf"), setup.before);
            } else {
                EXPECT_EQ(Listing(), Names{});
            }
        }
    }
}

TEST_F(Download, RedirectsAreBounded) {
    server.Route("/loop", HttpReply::Redirect("/loop"));
    for (const int limit : {0, 1, 4}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        DownloadLimits limits = Quick();
        limits.maxRedirects = limit;
        const std::size_t before = server.RequestCount("/loop");
        RecordingEvents events;
        EXPECT_FALSE(Fetch(server.Url("/loop"), events, limits));
        // A limit of N gives N + 1 requests, the first one plus N that were followed; the failure
        // reports the last 302.
        EXPECT_EQ(server.RequestCount("/loop") - before, static_cast<std::size_t>(limit + 1));
        EXPECT_EQ(events.result.httpStatus, 302);
        EXPECT_NE(events.result.error.find("redirected more than"), std::string::npos) << events.result.error;
        EXPECT_EQ(Listing(), Names{});
    }
}

TEST_F(Download, RefusesAddressesThatAreNotHttp) {
    server.Route("/file", HttpReply::Body("served"));
    const std::string hostAndPath = "127.0.0.1:" + std::to_string(server.port()) + "/file";
    const std::string addresses[] = {
        "file:///etc/passwd",
        "ftp://" + hostAndPath,
        "dict://" + hostAndPath,
        "gopher://" + hostAndPath,
        hostAndPath,  // no scheme: not guessed to be http
        "",
    };
    // None of these addresses may connect at all: the status stays 0, and the server's connection
    // count stays 0 (checked below).
    for (const auto& url : addresses) {
        SCOPED_TRACE(url);
        RecordingEvents events;
        EXPECT_FALSE(Fetch(url, events));
        EXPECT_EQ(events.result.httpStatus, 0);
        // The error begins with "Could not download <address>:", even for the empty address.
        EXPECT_NE(events.result.error.find("Could not download " + url + ":"), std::string::npos)
            << events.result.error;
        EXPECT_EQ(Listing(), Names{});
    }
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST_F(Download, AcceptsTheSchemeInAnyCase) {
    server.Route("/file", HttpReply::Body("served"));
    RecordingEvents events;
    EXPECT_TRUE(Fetch("HTTP://127.0.0.1:" + std::to_string(server.port()) + "/file", events))
        << events.result.error;
    EXPECT_EQ(dir.Read("patch.grf"), "served");
}

// An old file at the target must not turn the request into a conditional or partial one.
TEST_F(Download, AsksPlainlyForTheWholeFile) {
    // With a file already there, a client that revalidates or resumes would say so in its headers.
    dir.Write("patch.grf", "old contents");
    server.Route("/file", HttpReply::Body("new contents"));
    RecordingEvents events;
    ASSERT_TRUE(Fetch(server.Url("/file"), events)) << events.result.error;
    const auto requests = server.RequestsFor("/file");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The request identifies itself with this fixed user agent.
    EXPECT_EQ(requests[0].Header("User-Agent"), "MorixPatcher");
    for (const char* header :
         {"If-Modified-Since", "If-Unmodified-Since", "If-None-Match", "If-Match", "If-Range", "Range"}) {
        EXPECT_FALSE(requests[0].Header(header).has_value()) << header;
    }
    EXPECT_EQ(dir.Read("patch.grf"), "new contents");
}

TEST_F(Download, ConnectionRefused) {
    std::string url;
    {
        // The server is destroyed at the end of this block, so its address points to a port that
        // was just closed.
        HttpTestServer closed;
        url = closed.Url("/file");
    }
    RecordingEvents events;
    EXPECT_FALSE(Fetch(url, events));
    EXPECT_EQ(events.result.httpStatus, 0);
    EXPECT_NE(events.result.error.find(url), std::string::npos) << events.result.error;
    EXPECT_EQ(Listing(), Names{});
}

// A port whose accept queue is full: the kernel drops new connection attempts, so they hang as they
// would towards a host that does not answer.
class UnansweredPort {
public:
    // A loopback port whose accept queue is already full, so further connection attempts are left
    // hanging instead of being refused.
    UnansweredPort() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is left at 0, so the kernel chooses one; getsockname reads it back into
        // `address`, which the fillers then connect to.
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // These connections are never accepted; with a backlog of 0 they fill the queue, and they
        // are closed only in the destructor.
        for (int& fd : fillers_) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~UnansweredPort() {
        for (int fd : fillers_) ::close(fd);
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    int fillers_[3] = {-1, -1, -1};
    std::uint16_t port_ = 0;
};

// A quiet server or an unanswered connection ends the download at its limit instead of hanging it.
// Each case waits out a limit of a second or two, so the cases run at once, each on its own thread
// and into its own file.
TEST_F(Download, WaitingEndsAtTheLimits) {
    UnansweredPort unanswered;
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(unanswered.port()) + "/file";
    server.Route("/stall-head", HttpReply::StallBeforeHead());
    server.Route("/stall-body", HttpReply::StallAfter(Bytes(10000), 4000));
    server.Route("/to-nowhere", HttpReply::Redirect(nowhere));
    // Both limits are set again here, so the expected error texts ("1 s", "2 s") do not depend on
    // Quick's values.
    DownloadLimits limits = Quick();
    // Connecting has its own, longer limit: the stall limit must not cut a connection attempt short.
    limits.connect = 2s;
    limits.stall = 1s;
    struct Case {
        const char* name;
        std::string url;
        const char* before;  // contents of the file before the call; nullptr for no file
        long status;
        const char* mentions;
    } cases[] = {
        {"stall before the head", server.Url("/stall-head"), nullptr, 0,
         "nothing arrived for 1 s before the body"},
        {"stall in the body", server.Url("/stall-body"), "old contents", 200, "after 4000 of 10000 bytes"},
        {"connection not made", nowhere, nullptr, 0, "no connection was made within 2 s"},
        {"connection after a redirect not made", server.Url("/to-nowhere"), "old contents", 302,
         "no connection was made within 2 s"},
    };
    // The cases run on separate threads, each with its own events, return flag and target file
    // "case<i>"; all threads are joined before any result is read.
    constexpr std::size_t kCases = std::size(cases);
    RecordingEvents events[kCases];
    bool returned[kCases] = {};
    // Holds only the files written beforehand, which must come out unchanged; a failed download
    // must add nothing.
    Names expectedListing;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kCases; ++i) {
        const std::string name = "case" + std::to_string(i);
        if (cases[i].before) {
            dir.Write(name, cases[i].before);
            expectedListing.push_back(name);
        }
        // `i` and `name` are copied for each thread, while everything else is captured by
        // reference and outlives the threads because they are joined first.
        threads.emplace_back([&, i, name] {
            returned[i] = DownloadToFile(cases[i].url, dir.dir() + name, events[i], limits);
        });
    }
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < kCases; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        ExpectWellFormed(events[i], returned[i]);
        EXPECT_FALSE(returned[i]);
        EXPECT_EQ(events[i].result.httpStatus, c.status);
        EXPECT_NE(events[i].result.error.find(c.url), std::string::npos) << events[i].result.error;
        EXPECT_NE(events[i].result.error.find(c.mentions), std::string::npos) << events[i].result.error;
        if (c.before) {
            EXPECT_EQ(dir.Read("case" + std::to_string(i)), c.before);
        }
    }
    // The folder must hold exactly the files that existed beforehand.
    EXPECT_EQ(Listing(), expectedListing) << "a partial file was left";
}

TEST_F(Download, MissingDestinationFolderFails) {
    server.Route("/file", HttpReply::Body("served"));
    // The target's folder does not exist; the download must fail, name the path in its error, and
    // create nothing.
    target = dir.dir() + "absent/patch.grf";
    RecordingEvents events;
    EXPECT_FALSE(Fetch(server.Url("/file"), events));
    EXPECT_NE(events.result.error.find("absent/patch.grf"), std::string::npos) << events.result.error;
    EXPECT_EQ(Listing(), Names{});
}

// A handler cancels by throwing: the download stops, reports its stop, cleans up, and the exception
// reaches the caller.
TEST_F(Download, ExceptionFromAHandlerStillStopsOnce) {
    struct Cancelled : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    struct Case {
        const char* name;
        std::function<void(RecordingEvents&)> arm;
        // Connections the server expects to see: none when the throw happens in start, one when it
        // happens mid-body.
        std::size_t connections;
    } cases[] = {
        {"in start",
         [](RecordingEvents& e) { e.onStart = [] { throw Cancelled("user closed the window"); }; }, 0},
        {"in progress",
         [](RecordingEvents& e) {
             e.onProgress = [](std::uint64_t received, std::uint64_t) {
                 if (received >= 2000) throw Cancelled("user closed the window");
             };
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Route("/file", HttpReply::Slow(Bytes(6000), 1000, 10ms));
        dir.Write("patch.grf", "old contents");
        const std::size_t connectionsBefore = server.ConnectionCount();
        RecordingEvents events;
        c.arm(events);
        // The exception reaches the caller, yet the stop is still reported, with the exception's
        // message as the error.
        EXPECT_THROW(DownloadToFile(server.Url("/file"), target, events, Quick()), Cancelled);
        EXPECT_EQ(events.order.front(), 'S');
        EXPECT_EQ(events.order.back(), 'E');
        EXPECT_EQ(std::count(events.order.begin(), events.order.end(), 'E'), 1) << events.order;
        EXPECT_FALSE(events.result.ok);
        EXPECT_NE(events.result.error.find("user closed the window"), std::string::npos)
            << events.result.error;
        EXPECT_EQ(server.ConnectionCount() - connectionsBefore, c.connections);
        // The old file survives whole, so no partial download replaced it.
        EXPECT_EQ(Listing(), Names{"patch.grf"});
        EXPECT_EQ(dir.Read("patch.grf"), "old contents");
    }
}

// Only time spent waiting on the network counts towards the stall limit; a handler that blocks for
// 1100 ms, longer than the 1 s limit, must not end the download.
TEST_F(Download, SlowHandlerIsNotAStall) {
    // The handler blocks longer than the stall limit, as a busy window might.
    server.Route("/file", HttpReply::Slow(Bytes(4000), 1000, 20ms));
    RecordingEvents events;
    bool slept = false;
    events.onProgress = [&](std::uint64_t, std::uint64_t) {
        if (!slept) std::this_thread::sleep_for(1100ms);
        slept = true;
    };
    ASSERT_TRUE(Fetch(server.Url("/file"), events)) << events.result.error;
    EXPECT_EQ(TempDir::ReadFile(target), Bytes(4000));
}

TEST_F(Download, AnotherDownloadMayRunInsideAHandler) {
    server.Route("/outer", HttpReply::Slow(Bytes(3000, 1), 1000, 10ms));
    server.Route("/inner", HttpReply::Body(Bytes(2000, 2)));
    const std::string inner = dir.dir() + "inner.grf";
    RecordingEvents outerEvents, innerEvents;
    bool innerReturned = false;
    outerEvents.onProgress = [&](std::uint64_t, std::uint64_t) {
        // The nested download runs only once, in the first progress notification of the outer one.
        if (innerEvents.order.empty())
            innerReturned = DownloadToFile(server.Url("/inner"), inner, innerEvents, Quick());
    };
    // Both downloads must succeed, and each file must hold its own bytes.
    ASSERT_TRUE(Fetch(server.Url("/outer"), outerEvents)) << outerEvents.result.error;
    ExpectWellFormed(innerEvents, innerReturned);
    EXPECT_TRUE(innerReturned) << innerEvents.result.error;
    EXPECT_EQ(TempDir::ReadFile(target), Bytes(3000, 1));
    EXPECT_EQ(TempDir::ReadFile(inner), Bytes(2000, 2));
}

TEST_F(Download, SeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    for (int i = 0; i < kThreads; ++i) {
        // Four slow routes of 200000 bytes in pieces of 50000, each with a distinct seed, so files
        // that were swapped or mixed up show.
        server.Route("/f" + std::to_string(i), HttpReply::Slow(Bytes(200000, i), 50000, 5ms));
    }
    bool returned[kThreads] = {};
    RecordingEvents events[kThreads];
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            returned[i] = DownloadToFile(server.Url("/f" + std::to_string(i)), dir.dir() + std::to_string(i),
                                         events[i], Quick());
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        ExpectWellFormed(events[i], returned[i]);
        EXPECT_TRUE(returned[i]) << events[i].result.error;
        // Each thread's file must match its own route's bytes.
        EXPECT_TRUE(dir.Read(std::to_string(i)) == Bytes(200000, i));
    }
}

// The server itself: stopping must not wait on a client, even one whose request stalls.
TEST(HttpTestServer, StopsWhileAClientWaitsOnAStall) {
    // Checks the test server itself: Stop must close a connection whose request is held in a
    // stall, and must stop accepting new connections.
    HttpTestServer server;
    server.Route("/stall", HttpReply::StallBeforeHead());
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.port());
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A raw request is sent, and the loop below waits until the server has recorded it, so Stop
    // runs while the stall is in progress.
    const std::string request = "GET /stall HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    while (server.RequestCount("/stall") == 0) std::this_thread::sleep_for(5ms);

    server.Stop();
    char byte;
    // recv returning 0 means an orderly close with no byte of a reply sent.
    EXPECT_EQ(::recv(client, &byte, 1, 0), 0) << "the connection should be closed, with nothing sent";
    ::close(client);
    const int late = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A new connection attempt must fail, because the listener is closed.
    EXPECT_NE(::connect(late, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << "a stopped server still accepts";
    ::close(late);
}

}  // namespace
