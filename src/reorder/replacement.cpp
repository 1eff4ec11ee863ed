#include "reorder/replacement.hpp"

#include <chrono>
#include <optional>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"

namespace tlq {

const std::array<Replacement, 4>& replacementOrder() {
    static const std::array<Replacement, 4> order{{
        {entryTemporary(), entryFile()},
        {indexTemporary(), indexFile()},
        {nameTemporary(), nameFile()},
        {latestTemporary(), latestFile()},
    }};
    return order;
}

namespace {

using TemporaryStatuses = std::array<std::optional<NameStatus>, 4>;

TemporaryStatuses inspectTemporaries(FileSystem& fileSystem) {
    TemporaryStatuses statuses;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        statuses[i] = fileSystem.inspect(replacementOrder()[i].temporary.name);
    }
    return statuses;
}

bool isPending(const TemporaryStatuses& statuses) {
    if (statuses.front()) {
        return false;
    }
    for (const auto& status : statuses) {
        if (status) {
            return true;
        }
    }
    return false;
}

// Removes the regular files among the temporaries in the reverse of their creation order. The
// entry temporary goes last, and only once the removal of the others is on disk: without it,
// the others would look like a pending replacement.
void removeRegularTemporaries(FileSystem& fileSystem, const TemporaryStatuses& statuses) {
    bool removedOthers = false;
    for (std::size_t i = statuses.size() - 1; i > 0; --i) {
        if (statuses[i] && statuses[i]->regularFile) {
            fileSystem.remove(replacementOrder()[i].temporary.name);
            removedOthers = true;
        }
    }
    if (statuses.front() && statuses.front()->regularFile) {
        if (removedOthers) {
            fileSystem.syncDirectory();
        }
        fileSystem.remove(replacementOrder().front().temporary.name);
    }
}

std::vector<std::string> targetsOf(const std::vector<const Replacement*>& replacements) {
    std::vector<std::string> names;
    for (const Replacement* replacement : replacements) {
        names.push_back(replacement->target.name);
    }
    return names;
}

std::vector<std::string> namesOf(const std::vector<const Replacement*>& replacements) {
    std::vector<std::string> names;
    for (const Replacement* replacement : replacements) {
        names.push_back(replacement->temporary.name);
        names.push_back(replacement->target.name);
    }
    return names;
}

// Checks every rename before the first, so that the renames cannot start unless all of them
// can finish; a rename that still fails midway leaves a pending replacement. The first rename
// is on disk before any other: once it is, the next run completes whichever of the others a
// crash undid, in any order, so only the last needs syncing again, before the run reports
// success. The files replaced are held meanwhile, so that no other program writes to one
// through a name that is going.
void commit(FileSystem& fileSystem, const std::vector<const Replacement*>& replacements) {
    fileSystem.checkRenamable(namesOf(replacements));
    const auto held = fileSystem.holdExclusively(targetsOf(replacements));
    for (std::size_t i = 0; i < replacements.size(); ++i) {
        fileSystem.rename(replacements[i]->temporary.name, replacements[i]->target.name);
        if (i == 0 || i + 1 == replacements.size()) {
            fileSystem.syncDirectory();
        }
    }
}

FileTime freshCommitMark() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

PendingReplacement refused(std::string reason) {
    return PendingReplacement{PendingReplacement::State::refused, std::move(reason), {}};
}

}  // namespace

PendingReplacement assessPendingReplacement(FileSystem& fileSystem) {
    const TemporaryStatuses statuses = inspectTemporaries(fileSystem);
    if (!isPending(statuses)) {
        return {};
    }
    const std::optional<NameStatus> entries = fileSystem.inspect(entryFile().name);
    if (!entries || !entries->regularFile) {
        return refused(entryFile().name + " is missing or not a regular file");
    }
    const std::uint64_t entryCount = entries->size / entryFile().recordLength();
    PendingReplacement result{PendingReplacement::State::completable, "", {}};
    for (std::size_t i = 1; i < statuses.size(); ++i) {
        if (!statuses[i]) {
            continue;
        }
        const Replacement& replacement = replacementOrder()[i];
        const std::string& name = replacement.temporary.name;
        if (!statuses[i]->regularFile) {
            return refused(name + " is not a regular file");
        }
        if (statuses[i]->modified != entries->modified) {
            return refused(name + " was not written together with " + entryFile().name);
        }
        // The latest list refers to entries but holds no record of each.
        if (&replacement.temporary != &latestTemporary() &&
            statuses[i]->size / replacement.temporary.recordLength() < entryCount) {
            return refused(name + " holds fewer records than " + entryFile().name);
        }
        result.pending.push_back(&replacement);
    }
    return result;
}

void completeInterruptedReplacement(FileSystem& fileSystem) {
    const PendingReplacement found = assessPendingReplacement(fileSystem);
    if (found.state == PendingReplacement::State::refused) {
        throw Failure(failure_code::notARegularFile,
                      "an interrupted replacement cannot be completed: " + found.reason);
    }
    if (found.state == PendingReplacement::State::completable) {
        commit(fileSystem, found.pending);
    }
}

void clearLeftoverTemporaries(FileSystem& fileSystem) {
    const TemporaryStatuses statuses = inspectTemporaries(fileSystem);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        if (statuses[i] && !statuses[i]->regularFile) {
            throw Failure(failure_code::notARegularFile,
                          replacementOrder()[i].temporary.name + " is not a regular file");
        }
    }
    removeRegularTemporaries(fileSystem, statuses);
}

void replaceDataFiles(OpenFiles& files, FileSystem& fileSystem) {
    // The mark goes on before the flush, so that it reaches the disk with the contents.
    files.stampWritten(freshCommitMark());
    files.closeAll();
    std::vector<const Replacement*> all;
    for (const Replacement& replacement : replacementOrder()) {
        all.push_back(&replacement);
    }
    commit(fileSystem, all);
}

void deleteTemporaries(FileSystem& fileSystem) {
    const TemporaryStatuses statuses = inspectTemporaries(fileSystem);
    if (!isPending(statuses)) {
        removeRegularTemporaries(fileSystem, statuses);
    }
}

}  // namespace tlq
