#include "replacement/replacement.hpp"

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/process.hpp"
#include "platform/read_only_mark.hpp"
#include "records/buffered_file.hpp"
#include "replacement/commit_record.hpp"

namespace tlq {

namespace {

const std::string& recordName() {
    return commitRecordFile().name;
}

// The first bytes of a regular file, at most `limit`.
std::string readPrefix(FileSystem& fileSystem, const std::string& name, std::size_t limit) {
    const std::optional<Descriptor> file = fileSystem.openToRead(name);
    if (!file) {
        return {};
    }
    std::string bytes;
    try {
        bytes.resize(limit);
        bytes.resize(fileSystem.readAt(*file, bytes, 0));
    } catch (...) {
        fileSystem.close(*file);  // only read: the close loses nothing
        throw;
    }
    fileSystem.close(*file);
    return bytes;
}

}  // namespace

ObservedName observeName(FileSystem& fileSystem, const std::string& name, bool isDataFile,
                         std::string* contents) {
    ObservedName observed;
    const std::optional<NameStatus> status = fileSystem.inspect(name);
    if (!status) {
        return observed;
    }
    observed.present = true;
    observed.owner = status->owner;
    if (status->regularFile || isDataFile) {
        observed.fingerprint = fingerprintOf(fileSystem, name, contents);
        observed.regular = observed.fingerprint.has_value();
        observed.size = observed.regular ? observed.fingerprint->size : 0;
    }
    return observed;
}

LeftUnderRunNames lookUnderRunNames(FileSystem& fileSystem) {
    LeftUnderRunNames left;
    for (std::size_t i = 0; i < replacedFiles().size(); ++i) {
        if (const auto status = fileSystem.inspect(replacedFiles()[i].temporary.name)) {
            left.temporaries[i] = {true, status->regularFile, status->owner, std::nullopt,
                                   status->size};
        }
        if (const auto status = fileSystem.inspect(replacedFiles()[i].aside)) {
            left.asides[i] = {true, status->regularFile, status->owner, std::nullopt};
        }
    }
    return left;
}

std::optional<std::size_t> renamesCutOffWithoutARecord(FileSystem& fileSystem,
                                                       const LeftUnderRunNames& left,
                                                       std::uint64_t entryRecords) {
    return cutOffRenamesShown(
        left.temporaries, left.asides, entryRecords,
        [&](const ObservedName& name) { return ownedByARun(fileSystem, name.owner); });
}

Fingerprint fingerprintOfOpen(FileSystem& fileSystem, Descriptor file, std::string* contents) {
    ContentDigest digest;
    const std::unique_ptr<char[]> block =
        std::make_unique_for_overwrite<char[]>(BufferedFile::blockSize);
    std::uint64_t offset = 0;
    for (;;) {
        const std::size_t got =
            fileSystem.readAt(file, std::span<char>(block.get(), BufferedFile::blockSize), offset);
        digest.update(std::span<const char>(block.get(), got));
        if (contents != nullptr) {
            contents->append(block.get(), got);
        }
        offset += got;
        if (got < BufferedFile::blockSize) {
            return digest.fingerprint();
        }
    }
}

std::optional<Fingerprint> fingerprintOf(FileSystem& fileSystem, const std::string& name,
                                         std::string* contents) {
    const std::optional<Descriptor> file = fileSystem.openToRead(name);
    if (!file) {
        return std::nullopt;
    }
    Fingerprint fingerprint;
    try {
        fingerprint = fingerprintOfOpen(fileSystem, *file, contents);
    } catch (...) {
        fileSystem.close(*file);  // only read: the close loses nothing
        throw;
    }
    fileSystem.close(*file);
    return fingerprint;
}

Observation observeDirectory(FileSystem& fileSystem) {
    Observation observation;
    const std::optional<NameStatus> record = fileSystem.inspect(recordName());
    if (!record) {
        return observation;
    }
    observation.record.present = true;
    observation.record.owner = record->owner;
    observation.record.regular = record->regularFile;
    if (record->regularFile) {
        // A byte more than a record shows a file that is longer, and so no record.
        observation.recordBytes =
            readPrefix(fileSystem, recordName(), commitRecordFile().recordLength() + 1);
    }
    for (std::size_t i = 0; i < replacedFiles().size(); ++i) {
        observation.targets[i] = observeName(fileSystem, replacedFiles()[i].target.name, true);
        observation.temporaries[i] =
            observeName(fileSystem, replacedFiles()[i].temporary.name, false);
        observation.asides[i] = observeName(fileSystem, replacedFiles()[i].aside, false);
    }
    observation.runUser = effectiveUser();
    return observation;
}

bool ownedByARun(FileSystem& fileSystem, std::uint64_t owner) {
    std::array<ObservedName, 4> targets;
    for (std::size_t i = 0; i < replacedFiles().size(); ++i) {
        if (const auto status = fileSystem.inspect(replacedFiles()[i].target.name)) {
            targets[i].present = true;
            targets[i].owner = status->owner;
        }
    }
    return aRunMayOwn(owner, effectiveUser(), targets);
}

void Replacement::settleEarlierRun() {
    const Observation observation = observeDirectory(fileSystem_);
    if (!observation.record.present) {
        return;
    }
    const Judgement judgement = judge(observation);
    if (judgement.state == DirectoryState::blocked) {
        throw Failure(FailureCode::replacementCannotComplete,
                      "an interrupted replacement cannot be completed: " + judgement.reason);
    }
    for (std::size_t i = 0; i < replacedFiles().size(); ++i) {
        if (judgement.asides[i] != FileState::missing) {
            asides_.push_back(&replacedFiles()[i].aside);
        }
    }
    bool opened = false;
    if (judgement.state == DirectoryState::unstarted) {
        putBackSetAside(judgement);
    }
    if (judgement.state == DirectoryState::underway) {
        std::vector<const ReplacedFile*> pending;
        for (std::size_t i = 0; i < replacedFiles().size(); ++i) {
            if (judgement.temporaries[i] == FileState::fresh) {
                pending.push_back(&replacedFiles()[i]);
            }
        }
        FilesBefore asJudged;
        for (std::size_t i = 0; i < asJudged.size(); ++i) {
            asJudged[i] = observation.targets[i].fingerprint;
        }
        opened = renameIn(pending, asJudged);
    }
    // Without the record, whatever temporaries are left can never be renamed in.
    removeRecord();
    removeRegularTemporaries();
    refuseIfOpenedDuringTheRenames(opened);
    renaming_ = false;  // the earlier replacement is finished or undone
}

void Replacement::putBackSetAside(const Judgement& judgement) {
    bool anyPutBack = false;
    for (std::size_t i = 0; i < replacedFiles().size(); ++i) {
        if (judgement.setAside[i]) {
            const std::string& aside = replacedFiles()[i].aside;
            fileSystem_.rename(aside, replacedFiles()[i].target.name);
            std::erase(asides_, &aside);
            anyPutBack = true;
        }
    }
    if (anyPutBack) {
        fileSystem_.syncDirectory();  // every old file back under its name before anything goes
    }
    removeAsides();
}

void Replacement::refuseOutOfStep(const RecordFileFormat& dataFile, std::uint64_t records,
                                  RecordFile& entries) {
    const std::uint64_t length = entryFile().recordLength();
    const std::uint64_t entryRecords = (entries.length() + length - 1) / length;
    if (records > entryRecords) {
        throw Failure(FailureCode::outOfStep,
                      dataFile.name + " holds " + std::to_string(records) +
                          " records, more than the " + std::to_string(entryRecords) + " of " +
                          entryFile().name + ": the data files are out of step");
    }
    refuseRenamesCutOff(dataFile, entries.recordCount());
}

void Replacement::refuseRenamesCutOff(const RecordFileFormat& file, std::uint64_t entryRecords) {
    // Looked at once, at the entry file's opening: nothing of the run's is there yet to change
    // it, and every look costs a call per name.
    if (!leftUnderRunNames_) {
        leftUnderRunNames_ = lookUnderRunNames(fileSystem_);
    }
    const std::optional<std::size_t> shown =
        renamesCutOffWithoutARecord(fileSystem_, *leftUnderRunNames_, entryRecords);
    if (!shown || &replacedFiles()[*shown].target != &file) {
        return;
    }
    if (*shown == 0) {
        throw Failure(FailureCode::outOfStep,
                      "an old data file set aside stands without " + recordName() +
                          ": a replacement was cut off during its renames and its record "
                          "removed; the data files are out of step");
    }
    const bool latest = &file == &latestFile();
    throw Failure(FailureCode::outOfStep,
                  replacedFiles()[*shown].temporary.name + " stands without " +
                      entryTemporary().name + " and without " + recordName() +
                      ": a replacement was cut off after " + entryFile().name +
                      " was renamed in and its record removed; " +
                      (latest ? "the latest list is out of step with the data files"
                              : "the data files are out of step"));
}

std::vector<RefusedTemporary> refusedTemporaries(FileSystem& fileSystem) {
    std::vector<RefusedTemporary> refused;
    const auto judge = [&](const std::string& name) {
        const std::optional<NameStatus> status = fileSystem.inspect(name);
        if (!status) {
            return;
        }
        using Cause = RefusedTemporary::Cause;
        if (!status->regularFile) {
            refused.push_back({name, Cause::notRegular, status->owner});
        } else if (!ownedByARun(fileSystem, status->owner)) {
            refused.push_back({name, Cause::foreign, status->owner});
        } else if (status->readOnly) {
            // A person's "do not change", or a copy from a CD or a backup that kept it: the
            // person tells which.
            refused.push_back({name, Cause::readOnly, status->owner});
        }
    };
    for (const ReplacedFile& file : replacedFiles()) {
        judge(file.temporary.name);
    }
    // A run's own aside file without a record shows the files out of step, refused before
    // this; any other is not a run's to remove either.
    for (const ReplacedFile& file : replacedFiles()) {
        judge(file.aside);
    }
    return refused;
}

void Replacement::clearLeftoverTemporaries() {
    // Nothing under the run's names when it looked, at the entry file's opening, leaves
    // nothing to refuse or remove: a name made since fails the temporary's exclusive create.
    const auto present = [](const ObservedName& name) { return name.present; };
    if (leftUnderRunNames_ &&
        std::none_of(leftUnderRunNames_->temporaries.begin(), leftUnderRunNames_->temporaries.end(),
                     present) &&
        std::none_of(leftUnderRunNames_->asides.begin(), leftUnderRunNames_->asides.end(),
                     present)) {
        return;
    }
    const std::vector<RefusedTemporary> refused = refusedTemporaries(fileSystem_);
    if (!refused.empty()) {
        const RefusedTemporary& first = refused.front();
        switch (first.cause) {
            case RefusedTemporary::Cause::notRegular:
                throw Failure(first.code(), first.name + " is not a regular file");
            case RefusedTemporary::Cause::foreign:
                throw Failure(first.code(), first.name + " belongs to user " +
                                                std::to_string(first.owner) +
                                                ", who neither runs here nor owns a data file");
            case RefusedTemporary::Cause::readOnly:
                throw Failure(first.code(),
                              first.name + " has " + readOnlyMark() + ": it is not removed");
        }
    }
    removeRegularTemporaries();
}

void Replacement::replace(OpenFiles& files, const FilesBefore& before) {
    CommitRecord record;
    std::vector<const ReplacedFile*> all;
    for (std::size_t i = 0; i < replacedFiles().size(); ++i) {
        record.files[i] = {before[i],
                           files.opened(replacedFiles()[i].temporary).writtenFingerprint()};
        all.push_back(&replacedFiles()[i]);
    }
    // Created like a temporary: it takes the entry file's owner and mode.
    RecordFile& recordFile = files.create(commitRecordFile(), files.opened(entryFile()));
    recordFile.storeRecord(encodeCommitRecord(record));
    recordFile.write(1);
    files.closeAll();
    // The record and the temporaries are whole on disk, under their names, before any rename.
    fileSystem_.syncDirectory();
    const bool opened = renameIn(all, before);
    removeRecord();
    refuseIfOpenedDuringTheRenames(opened);
}

void Replacement::cleanUpAfterFailure() {
    if (renaming_) {
        return;
    }
    // Only what this run created: a name that was already there when it tried is another's.
    if (files_.created(commitRecordFile())) {
        fileSystem_.remove(recordName());
    }
    removeTemporaries([this](const ReplacedFile& file) { return files_.created(file.temporary); });
}

bool Replacement::renameIn(const std::vector<const ReplacedFile*>& files,
                           const FilesBefore& expected) {
    std::vector<PlannedRename> renames;
    for (const ReplacedFile* file : files) {
        renames.push_back({file->temporary.name, file->target.name});
    }
    // Kept until the renames are over: on Windows they use the check's opens.
    const std::unique_ptr<CheckedRenames> checked = fileSystem_.checkRenamable(renames);
    // The files replaced are held meanwhile, so that no other program writes to one through a
    // name that is going.
    std::vector<std::string> targets;
    for (const ReplacedFile* file : files) {
        targets.push_back(file->target.name);
    }
    std::unique_ptr<ExclusiveHold> held = fileSystem_.holdExclusively(targets);
    // What another program wrote before the hold would be lost under the new file. Read while
    // the hold keeps every other program from writing, the contents prove it, whatever the
    // file system's clock: an edit within one tick of a coarse one keeps size and times.
    for (std::size_t i = 0; i < replacedFiles().size(); ++i) {
        const std::string& name = replacedFiles()[i].target.name;
        const std::optional<Descriptor> heldFile = held->heldForReading(name);
        const std::optional<Fingerprint> now =
            heldFile ? fingerprintOfOpen(fileSystem_, *heldFile) : fingerprintOf(fileSystem_, name);
        if (now != expected[i]) {
            throw Failure(FailureCode::changedWhileRunning,
                          name + " changed while the run worked: run again");
        }
    }
    // An open begun meanwhile waits for the hold and would get a file that is going: the hold
    // goes, and the program opens the file as it was.
    if (held->openBegun()) {
        throw Failure(FailureCode::openElsewhere,
                      "a program began to open a data file just before the renames: nothing "
                      "was renamed; close it, then run again");
    }
    renaming_ = true;
    for (const ReplacedFile* file : files) {
        // Where a rename cannot replace a held file, the old file goes aside, still held, so
        // that no program can open it under its name before the new one is in.
        const bool setAside = fileSystem_.setAside(file->target.name, file->aside);
        if (setAside) {
            asides_.push_back(&file->aside);
        }
        try {
            fileSystem_.rename(file->temporary.name, file->target.name);
        } catch (const Failure&) {
            if (setAside) {
                putBack(*file);
            }
            throw;
        }
    }
    const bool openedDuringTheRenames = held->openBegun();
    held->letGo();  // an open waiting for it goes on at once
    fileSystem_.syncDirectory();
    removeAsides();  // through the hold, which still has the old files set aside
    return openedDuringTheRenames;
}

void Replacement::putBack(const ReplacedFile& file) {
    // Where this fails too, the record tells the next run, which puts it back or completes.
    try {
        fileSystem_.rename(file.aside, file.target.name);
        std::erase(asides_, &file.aside);
    } catch (const Failure&) {
    }
}

void Replacement::removeAsides() {
    // Once the new files are on disk under their names, and before the record goes: without a
    // record an aside file shows the files out of step.
    if (asides_.empty()) {
        return;
    }
    for (const std::string* aside : asides_) {
        fileSystem_.remove(*aside);
    }
    fileSystem_.syncDirectory();
    // A program may have moved an old file away and back, or made a file under its name, as
    // it went: the record stays, for the next run to finish or a person to judge, rather than
    // the run ending well beside a name that would then stop every run.
    for (const std::string* aside : asides_) {
        if (fileSystem_.inspect(*aside)) {
            throw Failure(FailureCode::openElsewhere,
                          *aside +
                              " is there again once removed: a program moved or made it "
                              "during the replacement; run again");
        }
    }
    asides_.clear();
}

void Replacement::refuseIfOpenedDuringTheRenames(bool opened) {
    if (opened) {
        // The set is sorted, but the program may hold a file that no longer has a name: its
        // edits would be lost, and nothing left in the directory shows it.
        throw Failure::toldToThePerson(
            FailureCode::openedDuringReplacement,
            "a program opened a data file during the replacement; the files are sorted, but "
            "that program may still hold an old one: close it and open it again before you "
            "change anything in it");
    }
}

void Replacement::removeRecord() {
    fileSystem_.remove(recordName());
    fileSystem_.syncDirectory();
}

void Replacement::removeRegularTemporaries() {
    removeTemporaries([this](const ReplacedFile& file) {
        const std::optional<NameStatus> status = fileSystem_.inspect(file.temporary.name);
        return status && status->regularFile;
    });
}

void Replacement::removeTemporaries(const std::function<bool(const ReplacedFile&)>& removable) {
    // The entry temporary goes last, once the others' removals are on disk: a crash or a power
    // cut meanwhile never leaves an index or name temporary without it, which only renames cut
    // off leave. For the same reason it stays when another cannot be removed; every other one
    // is still tried, so that the failure names each temporary left.
    bool removedAny = false;
    std::optional<Failure> refused;
    std::string left;
    for (auto file = replacedFiles().rbegin(); file != replacedFiles().rend(); ++file) {
        if (!removable(*file)) {
            continue;
        }
        const bool entryTemporary = &*file == &replacedFiles().front();
        if (entryTemporary && refused) {
            left += "; " + file->temporary.name + " is kept beside them";
            continue;
        }
        if (entryTemporary && removedAny) {
            fileSystem_.syncDirectory();
        }
        try {
            removedAny = fileSystem_.remove(file->temporary.name) || removedAny;
        } catch (const Failure& failure) {
            left += (refused ? "; " : "") + std::string(failure.what());
            refused.emplace(failure.code(), "");
        }
    }
    if (refused) {
        throw Failure(refused->code(), left);
    }
}

}  // namespace tlq
