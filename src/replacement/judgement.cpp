#include "replacement/judgement.hpp"

#include <algorithm>

#include "replacement/replaced_files.hpp"

namespace tlq {

namespace {

const std::string& recordName() {
    return commitRecordFile().name;
}

// A file a replacement can go on from: new, or old beside its new temporary. A file changed
// since the run may have been replaced and then edited: never overwritten.
bool completable(FileState target, FileState temporary) {
    return isNew(target) || (isOld(target) && temporary == FileState::fresh);
}

// The file shows that its rename was not made: it is old and not new, or gone where a file
// was before, which no rename leaves.
bool renameNotMade(FileState target) {
    return (isOld(target) && !isNew(target)) || target == FileState::missing;
}

// The record and every temporary present, and which of them no run wrote here.
void noteLeftovers(const Observation& observation, Judgement& judgement) {
    const auto runsOwn = [&](const ObservedName& name) {
        return aRunMayOwn(name.owner, observation.runUser, observation.targets);
    };
    judgement.leftovers.push_back(recordName());
    if (!observation.record.regular || !runsOwn(observation.record)) {
        judgement.foreign.push_back({recordName(), observation.record.owner});
    }
    const auto note = [&](const ObservedName& observed, const std::string& name) {
        if (observed.present) {
            judgement.leftovers.push_back(name);
            if (!runsOwn(observed)) {
                judgement.foreign.push_back({name, observed.owner});
            }
        }
    };
    for (std::size_t i = 0; i < observation.temporaries.size(); ++i) {
        note(observation.temporaries[i], replacedFiles()[i].temporary.name);
    }
    for (std::size_t i = 0; i < observation.asides.size(); ++i) {
        note(observation.asides[i], replacedFiles()[i].aside);
    }
}

std::string notCompletableReason(std::size_t file) {
    return replacedFiles()[file].target.name +
           " is neither the run's new file nor the old one beside its new temporary";
}

std::string asideChangedReason(std::size_t file) {
    return replacedFiles()[file].aside + " is not the old " + replacedFiles()[file].target.name +
           " a run set aside";
}

std::string noneRenamedReason() {
    return "all four temporaries are as " + recordName() + " gives them: no file was renamed in";
}

std::string undecodedReason(bool everyTemporaryPresent) {
    return everyTemporaryPresent ? recordName() +
                                       " does not decode, and all four temporaries are beside "
                                       "it: no file was renamed in"
                                 : recordName() +
                                       " does not decode, and a temporary is missing or no "
                                       "regular file: which files were renamed in cannot be told";
}

std::string foreignReason(const ForeignName& first) {
    return first.name + " is no regular file, or belongs to user " + std::to_string(first.owner) +
           ", who neither runs here nor owns a data file: no run wrote it here";
}

// Each file and temporary against a record that decodes, and the state they make.
void judgeAgainst(const CommitRecord& record, const Observation& observation,
                  Judgement& judgement) {
    judgement.recordWhole = true;
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        judgement.existedBefore[i] = record.files[i].before.has_value();
        judgement.targets[i] = targetState(observation.targets[i], record.files[i]);
        judgement.temporaries[i] = temporaryState(observation.temporaries[i], record.files[i]);
        judgement.asides[i] = asideState(observation.asides[i], record.files[i]);
        // Only a run's own aside file can be its old file: another user's copy is not put back.
        judgement.setAside[i] =
            judgement.targets[i] == FileState::missing && judgement.asides[i] == FileState::old &&
            aRunMayOwn(observation.asides[i].owner, observation.runUser, observation.targets);
        if (judgement.setAside[i]) {
            judgement.targets[i] = FileState::old;
        }
    }
    const auto& targets = judgement.targets;
    const auto& temporaries = judgement.temporaries;
    const bool allOld = std::all_of(targets.begin(), targets.end(), isOld);
    bool allCompletable = true;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const bool asideChanged = judgement.asides[i] == FileState::changed;
        if (asideChanged || !completable(targets[i], temporaries[i])) {
            if (allCompletable) {
                judgement.reason = asideChanged ? asideChangedReason(i) : notCompletableReason(i);
            }
            allCompletable = false;
        }
    }
    const bool anyAsideChanged = std::any_of(judgement.asides.begin(), judgement.asides.end(),
                                             [](FileState s) { return s == FileState::changed; });
    // Every rename takes a temporary away: with all four as the record gives them, none was
    // made, and a file changed since is the application's edit, kept as it is. A file new and
    // not old beside its temporary was copied, not renamed, and the rest is completed. A file
    // gone that was there before is no edit: removing the temporaries would leave no copy of
    // it. Nor is a file made beside its old one set aside (a program that created it in the
    // moment of the renames): the old file is then aside, not under its name.
    bool noneRenamed = true;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const bool copied = isNew(targets[i]) && !isOld(targets[i]);
        const bool aside = judgement.asides[i] != FileState::missing && !judgement.setAside[i];
        noneRenamed = noneRenamed && temporaries[i] == FileState::fresh && !copied &&
                      targets[i] != FileState::missing && !aside;
    }
    if (noneRenamed && !allOld) {
        judgement.reason = noneRenamedReason();
    }
    judgement.state = anyAsideChanged         ? DirectoryState::blocked
                      : allOld || noneRenamed ? DirectoryState::unstarted
                      : allCompletable        ? DirectoryState::underway
                                              : DirectoryState::blocked;
}

}  // namespace

