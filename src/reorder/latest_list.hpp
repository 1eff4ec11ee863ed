#pragma once

#include <optional>

#include "records/latest_reference.hpp"
#include "records/open_files.hpp"
#include "reorder/renumbering.hpp"

namespace tlq {

// Writes the latest temporary: a copy of the latest file whose first ten slots refer to the
// same entries under their new record numbers, and to none when the entry was dropped. The
// latest file itself is only read; an absent one gives an empty copy, which takes the
// attributes of the entry file. Returns the fingerprint of the latest file as it was read, one
// open serving both, or nothing where there is none.
std::optional<Fingerprint> renumberLatest(const Renumbering& renumbering, const RecordFile& entries,
                                          OpenFiles& files);

}  // namespace tlq
