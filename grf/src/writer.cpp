/*
 * Builds a new 0x200 archive from source files in a temporary file beside the target, then renames
 * it over the target. Names are checked before anything is created. Each source is deflated
 * straight into the output, back to back from the end of the header, with each stream padded to 8
 * bytes. The table is written after the data, and the header is written last once the table's
 * offset and the record count are known. On any failure the temporary file is removed and the
 * target path is left as it was.
 */
#include "grf/writer.h"

#include <zlib.h>

#include <unordered_map>

#include "bytes.h"
#include "grf/archive.h"
#include "grf/names.h"
#include "header.h"
#include "loaded_archive.h"
#include "table.h"

namespace grf {
namespace {

// Size of both the read buffer and the deflate output buffer.
constexpr std::size_t kChunkSize = 256 * 1024;
// Stored streams are padded to a multiple of this many bytes.
constexpr std::uint64_t kPadding = 8;

// Rejects empty names, names holding a zero byte (the table ends each name with one), and any two
// names with the same NameKey. The error reports the first name stored under that key together
// with the later one.
Status CheckNames(const std::string& path, const std::vector<SourceFile>& files) {
    constexpr char kStep[] = "checking the names";
    // The values point into files, which outlives the map, so the clash message can quote the
    // earlier name.
    std::unordered_map<std::string, const std::string*> seen;
    for (const SourceFile& f : files) {
        if (f.nameInArchive.empty()) return detail::Fail(path, kStep, "a name is empty (for " + f.sourcePath + ")");
        if (f.nameInArchive.find('\0') != std::string::npos)
            return detail::Fail(path, kStep, "a name holds a zero byte (for " + f.sourcePath + ")");
        auto [it, added] = seen.emplace(NameKey(f.nameInArchive), &f.nameInArchive);
        if (!added)
            return detail::Fail(path, kStep,
                                "'" + *it->second + "' and '" + f.nameInArchive +
                                    "' name the same file (case and '/' versus '\\' do not count)");
    }
    return Status::Success();
}

// Deflates one source file into `out` at `position` as it reads it, then pads the stream
// with zeros to a multiple of 8 bytes.
class Deflater {
public:
    // The buffers are allocated once and reused for every file stored through this Deflater.
    Deflater() : in_(kChunkSize), out_(kChunkSize) {}

    Status Store(const SourceFile& source, const os::File& out, std::uint64_t position, Entry& entry) {
        const std::string step = "storing '" + source.nameInArchive + "'";
        os::File file;
        if (Status s = os::File::Open(source.sourcePath, os::Access::Read, file); !s) return s;
        std::uint64_t size = 0;
        if (Status s = file.Size(size); !s) return s;
        // The table stores lengths as 32-bit values.
        if (size > UINT32_MAX) return detail::Fail(source.sourcePath, step, "the file is 4 GiB or larger");

        z_stream zs{};
        if (::deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK)
            return detail::Fail(out.Path(), step, "zlib could not start compressing");
        // Ends the zlib stream on every return path, including the early error returns.
        struct End {
            z_stream* z;
            ~End() { ::deflateEnd(z); }
        } end{&zs};

        std::uint64_t read = 0;
        std::uint64_t written = 0;
        int rc = Z_OK;
        // Each pass feeds one chunk. Once read reaches size, the flush becomes Z_FINISH, and
        // passes repeat with no input until deflate reports the end of the stream. An empty file
        // goes straight to Z_FINISH and still yields a complete zlib stream.
        while (rc != Z_STREAM_END) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kChunkSize, size - read));
            if (n > 0) {
                if (Status s = file.ReadAt(read, in_.data(), n, "reading"); !s) return s;
                read += n;
            }
            zs.next_in = in_.data();
            zs.avail_in = uInt(n);
            const int flush = read == size ? Z_FINISH : Z_NO_FLUSH;
            // Drains the output buffer until deflate leaves room in it, which means it has
            // consumed all the input it was given.
            do {
                zs.next_out = out_.data();
                zs.avail_out = uInt(out_.size());
                rc = ::deflate(&zs, flush);
                if (rc == Z_STREAM_ERROR) return detail::Fail(out.Path(), step, "zlib failed to compress");
                const std::size_t got = out_.size() - zs.avail_out;
                // The compressed length must also fit the table's 32-bit field.
                if (written + got > UINT32_MAX)
                    return detail::Fail(out.Path(), step, "the compressed data would exceed 4 GiB");
                if (Status s = out.WriteAt(position + written, out_.data(), got, step); !s) return s;
                written += got;
            } while (zs.avail_out == 0);
        }

