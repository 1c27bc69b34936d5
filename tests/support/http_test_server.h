// An HTTP/1.1 server on 127.0.0.1 for tests, able to misbehave on purpose: error statuses, redirects
// to any address, bodies shorter than announced, connection resets, stalls and slow bodies.
//
// Each connection carries one request and gets one reply, marked "Connection: close". A request for a
// path with no route gets 404. Every request is recorded, so a test can see what reached the server.
//
// Threads: the server accepts on a thread of its own and answers each connection on its own thread,
// so a reply that stalls never delays the next request. Every member may be called from any thread,
// also while requests are being served. Stop, and the destructor, wake every wait (a stall, a delay, a
// blocked send), close every connection and join every thread; they never wait on a client.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// How the end of a reply's body is told to the client.
enum class BodyFraming {
    Length,   // Content-Length: the body's size, or HttpReply::announcedLength when set
    Close,    // no length at all; the body ends when the connection closes
    Chunked,  // Transfer-Encoding: chunked, one chunk per write
};

// What the server does once it has sent what the reply says to send.
enum class ReplyEnd {
    Close,  // an orderly close (FIN)
    Reset,  // an abortive close (RST, through SO_LINGER 0)
    Hold,   // send nothing more and keep the connection open until the client leaves or the server stops
};

// The behaviour of one route. The factories below cover the usual cases; fields may be adjusted after.
struct HttpReply {
    int status = 200;
    HttpHeaders headers;  // extra header lines, sent in order after the status line
    std::string body;
    BodyFraming framing = BodyFraming::Length;
    std::optional<std::uint64_t> announcedLength;  // a Content-Length other than body.size()
    bool silent = false;                           // send nothing at all, not even the status line
    std::size_t sendBytes = std::string::npos;     // how many bytes of `body` are sent (all by default)
    std::size_t chunkBytes = 0;                    // the body goes out in writes of this size; 0: one write
    std::chrono::milliseconds chunkDelay{0};       // pause before every write of the body after the first
    ReplyEnd end = ReplyEnd::Close;

    // `body` with `status` and a correct Content-Length.
    static HttpReply Body(std::string body, int status = 200, HttpHeaders headers = {});
    // A redirect to `location`, which may be any address (another path, file://, ftp://, ...).
    static HttpReply Redirect(std::string location, int status = 302);
    // Announces `announced` bytes, sends all of `body` (fewer), then closes normally.
    static HttpReply ShortBody(std::string body, std::uint64_t announced);
    // Announces all of `body`, sends the first `sent` bytes, then resets the connection.
    static HttpReply ResetAfter(std::string body, std::size_t sent);
    // Reads the request and then sends nothing, holding the connection.
    static HttpReply StallBeforeHead();
    // Sends the head announcing `body` and the first `sent` bytes of it, then holds the connection.
    static HttpReply StallAfter(std::string body, std::size_t sent);
    // Sends `body` in writes of `chunkBytes`, waiting `delay` before each write after the first.
    static HttpReply Slow(std::string body, std::size_t chunkBytes, std::chrono::milliseconds delay);
};

// One request as the server read it.
struct HttpRequest {
    std::string method;
    std::string target;  // as sent, query included
    HttpHeaders headers;

    // The value of the first header called `name` (compared without case), if any.
    std::optional<std::string> Header(std::string_view name) const;
};

class HttpTestServer {
public:
    // Listens on 127.0.0.1:`port` (0: any free port) and starts serving. Throws std::runtime_error
    // when it cannot listen.
    explicit HttpTestServer(std::uint16_t port = 0);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Stops serving and closes the listening socket; idempotent. Afterwards connections are refused.
    void Stop();

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" followed by `path`, which should start with '/'.
    std::string Url(std::string_view path) const;

    // Sets the reply for requests whose path (the target without its query) is `path`, replacing any
    // earlier one. Takes effect for requests that arrive afterwards.
    void Route(const std::string& path, HttpReply reply);

    // Requests received for `path` (without query), routed or not, in arrival order.
    std::vector<HttpRequest> RequestsFor(const std::string& path) const;
    std::size_t RequestCount(const std::string& path) const;
    // Connections accepted so far, including those that never sent a complete request.
    std::size_t ConnectionCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
