#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "grf/status.h"
#include "os_file.h"

namespace grf::detail {

// Joins the copies of files whose ranges follow one another in both archives into one
// copy, so the kernel moves long runs in a few calls instead of one call per file.
// Each file's progress call comes once the run holding its bytes is copied.
class CopyRun {
public:
    CopyRun(const os::File& from, const os::File& to, const Progress& progress)
        : from_(from), to_(to), progress_(progress) {}

    // Queues one file's bytes; length 0 for a file whose bytes are already in place.
    Status Add(std::uint64_t fromOffset, std::uint64_t toOffset, std::uint64_t length, const std::string& name) {
        if (length > 0 && length_ > 0 &&
            (fromOffset != fromStart_ + length_ || toOffset != toStart_ + length_ || length_ + length > kMaxRun)) {
            if (Status s = Flush(); !s) return s;
        }
        if (length > 0) {
            if (length_ == 0) {
                fromStart_ = fromOffset;
                toStart_ = toOffset;
                firstName_ = name;
            }
            length_ += length;
            lastName_ = name;
        }
        ++pendingFiles_;
        return Status::Success();
    }

    Status Flush() {
        if (length_ > 0) {
            const std::string step = firstName_ == lastName_ ? "copying '" + firstName_ + "'"
                                                             : "copying '" + firstName_ + "' to '" + lastName_ + "'";
            if (Status s = copier_.Copy(from_, fromStart_, to_, toStart_, length_, step + " from " + from_.Path()); !s)
                return s;
            to_.StartWriteback(toStart_, length_);
            length_ = 0;
        }
        for (; pendingFiles_ > 0; --pendingFiles_)
            if (progress_) progress_();
        return Status::Success();
    }

private:
    // Long enough for the kernel to stream, short enough that progress keeps moving.
    static constexpr std::uint64_t kMaxRun = 32ull << 20;

    const os::File& from_;
    const os::File& to_;
    const Progress& progress_;
    os::RangeCopier copier_;
    std::uint64_t fromStart_ = 0;
    std::uint64_t toStart_ = 0;
    std::uint64_t length_ = 0;
    std::size_t pendingFiles_ = 0;
    std::string firstName_;
    std::string lastName_;
};

}  // namespace grf::detail