FileState targetState(const ObservedName& file, const RecordedFile& recorded) {
    if (!file.present) {
        return recorded.before ? FileState::missing : FileState::old;
    }
    if (!file.fingerprint) {
        return FileState::changed;
    }
    const bool old = recorded.before && *file.fingerprint == *recorded.before;
    const bool fresh = *file.fingerprint == recorded.after;
    if (old && fresh) {
        return FileState::alike;
    }
    return old ? FileState::old : fresh ? FileState::fresh : FileState::changed;
}

FileState temporaryState(const ObservedName& temporary, const RecordedFile& recorded) {
    if (!temporary.present) {
        return FileState::missing;
    }
    return temporary.fingerprint == recorded.after ? FileState::fresh : FileState::changed;
}

FileState asideState(const ObservedName& aside, const RecordedFile& recorded) {
    if (!aside.present) {
        return FileState::missing;
    }
    return recorded.before && aside.fingerprint == recorded.before ? FileState::old
                                                                   : FileState::changed;
}

bool isOld(FileState state) {
    return state == FileState::old || state == FileState::alike;
}

bool isNew(FileState state) {
    return state == FileState::fresh || state == FileState::alike;
}

bool aRunMayOwn(std::uint64_t owner, std::uint64_t runUser,
                const std::array<ObservedName, 4>& targets) {
    return owner == runUser ||
           std::any_of(targets.begin(), targets.end(), [&](const ObservedName& target) {
               return target.present && target.owner == owner;
           });
}

