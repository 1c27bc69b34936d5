// A misbehaving HTTP server for the end-to-end fault tests: HttpTestServer on 127.0.0.1, its routes
// read from a file, so a shell script can put the real morix-update in front of broken replies.
//
//   fault_http_server ROUTES PORTFILE
//
// Listens on a free port, writes that port to PORTFILE (through a rename, so a reader never sees half
// of it) and serves until SIGTERM or SIGINT. ROUTES has one route a line, "#" starting a comment:
//
//   PATH body FILE              200 with the bytes of FILE
//   PATH random BYTES SEED      200 with BYTES pseudo-random bytes, the same for the same SEED
//   PATH status CODE            CODE with a short text body
//   PATH reset FILE SENT        announces all of FILE, sends SENT bytes of it, then resets the connection
//   PATH short FILE ANNOUNCED   announces ANNOUNCED bytes (more than FILE holds), sends FILE, closes
//   PATH stall FILE SENT        announces all of FILE, sends SENT bytes of it, then sends nothing more
//   PATH stall-head             reads the request and never answers
//   PATH redirect LOCATION      302 to LOCATION, whatever its scheme
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/http_test_server.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::uint64_t Number(const std::string& text, const std::string& line) {
    std::size_t used = 0;
    std::uint64_t value = 0;
    try {
        value = std::stoull(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size()) throw std::runtime_error("not a number in: " + line);
    return value;
}

std::string RandomBytes(std::uint64_t size, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

HttpReply ReplyFor(std::istringstream& words, const std::string& kind, const std::string& line) {
    const auto next = [&] {
        std::string word;
        if (!(words >> word)) throw std::runtime_error("missing argument in: " + line);
        return word;
    };
    if (kind == "body") return HttpReply::Body(ReadFile(next()));
    if (kind == "random") {
        const std::uint64_t size = Number(next(), line);
        return HttpReply::Body(RandomBytes(size, Number(next(), line)));
    }
    if (kind == "status") {
        const auto code = static_cast<int>(Number(next(), line));
        return HttpReply::Body("status " + std::to_string(code) + "\n", code);
    }
    if (kind == "reset") {
        std::string body = ReadFile(next());
        return HttpReply::ResetAfter(std::move(body), Number(next(), line));
    }
    if (kind == "short") {
        std::string body = ReadFile(next());
        return HttpReply::ShortBody(std::move(body), Number(next(), line));
    }
    if (kind == "stall") {
        std::string body = ReadFile(next());
        return HttpReply::StallAfter(std::move(body), Number(next(), line));
    }
    if (kind == "stall-head") return HttpReply::StallBeforeHead();
    if (kind == "redirect") return HttpReply::Redirect(next());
    throw std::runtime_error("unknown reply kind in: " + line);
}

std::vector<std::string> LoadRoutes(HttpTestServer& server, const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> paths;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string route, kind;
        if (!(words >> route) || route[0] == '#') continue;
        if (!(words >> kind)) throw std::runtime_error("no reply kind in: " + line);
        server.Route(route, ReplyFor(words, kind, line));
        paths.push_back(route);
    }
    return paths;
}

void WritePortFile(const std::string& path, std::uint16_t port) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp);
        out << port << "\n";
        if (!out.flush()) throw std::runtime_error("cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + temp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fault_http_server ROUTES PORTFILE\n";
        return 2;
    }
    // Blocked before the server's threads start, so that they inherit the mask and only sigwait
    // below receives the signals that end the program.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        HttpTestServer server;
        const std::vector<std::string> routes = LoadRoutes(server, argv[1]);
        WritePortFile(argv[2], server.port());
        int received = 0;
        sigwait(&stop, &received);
        server.Stop();
        for (const std::string& route : routes) std::cout << route << " " << server.RequestCount(route) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "fault_http_server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
