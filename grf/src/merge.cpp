#include "grf/merge.h"

#include <unordered_map>

#include "bytes.h"
#include "copy_run.h"
#include "grf/names.h"
#include "header.h"
#include "loaded_archive.h"
#include "table.h"

namespace grf {
namespace {

struct Copy {
    const Entry* source;
    std::uint64_t to;  // absolute position in the target
};

// Everything the merge will write, worked out before the target is touched.
struct Plan {
    std::vector<Entry> records;  // the target's new table
    std::vector<Copy> copies;    // one per source file, in source table order
    std::uint64_t tableAt = 0;   // absolute
    std::vector<std::uint8_t> table;
};

Status CheckSource(const detail::LoadedArchive& source) {
    if (Status s = detail::RequireVersion200(source, "checking the merge source"); !s) return s;
    for (const Entry& e : source.table.entries) {
        if (!e.IsFile()) continue;
        if (e.compressedLength > e.alignedLength)
            return detail::Fail(source.file.Path(), "checking the merge source",
                                "entry '" + e.name + "': its compressed length exceeds its stored length");
        if (Status s = detail::CheckStoredRange(source, e, "checking the merge source"); !s) return s;
    }
    return Status::Success();
}

Status MakePlan(const detail::LoadedArchive& target, const detail::LoadedArchive& source, Plan& plan) {
    const std::string& path = target.file.Path();
    plan.records = target.table.entries;
    // Positions in plan.records of the file records answering to each of the source's names; the
    // first takes the new file, the others are dropped so no reader can pick a stale one. Keyed by
    // the source's names alone: a patch is small and the target may hold hundreds of thousands.
    std::unordered_map<std::string, std::vector<std::size_t>> byName;
    for (const Entry& e : source.table.entries)
        if (e.IsFile()) byName.try_emplace(NameKey(e.name));
    std::string key;
    for (std::size_t i = 0; i < plan.records.size(); ++i) {
        if (!plan.records[i].IsFile()) continue;
        NameKeyInto(plan.records[i].name, key);
        if (auto found = byName.find(key); found != byName.end()) found->second.push_back(i);
    }
    std::vector<bool> dropped(plan.records.size(), false);

    // New data goes after everything in the file, old table and stray bytes included, so
    // no byte that the current header can reach is ever overwritten.
    std::uint64_t end = target.fileSize;
    for (const Entry& e : source.table.entries) {
        if (!e.IsFile()) continue;
        if (end + e.alignedLength > detail::kMaxArchiveSize)
            return detail::Fail(path, "planning the merge", "the archive would exceed what 32-bit offsets can address");
        Entry record = e;
        record.offset = std::uint32_t(end - kHeaderSize);
        plan.copies.push_back({&e, end});
        end += e.alignedLength;

        auto& slots = byName[NameKey(e.name)];
        if (slots.empty()) {
            slots.push_back(plan.records.size());
            plan.records.push_back(std::move(record));
            dropped.push_back(false);
            continue;
        }
        plan.records[slots.front()] = std::move(record);
        for (std::size_t i = 1; i < slots.size(); ++i) dropped[slots[i]] = true;
        slots.resize(1);
    }

    std::vector<Entry> kept;
    kept.reserve(plan.records.size());
    for (std::size_t i = 0; i < plan.records.size(); ++i)
        if (!dropped[i]) kept.push_back(std::move(plan.records[i]));
    plan.records = std::move(kept);

    plan.tableAt = end;
    if (Status s = detail::EncodeTable200(plan.records, path, plan.table); !s) return s;
    if (end + plan.table.size() > detail::kMaxArchiveSize)
        return detail::Fail(path, "planning the merge", "the archive would exceed what 32-bit offsets can address");
    return Status::Success();
}

// Appends data and table, then commits by rewriting the header. Until the header write,
// the file's old bytes are all intact and the old header points at them.
Status Apply(const detail::LoadedArchive& target, const detail::LoadedArchive& source, const Plan& plan,
             const Progress& progress, bool& headerTouched) {
    const os::File& out = target.file;
    detail::CopyRun run(source.file, out, progress);
    for (const Copy& c : plan.copies)
        if (Status s = run.Add(kHeaderSize + c.source->offset, c.to, c.source->alignedLength, c.source->name); !s)
            return s;
    if (Status s = run.Flush(); !s) return s;
    if (Status s = out.WriteAt(plan.tableAt, plan.table.data(), plan.table.size(), "appending the file table"); !s)
        return s;
    if (Status s = out.Sync("flushing the appended data"); !s) return s;
    const auto header =
        detail::EncodeHeader200(std::uint32_t(plan.tableAt - kHeaderSize), std::uint32_t(plan.records.size()));
    headerTouched = true;
    if (Status s = out.WriteAt(0, header.data(), header.size(), "rewriting the header"); !s) return s;
    return out.Sync("flushing the new header");
}

}  // namespace

Status Merge(const std::string& targetPath, const std::string& sourcePath, const Progress& progress) {
    detail::LoadedArchive source;
    if (Status s = detail::LoadArchive(sourcePath, os::Access::Read, source); !s) return s;
    if (Status s = CheckSource(source); !s) return s;

    detail::LoadedArchive target;
    if (Status s = detail::LoadArchive(targetPath, os::Access::ReadWrite, target); !s) return s;
    if (Status s = detail::RequireVersion200(target, "checking the merge target"); !s) return s;
    bool same = false;
    if (Status s = target.file.IsSameFileAs(source.file, same); !s) return s;
    if (same) return detail::Fail(targetPath, "checking the merge target", "it is the source archive itself");

    Plan plan;
    if (Status s = MakePlan(target, source, plan); !s) return s;
    if (plan.copies.empty()) return Status::Success();

    bool headerTouched = false;
    const Status applied = Apply(target, source, plan, progress, headerTouched);
    if (applied) return applied;
    if (headerTouched) {
        // The header write or its flush failed: the header may hold either version, so
        // leave the appended bytes, which the new header needs.
        return Status::Failure(applied.message + " (the archive holds its old or its new content)");
    }
    // Take back what was appended so the file is byte for byte what it was. If that
    // fails too, the old header still points at the old table, so the content is intact.
    const Status undone = target.file.Truncate(target.fileSize, "removing the appended data");
    if (undone) (void)target.file.Sync("flushing the truncation");
    return Status::Failure(applied.message + " (the archive is unchanged)");
}

}  // namespace grf
