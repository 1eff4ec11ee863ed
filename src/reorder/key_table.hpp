#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "records/record_file.hpp"

namespace tlq {

// Every entry's name and old record number, in memory; after the sort, in ascending order of
// name (unsigned bytes, stable). Positions are numbered from 1.
class KeyTable {
  public:
    explicit KeyTable(std::size_t positions);

    // Fills positions 1 to count from records 1 to count of the name file.
    void loadNames(RecordFile& names, std::size_t count);
    // Returns whether the loaded order was not already ascending, exactly when exchanging
    // neighbours would have exchanged some pair.
    bool sortByName();
    bool rewriteNeeded(bool anySwap) const;

    std::size_t count() const noexcept { return order_.size(); }
    std::uint32_t recordNumberAt(std::size_t position) const;
    // The name of the entry at the position, as it was loaded.
    std::string_view nameAt(std::size_t position) const { return nameOf(recordNumberAt(position)); }
    // Whether that name is blank, noted when it was loaded: the rewrite then skips a dropped
    // entry without a look at its name.
    bool blankAt(std::size_t position) const;

  private:
    // An entry in the order: its old record number, with the first bytes of its name as a
    // number that compares as those bytes do, so that most comparisons of the sort need
    // neither the name nor a second look at memory.
    struct Key {
        std::array<std::uint64_t, 2> prefix;  // 16 bytes: names often share their first 8
        std::uint32_t recordNumber;
        bool blank;
    };

    std::string_view nameOf(std::uint32_t recordNumber) const;
    const Key& keyAt(std::size_t position) const;

    std::size_t positions_;
    std::size_t nameLength_;
    std::vector<char> names_;  // by old record number, nameLength_ bytes each
    std::vector<Key> order_;   // at each position
};

}  // namespace tlq
