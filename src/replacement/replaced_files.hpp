#pragma once

#include <array>

#include "records/file_layouts.hpp"

namespace tlq {

// A file a replacement puts in place, and the temporary that holds its new contents.
struct ReplacedFile {
    const RecordFileFormat& temporary;
    const RecordFileFormat& target;
};

// The four files a replacement puts in place: entry, index, name and latest file. The commit
// record lists them in this order; the renames may go in any.
const std::array<ReplacedFile, 4>& replacedFiles();

}  // namespace tlq
