/*
 * Implements the misbehaving loopback server. A constructor-started acceptor thread polls the
 * listening socket together with a wake pipe and hands each accepted socket to a worker thread
 * running Serve. Serve reads and records the request, copies the routed reply under the mutex,
 * sends it and ends the connection as the reply says. Stop writes one byte into the pipe, which
 * makes every poll in every thread return. It then joins the acceptor before the workers, so the
 * worker list is no longer changing while it is walked.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// The size is checked before each read, so a head can grow past this by up to one 4096-byte read
// before the request is dropped.
constexpr std::size_t kMaxRequestHead = 64 * 1024;
// How long an orderly close waits for the client to read the rest and leave, so that the close is a
// FIN the client sees after all the data, never a reset.
constexpr int kLingerMs = 2000;

// Folds only ASCII A–Z, so other bytes must match exactly; used for header names.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Any other status still gets a well-formed status line, with the phrase "Status".
std::string ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Without a '?', find gives npos and the whole target is kept; "/a?b=1" gives "/a".
std::string PathOf(const std::string& target) {
    return target.substr(0, target.find('?'));
}

// Lowercase hex with no prefix, as a chunk-size line needs: 26 gives "1a".
std::string Hex(std::size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%zx", n);
    return buf;
}

}  // namespace

HttpReply HttpReply::Body(std::string body, int status, HttpHeaders headers) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

HttpReply HttpReply::Redirect(std::string location, int status) {
    HttpReply r;
    r.status = status;
    r.headers = {{"Location", std::move(location)}};
    r.body = "moved\n";
    return r;
}

// Content-Length then says `announced` while only body.size() bytes follow, and the default Close
// end closes normally.
HttpReply HttpReply::ShortBody(std::string body, std::uint64_t announced) {
    HttpReply r = Body(std::move(body));
    r.announcedLength = announced;
    return r;
}

HttpReply HttpReply::ResetAfter(std::string body, std::size_t sent) {
    HttpReply r = Body(std::move(body));
    r.sendBytes = sent;
    r.end = ReplyEnd::Reset;
    return r;
}

// Nothing is sent, and Hold then keeps the socket open after the request has been read and
// recorded.
HttpReply HttpReply::StallBeforeHead() {
    HttpReply r;
    r.silent = true;
    r.end = ReplyEnd::Hold;
    return r;
}

HttpReply HttpReply::StallAfter(std::string body, std::size_t sent) {
    HttpReply r = Body(std::move(body));
    r.sendBytes = sent;
    r.end = ReplyEnd::Hold;
    return r;
}

HttpReply HttpReply::Slow(std::string body, std::size_t chunkBytes, std::chrono::milliseconds delay) {
    HttpReply r = Body(std::move(body));
    r.chunkBytes = chunkBytes;
    r.chunkDelay = delay;
    return r;
}

// Headers are searched in order, so a repeated name yields its first value only.
std::optional<std::string> HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualNoCase(key, name)) return value;
    }
    return std::nullopt;
}

// The acceptor thread holds a reference to this object, which stays at one address because the
// server owns it through a unique_ptr.
struct HttpTestServer::State {
    int listenFd = -1;
    // Once a byte is written to wake[1], wake[0] stays readable: every poll that includes it returns,
    // which is how Stop reaches the accept loop and every connection at once.
    int wake[2] = {-1, -1};
    std::uint16_t port = 0;
    std::thread acceptor;

    // The done flag is shared with the thread, so the acceptor can tell which workers have
    // finished and join them without blocking.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // This is separate from `mutex` because Stop holds it while joining the acceptor, and the
    // acceptor takes `mutex` for every connection; one lock for both would deadlock.
    std::mutex stopMutex;
    bool stopped = false;

    mutable std::mutex mutex;  // guards everything below
    std::map<std::string, HttpReply> routes;
    std::map<std::string, std::vector<HttpRequest>> requests;
    std::size_t connections = 0;
    std::vector<Worker> workers;

    // Waits until `fd` is ready for `events` (true) or the server stops (false).
    bool WaitFor(int fd, short events, int timeoutMs = -1) const {
        // Returns false on timeout, on a poll error, or when the wake pipe is readable, even if
        // `fd` is ready too, so stopping always wins. EINTR restarts the wait with the full
        // timeout.
        pollfd fds[2] = {{fd, events, 0}, {wake[0], POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, timeoutMs);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if (fds[1].revents) return false;
            return true;
        }
    }

    // Sleeps for `delay`; false when the server stopped meanwhile.
    bool Pause(std::chrono::milliseconds delay) const {
        pollfd fd = {wake[0], POLLIN, 0};
        for (;;) {
            // Only a full timeout returns true; a readable wake pipe gives n == 1 and so false.
            const int n = ::poll(&fd, 1, static_cast<int>(delay.count()));
            if (n < 0 && errno == EINTR) continue;
            return n == 0;
        }
    }

    bool SendAll(int fd, std::string_view bytes) const {
        while (!bytes.empty()) {
            if (!WaitFor(fd, POLLOUT)) return false;
            // MSG_NOSIGNAL turns a vanished client into an EPIPE error instead of a SIGPIPE that
            // would end the test process. MSG_DONTWAIT keeps the send from blocking past a Stop;
            // EAGAIN goes back to WaitFor.
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads the request head; nullopt when the client left, the head is malformed or the server stops.
    std::optional<HttpRequest> ReadRequest(int fd) const {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (head.size() > kMaxRequestHead || !WaitFor(fd, POLLIN)) return std::nullopt;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            head.append(buf, static_cast<std::size_t>(n));
        }
        // Keeps the CRLF of the last header line and drops the blank line, so each header line
        // below ends in "\r\n". Any body bytes already read are discarded.
        head.resize(head.find("\r\n\r\n") + 2);

        HttpRequest request;
        std::size_t lineEnd = head.find("\r\n");
        const std::string line = head.substr(0, lineEnd);
        // The request line needs two spaces, as in "GET /x HTTP/1.1"; otherwise the request is
        // refused.
        const auto firstSpace = line.find(' ');
        const auto secondSpace = line.find(' ', firstSpace + 1);
        if (firstSpace == std::string::npos || secondSpace == std::string::npos) return std::nullopt;
        request.method = line.substr(0, firstSpace);
        request.target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        // Lines without a colon are skipped. A value loses its leading blanks and tabs but keeps
        // trailing ones, and the name is kept as sent.
        for (std::size_t at = lineEnd + 2; at < head.size(); at = lineEnd + 2) {
            lineEnd = head.find("\r\n", at);
            const std::string field = head.substr(at, lineEnd - at);
            const auto colon = field.find(':');
            if (colon == std::string::npos) continue;
            std::string value = field.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            request.headers.emplace_back(field.substr(0, colon), std::move(value));
        }
        return request;
    }

    // Sends what `reply` says to send; false when the server stopped or the client left on the way.
    bool Send(int fd, const HttpReply& reply) const {
        // Reports success, so Finish still runs with the reply's end, which is Hold for
        // StallBeforeHead.
        if (reply.silent) return true;
        std::string head =
            "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
        switch (reply.framing) {
            case BodyFraming::Length:
                // announcedLength overrides the real size, which is how ShortBody announces more
                // than it sends.
                head +=
                    "Content-Length: " + std::to_string(reply.announcedLength.value_or(reply.body.size())) +
                    "\r\n";
                break;
            case BodyFraming::Chunked:
                head += "Transfer-Encoding: chunked\r\n";
                break;
            case BodyFraming::Close:
                break;
        }
        // These header lines always come first; a route's own headers follow them and can add
        // duplicates but never replace them.
        head += "Connection: close\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        head += "\r\n";
        if (!SendAll(fd, head)) return false;

        // The default sendBytes of npos is clamped by substr to the whole body.
        const std::string_view body = std::string_view(reply.body).substr(0, reply.sendBytes);
        // A 10-byte body with chunkBytes 4 goes out as pieces of 4, 4 and 2 bytes, with a pause
        // before the second and the third. With chunkBytes 0 the body goes in one piece, and the
        // max keeps the step above zero.
        const std::size_t step =
            reply.chunkBytes > 0 ? reply.chunkBytes : std::max<std::size_t>(body.size(), 1);
        for (std::size_t at = 0; at < body.size(); at += step) {
            if (at > 0 && reply.chunkDelay.count() > 0 && !Pause(reply.chunkDelay)) return false;
            const std::string_view piece = body.substr(at, step);
            // Under chunked framing each piece becomes one chunk: its hex size, CRLF, the bytes,
            // CRLF.
            const bool ok = reply.framing == BodyFraming::Chunked
                                ? SendAll(fd, Hex(piece.size()) + "\r\n" + std::string(piece) + "\r\n")
                                : SendAll(fd, piece);
            if (!ok) return false;
        }
        // The closing zero chunk goes out only when the whole body was sent, so a cut-short
        // chunked body reaches the client without an end.
        if (reply.framing == BodyFraming::Chunked && body.size() == reply.body.size()) {
            return SendAll(fd, "0\r\n\r\n");
        }
        return true;
    }

    void Finish(int fd, ReplyEnd end) const {
        switch (end) {
            case ReplyEnd::Reset: {
                // Linger on with a zero timeout makes the close below send RST and drop any unsent
                // data.
                const linger abort = {1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                break;
            }
            case ReplyEnd::Close:
            case ReplyEnd::Hold: {
                // For Close, the FIN goes out first. The loop then drains input until the client
                // closes, and each wait ends after kLingerMs of silence. Hold waits with no
                // timeout and ends only when the client leaves or the pipe wakes it.
                if (end == ReplyEnd::Close) ::shutdown(fd, SHUT_WR);
                // Until the client leaves (or, for a close, the grace period ends), discarding input.
                char buf[4096];
                const int timeout = end == ReplyEnd::Close ? kLingerMs : -1;
                while (WaitFor(fd, POLLIN, timeout)) {
                    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                    // n == 0 means the client closed its side.
                    if (n == 0 || (n < 0 && errno != EINTR)) break;
                }
                break;
            }
        }
        ::close(fd);
    }

    void Serve(int fd) {
        const std::optional<HttpRequest> request = ReadRequest(fd);
        if (!request) {
            ::close(fd);
            return;
        }
        const std::string path = PathOf(request->target);
        HttpReply reply;
        {
            std::lock_guard lock(mutex);
            // A request is recorded before routing, so unrouted paths are recorded too. A request
            // that failed to parse never gets here, though its connection was already counted.
            requests[path].push_back(*request);
            const auto route = routes.find(path);
            // The reply is copied while locked, so a concurrent Route cannot change a reply that
            // is already being sent.
            reply =
                route != routes.end() ? route->second : HttpReply::Body("no route for " + path + "\n", 404);
        }
        // After a failed send the socket is closed at once, skipping Finish's drain or reset.
        if (!Send(fd, reply)) {
            ::close(fd);
            return;
        }
        Finish(fd, reply.end);
    }

    void Accept() {
        for (;;) {
            if (!WaitFor(listenFd, POLLIN)) return;
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept is simply retried on the next poll.
            if (fd < 0) continue;
            std::lock_guard lock(mutex);
            // Counted before anything is read, so ConnectionCount includes clients that never
            // finish a request.
            ++connections;
            // Joins the connections already answered, so a long run does not pile up threads.
            std::erase_if(workers, [](Worker& w) {
                if (!w.done->load()) return false;
                // done is stored as the worker's last step, so this join returns at once.
                w.thread.join();
                return true;
            });
            auto done = std::make_shared<std::atomic<bool>>(false);
            workers.push_back({std::thread([this, fd, done] {
                                   Serve(fd);
                                   done->store(true);
                               }),
                               done});
        }
    }
};

HttpTestServer::HttpTestServer(std::uint16_t port) : state_(std::make_unique<State>()) {
    State& s = *state_;
    // The pipe comes first because every WaitFor polls wake[0], the acceptor's included.
    if (::pipe2(s.wake, O_CLOEXEC) != 0) throw std::runtime_error("test server: pipe failed");
    s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    // A failed socket() is caught here too, and errno still holds the reason from whichever call
    // failed. getsockname supplies the real port when `port` is 0.
    if (s.listenFd < 0 || ::bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.listenFd, 64) != 0 ||
        ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::string why = std::strerror(errno);
        // Closes only the descriptors that were opened; a socket that failed is still -1.
        for (int fd : {s.listenFd, s.wake[0], s.wake[1]}) {
            if (fd >= 0) ::close(fd);
        }
        throw std::runtime_error("test server: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                 why);
    }
    s.port = ntohs(address.sin_port);
    s.acceptor = std::thread([&s] { s.Accept(); });
}

// Stop returns at once if it already ran.
HttpTestServer::~HttpTestServer() {
    Stop();
}

void HttpTestServer::Stop() {
    State& s = *state_;
    std::lock_guard stopLock(s.stopMutex);
    if (s.stopped) return;
    s.stopped = true;
    const char byte = 1;
    // Nothing ever reads the pipe, so this one byte keeps wake[0] readable for every later poll.
    while (::write(s.wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
    // Once the acceptor has been joined, no other thread changes `workers`, so it can be walked
    // without `mutex`.
    s.acceptor.join();
    // The acceptor is gone, so the list no longer grows.
    for (auto& w : s.workers) w.thread.join();
    s.workers.clear();
    ::close(s.listenFd);
    ::close(s.wake[0]);
    ::close(s.wake[1]);
}

std::uint16_t HttpTestServer::port() const {
    return state_->port;
}

std::string HttpTestServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

// Routes are looked up only when a request arrives, so the new reply applies from the next request
// on.
void HttpTestServer::Route(const std::string& path, HttpReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->routes[path] = std::move(reply);
}

// Returns a copy, so the caller can read it while the server keeps recording.
std::vector<HttpRequest> HttpTestServer::RequestsFor(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->requests.find(path);
    return found == state_->requests.end() ? std::vector<HttpRequest>{} : found->second;
}

std::size_t HttpTestServer::RequestCount(const std::string& path) const {
    return RequestsFor(path).size();
}

std::size_t HttpTestServer::ConnectionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}
