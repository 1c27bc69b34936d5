#pragma once

#include <string>
#include <vector>

#include "grf/status.h"

namespace grf {

struct SourceFile {
    std::string nameInArchive;  // CP949 bytes; '/' is stored as '\'
    std::string sourcePath;
};

// Writes a new 0x200 archive at path holding the given files in the given order. Each
// file is deflated as it is read, so memory does not grow with file size. The archive is
// built in a temporary file beside path and renamed into place: path holds either what it
// held before or the complete archive. Fails, writing nothing, on an empty name, a name
// holding a zero byte, or two names that match (see names.h).
Status CreateArchive(const std::string& path, const std::vector<SourceFile>& files);

}  // namespace grf
