/*
 * Defines the record layouts and file formats that the record files are opened with. Each is a
 * function-local static, built on first call, so a format can use its layout, and a temporary its
 * file's format, whatever the order of calls. OpenFiles finds files by the address of their
 * format, so an accessor must return the same object every time, and callers must pass that object
 * rather than a copy.
 */
#include "records/record_formats.hpp"

#include <vector>

namespace tlq {

namespace {

// The entry record: fields 1 to 13, field 14, field 15, then the eleven wide fields 16 to 26.
constexpr std::size_t field14Width = 29;
constexpr std::size_t wideFieldWidth = 73;
constexpr std::size_t wideFieldCount = 11;

FieldLayout makeEntryLayout() {
    std::vector<std::size_t> widths{60, 12, 28, 1, 24, 20, 1, 1, 1, 20, 1, 1, 30, field14Width, 10};
    // The first fifteen widths add up to 239 and the eleven wide fields to 803, making an entry
    // record 1042 bytes long.
    widths.insert(widths.end(), wideFieldCount, wideFieldWidth);
    return FieldLayout(std::move(widths));
}

const FieldLayout& latestLayout() {
    static const FieldLayout layout{74, 5};
    return layout;
}

const FieldLayout& errorLogLayout() {
    static const FieldLayout layout{25};
    return layout;
}

RecordFileFormat temporaryFor(const RecordFileFormat& file) {
    // Cuts the name at its last dot, so INDEX.TLQ becomes INDEX.TMP. The layout is shared by
    // reference, not copied.
    return RecordFileFormat{file.name.substr(0, file.name.rfind('.')) + ".TMP", file.layout,
                            file.pastEnd};
}

}  // namespace

const FieldLayout& entryLayout() {
    static const FieldLayout layout = makeEntryLayout();
    return layout;
}

const FieldLayout& indexLayout() {
    static const FieldLayout layout{3, 8};
    return layout;
}

const FieldLayout& nameLayout() {
    static const FieldLayout layout{64};
    return layout;
}

const RecordFileFormat& entryFile() {
    static const RecordFileFormat format{"TAMBERL.TLQ", entryLayout(), PastEnd::fail};
    return format;
}

const RecordFileFormat& indexFile() {
    static const RecordFileFormat format{"INDEX.TLQ", indexLayout(), PastEnd::fail};
    return format;
}

const RecordFileFormat& nameFile() {
    static const RecordFileFormat format{"NAME.TLQ", nameLayout(), PastEnd::fail};
    return format;
}

const RecordFileFormat& latestFile() {
    // A slot past the end reads as 79 spaces, and parseReference finds no value in its blank
    // reference.
    static const RecordFileFormat format{"LATEST.TLQ", latestLayout(), PastEnd::readAsSpaces};
    return format;
}

const RecordFileFormat& errorLogFile() {
    static const RecordFileFormat format{"KORVELT.ERR", errorLogLayout(), PastEnd::fail};
    return format;
}

const RecordFileFormat& entryTemporary() {
    static const RecordFileFormat format = temporaryFor(entryFile());
    return format;
}

const RecordFileFormat& indexTemporary() {
    static const RecordFileFormat format = temporaryFor(indexFile());
    return format;
}

const RecordFileFormat& nameTemporary() {
    static const RecordFileFormat format = temporaryFor(nameFile());
    return format;
}

const RecordFileFormat& latestTemporary() {
    static const RecordFileFormat format = temporaryFor(latestFile());
    return format;
}

}  // namespace tlq
