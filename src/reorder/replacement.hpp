#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "records/file_layouts.hpp"
#include "records/open_files.hpp"

namespace tlq {

struct Replacement {
    const RecordFileFormat& temporary;
    const RecordFileFormat& target;
};

// The temporaries in the order they are created and renamed over their files. The entry
// temporary goes first: while it exists nothing has been replaced yet.
const std::array<Replacement, 4>& replacementOrder();

// What a directory holds of a replacement that a run began and did not finish.
struct PendingReplacement {
    enum class State {
        none,         // nothing was replaced yet, or nothing is left to replace
        completable,  // the remaining temporaries belong to the entry file: the next run
                      // renames them in before anything else
        refused,      // they do not, or cannot be renamed in: a person must decide
    };
    State state = State::none;
    std::string reason;                       // why a completion is refused
    std::vector<const Replacement*> pending;  // the temporaries still to be renamed, in order
};

// Looks at the directory only. A replacement stamps its four temporaries with one
// modification time before they reach the disk, and the renames keep it; so the remaining
// temporaries belong to the entry file exactly when they carry its time, and each holds at
// least as many records as it.
PendingReplacement assessPendingReplacement(FileSystem& fileSystem);

// Completes a replacement that a previous run began and did not finish: with the entry
// temporary gone, the remaining temporaries are the only copy of the new data. Refuses
// (changing nothing) when they do not belong to the entry file or cannot all be renamed.
void completeInterruptedReplacement(FileSystem& fileSystem);

// Before the rewrite: refuses a temporary's name that holds anything but a regular file (not
// ours to touch), then removes the regular ones a cut-off run left, so that every temporary is
// created anew and nothing already there is ever written through.
void clearLeftoverTemporaries(FileSystem& fileSystem);

// Stamps the temporaries with one fresh modification time, flushes and closes every file,
// checks that every rename can be made, then renames each temporary over its file in order,
// so that every file is at every instant wholly old or wholly new.
void replaceDataFiles(OpenFiles& files, FileSystem& fileSystem);

// Deletes the temporaries, except while a replacement is pending: then they are the only copy
// of the rest of it and stay. Only regular files are deleted; whatever else stands under a
// temporary's name was not made by this program. Called only when no file is open.
void deleteTemporaries(FileSystem& fileSystem);

}  // namespace tlq
