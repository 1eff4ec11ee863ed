/*
 * Runs the program logic inside the test process, with a console whose record is dropped, and cuts
 * the error log into entries that tests can compare.
 */
#include "support/run_helpers.hpp"

#include "driver/run.hpp"
#include "platform/file_system.hpp"
#include "support/file_names.hpp"
#include "support/recording_console.hpp"

namespace tlq::test {

int runWith(FileSystem& fileSystem) {
    RecordingConsole console;
    return Run(fileSystem, console).execute();
}

int runIn(const TempDir& directory) {
    return runWith(*openDirectory(directory.path().string()));
}

std::vector<std::string> logEntries(const TempDir& directory) {
    std::vector<std::string> entries;
    if (!directory.exists(logName)) {
        return entries;
    }
    const std::string log = directory.read(logName);
    for (std::size_t at = 0; at < log.size(); at += 25) {
        std::string entry = log.substr(at, 25);
        // For an entry of spaces only the search gives npos, and npos + 1 is 0, so the entry
        // becomes empty.
        entry.erase(entry.find_last_not_of(' ') + 1);
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace tlq::test
