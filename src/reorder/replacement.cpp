#include "reorder/replacement.hpp"

#include <algorithm>
#include <optional>
#include <vector>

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

void commit(FileSystem& fileSystem, const std::vector<const Replacement*>& replacements) {
    for (const Replacement* replacement : replacements) {
        fileSystem.rename(replacement->temporary.name, replacement->target.name);
        fileSystem.syncDirectory();
    }
}

[[noreturn]] void refuseCompletion(const std::string& why) {
    throw Failure(failure_code::notARegularFile,
                  "an interrupted replacement cannot be completed: " + why);
}

// A pending temporary must be a whole number of records and hold as many as the new entry
// file, or it does not belong to it.
void checkPending(const Replacement& replacement, const NameStatus& status,
                  std::uint64_t entryCount) {
    const std::string& name = replacement.temporary.name;
    if (!status.regularFile) {
        refuseCompletion(name + " is not a regular file");
    }
    if (&replacement.temporary == &latestTemporary()) {
        return;
    }
    const std::size_t length = replacement.temporary.recordLength;
    if (status.size % length != 0 || status.size / length != entryCount) {
        refuseCompletion(name + " does not match " + entryFile().name);
    }
}

}  // namespace

void replaceDataFiles(OpenFiles& files, FileSystem& fileSystem) {
    files.closeAll();
    std::vector<const Replacement*> all;
    for (const Replacement& replacement : replacementOrder()) {
        all.push_back(&replacement);
    }
    commit(fileSystem, all);
}

void completeInterruptedReplacement(FileSystem& fileSystem) {
    const auto& order = replacementOrder();
    if (fileSystem.inspect(order.front().temporary.name)) {
        return;  // nothing replaced yet; the rewrite empties whatever temporaries remain
    }
    std::vector<std::pair<const Replacement*, NameStatus>> pending;
    for (const Replacement& replacement : order) {
        if (auto status = fileSystem.inspect(replacement.temporary.name)) {
            pending.emplace_back(&replacement, *status);
        }
    }
    if (pending.empty()) {
        return;
    }
    const std::optional<NameStatus> entries = fileSystem.inspect(entryFile().name);
    if (!entries || !entries->regularFile || entries->size % entryFile().recordLength != 0) {
        refuseCompletion(entryFile().name + " is missing or not whole");
    }
    const std::uint64_t entryCount = entries->size / entryFile().recordLength;
    std::vector<const Replacement*> renames;
    for (const auto& [replacement, status] : pending) {
        checkPending(*replacement, status, entryCount);
        renames.push_back(replacement);
    }
    commit(fileSystem, renames);
}

void deleteTemporaries(FileSystem& fileSystem) {
    const auto& order = replacementOrder();
    std::vector<std::pair<const std::string*, NameStatus>> present;
    for (const Replacement& replacement : order) {
        if (auto status = fileSystem.inspect(replacement.temporary.name)) {
            present.emplace_back(&replacement.temporary.name, *status);
        }
    }
    const bool entryTemporaryPresent =
        !present.empty() && present.front().first == &order.front().temporary.name;
    if (!entryTemporaryPresent && !present.empty()) {
        return;
    }
    for (auto it = present.rbegin(); it != present.rend(); ++it) {
        if (it->second.regularFile) {
            fileSystem.remove(*it->first);
        }
    }
}

}  // namespace tlq
