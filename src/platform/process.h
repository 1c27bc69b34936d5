// Starting other programs. No shell is involved: arguments reach the program exactly as given.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts `program` with `args` (not including the program itself) as a new process that inherits the
// current folder and environment, and does not wait for it. Returns false, with `error` set, when the
// process could not be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& args, std::string* error = nullptr);

// Starts a program the way the launcher starts the game: a Windows program (".exe", ".bat", ".com",
// in any letter case) through "wine" when the system has it, anything else directly. `parameters` is
// one command-line text, split into arguments as a Windows program would split it.
bool StartGameProgram(const std::string& program, const std::string& parameters, std::string* error = nullptr);

// Splits a Windows command-line text into arguments: blanks separate, double quotes group, a
// backslash escapes a quote only before it (2n backslashes + quote give n backslashes).
std::vector<std::string> SplitCommandLine(const std::string& text);

// Hands an address to the desktop's web browser. Only http:// and https:// addresses are opened:
// anything else could make the desktop run a file or a command. Returns false when refused or when
// no opener could be started.
bool OpenAddress(const std::string& url);

// Where `name` lies on the PATH, or empty.
std::string FindOnPath(const std::string& name);

}  // namespace platform
