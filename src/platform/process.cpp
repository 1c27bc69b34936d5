#include "platform/process.h"

#include <spawn.h>

#include <cstring>

extern char** environ;

namespace platform {

bool StartProgram(const std::string& program, const std::vector<std::string>& args, std::string* error) {
    if (program.empty()) {
        if (error) *error = "no program to start";
        return false;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (error) *error = "cannot start " + program + ": " + std::strerror(rc);
        return false;
    }
    return true;
}

}  // namespace platform
