/*
 * Builds the descriptions of the record files on first call and hands out references to them. Each
 * description is a function-local static that refers to a layout, itself a static finished earlier
 * and so destroyed later, which keeps the reference valid. A data file and its temporary share one
 * layout object, so their fields cannot drift apart.
 */
#include "records/file_layouts.hpp"

#include <vector>

#include "driver/settings.hpp"

namespace tlq {

namespace {

FieldLayout makeEntryLayout() {
    std::vector<std::size_t> widths{
        60, 12, 28, 1, 24, 20, 1, 1, 1, 20, 1, 1, 30, settings::field14Width, 10};
    // Appends wideFieldCount equal fields after the 15 listed, so the wide ones start at field 16;
    // a width inserted above shifts their numbers.
    widths.insert(widths.end(), settings::wideFieldCount, settings::wideFieldWidth);
    return FieldLayout(std::move(widths));
}

const FieldLayout& latestLayout() {
    // The second field starts at byte 74, and 74 + 5 gives the 79 that latestFile() and
    // latestTemporary() state separately.
    static const FieldLayout layout{74, 5};
    return layout;
}

const FieldLayout& errorLogLayout() {
    static const FieldLayout layout{25};
    return layout;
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
    // The record length comes from the settings, not from the layout's total, so changing a width
    // in makeEntryLayout() leaves it as it was.
    static const RecordFileFormat format{"TAMBERL.TLQ", settings::entryRecordLength, entryLayout(),
                                         PastEnd::fail};
    return format;
}

const RecordFileFormat& indexFile() {
    static const RecordFileFormat format{"INDEX.TLQ", 11, indexLayout(), PastEnd::fail};
    return format;
}

const RecordFileFormat& nameFile() {
    static const RecordFileFormat format{"NAME.TLQ", 64, nameLayout(), PastEnd::fail};
    return format;
}

const RecordFileFormat& entryTemporary() {
    static const RecordFileFormat format{"TAMBERL.TMP", settings::entryRecordLength, entryLayout(),
                                         PastEnd::fail};
    return format;
}

const RecordFileFormat& indexTemporary() {
    static const RecordFileFormat format{"INDEX.TMP", 11, indexLayout(), PastEnd::fail};
    return format;
}

const RecordFileFormat& nameTemporary() {
    static const RecordFileFormat format{"NAME.TMP", 64, nameLayout(), PastEnd::fail};
    return format;
}

const RecordFileFormat& latestFile() {
    static const RecordFileFormat format{"LATEST.TLQ", 79, latestLayout(), PastEnd::readAsSpaces};
    return format;
}

const RecordFileFormat& latestTemporary() {
    static const RecordFileFormat format{"LATEST.TMP", 79, latestLayout(), PastEnd::readAsSpaces};
    return format;
}

const RecordFileFormat& errorLog() {
    static const RecordFileFormat format{"KORVELT.ERR", 25, errorLogLayout(), PastEnd::fail};
    return format;
}

}  // namespace tlq
