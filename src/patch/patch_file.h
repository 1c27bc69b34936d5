// The patch archive format: the 20-byte magic, a 32-bit entry count, then per entry a name, a
// target path (relative to the client folder, backslash separated) and the file's data, each
// preceded by its 32-bit little-endian length. Names and targets are at most 255 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kPatchMagic = "DEZADAROZIDODEVODIVI";
inline constexpr std::size_t kMaxPatchString = 255;

// Reads a patch file front to back. Every read is checked against what the file still holds, so a
// patch that ends early or declares lengths outside the format fails the read at once, before
// anything is written from it, and is never waited on.
class PatchReader {
public:
    PatchReader() = default;
    ~PatchReader() { Close(); }
    PatchReader(const PatchReader&) = delete;
    PatchReader& operator=(const PatchReader&) = delete;

    // False when the file cannot be opened or is not a regular file.
    bool Open(const std::string& path);
    void Close();

    bool ReadMagic();
    bool ReadInt(std::int32_t& value);
    // A length of 0 to 255 and that many bytes; the text ends at its first zero byte.
    bool ReadString(std::string& text);
    bool ReadExact(void* buffer, std::size_t size);
    // Reads up to `size` bytes; fewer only at the end of the file or on a read error.
    std::size_t ReadSome(void* buffer, std::size_t size);
    bool Skip(std::uint64_t size);
    // Gives bytes back, to be read again before the file's next bytes.
    void Unread(std::string_view bytes);
    std::uint64_t Remaining() const { return remaining_ + (buffered_.size() - next_); }

private:
    // Bytes read from the file (or given back) and not yet consumed: buffered_[next_...]. Small reads
    // are served from it, so an entry's lengths and names cost one system call between them, not
    // one each; large reads go straight to the caller's buffer.
    static constexpr std::size_t kReadAhead = 64 * 1024;
    std::size_t TakeBuffered(char* out, std::size_t size);
    // Reads into `out` from the file until `size` bytes or its end; false at the end or an error.
    std::size_t ReadFile(char* out, std::size_t size);

    int fd_ = -1;
    std::uint64_t remaining_ = 0;  // in the file, past what was read from it
    std::string buffered_;
    std::size_t next_ = 0;
};

// Where an entry's data goes, and the permission bits of the file made.
struct EntryOutput {
    std::string path;
    unsigned mode = 0644;
};

// Streams `size` bytes of entry data from `reader` into a temporary file beside `out.path`, calling
// `beforeChunk` with the offset of each 4096-byte chunk (0, 4096, 8192, ...) before that chunk is
// stored, then renames it over `out.path`: a patch that breaks off, or a kill, never leaves a file
// half-written. The temporary file is named after `out.path` alone, so one left by a killed run is
// replaced when the next run installs the same patch again.
// An output that cannot be written (a full disk, say) is not an error of the patch: its data is still
// read past, so the next entries stay in step, and `written` (when given) tells whether the file at
// `out.path` now holds the data. Returns false only when the patch ends before the data does; the
// file at `out.path` is then as it was.
bool WriteEntryData(PatchReader& reader, std::int32_t size, const EntryOutput& out,
                    const std::function<void(std::int64_t copied)>& beforeChunk, bool* written = nullptr);

struct PatchSource {
    std::string name;        // the entry's name (its extension decides whether it is an archive)
    std::string target;      // where it goes, relative to the client folder, backslash separated
    std::string sourcePath;  // the file whose bytes become the entry's data
};

// Writes a patch file holding `entries` in order, streaming each file's data. Written through a
// temporary file and a rename. Fails, naming the entry, when a name or target is over 255 bytes or a
// file cannot be read or is 2 GiB or more.
bool WritePatch(const std::string& path, const std::vector<PatchSource>& entries, std::string& error);
