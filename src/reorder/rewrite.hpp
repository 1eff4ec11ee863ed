#pragma once

#include "records/data_files.hpp"
#include "records/open_files.hpp"
#include "reorder/key_table.hpp"
#include "reorder/renumbering.hpp"

namespace tlq {

// Writes the entries in key-table order to the three temporaries, dropping those with a blank
// name and numbering the kept ones from 1, and carrying over every byte past the last whole
// entry of each file. The data files are only read. Leaves the temporaries open and returns
// the number each entry was given.
Renumbering writeTemporaries(const KeyTable& table, const DataFiles& data, OpenFiles& files);

}  // namespace tlq
