#include "records/file_layouts.hpp"

#include <vector>

#include "driver/settings.hpp"

namespace tlq {

namespace {

FieldLayout makeEntryLayout() {
    std::vector<std::size_t> widths{
        60, 12, 28, 1, 24, 20, 1, 1, 1, 20, 1, 1, 30, settings::field14Width, 10};
    widths.insert(widths.end(), settings::wideFieldCount, settings::wideFieldWidth);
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

const RecordFileSpec& entryFile() {
    static const RecordFileSpec spec{"TAMBERL.TLQ", settings::entryRecordLength, entryLayout(),
                                     PastEnd::fail};
    return spec;
}

const RecordFileSpec& indexFile() {
    static const RecordFileSpec spec{"INDEX.TLQ", 11, indexLayout(), PastEnd::fail};
    return spec;
}

const RecordFileSpec& nameFile() {
    static const RecordFileSpec spec{"NAME.TLQ", 64, nameLayout(), PastEnd::fail};
    return spec;
}

const RecordFileSpec& entryTemporary() {
    static const RecordFileSpec spec{"TAMBERL.TMP", settings::entryRecordLength, entryLayout(),
                                     PastEnd::fail};
    return spec;
}

const RecordFileSpec& indexTemporary() {
    static const RecordFileSpec spec{"INDEX.TMP", 11, indexLayout(), PastEnd::fail};
    return spec;
}

const RecordFileSpec& nameTemporary() {
    static const RecordFileSpec spec{"NAME.TMP", 64, nameLayout(), PastEnd::fail};
    return spec;
}

const RecordFileSpec& latestFile() {
    static const RecordFileSpec spec{"LATEST.TLQ", 79, latestLayout(), PastEnd::readAsSpaces};
    return spec;
}

const RecordFileSpec& latestTemporary() {
    static const RecordFileSpec spec{"LATEST.TMP", 79, latestLayout(), PastEnd::readAsSpaces};
    return spec;
}

const RecordFileSpec& errorLog() {
    static const RecordFileSpec spec{"KORVELT.ERR", 25, errorLogLayout(), PastEnd::fail};
    return spec;
}

}  // namespace tlq
