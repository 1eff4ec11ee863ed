#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_names.hpp"
#include "support/temp_dir.hpp"

namespace tlq::test {

// One entry's three records, byte for byte.
struct TestEntry {
    std::string entry;
    std::string index;
    std::string name;
};

// An entry whose records carry `name` (padded to 64) and bytes derived from `seed`, control
// and high bytes included, so that a mixed-up entry shows.
TestEntry makeEntry(std::string_view name, unsigned seed);
std::string blankName();
// A latest-file slot: the text padded to 74 bytes, then the 5-byte reference as given.
std::string slot(std::string_view text, std::string_view reference);

struct DataSet {
    std::vector<TestEntry> entries;
    std::optional<std::string> latest;
};

void writeDataSet(const TempDir& directory, const DataSet& data);

// What a successful run must leave, worked out independently of the program: the entries in
// stable unsigned name order without the blank ones, and the latest file's first ten slots
// pointing at the same entries by their new numbers.
Snapshot expectedAfterRun(const Snapshot& before);

// The data set with the given number of entries in descending name order, every tenth name
// blank, and a latest file of twelve slots.
DataSet descendingDataSet(std::size_t count);

}  // namespace tlq::test
