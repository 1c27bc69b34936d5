// Starting other programs. No shell is involved: arguments reach the program exactly as given.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts `program` with `args` (not including the program itself) as a new process that inherits the
// current folder and environment, and does not wait for it. Returns false, with `error` set, when the
// process could not be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& args, std::string* error = nullptr);

}  // namespace platform
