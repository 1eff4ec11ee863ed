#pragma once

#include <cstdint>

#include "platform/file_system.hpp"

namespace tlq {

// Hands the whole view to the reader a piece at a time through the file system's guarded copy,
// where the reader may not touch the mapping itself: a page that cannot be brought in then ends
// the copy with a failure, never the process.
void scanInPieces(FileSystem& fileSystem, const FileView& view, ViewReader& reader,
                  std::uint64_t piece);

}  // namespace tlq