        // Rounds up to a multiple of 8: 13 written bytes give 16, with 3 zeros appended, while 16
        // give 16 with none.
        const std::uint64_t aligned = (written + kPadding - 1) / kPadding * kPadding;
        const std::uint8_t zeros[kPadding] = {};
        if (Status s = out.WriteAt(position + written, zeros, std::size_t(aligned - written), step); !s) return s;
        entry.compressedLength = std::uint32_t(written);
        entry.alignedLength = std::uint32_t(aligned);
        entry.realLength = std::uint32_t(size);
        return Status::Success();
    }

private:
    std::vector<std::uint8_t> in_;
    std::vector<std::uint8_t> out_;
};

Status WriteArchive(const os::File& out, const std::vector<SourceFile>& files) {
    Deflater deflater;
    std::vector<Entry> entries;
    entries.reserve(files.size());
    // Absolute position. Record offsets are stored relative to the end of the header.
    std::uint64_t position = kHeaderSize;
    for (const SourceFile& f : files) {
        Entry e;
        e.name = f.nameInArchive;
        // Stored names use backslashes as separators.
        for (char& c : e.name)
            if (c == '/') c = '\\';
        e.flags = kFlagFile;
        e.offset = std::uint32_t(position - kHeaderSize);
        if (Status s = deflater.Store(f, out, position, e); !s) return s;
        position += e.alignedLength;
        // Keeps every offset, and the table's own position, within what the 32-bit fields can
        // address.
        if (position > detail::kMaxArchiveSize)
            return detail::Fail(out.Path(), "storing '" + f.nameInArchive + "'",
                                "the archive would exceed what 32-bit offsets can address");
        entries.push_back(std::move(e));
    }
    std::vector<std::uint8_t> table;
    if (Status s = detail::EncodeTable200(entries, out.Path(), table); !s) return s;
    if (position + table.size() > detail::kMaxArchiveSize)
        return detail::Fail(out.Path(), "writing the file table", "the archive would exceed what 32-bit offsets can address");
    if (Status s = out.WriteAt(position, table.data(), table.size(), "writing the file table"); !s) return s;
    // The header goes last, because it needs the table offset and record count that are known only
    // now.
    const auto header = detail::EncodeHeader200(std::uint32_t(position - kHeaderSize), std::uint32_t(entries.size()));
    if (Status s = out.WriteAt(0, header.data(), header.size(), "writing the header"); !s) return s;
    return out.Sync("flushing the archive");
}

}  // namespace

Status CreateArchive(const std::string& path, const std::vector<SourceFile>& files) {
    if (Status s = CheckNames(path, files); !s) return s;
    os::File out;
    // The archive is built in a temporary file so that the target is replaced only by the rename
    // below.
    if (Status s = os::File::CreateBeside(path, out); !s) return s;
    const std::string tempPath = out.Path();
    Status s = WriteArchive(out, files);
    if (s) s = out.Close("closing");
    if (s) s = os::Rename(tempPath, path);
    if (!s) {
        // Removes the partial temporary file. The target still holds whatever it held before.
        os::RemoveFile(tempPath);
        return s;
    }
    // Syncs the folder so that the rename itself is made durable.
    return os::SyncParentFolder(path);
}

}  // namespace grf
