#include "tlqdump/inspection.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "errlog/failure_words.hpp"
#include "errlog/stages.hpp"
#include "platform/failure_codes.hpp"
#include "platform/read_only_mark.hpp"
#include "records/latest_reference.hpp"
#include "records/name_order.hpp"
#include "records/record_formats.hpp"
#include "replacement/commit_record.hpp"
#include "tlqdump/display_text.hpp"
#include "tlqdump/findings.hpp"
#include "tlqdump/log_explanation.hpp"
#include "tlqdump/run_outlook.hpp"

namespace tlq::dump {

namespace {

// What is said of a file that is there but not read, as a run would not read it either.
std::string notReadProblem(const std::string& name, const FileAsRead& file) {
    return file.refusal.empty() ? name + " is not a regular file"
                                : name + " is not read, as a run does not read it: " + file.refusal;
}

// What to do about it: what the table says of the failure a run meets opening it.
std::string notReadAction(const FileAsRead& file) {
    return "what to do: " + remedyOf(numberOf(file.refusedWith));
}

std::vector<std::string> namesOfTargets() {
    std::vector<std::string> names;
    for (const ReplacedFile& file : replacedFiles()) {
        names.push_back(file.target.name);
    }
    return names;
}

std::string recordCounts(const Inspection& result) {
    const auto& [entries, index, names] =
        std::tie(result.dataFiles[0], result.dataFiles[1], result.dataFiles[2]);
    return entries.name + " holds " + std::to_string(entries.records) +
           (entries.records == 1 ? " record, " : " records, ") + index.name + " " +
           std::to_string(index.records) + ", " + names.name + " " + std::to_string(names.records);
}

// Files out of step are never sorted: only the files from before the last run make the set
// whole, and then no temporary may stay to show renames again.
std::string restoreAllFourText(const std::vector<std::string>& thenRemove) {
    return "what to do: restore " + listed(namesOfTargets()) +
           " from a backup taken before the last run, " +
           (thenRemove.empty() ? "" : "then remove " + listed(thenRemove) + ", ") +
           "then run tlqsort again";
}

DataFileCount countOf(const RecordFileFormat& format, const FileAsRead& file) {
    const std::size_t length = format.recordLength();
    return DataFileCount{format.name, &file, length, file.bytes.size() / length,
                         file.bytes.size() % length};
}

void readDataFiles(const DirectoryView& directory, Inspection& result) {
    result.dataFiles = {countOf(entryFile(), directory.entries),
                        countOf(indexFile(), directory.index),
                        countOf(nameFile(), directory.names)};
    result.entryCount = result.dataFiles[0].records;
    for (const DataFileCount& count : result.dataFiles) {
        result.anyDataFile = result.anyDataFile || count.file->present;
    }
}

// Without a record, a temporary that shows renames cut off. The latest temporary alone shows
// them only beside data files a run leaves as they are: a replacement renames them in sorted
// and without blanks, so beside any others it is a leftover the rewrite removes.
bool renamesCutOffShown(const DirectoryView& directory, const Inspection& result) {
    const std::optional<std::size_t> shown = directory.replacement.outOfStep;
    const bool latestAlone = shown && *shown == replacedFiles().size() - 1;
    return shown && (!latestAlone || !rewriteNeeded(result));
}

// Whether a run can read every entry's three records; a data file that is no regular file
// or lacks records stops it, and records past the entry count are kept as they are. Files
// that a replacement cut off left out of step are that replacement's to mend.
bool checkFilesInStep(const DirectoryView& directory, Inspection& result) {
    bool dataFilesRead = true;
    for (const DataFileCount& count : result.dataFiles) {
        if (count.file->present && !count.file->regular) {
            person(result,
                   notReadProblem(count.name, *count.file) + ": a run fails on it with Error " +
                       std::to_string(numberOf(count.file->refusedWith)),
                   notReadAction(*count.file));
            dataFilesRead = false;
        }
    }
    bool runCanRead = dataFilesRead;
    if (directory.latest.present && !directory.latest.regular) {
        person(result, notReadProblem(latestFile().name, directory.latest),
               notReadAction(directory.latest));
        runCanRead = false;
    }
    // A data file not read has no records to count: the run stops at its opening.
    if (directory.commitRecord || !result.anyDataFile || !dataFilesRead) {
        return runCanRead;
    }
    const auto& [entries, index, names] =
        std::tie(result.dataFiles[0], result.dataFiles[1], result.dataFiles[2]);
    // A partial last entry record still counts as the entry's: only whole records past it are
    // out of step.
    const std::size_t entryRecords = entries.records + (entries.partialBytes != 0 ? 1 : 0);
    // Every run loads all the names; only a rewrite reads the index.
    const auto lacksRecordsARunReads = [&result](const DataFileCount& count) {
        return count.records < result.dataFiles[0].records &&
               (&count == &result.dataFiles[2] || rewriteNeeded(result));
    };
    // Whether every run fails on the files as they are: then it keeps nothing as it is.
    bool runFails = renamesCutOffShown(directory, result);
    if (entries.records != index.records || entries.records != names.records) {
        const std::string text = "the data files are out of step: " + recordCounts(result);
        if (index.records < entries.records || names.records < entries.records) {
            const LogEntry failure{numberOf(FailureCode::recordPastEnd),
                                   static_cast<int>(Stage::sortNames)};
            runFails = runFails || lacksRecordsARunReads(index) || lacksRecordsARunReads(names);
            person(result,
                   text + (runFails ? ": a run fails on them with Error 62"
                                    : ": a run fails on them with Error 62 once it has entries to "
                                      "sort or drop"),
                   "what to do: " + remedyFor(failure));
            runCanRead = false;
        } else if (index.records > entryRecords || names.records > entryRecords) {
            // Temporaries that show renames cut off say the same, with what to remove too.
            if (!renamesCutOffShown(directory, result)) {
                person(result,
                       text + ": a run refuses them with Error 62: " + index.name + " or " +
                           names.name + " holds records that no entry of " + entries.name + " owns",
                       restoreAllFourText({}));
            }
            runFails = true;
            runCanRead = false;
        } else {
            note(result, text + "; a run keeps the records past the entry count as they are");
        }
    }
    for (const DataFileCount& count : result.dataFiles) {
        if (count.partialBytes != 0) {
            // Within the entries a run reads it as an entry's record, and fails on it.
            note(result, count.name + " ends in a partial record of " +
                             std::to_string(count.partialBytes) + " bytes" +
                             (lacksRecordsARunReads(count)
                                  ? ", entry " + std::to_string(count.records + 1) +
                                        "'s, which a run cannot read"
                              : runFails ? ""
                                         : ", which a run keeps as it is"));
        }
    }
    return runCanRead;
}

// What a person does so that the run's user may write the file.
std::string writeRemedy(const std::string& name, WriteRefusal refusal) {
    switch (refusal) {
        case WriteRefusal::readOnlyAttribute:
            return "what to do: clear its read-only attribute (attrib -r " + name +
                   "), then run tlqsort";
        case WriteRefusal::unchangeableFlag:
            return "what to do: have root clear its append-only or immutable flag (chattr -a -i " +
                   name + "), then run tlqsort";
        case WriteRefusal::permissions:
        case WriteRefusal::none:
            break;
    }
    return "what to do: give the user who runs tlqsort write permission to " + name +
           " (chmod u+w " + name + " where that user owns it), then run tlqsort";
}

std::string writeRefusalText(const std::string& name, WriteRefusal refusal) {
    switch (refusal) {
        case WriteRefusal::readOnlyAttribute:
            return name + " has the read-only attribute";
        case WriteRefusal::unchangeableFlag:
            return name + " is append-only or immutable";
        case WriteRefusal::permissions:
        case WriteRefusal::none:
            break;
    }
    return name + " may not be written by this user";
}

// A file a run may not write stops it where it opens the file for writing: each data file at
// its opening, whatever the run then has to do; the latest list only once a rewrite renumbers
// it.
void checkWriteRefusals(const DirectoryView& directory, Inspection& result) {
    if (directory.commitRecord || directory.runInProgress) {
        return;  // what the replacement needs is said in its place
    }
    for (const auto& [name, file, stage] :
         {std::tuple{&entryFile(), &directory.entries, Stage::openEntries},
          std::tuple{&indexFile(), &directory.index, Stage::openIndex},
          std::tuple{&nameFile(), &directory.names, Stage::openNames},
          std::tuple{&latestFile(), &directory.latest, Stage::replace}}) {
        if (file->writeRefusal == WriteRefusal::none ||
            (stage == Stage::replace && !rewriteNeeded(result))) {
            continue;
        }
        person(result,
               writeRefusalText(name->name, file->writeRefusal) + ": a run fails with Error " +
                   std::to_string(numberOf(FailureCode::permissionDenied)) + " in line " +
                   std::to_string(static_cast<int>(stage)),
               writeRemedy(name->name, file->writeRefusal));
        if (stage != Stage::replace) {
            result.runCanRead = false;  // it fails before it reads a record
        }
    }
}

// Reads the names as a run loads them; what a run makes of them is said later, in its place.
void readNames(const DirectoryView& directory, Inspection& result) {
    const std::size_t count = std::min(result.entryCount, result.dataFiles[2].records);
    std::optional<std::string> previous;
    for (std::size_t n = 1; n <= count; ++n) {
        const std::string name = *recordOf(directory.names, nameFile().recordLength(), n);
        if (isBlankName(name)) {
            result.blankEntries.push_back(n);
        }
        if (previous && result.firstOutOfOrder == 0 && nameBefore(name, *previous)) {
            result.firstOutOfOrder = n;
        }
        previous = name;
    }
    result.blankNames = result.blankEntries.size();
    result.inNameOrder = result.firstOutOfOrder == 0;
}

void readLatest(const DirectoryView& directory, Inspection& result) {
    const FileAsRead& latest = directory.latest;
    const std::size_t slotLength = latestFile().recordLength();
    const std::size_t slotTextLength = latestFile().layout.width(latest_field::slotText);
    result.latestSlots = (latest.bytes.size() + slotLength - 1) / slotLength;
    for (std::size_t n = 1; n <= std::min(result.latestSlots, renumberedSlots); ++n) {
        std::string slot = latest.bytes.substr((n - 1) * slotLength, slotLength);
        const bool partial = slot.size() < slotLength;
        slot.resize(slotLength, ' ');
        LatestSlot view{n, slot.substr(0, slotTextLength), slot.substr(slotTextLength),
                        parseReference(slot.substr(slotTextLength)), partial};
        if (partial) {
            // Its last digits may be cut off: it refers to nothing and stays as it is.
            view.target.reset();
        }
        result.slots.push_back(std::move(view));
    }
}

// A run copies such a slot as it is: worth knowing, and no obstacle. Where the entry file is not
// read there are no entries to refer to, and nothing is said of the slots.
void noteOddReferences(const DirectoryView& directory, Inspection& result) {
    if (!directory.entries.regular) {
        return;
    }
    for (const LatestSlot& slot : result.slots) {
        const std::string slotName = "latest slot " + std::to_string(slot.number);
        if (slot.partial) {
            continue;
        }
        if (slot.target && (*slot.target < 1 || *slot.target > result.entryCount)) {
            note(result,
                 slotName + " refers to " + std::to_string(*slot.target) + ", which is no entry");
        } else if (!slot.target && slot.reference.find_first_not_of(' ') != std::string::npos) {
            note(result,
                 slotName + " holds [" + escaped(slot.reference) + "], which is no reference");
        }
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

// Each file's state, and its temporary's where the file is not new or the temporary is left,
// and its old file set aside where there is one.
std::string fileStates(const Judgement& judgement) {
    std::string text;
    for (std::size_t i = 0; i < judgement.targets.size(); ++i) {
        const ReplacedFile& file = replacedFiles()[i];
        text += (i == 0 ? "" : "; ") + file.target.name + " " +
                (judgement.setAside[i] ? "missing, the old file set aside as " + file.aside
                                       : std::string(fileWord(judgement.targets[i])));
        if (!isNew(judgement.targets[i]) || judgement.temporaries[i] != FileState::missing) {
            text +=
                std::string(", ") + file.temporary.name + " " + fileWord(judgement.temporaries[i]);
        }
        if (!judgement.setAside[i] && judgement.asides[i] != FileState::missing) {
            text += ", " + file.aside + " " +
                    (judgement.asides[i] == FileState::old ? "the old file, set aside"
                                                           : "not the old file");
        }
    }
    return text;
}

std::vector<std::string> changedTargets(const Judgement& judgement) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < judgement.targets.size(); ++i) {
        if (judgement.targets[i] == FileState::changed) {
            names.push_back(replacedFiles()[i].target.name);
        }
    }
    return names;
}

std::string actionText(const Judgement& judgement, const SafeAction& action) {
    switch (action.kind) {
        case SafeAction::Kind::none:
            return "";
        case SafeAction::Kind::runAgain:
            if (judgement.state == DirectoryState::underway) {
                return "what to do: run tlqsort again; it renames the rest in";
            }
            return std::any_of(judgement.setAside.begin(), judgement.setAside.end(),
                               [](bool aside) { return aside; })
                       ? "what to do: run tlqsort again; it puts the old files set aside back "
                         "under their names, removes the record and the temporaries, then sorts"
                       : "what to do: run tlqsort again; it removes the record and the "
                         "temporaries, then sorts";
        case SafeAction::Kind::restoreFromBackup:
            break;
        case SafeAction::Kind::remove:
            return "what to do: remove " + listed(action.names) +
                   " (no run wrote them here), then run tlqdump --check again";
        case SafeAction::Kind::removeRecord: {
            // A file changed since is the application's edit after the renames, or a file put
            // back from a backup beside the new ones: only the person knows which.
            const std::vector<std::string> changed = changedTargets(judgement);
            return "what to do: every rename was made and no temporary is left, so " +
                   (changed.empty() ? std::string("remove ")
                                    : "if the application changed " + listed(changed) +
                                          " since the run, remove ") +
                   listed(action.names) +
                   " and the set is whole; but if a .TLQ file was put back from a backup or a "
                   "temporary removed by hand, restore " +
                   listed(namesOfTargets()) +
                   " from one backup taken before the run, then remove " + listed(action.names) +
                   ", then run tlqsort again";
        }
    }
    std::string text = "what to do: ";
    if (!action.names.empty()) {
        text += "restore " + listed(action.names) + " from a backup taken before the run, ";
        // An old file the run set aside is that backup, whatever now stands under its name.
        for (std::size_t i = 0; i < judgement.asides.size(); ++i) {
            const ReplacedFile& file = replacedFiles()[i];
            if (judgement.recordWhole && judgement.asides[i] == FileState::old &&
                std::find(action.names.begin(), action.names.end(), file.target.name) !=
                    action.names.end()) {
                text += "or copy " + file.aside + ", which is " + file.target.name +
                        " as it was before the run, to " + file.target.name + ", ";
            }
        }
    }
    if (!action.thenRemove.empty()) {
        text +=
            (action.names.empty() ? "remove " : "then remove ") + listed(action.thenRemove) + ", ";
    }
    return text + "then run tlqsort again";
}

std::string namesPresent(const DirectoryView& directory) {
    std::string names;
    if (directory.commitRecord) {
        names += " " + commitRecordFile().name;
    }
    for (const std::string& name : directory.temporaries) {
        names += " " + name;
    }
    return names;
}

// An index, name or latest temporary without the entry temporary and without a record: the
// entry file was renamed in first, and the record that said so was removed.
void reportRenamesCutOff(const DirectoryView& directory, Inspection& result) {
    result.replacement = DirectoryState::blocked;
    if (!directory.asides.empty()) {
        // An old file set aside goes before the record: its record was removed midway.
        const std::vector<std::string>& runsFiles = directory.temporaries;  // asides too
        person(result,
               "old files set aside present: " + listed(directory.asides) + ", without " +
                   commitRecordFile().name +
                   ": a replacement was cut off during its renames, and its record was "
                   "removed; the data files are out of step (" +
                   recordCounts(result) + ") and a run refuses them",
               restoreAllFourText(runsFiles));
        return;
    }
    const bool latestAlone = *directory.replacement.outOfStep == replacedFiles().size() - 1;
    person(result,
           "temporaries present:" + namesPresent(directory) + ", without " + entryTemporary().name +
               " and without " + commitRecordFile().name + ": a replacement was cut off after " +
               entryFile().name + " was renamed in, and its record was removed; " +
               (latestAlone ? "the latest list is out of step with the data files"
                            : "the data files are out of step") +
               " (" + recordCounts(result) + ") and a run refuses them",
           restoreAllFourText(directory.temporaries));
}

// The cause of anything else wrong: what a run makes of a replacement it finds cut off.
void checkCutOffReplacement(const DirectoryView& directory, Inspection& result) {
    if (directory.runInProgress) {
        return;
    }
    if (!directory.commitRecord) {
        if (renamesCutOffShown(directory, result)) {
            reportRenamesCutOff(directory, result);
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
    const Weight weight =
        judgement.state == DirectoryState::blocked ? Weight::personFirst : Weight::runWork;
    const SafeAction action = judgement.safeAction();
    result.findings.push_back({weight, std::move(state), actionText(judgement, action)});
    if (action.kind == SafeAction::Kind::restoreFromBackup) {
        // Files put back from a backup older than the run are never old to the record, and the
        // same advice would be given again.
        std::vector<std::string> runsFiles{commitRecordFile().name};
        runsFiles.insert(runsFiles.end(), directory.temporaries.begin(),
                         directory.temporaries.end());
        note(result, "if the only backup is older than the run: restore " +
                         listed(namesOfTargets()) + " from it, then remove " + listed(runsFiles) +
                         ", then run tlqsort again");
    }
}

void checkRunAtWork(const DirectoryView& directory, Inspection& result) {
    if (!directory.runInProgress) {
        return;
    }
    person(result, "a run is working in this directory now; look again once it has ended");
    const std::string names = namesPresent(directory);
    if (!names.empty()) {
        note(result, "temporaries present:" + names + " (the run at work writes them)");
    }
}

// What a rewrite does with a temporary it refuses to remove, and what a person does about it.
void reportRefusedTemporary(const RefusedTemporary& refused, Inspection& result) {
    const std::string failure = "a rewrite fails with Error " +
                                std::to_string(numberOf(refused.code())) + " in line " +
                                std::to_string(static_cast<int>(Stage::rewrite)) + " and leaves it";
    switch (refused.cause) {
        case RefusedTemporary::Cause::foreign:
            person(result, refused.name + " belongs to user " + std::to_string(refused.owner) +
                               ", who neither runs here nor owns a data file: a rewrite refuses "
                               "it and leaves it; that user can remove it");
            return;
        case RefusedTemporary::Cause::notRegular:
            person(result, refused.name + " is no regular file (a directory, say): " + failure,
                   "what to do: rename or remove " + refused.name +
                       " (no run made it; move what it holds elsewhere first), then run tlqsort");
            return;
        case RefusedTemporary::Cause::readOnly:
            person(
                result,
                refused.name + " has " + readOnlyMark() + ", and no record claims it: " + failure,
                "what to do: " + howToClearReadOnlyMark(refused.name) +
                    " and remove it (no run renames it in), then run tlqsort");
            return;
    }
}

// Temporaries without a record that show no renames cut off: a rewrite removes them, unless
// it refuses one.
bool leftByACutOffRewrite(const DirectoryView& directory, const Inspection& result) {
    return !directory.commitRecord && !directory.runInProgress && !directory.temporaries.empty() &&
           !renamesCutOffShown(directory, result);
}

// Each stops every run with work to do, whatever else the directory holds.
void checkRefusedTemporaries(const DirectoryView& directory, Inspection& result) {
    if (!leftByACutOffRewrite(directory, result)) {
        return;
    }
    for (const RefusedTemporary& refused : directory.refusedTemporaries) {
        reportRefusedTemporary(refused, result);
    }
}

void noteLeftoverTemporaries(const DirectoryView& directory, Inspection& result) {
    if (!leftByACutOffRewrite(directory, result)) {
        return;
    }
    std::string removable;
    for (const std::string& name : directory.temporaries) {
        if (std::none_of(directory.refusedTemporaries.begin(), directory.refusedTemporaries.end(),
                         [&](const RefusedTemporary& refused) { return refused.name == name; })) {
            removable += " " + name;
        }
    }
    if (!removable.empty()) {
        note(result, "temporaries present:" + removable +
                         " (left by a cut-off run and never renamed in; the next rewrite "
                         "removes them)");
    }
}

void checkLinks(const DirectoryView& directory, Inspection& result) {
    for (const auto& [name, file] :
         {std::pair{&entryFile(), &directory.entries}, std::pair{&indexFile(), &directory.index},
          std::pair{&nameFile(), &directory.names}, std::pair{&latestFile(), &directory.latest}}) {
        if (file->regular && file->links > 1) {
            note(result, name->name + " has " + std::to_string(file->links) +
                             " names (hard links); a rewrite gives this name a new file, and the "
                             "others keep the old contents");
        }
    }
}

// A double click on the program in another folder leaves just this behind: three empty data
// files, or none, and no latest list.
bool checkForTheApplicationsData(const DirectoryView& directory, Inspection& result) {
    const bool noRecords = std::all_of(
        result.dataFiles.begin(), result.dataFiles.end(),
        [](const DataFileCount& count) { return count.records == 0 && count.partialBytes == 0; });
    if (noRecords && !directory.latest.present) {
        std::vector<std::string> made;
        for (const DataFileCount& count : result.dataFiles) {
            if (count.file->present) {
                made.push_back(count.name);
            }
        }
        person(result,
               "no entries and no latest list (LATEST.TLQ) here: most likely not the "
               "application's directory",
               "what to do: " +
                   (made.empty() ? std::string()
                                 : "if this is not the application's folder, delete the empty " +
                                       listed(made) + " a run made here, then ") +
                   "run tlqsort in the application's folder");
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> recordOf(const FileAsRead& file, std::size_t length, std::size_t n) {
    if (n == 0 || n * length > file.bytes.size()) {
        return std::nullopt;
    }
    return file.bytes.substr((n - 1) * length, length);
}

Inspection inspect(const DirectoryView& directory, const Display& display) {
    Inspection result;
    readDataFiles(directory, result);
    readNames(directory, result);
    readLatest(directory, result);
    checkCutOffReplacement(directory, result);
    result.runCanRead = checkFilesInStep(directory, result);
    checkWriteRefusals(directory, result);
    checkRunAtWork(directory, result);
    checkRefusedTemporaries(directory, result);
    checkLastFailure(directory, result);
    if (checkForTheApplicationsData(directory, result) && checkCapacity(result) &&
        result.runCanRead) {
        sayWhatARunWouldDo(result);
    }
    noteDroppedText(directory, result, display);
    noteOddReferences(directory, result);
    noteLeftoverTemporaries(directory, result);
    checkLinks(directory, result);
    if (directory.log.present && !directory.log.regular) {
        person(result, notReadProblem(errorLogFile().name, directory.log));
    }
    return result;
}

bool rewriteNeeded(const Inspection& result) {
    return !result.inNameOrder || result.blankNames != 0;
}

Weight weightOf(const Inspection& inspection) {
    Weight weight = Weight::note;
    for (const Finding& finding : inspection.findings) {
        weight = std::max(weight, finding.weight);
    }
    return weight;
}

}  // namespace tlq::dump
