#pragma once

#include <cstddef>
#include <string>

#include "records/field_layout.hpp"

namespace tlq {

// What a read of a record lying wholly or partly past the end of the file yields.
enum class PastEnd {
    fail,          // the parallel data files: inventing a record would garble an entry
    readAsSpaces,  // the latest file may hold fewer slots than are read
};

// One of the program's files: its fixed name, its record length and its records' layout.
struct RecordFileFormat {
    std::string name;
    std::size_t recordLength;
    const FieldLayout& layout;
    PastEnd pastEnd;
};

const FieldLayout& entryLayout();
const FieldLayout& indexLayout();
const FieldLayout& nameLayout();

namespace latest_field {
inline constexpr std::size_t slotText = 1;
inline constexpr std::size_t reference = 2;
}  // namespace latest_field

const RecordFileFormat& entryFile();
const RecordFileFormat& indexFile();
const RecordFileFormat& nameFile();
const RecordFileFormat& entryTemporary();
const RecordFileFormat& indexTemporary();
const RecordFileFormat& nameTemporary();
const RecordFileFormat& latestFile();
const RecordFileFormat& latestTemporary();
const RecordFileFormat& errorLog();

}  // namespace tlq
