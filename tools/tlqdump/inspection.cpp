#include "tlqdump/inspection.hpp"

#include <algorithm>
#include <string_view>

#include "records/latest_reference.hpp"
#include "records/name_order.hpp"
#include "records/record_formats.hpp"
#include "replacement/commit_record.hpp"
#include "tlqdump/display_text.hpp"

namespace tlq::dump {

namespace {

std::vector<std::string> namesOfTargets() {
    std::vector<std::string> names;
    for (const ReplacedFile& file : replacedFiles()) {
        names.push_back(file.target.name);
    }
    return names;
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

std::string recordCounts(const Inspection& result) {
    const auto& [entries, index, names] =
        std::tie(result.dataFiles[0], result.dataFiles[1], result.dataFiles[2]);
    return entries.name + " holds " + std::to_string(entries.records) + " records, " + index.name +
           " " + std::to_string(index.records) + ", " + names.name + " " +
           std::to_string(names.records);
}

// Files out of step are never sorted: only the files from before the last run make the set
// whole, and then no temporary may stay to show renames again.
std::string restoreAllFourText(const std::vector<std::string>& thenRemove) {
    return "what to do: restore " + listed(namesOfTargets()) +
           " from a backup taken before the last run, " +
           (thenRemove.empty() ? "" : "then remove " + listed(thenRemove) + ", ") +
           "then run tlqsort again";
}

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
        result.problems.push_back("the data files are out of step: " + recordCounts(result));
    }
    // A partial last entry record still counts as the entry's: only whole records past it are
    // out of step.
    const std::size_t entryRecords = entries.records + (entries.partialBytes != 0 ? 1 : 0);
    const bool recordsNoEntryOwns = index.records > entryRecords || names.records > entryRecords;
    if (recordsNoEntryOwns && !directory.commitRecord && !directory.replacement.outOfStep) {
        result.problems.push_back("a run refuses them: " + index.name + " or " + names.name +
                                  " holds records that no entry of " + entries.name + " owns");
        result.problems.push_back(restoreAllFourText({}));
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

const char* stateWord(DirectoryState state) {
    switch (state) {
        case DirectoryState::clear:
            return "clear";
        case DirectoryState::unstarted:
            return "unstarted";
        case DirectoryState::underway:
            return "underway";
        case DirectoryState::blocked:
            break;
    }
    return "blocked";
}

const char* fileWord(FileState state) {
    switch (state) {
        case FileState::old:
            return "old";
        case FileState::fresh:
            return "new";
        case FileState::alike:
            return "old and new alike";
        case FileState::changed:
            return "changed since the run";
        case FileState::missing:
            break;
    }
    return "missing";
}

// Each file's state, and its temporary's where the file is not new or the temporary is left.
std::string fileStates(const Judgement& judgement) {
    std::string text;
    for (std::size_t i = 0; i < judgement.targets.size(); ++i) {
        const ReplacedFile& file = replacedFiles()[i];
        text += (i == 0 ? "" : "; ") + file.target.name + " " + fileWord(judgement.targets[i]);
        const bool targetNew =
            judgement.targets[i] == FileState::fresh || judgement.targets[i] == FileState::alike;
        if (!targetNew || judgement.temporaries[i] != FileState::missing) {
            text +=
                std::string(", ") + file.temporary.name + " " + fileWord(judgement.temporaries[i]);
        }
    }
    return text;
}

std::string actionText(const Judgement& judgement) {
    const SafeAction action = judgement.safeAction();
    switch (action.kind) {
        case SafeAction::Kind::none:
            return "";
        case SafeAction::Kind::runAgain:
            return judgement.state == DirectoryState::underway
                       ? "what to do: run tlqsort again; it renames the rest in"
                       : "what to do: run tlqsort again; it removes the record and the "
                         "temporaries, then sorts";
        case SafeAction::Kind::restoreFromBackup:
            break;
        case SafeAction::Kind::remove:
            return "what to do: remove " + listed(action.names) +
                   " (no run wrote them here), then run tlqdump --check again";
        case SafeAction::Kind::removeRecord:
            return "what to do: every rename was made and no temporary is left; unless a "
                   "temporary was removed by hand, remove " +
                   listed(action.names) + "; if one was, restore " + listed(namesOfTargets()) +
                   " from a backup taken before the run";
    }
    std::string text = "what to do: ";
    if (!action.names.empty()) {
        text += "restore " + listed(action.names) + " from a backup taken before the run, ";
    }
    if (!action.thenRemove.empty()) {
        text +=
            (action.names.empty() ? "remove " : "then remove ") + listed(action.thenRemove) + ", ";
    }
    return text + "then run tlqsort again";
}

// An index or name temporary without the entry temporary and without a record: the entry file
// was renamed in first, and the record that said so was removed.
void reportRenamesCutOff(const DirectoryView& directory, Inspection& result,
                         const std::string& names) {
    result.replacement = DirectoryState::blocked;
    result.problems.push_back(
        "temporaries present:" + names + ", without " + entryTemporary().name + " and without " +
        commitRecordFile().name + ": a replacement was cut off after " + entryFile().name +
        " was renamed in, and its record was removed; the data files are out of step (" +
        recordCounts(result) + ") and a run refuses them");
    result.problems.push_back(restoreAllFourText(directory.temporaries));
}

void checkReplacement(const DirectoryView& directory, Inspection& result) {
    if (directory.runInProgress) {
        result.problems.emplace_back(
            "a run is working in this directory now; look again once it has ended");
    }
    std::vector<std::string> present = directory.temporaries;
    if (directory.commitRecord) {
        present.insert(present.begin(), commitRecordFile().name);
    }
    if (present.empty()) {
        return;
    }
    std::string names;
    for (const std::string& name : present) {
        names += " " + name;
    }
    if (directory.runInProgress) {
        result.problems.push_back("temporaries present:" + names +
                                  " (the run at work writes them)");
        return;
    }
    if (!directory.commitRecord && directory.replacement.outOfStep) {
        reportRenamesCutOff(directory, result, names);
        return;
    }
    if (!directory.commitRecord) {
        result.problems.push_back("temporaries present:" + names +
                                  " (left by a cut-off run and never renamed in; the next "
                                  "rewrite removes them)");
        for (const ForeignName& foreign : directory.foreignTemporaries) {
            result.problems.push_back(
                foreign.name + " belongs to user " + std::to_string(foreign.owner) +
                ", who neither runs here nor owns a data file: a rewrite refuses it and leaves "
                "it; that user can remove it");
        }
        return;
    }
    const Judgement& judgement = directory.replacement;
    result.replacement = judgement.state;
    std::string state =
        "a replacement was cut off (" + std::string(stateWord(judgement.state)) + "): ";
    if (!judgement.foreign.empty() || !judgement.recordWhole) {
        state += judgement.reason;
    } else if (judgement.state == DirectoryState::unstarted && !judgement.reason.empty()) {
        // A file changed since beside all four temporaries: the application's edit, kept.
        state += judgement.reason + "; " + fileStates(judgement);
    } else {
        state += fileStates(judgement);
    }
    result.problems.push_back(state);
    result.problems.push_back(actionText(judgement));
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

// A double click on the program in another folder leaves just this behind: three empty data
// files, or none, and no latest list.
void checkForTheApplicationsData(const DirectoryView& directory, Inspection& result) {
    const bool noRecords = std::all_of(
        result.dataFiles.begin(), result.dataFiles.end(),
        [](const DataFileCount& count) { return count.records == 0 && count.partialBytes == 0; });
    if (noRecords && !directory.latest.present) {
        result.problems.emplace_back(
            "no entries and no latest list (LATEST.TLQ) here: most likely not the "
            "application's directory");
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
    checkReplacement(directory, result);
    checkLinks(directory, result);
    checkForTheApplicationsData(directory, result);
    return result;
}

}  // namespace tlq::dump
