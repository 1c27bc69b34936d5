/*
 * Opens an archive file, checks it and exposes it through Archive. LoadArchive runs the steps in
 * order: open, size, header, version, key, table. Archive::Open keeps the result in state_, which
 * every accessor, Find and the content readers share. ReadContent gathers into a string what
 * StreamEntry delivers.
 */
#include <algorithm>
#include <sstream>

#include "bytes.h"
#include "grf/names.h"
#include "header.h"
#include "loaded_archive.h"

namespace grf::detail {
namespace {

// Lowercase hex with a 0x prefix, so 0x102 prints as "0x102" in messages.
std::string HexVersion(std::uint32_t version) {
    std::ostringstream s;
    s << "0x" << std::hex << version;
    return s.str();
}

}  // namespace

// Every step works on the local archive, which is moved into out only after all checks pass, so
// out is untouched on failure. The table is read only once the version and key are accepted.
Status LoadArchive(const std::string& path, os::Access access, LoadedArchive& out) {
    LoadedArchive archive;
    if (Status s = os::File::Open(path, access, archive.file); !s) return s;
    if (Status s = archive.file.Size(archive.fileSize); !s) return s;
    HeaderBytes bytes{};
    if (Status s = ReadHeader(archive.file, archive.fileSize, bytes, archive.header); !s) return s;
    const std::uint32_t version = archive.header.version;
    if (version != kVersion200 && version != kVersion102 && version != kVersion103)
        return Fail(path, "reading the header",
                    "version " + HexVersion(version) + " cannot be read (only 0x102, 0x103 and 0x200)");
    // Readers accept exactly these two keys; anything else is not an archive we know how
    // to read safely, let alone rewrite.
    if (archive.header.key == KeyForm::Other)
        return Fail(path, "reading the header", "unknown key bytes (neither 01..0E nor all zero)");
    if (Status s = ReadTable(archive.file, archive.fileSize, archive.header, archive.table); !s) return s;
    out = std::move(archive);
    return Status::Success();
}

// Succeeds only for 0x200. 0x102 and 0x103 archives, which LoadArchive accepts, fail here with the
// caller's step in the message.
Status RequireVersion200(const LoadedArchive& archive, std::string_view step) {
    if (archive.header.version == kVersion200) return Status::Success();
    return Fail(archive.file.Path(), step,
                "version " + HexVersion(archive.header.version) + " cannot be written (only 0x200)");
}

}  // namespace grf::detail

namespace grf {

Archive::Archive() = default;
Archive::~Archive() = default;
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;

// out gets the new state only on success, so a failed Open leaves out holding its previous
// archive.
Status Archive::Open(const std::string& path, Archive& out) {
    auto state = std::make_unique<detail::LoadedArchive>();
    if (Status s = detail::LoadArchive(path, os::Access::Read, *state); !s) return s;
    out.state_ = std::move(state);
    return Status::Success();
}

bool Archive::IsOpen() const { return state_ != nullptr; }
// These accessors dereference state_ unchecked and are meaningful only while IsOpen is true.
const std::string& Archive::Path() const { return state_->file.Path(); }
const Header& Archive::GetHeader() const { return state_->header; }
std::uint64_t Archive::FileSize() const { return state_->fileSize; }
std::uint64_t Archive::TableStart() const { return state_->table.start; }
std::uint64_t Archive::TableEnd() const { return state_->table.end; }
const std::vector<Entry>& Archive::Entries() const { return state_->table.entries; }

std::size_t Archive::FileCount() const {
    std::size_t count = 0;
    for (const Entry& e : state_->table.entries) count += e.IsFile() ? 1 : 0;
    return count;
}

const Entry* Archive::Find(std::string_view name) const {
    // The query is folded once, and each file record's name is folded on every call. The first
    // match in table order wins, and directory records never match.
    const std::string key = NameKey(name);
    for (const Entry& e : state_->table.entries)
        if (e.IsFile() && NameKey(e.name) == key) return &e;
    return nullptr;
}

Status Archive::StreamContent(const Entry& entry, const ContentSink& sink) const {
    return detail::StreamEntry(*state_, entry, sink);
}

Status Archive::ReadContent(const Entry& entry, std::string& content) const {
    content.clear();
    // Trust realLength for a reservation only while it is modest: it comes from the file.
    constexpr std::uint32_t kReserveLimit = 16u << 20;
    // A realLength of 100 MiB reserves only 16 MiB, and the string grows as pieces arrive.
    content.reserve(std::min(entry.realLength, kReserveLimit));
    // The sink never fails, so only StreamEntry's own error ends the read early. Because content
    // was cleared first, a failure leaves just the pieces that arrived.
    return detail::StreamEntry(*state_, entry, [&content](std::span<const std::uint8_t> piece) {
        content.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return Status::Success();
    });
}

Status ReadFileCount(const std::string& path, std::uint32_t& count) {
    Archive archive;
    if (Status s = Archive::Open(path, archive); !s) return s;
    count = std::uint32_t(archive.FileCount());
    return Status::Success();
}

}  // namespace grf
