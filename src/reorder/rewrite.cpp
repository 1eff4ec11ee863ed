#include "reorder/rewrite.hpp"

#include "records/file_layouts.hpp"

namespace tlq {

namespace {

// Source and target share the layout, whose fields lie back to back over the whole record:
// storing every field whole is copying the record, byte for byte.
void copyFields(const RecordFile& source, RecordFile& target) {
    target.storeRecord(source.recordText());
}

}  // namespace

void copyNameRecord(const RecordFile& source, RecordFile& target) {
    copyFields(source, target);
}

void copyEntryRecord(const RecordFile& source, RecordFile& target) {
    copyFields(source, target);
}

void copyIndexRecord(const RecordFile& source, RecordFile& target) {
    copyFields(source, target);
}

Renumbering writeTemporaries(KeyTable& table, const DataFiles& data, OpenFiles& files,
                             CurrentStage& stage) {
    stage.enter(Stage::rewrite);
    table.releaseNames();
    RecordFile& entries = files.create(entryTemporary(), data.entries);
    RecordFile& index = files.create(indexTemporary(), data.index);
    RecordFile& names = files.create(nameTemporary(), data.names);

    Renumbering renumbering(table.count());
    std::uint32_t kept = 0;
    for (std::size_t position = 1; position <= table.count(); ++position) {
        stage.enter(Stage::rewrite);
        const std::uint32_t oldNumber = table.recordNumberAt(position);
        data.names.read(oldNumber);
        if (!isBlankName(data.names.fieldText(1))) {
            const std::uint32_t newNumber = ++kept;
            renumbering.keep(oldNumber, newNumber);

            stage.enter(Stage::copyName);
            copyNameRecord(data.names, names);
            stage.enter(Stage::rewrite);
            names.write(newNumber);

            data.entries.read(oldNumber);
            stage.enter(Stage::copyEntry);
            copyEntryRecord(data.entries, entries);
            stage.enter(Stage::rewrite);
            entries.write(newNumber);

            data.index.read(oldNumber);
            stage.enter(Stage::copyIndex);
            copyIndexRecord(data.index, index);
            stage.enter(Stage::rewrite);
            index.write(newNumber);
        }
        stage.enter(Stage::replace);
    }
    stage.enter(Stage::rewrite);
    // Whatever lies past the last whole entry of a data file (a partial record, records beyond
    // the entry count) is not the run's to judge: it follows the rewritten records unchanged.
    const std::uint64_t count = table.count();
    data.names.copyTailTo(count, names, kept);
    data.entries.copyTailTo(count, entries, kept);
    data.index.copyTailTo(count, index, kept);
    // The last gathered blocks go out here, so that a full disk shows as a rewrite failure.
    names.writeGathered();
    entries.writeGathered();
    index.writeGathered();
    return renumbering;
}

}  // namespace tlq
