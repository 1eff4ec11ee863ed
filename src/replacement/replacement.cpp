#include "replacement/replacement.hpp"

#include <memory>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/process.hpp"
#include "records/buffered_file.hpp"
#include "replacement/commit_record.hpp"

namespace tlq {

namespace {

const std::string& recordName() {
    return commitRecordFile().name;
}

// The state of a file against what the record says it was before and after.
FileState targetState(const ObservedName& name, const RecordedFile& recorded) {
    if (!name.present) {
        return recorded.before ? FileState::missing : FileState::old;
    }
    if (!name.fingerprint) {
        return FileState::changed;
    }
    const bool isOld = recorded.before && *name.fingerprint == *recorded.before;
    const bool isNew = *name.fingerprint == recorded.after;
    if (isOld && isNew) {
        return FileState::alike;
    }
    return isOld ? FileState::old : isNew ? FileState::fresh : FileState::changed;
}

FileState temporaryState(const ObservedName& name, const RecordedFile& recorded) {
    if (!name.present) {
        return FileState::missing;
    }
    return name.fingerprint == recorded.after ? FileState::fresh : FileState::changed;
}

bool isOld(FileState state) {
    return state == FileState::old || state == FileState::alike;
}

bool isNew(FileState state) {
    return state == FileState::fresh || state == FileState::alike;
}

// A data file is read as the run reads it, through a link; a temporary only as a regular file.
ObservedName observeName(FileSystem& fileSystem, const std::string& name, bool isDataFile) {
    ObservedName observed;
    const std::optional<NameStatus> status = fileSystem.inspect(name);
    if (!status) {
        return observed;
    }
    observed.present = true;
    observed.owner = status->owner;
    if (status->regularFile || isDataFile) {
        observed.fingerprint = fingerprintOf(fileSystem, name);
        observed.regular = observed.fingerprint.has_value();
    }
    return observed;
}

// The first bytes of a regular file, at most `limit`.
std::string readPrefix(FileSystem& fileSystem, const std::string& name, std::size_t limit) {
    const std::optional<Descriptor> file = fileSystem.openIfPresent(name);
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

SafeAction Judgement::safeAction() const {
    switch (state) {
        case DirectoryState::clear:
            return {};
        case DirectoryState::unstarted:
        case DirectoryState::underway:
            return {SafeAction::Kind::runAgain, {}};
        case DirectoryState::blocked:
            break;
    }
    // What no run wrote here is never part of a replacement: removing it loses nothing.
    if (!foreign.empty()) {
        return {SafeAction::Kind::remove, foreign};
    }
    // Every file old makes the set whole again, and the next run then undoes the rest.
    SafeAction restore{SafeAction::Kind::restoreFromBackup, {}};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!isOld(targets[i])) {
            restore.names.push_back(replacedFiles()[i].target.name);
        }
    }
    return restore;
}

Judgement judge(const Observation& observation) {
    Judgement judgement;
    if (!observation.record.present) {
        return judgement;
    }
    const auto ownedHere = [&](const ObservedName& name) {
        return name.owner == observation.dataOwner || name.owner == observation.runUser;
    };
    if (!observation.record.regular || !ownedHere(observation.record)) {
        judgement.foreign.push_back(recordName());
    }
    for (std::size_t i = 0; i < observation.temporaries.size(); ++i) {
        const ObservedName& temporary = observation.temporaries[i];
        if (temporary.present && !ownedHere(temporary)) {
            judgement.foreign.push_back(replacedFiles()[i].temporary.name);
        }
    }
    if (!judgement.foreign.empty()) {
        judgement.state = DirectoryState::blocked;
        judgement.reason = judgement.foreign.front() +
                           " is no regular file or belongs to another user: no run wrote it here";
        return judgement;
    }
    const std::optional<CommitRecord> record = decodeCommitRecord(observation.recordBytes);
    if (!record) {
        judgement.state = DirectoryState::unstarted;
        return judgement;
    }
    judgement.recordWhole = true;
    bool allOld = true;
    bool completable = true;
    for (std::size_t i = 0; i < record->files.size(); ++i) {
        judgement.targets[i] = targetState(observation.targets[i], record->files[i]);
        judgement.temporaries[i] = temporaryState(observation.temporaries[i], record->files[i]);
        allOld = allOld && isOld(judgement.targets[i]);
        // A file changed since the run may have been replaced and then edited: never overwritten.
        const bool renamable =
            judgement.targets[i] == FileState::old && judgement.temporaries[i] == FileState::fresh;
        if (!isNew(judgement.targets[i]) && !renamable) {
            completable = false;
            if (judgement.reason.empty()) {
                judgement.reason = replacedFiles()[i].target.name +
                                   " is neither the run's new file nor the old one beside its new "
                                   "temporary";
            }
        }
    }
    judgement.state = allOld        ? DirectoryState::unstarted
                      : completable ? DirectoryState::underway
                                    : DirectoryState::blocked;
    return judgement;
}

std::optional<Fingerprint> fingerprintOf(FileSystem& fileSystem, const std::string& name) {
    const std::optional<Descriptor> file = fileSystem.openIfPresent(name);
    if (!file) {
        return std::nullopt;
    }
    ContentDigest digest;
    try {
        const std::unique_ptr<char[]> block =
            std::make_unique_for_overwrite<char[]>(BufferedFile::blockSize);
        std::uint64_t offset = 0;
        for (;;) {
            const std::size_t got = fileSystem.readAt(
                *file, std::span<char>(block.get(), BufferedFile::blockSize), offset);
            digest.update(std::span<const char>(block.get(), got));
            offset += got;
            if (got < BufferedFile::blockSize) {
                break;
            }
        }
    } catch (...) {
        fileSystem.close(*file);  // only read: the close loses nothing
        throw;
    }
    fileSystem.close(*file);
    return digest.fingerprint();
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
    }
    const std::optional<NameStatus> entries = fileSystem.inspect(entryFile().name);
    observation.dataOwner = entries ? entries->owner : effectiveUser();
    observation.runUser = effectiveUser();
    return observation;
}

