#pragma once

#include <array>
#include <string>

#include "records/record_formats.hpp"

namespace tlq {

// A file a replacement puts in place, the temporary that holds its new contents, and the name
// the old file takes for a moment where a rename cannot replace a file that is open (Windows
// without POSIX renames): the file's own name with the extension .OLQ, which only a run makes.
struct ReplacedFile {
    const RecordFileFormat& temporary;
    const RecordFileFormat& target;
    const std::string& aside;
};

// The four files a replacement puts in place: entry, index, name and latest file. The commit
// record lists them in this order, and the renames go in it. A judgement against the record
// needs no order; the order gives two things more: once any file is new, the entry file is,
// and it then carries the owner of the run's record and temporaries, which are never taken for
// another user's; and without a record, an index or name temporary beside no entry temporary
// shows renames cut off (as does any old file set aside: it is removed before the record).
const std::array<ReplacedFile, 4>& replacedFiles();

}  // namespace tlq
