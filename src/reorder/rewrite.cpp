#include "reorder/rewrite.hpp"

#include "records/file_layouts.hpp"
#include "records/name_order.hpp"

namespace tlq {

namespace {

// Writes the record last read from the source, whole, as record `to` of the target, a file of
// the same layout.
void copyRecord(const RecordFile& source, RecordFile& target, std::uint64_t to) {
    target.storeRecord(source.recordText());
    target.write(to);
}

}  // namespace

Renumbering writeTemporaries(KeyTable& table, const DataFiles& data, OpenFiles& files) {
    table.releaseNames();
    RecordFile& entries = files.create(entryTemporary(), data.entries);
    RecordFile& index = files.create(indexTemporary(), data.index);
    RecordFile& names = files.create(nameTemporary(), data.names);

    Renumbering renumbering(table.count());
    std::uint32_t kept = 0;
    for (std::size_t position = 1; position <= table.count(); ++position) {
        const std::uint32_t oldNumber = table.recordNumberAt(position);
        data.names.read(oldNumber);
        if (isBlankName(data.names.fieldText(1))) {
            continue;
        }
        const std::uint32_t newNumber = ++kept;
        renumbering.keep(oldNumber, newNumber);
        copyRecord(data.names, names, newNumber);
        data.entries.read(oldNumber);
        copyRecord(data.entries, entries, newNumber);
        data.index.read(oldNumber);
        copyRecord(data.index, index, newNumber);
    }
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
