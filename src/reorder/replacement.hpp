#pragma once

#include <array>
#include <string>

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

// Flushes and closes every file, then renames each temporary over its file in order, syncing
// the directory after each rename, so that every file is at every instant wholly old or
// wholly new.
void replaceDataFiles(OpenFiles& files, FileSystem& fileSystem);

// Completes a replacement that a previous run began and did not finish: with the entry
// temporary gone, the remaining temporaries are the only copy of the new data.
void completeInterruptedReplacement(FileSystem& fileSystem);

// Deletes the temporaries in the reverse of their creation order, except while a replacement
// is pending: then they are the only copy of the rest of it and stay. Only regular files are
// deleted; whatever else stands under a temporary's name was not made by this program.
void deleteTemporaries(FileSystem& fileSystem);

}  // namespace tlq
