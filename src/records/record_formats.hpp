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

// One of the program's files: its fixed name and its records' layout, whose fields fill the
// whole record.
struct RecordFileFormat {
    std::string name;
    const FieldLayout& layout;
    PastEnd pastEnd;

    std::size_t recordLength() const noexcept { return layout.totalWidth(); }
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
const RecordFileFormat& latestFile();
const RecordFileFormat& errorLogFile();

// Each temporary has its file's format under the file's name with the extension .TMP.
const RecordFileFormat& entryTemporary();
const RecordFileFormat& indexTemporary();
const RecordFileFormat& nameTemporary();
const RecordFileFormat& latestTemporary();

}  // namespace tlq
