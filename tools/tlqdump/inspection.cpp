#include "tlqdump/inspection.hpp"

#include <algorithm>
#include <string_view>

#include "records/file_layouts.hpp"
#include "records/name_order.hpp"
#include "reorder/latest_list.hpp"
#include "tlqdump/display_text.hpp"

namespace tlq::dump {

namespace {

DataFileCount countOf(const RecordFileFormat& format, const FileView& file) {
    const std::size_t length = format.recordLength();
    return DataFileCount{format.name, &file, length, file.bytes.size() / length,
                         file.bytes.size() % length};
}

void checkDataFiles(const DirectoryView& directory, Inspection& result) {
    result.dataFiles = {countOf(entryFile(), directory.entries),
                        countOf(indexFile(), directory.index),
                        countOf(nameFile(), directory.names)};
    result.entryCount = result.dataFiles[0].records;
    for (const DataFileCount& count : result.dataFiles) {
        result.anyDataFile = result.anyDataFile || count.file->present;
        if (count.file->present && !count.file->regular) {
            result.problems.push_back(count.name + " is not a regular file");
        }
        if (count.partialBytes != 0) {
            result.problems.push_back(count.name + " ends in a partial record of " +
                                      std::to_string(count.partialBytes) + " bytes");
        }
    }
    const auto& [entries, index, names] =
        std::tie(result.dataFiles[0], result.dataFiles[1], result.dataFiles[2]);
    if (result.anyDataFile &&
        (entries.records != index.records || entries.records != names.records)) {
        result.problems.push_back("the data files are out of step: " + entries.name + " holds " +
                                  std::to_string(entries.records) + " records, " + index.name +
                                  " " + std::to_string(index.records) + ", " + names.name + " " +
                                  std::to_string(names.records));
    }
}

void checkNames(const DirectoryView& directory, Inspection& result) {
    const std::size_t count = std::min(result.entryCount, result.dataFiles[2].records);
    std::optional<std::string> previous;
    std::size_t firstOutOfOrder = 0;
    for (std::size_t n = 1; n <= count; ++n) {
        const std::string name = *recordOf(directory.names, nameFile().recordLength(), n);
        if (isBlankName(name)) {
            ++result.blankNames;
        }
        if (previous && firstOutOfOrder == 0 && nameBefore(name, *previous)) {
            firstOutOfOrder = n;
        }
        previous = name;
    }
    result.inNameOrder = firstOutOfOrder == 0;
    if (!result.inNameOrder) {
        result.problems.push_back("the entries are not in name order, from entry " +
                                  std::to_string(firstOutOfOrder) + " on");
    }
    if (result.blankNames != 0) {
        result.problems.push_back(std::to_string(result.blankNames) +
                                  (result.blankNames == 1 ? " entry has" : " entries have") +
                                  " a blank name");
    }
}

void checkLatest(const DirectoryView& directory, Inspection& result) {
    const FileView& latest = directory.latest;
    if (latest.present && !latest.regular) {
        result.problems.push_back(latestFile().name + " is not a regular file");
    }
    const std::size_t slotLength = latestFile().recordLength();
    const std::size_t slotTextLength = latestFile().layout.width(latest_field::slotText);
    result.latestSlots = (latest.bytes.size() + slotLength - 1) / slotLength;
    for (std::size_t n = 1; n <= std::min(result.latestSlots, renumberedSlots); ++n) {
        std::string slot = latest.bytes.substr((n - 1) * slotLength, slotLength);
        const bool partial = slot.size() < slotLength;
        slot.resize(slotLength, ' ');
        LatestSlot view{n, slot.substr(0, slotTextLength), slot.substr(slotTextLength),
                        parseReference(slot.substr(slotTextLength)), partial};
        const std::string slotName = "latest slot " + std::to_string(n);
        if (partial) {
            // Its last digits may be cut off: it refers to nothing and stays as it is.
            view.target.reset();
        } else if (view.target && (*view.target < 1 || *view.target > result.entryCount)) {
            result.problems.push_back(slotName + " refers to " + std::to_string(*view.target) +
                                      ", which is no entry");
        } else if (!view.target && view.reference.find_first_not_of(' ') != std::string::npos) {
            result.problems.push_back(slotName + " holds [" + escaped(view.reference) +
                                      "], which is no reference");
        }
        result.slots.push_back(std::move(view));
    }
}

void checkTemporaries(const DirectoryView& directory, Inspection& result) {
    if (directory.runInProgress) {
        result.problems.emplace_back(
            "a run is working in this directory now; look again once it has ended");
    }
    if (directory.temporaries.empty()) {
        return;
    }
    std::string names;
    for (const std::string& name : directory.temporaries) {
        names += " " + name;
    }
    using State = PendingReplacement::State;
    const PendingReplacement& pending = directory.pending;
    result.pendingReplacement = pending.state != State::none;
    std::string verdict;
    if (directory.runInProgress) {
        verdict = " (the run at work writes them)";
    } else if (pending.state == State::completable) {
        verdict = " (a replacement under way, which the next run completes)";
    } else if (pending.state == State::refused) {
        verdict =
            " (a replacement under way that the next run will not complete: " + pending.reason +
            "; keep the .TLQ files you trust, such as ones restored from a backup, and "
            "remove the temporaries, or restore the TAMBERL.TLQ the temporaries were "
            "written with)";
    } else {
        verdict = " (left by a cut-off run; the next rewrite removes them)";
    }
    result.problems.push_back("temporaries present:" + names + verdict);
}

void checkLinks(const DirectoryView& directory, Inspection& result) {
    for (const auto& [name, file] :
         {std::pair{&entryFile(), &directory.entries}, std::pair{&indexFile(), &directory.index},
          std::pair{&nameFile(), &directory.names}, std::pair{&latestFile(), &directory.latest}}) {
        if (file->regular && file->links > 1) {
            result.problems.push_back(
                name->name + " has " + std::to_string(file->links) +
                " names (hard links); a rewrite gives this name a new file, and the others keep "
                "the old contents");
        }
    }
}

}  // namespace

std::optional<std::string> recordOf(const FileView& file, std::size_t length, std::size_t n) {
    if (n == 0 || n * length > file.bytes.size()) {
        return std::nullopt;
    }
    return file.bytes.substr((n - 1) * length, length);
}

Inspection inspect(const DirectoryView& directory) {
    Inspection result;
    checkDataFiles(directory, result);
    checkNames(directory, result);
    checkLatest(directory, result);
    checkTemporaries(directory, result);
    checkLinks(directory, result);
    return result;
}

}  // namespace tlq::dump
