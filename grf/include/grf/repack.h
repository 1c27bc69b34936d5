#pragma once

#include <string>

#include "grf/status.h"

namespace grf {

// Rewrites a 0x200 archive without unused space: only its file records (directory
// records are dropped), in their table order, with their data packed in the order of
// their old offsets so the old archive is read front to back. Stored bytes and the four
// record fields are copied exactly (encrypted entries stay valid), through the kernel's
// in-place copy where the system offers it. Records that shared one stored range keep
// sharing one copy.
//
// The new archive is written to tempPath (any leftover there is replaced), flushed and
// renamed over path, then the folder is flushed: at every instant path holds exactly the
// old or exactly the new archive. tempPath must lie on the same file system as path.
// On failure path is untouched and tempPath is removed.
// progress is called once for each file record, after its data is copied.
Status Repack(const std::string& path, const std::string& tempPath, const Progress& progress);

}  // namespace grf
