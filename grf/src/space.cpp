/*
 * Measures how much of an archive's body, past the header, is covered by neither a file record's
 * stored range nor the table, and counts records whose stored range exactly repeats another's.
 * File ranges are clamped to the file size and sorted once to count duplicates. The table range is
 * then added, and a sweep over the sorted list sums their union.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "loaded_archive.h"

namespace grf {

SpaceUsage Archive::MeasureSpace() const {
    const detail::LoadedArchive& a = *state_;
    using Range = std::pair<std::uint64_t, std::uint64_t>;  // absolute [first, second)
    std::vector<Range> used;
    used.reserve(a.table.entries.size() + 1);
    SpaceUsage usage;
    for (const Entry& e : a.table.entries) {
        if (!e.IsFile() || e.alignedLength == 0) continue;
        const std::uint64_t start = kHeaderSize + e.offset;
        // Clamping to the file size means a record pointing past the end counts only the bytes
        // that really exist.
        used.emplace_back(std::min(start, a.fileSize), std::min(start + e.alignedLength, a.fileSize));
    }
    std::vector<Range> sorted = used;
    std::sort(sorted.begin(), sorted.end());
    // std::unique keeps one of each run of equal ranges, so three records sharing one range add 2.
    usage.sharedRanges = std::uint64_t(sorted.size() - std::size_t(std::unique(sorted.begin(), sorted.end()) - sorted.begin()));
    used.emplace_back(std::min(a.table.start, a.fileSize), std::min(a.table.end, a.fileSize));
    std::sort(used.begin(), used.end());

    // Bytes covered by the union of the ranges; overlapping records count once.
    std::uint64_t covered = 0;
    // The sweep starts at the end of the header, so the header is never counted. Example, with
    // ranges [100,200), [150,180) and [150,300) and a header ending before 100: the first adds 100
    // and reach becomes 200, the second adds nothing, and the third adds 100 from 200. The covered
    // total is 200.
    std::uint64_t reach = kHeaderSize;
    for (const Range& r : used) {
        const std::uint64_t first = std::max(r.first, reach);
        if (r.second > first) {
            covered += r.second - first;
            reach = r.second;
        }
    }
    const std::uint64_t body = a.fileSize > kHeaderSize ? a.fileSize - kHeaderSize : 0;
    usage.wastedBytes = body - std::min(body, covered);
    // True only when the table's last byte is the file's last byte.
    usage.tableAtEnd = a.table.end == a.fileSize;
    return usage;
}

}  // namespace grf
