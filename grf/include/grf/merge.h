#pragma once

#include <string>

#include "grf/status.h"

namespace grf {

// Puts every file of the source archive into the target archive: it replaces the target
// records whose names match (see names.h; a matching record beyond the first is dropped
// so that every reader sees the new file) or is added at the end of the table. Stored
// bytes and the four record fields are copied exactly; nothing is recompressed.
//
// The target's existing bytes are never rewritten: the new data and the new table are
// appended after the end of the file, flushed, and only then is the 46-byte header
// rewritten and flushed. A process killed at any instant leaves the target readable with
// exactly its old or exactly its new content. When the merge fails before the header is
// rewritten, whatever was appended is truncated away, so the target is byte-identical to
// what it was.
//
// Both archives must be version 0x200. The source is fully checked (table, and every
// file's stored range against its size) before the target is touched. The merge also
// fails, leaving the target as it was, when the result would need offsets over 32 bits.
// progress is called once for each file of the source, after its data is copied.
Status Merge(const std::string& targetPath, const std::string& sourcePath, const Progress& progress);

}  // namespace grf
