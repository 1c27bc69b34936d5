#pragma once

#include <functional>
#include <string>
#include <utility>

namespace grf {

// The library's one error convention. Every operation returns a Status; its results go
// to out-parameters that mean something only when ok is true. A failure message names
// the file and the step, then the cause: "data.grf: reading the file table: ...".
struct [[nodiscard]] Status {
    bool ok = true;
    std::string message;

    static Status Success() { return {}; }
    static Status Failure(std::string message) { return {false, std::move(message)}; }
    explicit operator bool() const { return ok; }
};

// Called once for each file handled by a merge or a repack, on the thread that called
// the operation, with no file of the library in an inconsistent state. May be empty.
using Progress = std::function<void()>;

}  // namespace grf