SafeAction Judgement::safeAction() const {
    switch (state) {
        case DirectoryState::clear:
            return {};
        case DirectoryState::unstarted:
        case DirectoryState::underway:
            return {SafeAction::Kind::runAgain, {}, {}};
        case DirectoryState::blocked:
            break;
    }
    const bool everyTargetOld = recordWhole && std::all_of(targets.begin(), targets.end(), isOld);
    std::vector<std::string> foreignNames;
    for (const ForeignName& name : foreign) {
        foreignNames.push_back(name.name);
    }
    // What no run wrote here is never part of a replacement: with every file old, removing it
    // loses nothing.
    if (!foreign.empty() && everyTargetOld) {
        return {SafeAction::Kind::remove, foreignNames, {}};
    }
    // Every temporary gone and no file showing its rename not made: each was renamed in,
    // unless one was removed by hand.
    const bool noTemporaryLeft = std::all_of(temporaries.begin(), temporaries.end(),
                                             [](FileState s) { return s == FileState::missing; });
    const bool everyRenameMade = std::none_of(targets.begin(), targets.end(), renameNotMade);
    if (recordWhole && foreign.empty() && noTemporaryLeft && everyRenameMade) {
        // With every old file that went aside: nothing needs it any more.
        SafeAction remove{SafeAction::Kind::removeRecord, {recordName()}, {}};
        for (std::size_t i = 0; i < asides.size(); ++i) {
            if (asides[i] != FileState::missing) {
                remove.names.push_back(replacedFiles()[i].aside);
            }
        }
        return remove;
    }
    // Every file old makes the set whole again, and the next run then undoes the rest. A record
    // that does not decode says nothing of any file: all four come from the backup, and then
    // nothing of the run may stay.
    SafeAction restore{SafeAction::Kind::restoreFromBackup, {}, {}};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (recordWhole && isOld(targets[i])) {
            continue;
        }
        const std::string& name = replacedFiles()[i].target.name;
        (recordWhole && !existedBefore[i] ? restore.thenRemove : restore.names).push_back(name);
    }
    const std::vector<std::string>& notTheRuns = recordWhole ? foreignNames : leftovers;
    restore.thenRemove.insert(restore.thenRemove.end(), notTheRuns.begin(), notTheRuns.end());
    // An aside file that is not the old file is no run's to put back.
    for (std::size_t i = 0; recordWhole && i < asides.size(); ++i) {
        const std::string& name = replacedFiles()[i].aside;
        if (asides[i] == FileState::changed &&
            std::find(restore.thenRemove.begin(), restore.thenRemove.end(), name) ==
                restore.thenRemove.end()) {
            restore.thenRemove.push_back(name);
        }
    }
    return restore;
}

Judgement judge(const Observation& observation) {
    Judgement judgement;
    if (!observation.record.present) {
        const std::uint64_t entryRecords =
            observation.targets[0].size / replacedFiles()[0].target.recordLength();
        judgement.outOfStep = cutOffRenamesShown(
            observation.temporaries, observation.asides, entryRecords,
            [&](const ObservedName& name) {
                return aRunMayOwn(name.owner, observation.runUser, observation.targets);
            });
        return judgement;
    }
    noteLeftovers(observation, judgement);
    if (const std::optional<CommitRecord> record = decodeCommitRecord(observation.recordBytes)) {
        judgeAgainst(*record, observation, judgement);
    } else {
        // The record is on disk whole before the first rename, and every rename takes a
        // temporary's name away (and any setting aside an old file's): one cut short beside all
        // four and no aside file was stopped before any.
        const bool everyTemporaryPresent =
            std::all_of(observation.temporaries.begin(), observation.temporaries.end(),
                        [](const ObservedName& t) { return t.present && t.regular; }) &&
            std::none_of(observation.asides.begin(), observation.asides.end(),
                         [](const ObservedName& a) { return a.present; });
        judgement.state =
            everyTemporaryPresent ? DirectoryState::unstarted : DirectoryState::blocked;
        judgement.reason = undecodedReason(everyTemporaryPresent);
    }
    if (!judgement.foreign.empty()) {
        judgement.state = DirectoryState::blocked;
        judgement.reason = foreignReason(judgement.foreign.front());
    }
    return judgement;
}

std::optional<std::size_t> cutOffRenamesShown(
    const std::array<ObservedName, 4>& temporaries, const std::array<ObservedName, 4>& asides,
    std::uint64_t entryRecords, const std::function<bool(const ObservedName&)>& runsOwn) {
    const auto runs = [&](const ObservedName& name) {
        return name.present && name.regular && runsOwn(name);
    };
    if (std::any_of(asides.begin(), asides.end(), runs)) {
        return std::size_t{0};
    }
    if (temporaries[0].present) {
        return std::nullopt;
    }
    const std::size_t latest = temporaries.size() - 1;
    for (std::size_t i = 1; i < temporaries.size(); ++i) {
        const ObservedName& temporary = temporaries[i];
        const bool whole =
            i == latest ||
            temporary.size >= entryRecords * replacedFiles()[i].temporary.recordLength();
        if (runs(temporary) && whole) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace tlq
