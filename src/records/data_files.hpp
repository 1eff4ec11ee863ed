#pragma once

#include "records/record_file.hpp"

namespace tlq {

// The three parallel data files, open; record n of each belongs to entry n.
struct DataFiles {
    RecordFile& entries;
    RecordFile& index;
    RecordFile& names;
};

}  // namespace tlq
