// The launcher's entry: the program folder, the three modes of the command line and the self-update
// hand-over between processes.
//
// The hand-over: the running launcher A writes a new executable B beside itself under a temporary
// name and starts it with "UPDATE_1" and A's full path; B copies itself over A's file and starts that
// file (C) with "UPDATE_2" and B's full path; C deletes B and runs normally. On Linux each path
// travels as one argument.
#pragma once

#include <chrono>
#include <string>
#include <vector>

enum class StartMode { Normal, Update1, Update2 };

inline constexpr const char* kUpdate1 = "UPDATE_1";
inline constexpr const char* kUpdate2 = "UPDATE_2";

// The folder of the running executable, with a trailing separator. Set by StartUp.
const std::string& ProgramDir();

// The start-up steps of every mode: ProgramDir, the log's path, the engine state. `words` are the
// command-line words after the program name. Touches no file.
void StartUp(std::vector<std::string> words);
// The same with a given program folder (ending in a separator), for tests.
void StartUpIn(const std::string& programDir, std::vector<std::string> words);

// Word 1 chooses the mode, compared exactly (letter case included); anything else is a normal run.
StartMode ChooseMode(const std::vector<std::string>& words);

// Words 2 to last, each followed by one blank, then trimmed at both ends of every character up to and
// including the blank (control characters too). Empty with fewer than two words.
std::string JoinParams(const std::vector<std::string>& words);
// The same, of the words given to StartUp.
std::string JoinParams();

// Copies the executable at `self` over `target` (through a temporary file and a rename, so `target`
// is never left half-written and keeps the executable bit). The old launcher may still be running or
// be replaced by someone else at that moment, so a failed attempt is retried until `patience` has
// passed; while a process runs `target` the attempt fails, as it would on Windows. Returns whether
// the copy was made.
bool ReplaceExecutable(const std::string& self, const std::string& target,
                       std::chrono::milliseconds patience = std::chrono::seconds(30));

// Mode UPDATE_1: no window, no log, no configuration. Replaces the file JoinParams names with this
// executable and starts it with UPDATE_2 and this executable's path. Returns the exit code, 0.
int RunUpdate1();

// Mode UPDATE_2, before the normal run: deletes the file JoinParams names.
void RunUpdate2();
