/*
 * Reads the content of every file record in an archive, keeping a CRC-32 per file or the error
 * message if reading failed. It keeps going past failures, so the report lists every file. It
 * returns a failure naming each failed file when any read fails.
 */
#include "grf/verify.h"

#include <zlib.h>

#include "bytes.h"
#include "grf/archive.h"

namespace grf {

Status Verify(const std::string& path, VerifyReport& report) {
    report = VerifyReport{};
    Archive archive;
    if (Status s = Archive::Open(path, archive); !s) return s;
    std::string failedNames;
    for (const Entry& e : archive.Entries()) {
        if (!e.IsFile()) continue;
        EntryVerdict verdict;
        verdict.name = e.name;
        // crc32 with a null buffer returns zlib's starting value for a running checksum.
        uLong crc = ::crc32(0, nullptr, 0);
        const Status read = archive.StreamContent(e, [&crc](std::span<const std::uint8_t> piece) {
            crc = ::crc32(crc, piece.data(), uInt(piece.size()));
            return Status::Success();
        });
        verdict.ok = read.ok;
        if (read.ok) {
            verdict.crc32 = std::uint32_t(crc);
        } else {
            verdict.message = read.message;
            ++report.failed;
            failedNames += (failedNames.empty() ? "" : ", ") + e.name;
        }
        report.files.push_back(std::move(verdict));
    }
    // The report is filled in either way, so callers can inspect it even when this returns a
    // failure.
    if (report.failed == 0) return Status::Success();
    return detail::Fail(path, "verifying",
                        std::to_string(report.failed) + " of " + std::to_string(report.files.size()) +
                            " files failed: " + failedNames);
}

}  // namespace grf
