#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tlqdump/directory_view.hpp"
#include "tlqdump/display_text.hpp"

namespace tlq::dump {

struct DataFileCount {
    std::string name;
    const FileAsRead* file;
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

// What a finding asks of whoever reads it, least first: --check exits with the weightiest.
enum class Weight {
    note,         // worth knowing; nothing to do about it
    runWork,      // a run has work to do, and this stands in no run's way
    personFirst,  // a person must act before a run can do its work
};

struct Finding {
    Weight weight;
    std::string text;
    std::string action = {};  // "what to do: ...", for a finding that needs a person
};

// What the files say about the directory, and everything in them that needs a person.
struct Inspection {
    std::vector<DataFileCount> dataFiles;  // entry, index, name
    bool anyDataFile = false;
    std::size_t entryCount = 0;  // as the program takes it: from the entry file
    bool inNameOrder = true;
    std::size_t firstOutOfOrder = 0;  // the first entry whose name sorts before the one before it
    std::size_t blankNames = 0;
    std::vector<std::size_t> blankEntries;  // their numbers, in ascending order
    std::vector<LatestSlot> slots;          // the first ten, as far as the file reaches
    std::size_t latestSlots = 0;            // all of them, a partial last one included
    DirectoryState replacement = DirectoryState::clear;
    bool runCanRead = true;  // every entry's three records, and a data file a run opens
    // The cause first: a replacement cut off, the files out of step, a run at work, the last
    // failure; then what a run would do, then what is only worth knowing.
    std::vector<Finding> findings;
};

Inspection inspect(const DirectoryView& directory, const Display& display);

// Entries out of name order or with blank names: a run rewrites the files.
bool rewriteNeeded(const Inspection& result);

// The weightiest finding's weight, or a note's when there is none.
Weight weightOf(const Inspection& inspection);

// Record n of a file of fixed-length records, or nothing when the file does not hold it whole.
std::optional<std::string> recordOf(const FileAsRead& file, std::size_t length, std::size_t n);

}  // namespace tlq::dump
