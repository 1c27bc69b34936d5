/*
 * Streams one file record's stored bytes out of an open archive, undoing the cipher and inflating
 * them chunk by chunk, and hands each piece of inflated output to the caller's sink. StreamEntry
 * first rejects directory records, impossible lengths and ranges outside the file (through
 * CheckStoredRange). It then reads at most 64 KiB at a time, lets EntryDecoder decrypt that chunk,
 * and feeds zlib only the bytes that belong to the compressed stream. InflateStream ties zlib's
 * init and end calls to one scope, so every early return releases the stream. The inflated total
 * must equal the record's real length exactly.
 */
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "bytes.h"
#include "cipher.h"
#include "loaded_archive.h"

namespace grf::detail {
namespace {

// A multiple of the cipher block so every read chunk starts on a block boundary.
constexpr std::size_t kChunkSize = 64 * 1024;
// Decode is given pos / kCipherBlockSize as a block index, which is only right if each chunk
// begins on a block edge; a chunk size that broke this stops the build here.
static_assert(kChunkSize % kCipherBlockSize == 0);

std::string EntryStep(const Entry& entry) { return "reading entry '" + entry.name + "'"; }

class InflateStream {
public:
    // ok_ records whether inflateInit succeeded, so the destructor only ends a stream zlib set up,
    // and callers must check ok() before use.
    InflateStream() { ok_ = ::inflateInit(&stream_) == Z_OK; }
    ~InflateStream() {
        if (ok_) ::inflateEnd(&stream_);
    }
    // Copies are deleted because two objects would then share one zlib state and both end it.
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    bool ok() const { return ok_; }
    z_stream& get() { return stream_; }

private:
    z_stream stream_{};
    bool ok_ = false;
};

}  // namespace

Status CheckStoredRange(const LoadedArchive& archive, const Entry& entry, std::string_view step) {
    // Record offsets count from the end of the 46-byte header: offset 100 with alignedLength 32
    // covers bytes 146 up to 178, so a 170-byte file fails while a 178-byte one passes.
    const std::uint64_t start = kHeaderSize + entry.offset;
    const std::uint64_t end = start + entry.alignedLength;
    if (end > archive.fileSize)
        return Fail(archive.file.Path(), step,
                    "entry '" + entry.name + "': its data (bytes " + std::to_string(start) + " to " +
                        std::to_string(end) + ") lies outside the file (" + std::to_string(archive.fileSize) +
                        " bytes)");
    return Status::Success();
}

Status StreamEntry(const LoadedArchive& archive, const Entry& entry, const ContentSink& sink) {
    const std::string& path = archive.file.Path();
    const std::string step = EntryStep(entry);
    if (!entry.IsFile()) return Fail(path, step, "it is a directory record, not a file");
    if (entry.compressedLength > entry.alignedLength)
        return Fail(path, step,
                    "its compressed length " + std::to_string(entry.compressedLength) +
                        " exceeds its stored length " + std::to_string(entry.alignedLength));
    if (Status s = CheckStoredRange(archive, entry, "reading the data"); !s) return s;
    // A record with no compressed bytes is only valid as an empty file, since nothing could
    // produce a nonzero real length.
    if (entry.compressedLength == 0) {
        if (entry.realLength == 0) return Status::Success();
        return Fail(path, step, "it has no compressed data for " + std::to_string(entry.realLength) + " bytes");
    }

    const EntryDecoder decoder(entry.flags, entry.compressedLength, entry.alignedLength);
    // The cipher works on whole blocks, so encrypted data is read up to the end of the
    // block holding the stream's last byte (never past the stored length).
    std::uint64_t readLimit = entry.compressedLength;
    if (decoder.Encrypted()) {
        // Rounds up to the next block edge and caps at the stored length; were the block 8 bytes,
        // 13 would round to 16, and an alignedLength of 14 would cap it at 14.
        const std::uint64_t roundedUp = (readLimit + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
        readLimit = std::min<std::uint64_t>(roundedUp, entry.alignedLength);
    }

    InflateStream inflater;
    if (!inflater.ok()) return Fail(path, step, "zlib could not start inflating");
    z_stream& zs = inflater.get();
    std::vector<std::uint8_t> in(kChunkSize);
    std::vector<std::uint8_t> out(kChunkSize);
    const std::uint64_t start = kHeaderSize + entry.offset;
    std::uint64_t pos = 0;
    std::uint64_t produced = 0;
    bool ended = false;
    while (!ended) {
        // Reaching readLimit before zlib reports Z_STREAM_END means the stream was cut short,
        // whatever the previous chunk returned.
        if (pos >= readLimit)
            return Fail(path, step, "its zlib stream stops before its end (truncated or damaged data)");
        const std::size_t n = std::size_t(std::min<std::uint64_t>(kChunkSize, readLimit - pos));
        if (Status s = archive.file.ReadAt(start + pos, in.data(), n, step); !s) return s;
        // pos is always a multiple of the chunk size here, so the index tells the decoder where in
        // the entry this chunk starts.
        decoder.Decode(in.data(), n, pos / kCipherBlockSize);
        zs.next_in = in.data();
        // Bytes read past compressedLength only complete the last cipher block and are withheld
        // from zlib.
        zs.avail_in = uInt(std::min<std::uint64_t>(n, entry.compressedLength - pos));
        pos += n;
        // Keeps calling inflate while input remains or the output buffer came back full, because a
        // full buffer may mean more output is pending for the same input.
        do {
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            const int rc = ::inflate(&zs, Z_NO_FLUSH);
            const std::size_t got = out.size() - zs.avail_out;
            if (got > 0) {
                produced += got;
                // Stops a stream that inflates without end as soon as it overshoots.
                if (produced > entry.realLength)
                    return Fail(path, step,
                                "it inflates to more than its real length " + std::to_string(entry.realLength));
                if (Status s = sink({out.data(), got}); !s) return s;
            }
            if (rc == Z_STREAM_END) {
                ended = true;
                break;
            }
            // inflate could make no progress with what it had, so the next chunk is read; a stream
            // that never ends then fails at the readLimit check.
            if (rc == Z_BUF_ERROR) break;  // this chunk is used up
            if (rc != Z_OK)
                return Fail(path, step,
                            std::string("not a valid zlib stream (damaged data or wrong decryption)") +
                                (zs.msg ? std::string(": ") + zs.msg : std::string()));
        } while (zs.avail_in > 0 || zs.avail_out == 0);
    }
    // Catches a stream that ends short of realLength; overshoot was already stopped inside the
    // loop.
    if (produced != entry.realLength)
        return Fail(path, step,
                    "it inflates to " + std::to_string(produced) + " bytes, not its real length " +
                        std::to_string(entry.realLength));
    return Status::Success();
}

}  // namespace grf::detail
