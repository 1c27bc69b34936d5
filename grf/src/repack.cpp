#include "grf/repack.h"

#include <algorithm>
#include <future>
#include <numeric>
#include <system_error>

#include "bytes.h"
#include "copy_run.h"
#include "header.h"
#include "loaded_archive.h"
#include "table.h"

namespace grf {
namespace {

struct Plan {
    std::vector<Entry> records;      // the new table: the file records in their old table order
    std::vector<Entry> old;          // the same records as they were, for reading the data
    std::vector<std::size_t> order;  // indices into records by old offset: the copy order
    std::vector<bool> reuses;        // per index: shares the range copied for the record before it
    std::uint64_t tableAt = 0;       // absolute
};

Status MakePlan(const detail::LoadedArchive& archive, Plan& plan) {
    const std::string& path = archive.file.Path();
    plan.old.reserve(archive.table.entries.size());
    for (const Entry& e : archive.table.entries) {
        if (!e.IsFile()) continue;
        if (Status s = detail::CheckStoredRange(archive, e, "checking the archive before repacking"); !s) return s;
        plan.old.push_back(e);
    }
    plan.records = plan.old;
    // Copying in the order of the old offsets reads the old file front to back, which is
    // what disks and the kernel's read-ahead do best. The table keeps its order so that
    // listings stay as they were.
    plan.order.resize(plan.old.size());
    std::iota(plan.order.begin(), plan.order.end(), std::size_t(0));
    std::stable_sort(plan.order.begin(), plan.order.end(),
                     [&](std::size_t a, std::size_t b) {
                         const Entry& x = plan.old[a];
                         const Entry& y = plan.old[b];
                         return x.offset != y.offset ? x.offset < y.offset : x.alignedLength < y.alignedLength;
                     });

    plan.reuses.assign(plan.old.size(), false);
    std::uint64_t position = kHeaderSize;
    for (std::size_t i = 0; i < plan.order.size(); ++i) {
        const std::size_t index = plan.order[i];
        const Entry& was = plan.old[index];
        // Records that shared one stored range keep sharing one copy of it.
        if (i > 0) {
            const std::size_t before = plan.order[i - 1];
            if (plan.old[before].offset == was.offset && plan.old[before].alignedLength == was.alignedLength) {
                plan.records[index].offset = plan.records[before].offset;
                plan.reuses[index] = true;
                continue;
            }
        }
        if (position + was.alignedLength > detail::kMaxArchiveSize)
            return detail::Fail(path, "planning the repack", "the archive would exceed what 32-bit offsets can address");
        plan.records[index].offset = std::uint32_t(position - kHeaderSize);
        position += was.alignedLength;
    }
    plan.tableAt = position;
    return Status::Success();
}

// The new table, built and compressed while the data is copied: on an archive of many files the
// compression is a noticeable part of the work, and it needs only the planned offsets.
struct Table {
    Status status;
    std::vector<std::uint8_t> bytes;
};

Table EncodeTable(const Plan& plan, const std::string& path) {
    Table table;
    table.status = detail::EncodeTable200(plan.records, path, table.bytes);
    if (table.status && plan.tableAt + table.bytes.size() > detail::kMaxArchiveSize)
        table.status = detail::Fail(path, "planning the repack", "the archive would exceed what 32-bit offsets can address");
    return table;
}

Status WriteRepacked(const detail::LoadedArchive& archive, const Plan& plan, const os::File& out,
                     const Progress& progress) {
    if (Status s = out.CopyModeFrom(archive.file); !s) return s;
    // Started before the copy and always waited for (the future's destructor joins), also when the
    // copy fails. Without a thread to spare it is built after the copy instead.
    std::future<Table> encoded;
    try {
        encoded = std::async(std::launch::async, EncodeTable, std::cref(plan), archive.file.Path());
    } catch (const std::system_error&) {
        encoded = std::async(std::launch::deferred, EncodeTable, std::cref(plan), archive.file.Path());
    }
    detail::CopyRun run(archive.file, out, progress);
    for (std::size_t index : plan.order) {
        const Entry& was = plan.old[index];
        if (Status s = run.Add(kHeaderSize + was.offset, kHeaderSize + plan.records[index].offset,
                               plan.reuses[index] ? 0 : was.alignedLength, was.name);
            !s)
            return s;
    }
    if (Status s = run.Flush(); !s) return s;
    const Table table = encoded.get();
    if (!table.status) return table.status;
    if (Status s = out.WriteAt(plan.tableAt, table.bytes.data(), table.bytes.size(), "writing the file table"); !s)
        return s;
    const auto header =
        detail::EncodeHeader200(std::uint32_t(plan.tableAt - kHeaderSize), std::uint32_t(plan.records.size()));
    if (Status s = out.WriteAt(0, header.data(), header.size(), "writing the header"); !s) return s;
    return out.Sync("flushing the repacked archive");
}

}  // namespace

Status Repack(const std::string& path, const std::string& tempPath, const Progress& progress) {
    detail::LoadedArchive archive;
    if (Status s = detail::LoadArchive(path, os::Access::Read, archive); !s) return s;
    if (Status s = detail::RequireVersion200(archive, "checking the archive before repacking"); !s) return s;
    Plan plan;
    if (Status s = MakePlan(archive, plan); !s) return s;

    os::File out;
    if (Status s = os::File::CreateFresh(tempPath, out); !s) return s;
    Status s = WriteRepacked(archive, plan, out, progress);
    if (s) s = out.Close("closing");
    // The rename is the commit: before it path is the old archive, after it the new one.
    if (s) s = os::Rename(tempPath, path);
    if (!s) {
        os::RemoveFile(tempPath);
        return Status::Failure(s.message + " (the archive is unchanged)");
    }
    return os::SyncParentFolder(path);
}

}  // namespace grf
