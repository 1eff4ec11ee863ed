#pragma once

#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "support/temp_dir.hpp"

namespace tlq::test {

// Runs the program logic once over the directory, through the given file system.
int runWith(FileSystem& fileSystem);
int runIn(const TempDir& directory);

// The log's entries, 25 bytes each, trailing spaces trimmed.
std::vector<std::string> logEntries(const TempDir& directory);

}  // namespace tlq::test
