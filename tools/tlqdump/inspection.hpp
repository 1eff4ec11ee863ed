#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tlqdump/directory_view.hpp"

namespace tlq::dump {

struct DataFileCount {
    std::string name;
    const FileView* file;
    std::size_t recordLength;
    std::size_t records;       // whole records
    std::size_t partialBytes;  // bytes of a partial last record
};

struct LatestSlot {
    std::size_t number;
    std::string text;
    std::string reference;                // five bytes; a partial slot reads spaces past the end
    std::optional<std::uint64_t> target;  // the entry it refers to, when it is one
    bool partial = false;                 // cut short: a run copies it as it is
};

// What the files say about the directory, and everything in them that needs a person.
struct Inspection {
    std::vector<DataFileCount> dataFiles;  // entry, index, name
    bool anyDataFile = false;
    std::size_t entryCount = 0;  // as the program takes it: from the entry file
    bool inNameOrder = true;
    std::size_t blankNames = 0;
    std::vector<LatestSlot> slots;  // the first ten, as far as the file reaches
    std::size_t latestSlots = 0;    // all of them, a partial last one included
    DirectoryState replacement = DirectoryState::clear;
    std::vector<std::string> problems;
};

Inspection inspect(const DirectoryView& directory);

// Record n of a file of fixed-length records, or nothing when the file does not hold it whole.
std::optional<std::string> recordOf(const FileView& file, std::size_t length, std::size_t n);

}  // namespace tlq::dump
