// A progress bar on the terminal for long operations of the command-line tools. It draws on
// standard error only when that is a terminal, so scripts and tests see clean output.
#pragma once

#include <cstdint>
#include <string>

#include "patch/gauge.h"

class ConsoleProgress {
public:
    ConsoleProgress(std::string label, std::int64_t total);
    ~ConsoleProgress();

    void Step(std::int64_t by = 1);
    void Set(std::int64_t done);

private:
    void Draw(bool force);

    std::string label_;
    std::int64_t total_, done_ = 0;
    int shown_ = -1;
    bool enabled_;
};
