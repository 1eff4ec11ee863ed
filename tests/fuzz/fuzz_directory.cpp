// Builds a directory from the input, runs the whole program over it and checks that nothing
// was lost: either the run succeeded and the data set is the old one sorted and compacted, or
// it logged one failure and the data set is as it was. Temporaries without a commit record are
// never renamed in.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "fuzz/directory_archive.hpp"
#include "support/data_set.hpp"
#include "support/faulty_file_system.hpp"
#include "support/file_names.hpp"
#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq::test {
namespace {

// The temporaries and the file each one replaces, in the order they are renamed.
constexpr std::array<std::array<const char*, 2>, 4> replacements{
    {{temporaryNames[0], replacedNames[0]},
     {temporaryNames[1], replacedNames[1]},
     {temporaryNames[2], replacedNames[2]},
     {temporaryNames[3], replacedNames[3]}}};

[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "violation: %s\n", what.c_str());
    std::abort();
}

// A commit record that finds every file old: the run removes it and the temporaries first.
void writeRecordOfUnstartedReplacement(const TempDir& dir, const Snapshot& files) {
    Snapshot after = files;
    for (const auto& [temporary, replaced] : replacements) {
        after[replaced] = files.contains(temporary) ? files.at(temporary) : "";
    }
    writeCommitRecord(dir, files, after);
}

// The data files (created empty when missing) and the latest file.
Snapshot dataSetOf(const Snapshot& files) {
    Snapshot set;
    for (const char* name : dataFileNames) {
        set[name] = files.contains(name) ? files.at(name) : "";
    }
    if (files.contains(latestName)) {
        set[latestName] = files.at(latestName);
    }
    return set;
}

std::string logOf(const Snapshot& files) {
    return files.contains(logName) ? files.at(logName) : "";
}

// Files out of step are never sorted: whole index or name records past the entry file's (a
// partial last one counted), or, without a record, an index or name temporary without the entry
// temporary and with a record for each whole one of the entry file, which only renames cut off
// leave (a shorter one is a cut-off rewrite's).
bool outOfStep(const Snapshot& files, bool withRecord) {
    const auto records = [&](const char* name, std::size_t length, bool partialCounts) {
        const std::size_t size = files.contains(name) ? files.at(name).size() : 0;
        return (size + (partialCounts ? length - 1 : 0)) / length;
    };
    const std::size_t entries = records(dataFileNames[0], 1042, true);
    if (records(dataFileNames[1], 11, false) > entries ||
        records(dataFileNames[2], 64, false) > entries) {
        return true;
    }
    const std::size_t wholeEntries = records(dataFileNames[0], 1042, false);
    const auto whole = [&](const char* temporary, std::size_t length) {
        return files.contains(temporary) && records(temporary, length, false) >= wholeEntries;
    };
    return !withRecord && !files.contains(temporaryNames[0]) &&
           (whole(temporaryNames[1], 11) || whole(temporaryNames[2], 64));
}

void checkSucceeded(const Snapshot& before, const Snapshot& after, bool withRecord) {
    if (outOfStep(before, withRecord)) {
        violation("a run sorted files out of step");
    }
    Snapshot start = before;
    for (const char* name : dataFileNames) {
        start.try_emplace(name);
    }
    if (withRecord) {
        for (const auto& [temporary, replaced] : replacements) {
            start.erase(temporary);
        }
    }
    Snapshot expected = expectedAfterRun(start);
    if (expected != start) {
        for (const auto& [temporary, replaced] : replacements) {
            expected.erase(temporary);
        }
    }
    if (after != expected) {
        violation("a successful run left something other than the sorted, compacted set");
    }
}

void checkFailed(const Snapshot& before, const Snapshot& after, bool withRecord) {
    const std::string oldLog = logOf(before);
    const std::string newLog = logOf(after);
    const std::size_t kept = oldLog.size() / 25 * 25;
    static const std::regex entryPattern("Error [0-9]+ in line [0-9]+ *");
    if (newLog.size() != kept + 25 || newLog.compare(0, kept, oldLog, 0, kept) != 0 ||
        !std::regex_match(newLog.substr(kept), entryPattern)) {
        violation("a failed run did not append exactly one well-formed log entry");
    }
    if (dataSetOf(after) != dataSetOf(before)) {
        violation("a failed run changed the data set");
    }
    for (const auto& [temporary, replaced] : replacements) {
        if (after.contains(temporary) &&
            (!before.contains(temporary) || after.at(temporary) != before.at(temporary))) {
            violation(std::string("a failed run left ") + temporary + " changed");
        }
    }
    if (!withRecord && after.contains(commitRecordName)) {
        violation("a failed run left a commit record of its own");
    }
}

}  // namespace
}  // namespace tlq::test

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tlq::test;
    const TempDir dir;
    const Snapshot before = unpackDirectory(data, size);
    for (const auto& [name, bytes] : before) {
        dir.write(name, bytes);
    }
    // Half the inputs come with a commit record that finds every file old.
    const bool withRecord = size % 2 == 0;
    if (withRecord) {
        writeRecordOfUnstartedReplacement(dir, before);
    }
    const int status = runIn(dir);
    const Snapshot after = snapshot(dir.path());
    if (status == 0) {
        if (logOf(after) != logOf(before)) {
            violation("a successful run wrote to the log");
        }
        checkSucceeded(before, after, withRecord);
    } else if (status == 1) {
        checkFailed(before, after, withRecord);
    } else {
        violation("exit status " + std::to_string(status));
    }
    return 0;
}