void Replacement::settleEarlierRun() {
    if (!fileSystem_.inspect(recordName())) {
        settled_ = true;
        return;
    }
    const Judgement judgement = judge(observeDirectory(fileSystem_));
    if (judgement.state == DirectoryState::blocked) {
        throw Failure(FailureCode::replacementCannotComplete,
                      "an interrupted replacement cannot be completed: " + judgement.reason);
    }
    if (judgement.state == DirectoryState::underway) {
        std::vector<const ReplacedFile*> pending;
        for (std::size_t i = 0; i < replacedFiles().size(); ++i) {
            if (judgement.temporaries[i] == FileState::fresh) {
                pending.push_back(&replacedFiles()[i]);
            }
        }
        renameIn(pending);
    }
    // Without the record, whatever temporaries are left can never be renamed in.
    fileSystem_.remove(recordName());
    removeRegularTemporaries();
    settled_ = true;
    renaming_ = false;  // the earlier replacement is finished or undone
}

void Replacement::clearLeftoverTemporaries() {
    for (const ReplacedFile& file : replacedFiles()) {
        const std::optional<NameStatus> status = fileSystem_.inspect(file.temporary.name);
        if (status && !status->regularFile) {
            throw Failure(FailureCode::unusableFile,
                          file.temporary.name + " is not a regular file");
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
    renameIn(all);
    fileSystem_.remove(recordName());
}

void Replacement::cleanUpAfterFailure() {
    if (renaming_) {
        return;
    }
    const std::optional<NameStatus> record = fileSystem_.inspect(recordName());
    if (record) {
        if (!settled_ || !record->regularFile) {
            return;  // an earlier run's record, or none of this run's making: the next run judges
        }
        fileSystem_.remove(recordName());
    }
    removeRegularTemporaries();
}

void Replacement::renameIn(const std::vector<const ReplacedFile*>& files) {
    std::vector<std::string> names;
    for (const ReplacedFile* file : files) {
        names.push_back(file->temporary.name);
        names.push_back(file->target.name);
    }
    fileSystem_.checkRenamable(names);
    // The files replaced are held meanwhile, so that no other program writes to one through a
    // name that is going.
    std::vector<std::string> targets;
    for (const ReplacedFile* file : files) {
        targets.push_back(file->target.name);
    }
    const auto held = fileSystem_.holdExclusively(targets);
    renaming_ = true;
    for (const ReplacedFile* file : files) {
        fileSystem_.rename(file->temporary.name, file->target.name);
    }
    fileSystem_.syncDirectory();
}

void Replacement::removeRegularTemporaries() {
    for (const ReplacedFile& file : replacedFiles()) {
        const std::optional<NameStatus> status = fileSystem_.inspect(file.temporary.name);
        if (status && status->regularFile) {
            fileSystem_.remove(file.temporary.name);
        }
    }
}

}  // namespace tlq
