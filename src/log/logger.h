// The update log: a plain Windows-1252 text file of one run, one CR LF line per message.
//
// Callers never test whether logging is on: every operation is silently dropped while the log is not
// open. Each line reaches the file with its own write at once and nothing is buffered, so the file is
// complete up to the last line even when the process is killed. All calls come from one thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/text_format.h"

struct LoggerState {
    std::string LogPath;  // ProgramDir + "SelvarinPatcher.txt"
    int LogFile = -1;     // file descriptor while open
    bool LogActive = false;
};

// The process-wide logger state; tests reset it with LogReset.
LoggerState& Logger();

inline constexpr std::string_view kLogFileName = "SelvarinPatcher.txt";
// A line's text is at most this long; longer texts are cut so a line never exceeds 512 bytes.
inline constexpr std::size_t kMaxLogLine = 510;

// Start-up step: sets LogPath from the program's folder. Touches no file.
void LogSetPath(const std::string& programDir);

// Deletes any earlier log and creates a new one. When that fails, logging stays off.
void LogOpen();
void LogClose();
void LogLine(std::string_view text);
// Fills the "%s" and "%d" directives of `pattern` with `args`, in order.
void LogFormat(std::string_view pattern, std::initializer_list<platform::FormatArg> args);
void LogBlank();
// The three lines that open every log: "Selvarin Patcher Log", 17 dashes, an empty line.
void LogHeading();

// Closes any open log and returns the state to that of program start, path included.
void LogReset();
