/*
 * Starts child processes with posix_spawn, never through a shell, and finds programs on PATH.
 * StartGameProgram splits its parameter text with SplitCommandLine, picks wine through FindOnPath
 * for Windows suffixes and passes the final argument list to StartProgram; OpenAddress likewise
 * starts the first browser opener it finds.
 */
#include "platform/process.h"

#include "platform/ascii.h"

#include <spawn.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

bool StartProgram(const std::string& program, const std::vector<std::string>& args, std::string* error) {
    if (program.empty()) {
        if (error) *error = "no program to start";
        return false;
    }
    // argv is the program, each argument, then the null terminator posix_spawn needs; the pointers
    // borrow the strings' own buffers.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // No PATH search is made on `program`; the error number comes back as the return value, and
    // the child's pid is never waited for.
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (error) *error = "cannot start " + program + ": " + std::strerror(rc);
        return false;
    }
    return true;
}

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // An empty entry means the current folder, and `<=` visits a trailing one too: "/bin:" tries
    // "/bin/name", then "./name".
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

std::vector<std::string> SplitCommandLine(const std::string& text) {
    std::vector<std::string> args;
    std::string current;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            std::size_t n = 0;
            while (i < text.size() && text[i] == '\\') ++n, ++i;
            if (i < text.size() && text[i] == '"') {
                current.append(n / 2, '\\');
                // Three backslashes and a quote give one backslash and a literal quote; two
                // backslashes and a quote give one backslash and toggle grouping.
                if (n % 2) {
                    current += '"';
                } else {
                    quoted = !quoted;
                }
            } else {
                current.append(n, '\\');
                // Steps back so the loop's increment lands on the character after the backslashes
                // instead of skipping it.
                --i;
            }
            inWord = true;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) args.push_back(current);
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord) args.push_back(current);
    return args;
}

bool StartGameProgram(const std::string& program, const std::string& parameters, std::string* error) {
    std::vector<std::string> args = SplitCommandLine(parameters);
    const bool windows = EndsWithIgnoringAsciiCase(program, ".exe") || EndsWithIgnoringAsciiCase(program, ".bat") ||
                         EndsWithIgnoringAsciiCase(program, ".com");
    // Checked first, so a missing Windows program is reported rather than handed to wine.
    if (::access(program.c_str(), F_OK) != 0) {
        if (error) *error = "no program at " + program;
        return false;
    }
    if (windows) {
        const std::string wine = FindOnPath("wine");
        if (!wine.empty()) {
            args.insert(args.begin(), program);
            return StartProgram(wine, args, error);
        }
    }
    return StartProgram(program, args, error);
}

bool OpenAddress(const std::string& url) {
    // Without "://", npos + 3 wraps to 2 and the two-character prefix matches neither scheme.
    const auto scheme = std::string_view(url).substr(0, url.find("://") + 3);
    if (!EqualsIgnoringAsciiCase(scheme, "http://") && !EqualsIgnoringAsciiCase(scheme, "https://")) return false;
    // Only the first opener found is started; if that start fails, the others are not tried.
    for (const char* opener : {"xdg-open", "sensible-browser", "x-www-browser"}) {
        const std::string path = FindOnPath(opener);
        if (!path.empty()) return StartProgram(path, {url});
    }
    return false;
}

}  // namespace platform
