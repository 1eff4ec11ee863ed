#include "reorder/rewrite.hpp"

#include "records/record_formats.hpp"

namespace tlq {

Renumbering writeTemporaries(const KeyTable& table, const DataFiles& data, OpenFiles& files) {
    // Records are read in name order: from mappings, which the system fills in file order.
    data.entries.mapForReading();
    data.index.mapForReading();
    RecordFile& entries = files.create(entryTemporary(), data.entries);
    RecordFile& index = files.create(indexTemporary(), data.index);
    RecordFile& names = files.create(nameTemporary(), data.names);

    Renumbering renumbering(table.count());
    std::uint32_t kept = 0;
    for (std::size_t position = 1; position <= table.count(); ++position) {
        // The name comes from the table, which holds it as the name file does: the name file
        // is not read a second time, at random.
        if (table.blankAt(position)) {
            continue;
        }
        const std::string_view name = table.nameAt(position);
        const std::uint32_t oldNumber = table.recordNumberAt(position);
        if (position < table.count()) {
            data.entries.prefetch(table.recordNumberAt(position + 1));
        }
        const std::uint32_t newNumber = ++kept;
        renumbering.keep(oldNumber, newNumber);
        names.storeRecord(name);
        names.write(newNumber);
        entries.copyRecord(newNumber, data.entries, oldNumber);
        index.copyRecord(newNumber, data.index, oldNumber);
    }
    // Whatever lies past the last whole entry of a data file (a partial record, records beyond
    // the entry count) is not the run's to judge: it follows the rewritten records unchanged.
    const std::uint64_t count = table.count();
    data.names.copyTailTo(count, names, kept);
    data.entries.copyTailTo(count, entries, kept);
    data.index.copyTailTo(count, index, kept);
    data.names.endReading();
    data.entries.endReading();
    data.index.endReading();
    // The last gathered blocks go out here, so that a full disk shows as a rewrite failure.
    names.writeGathered();
    entries.writeGathered();
    index.writeGathered();
    return renumbering;
}

}  // namespace tlq
