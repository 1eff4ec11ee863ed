/*
 * Builds the directories the sweep tests start from, with the result expected of each, and drives
 * a sweep that goes through a run one operation after another. A scenario's build fills a fresh
 * directory, the snapshot of it goes to expected, and the caller's check gets both and does the
 * disturbed run itself. Other helpers reduce snapshots to the data set and write commit records
 * from the fingerprints of two snapshots.
 */
#include "support/scenarios.hpp"

#include <stdexcept>

#include "records/content_digest.hpp"
#include "replacement/commit_record.hpp"
#include "replacement/replaced_files.hpp"
#include "support/data_set.hpp"
#include "support/faulty_file_system.hpp"
#include "support/run_helpers.hpp"

namespace tlq::test {

namespace {

DataSet sortedDataSet() {
    DataSet data;
    for (unsigned i = 0; i < 6; ++i) {
        data.entries.push_back(makeEntry("Sorted " + std::to_string(i), i + 1));
    }
    data.latest = slot("a", "    2") + slot("b", "    6");
    return data;
}

// The state after the entry file was renamed into place and before the other renames.
void buildPending(const TempDir& directory) {
    // The new files come from a scratch copy, because this directory must hold a mixture: the new
    // TAMBERL.TLQ in place, the other three still old, with their new contents waiting as .TMP
    // files.
    TempDir scratch;
    writeDataSet(scratch, descendingDataSet(14));
    const Snapshot before = snapshot(scratch.path());
    const Snapshot after = expectedAfterRun(before);
    writeDataSet(directory, descendingDataSet(14));
    writeCommitRecord(directory, before, after);
    directory.write("TAMBERL.TLQ", after.at("TAMBERL.TLQ"));
    directory.write("INDEX.TMP", after.at("INDEX.TLQ"));
    directory.write("NAME.TMP", after.at("NAME.TLQ"));
    directory.write("LATEST.TMP", after.at("LATEST.TLQ"));
}

// A cut-off rewrite's leftovers beside the data set.
void buildStale(const TempDir& directory) {
    writeDataSet(directory, descendingDataSet(14));
    // Three records of 1042 bytes, 3126 in all, where the index and name temporaries are sized for
    // 14: the length itself shows that the rewrite broke off.
    directory.write("TAMBERL.TMP", std::string(3 * 1042, 'x'));
    directory.write("INDEX.TMP", std::string(14 * 11, 'x'));
    directory.write("NAME.TMP", std::string(14 * 64, 'x'));
    directory.write("LATEST.TMP", "stale");
}

// Ignores the snapshot, which already mixes old and new files, and works from the complete old set
// instead. That must stay the same set that buildPending writes.
Snapshot pendingResult(const Snapshot&) {
    TempDir scratch;
    writeDataSet(scratch, descendingDataSet(14));
    return expectedAfterRun(snapshot(scratch.path()));
}

}  // namespace

Fingerprint fingerprintOf(const std::string& contents) {
    ContentDigest digest;
    digest.update(contents);
    return digest.fingerprint();
}

void writeCommitRecord(const TempDir& directory, const Snapshot& before, const Snapshot& after) {
    CommitRecord record;
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        const std::string& name = replacedFiles()[i].target.name;
        // Slot i of the record belongs to replacedFiles()[i]. A file missing before the
        // replacement leaves its `before` at the default.
        if (before.contains(name)) {
            record.files[i].before = fingerprintOf(before.at(name));
        }
        record.files[i].after = fingerprintOf(after.contains(name) ? after.at(name) : "");
    }
    directory.write(commitRecordName, encodeCommitRecord(record));
}

const std::vector<Scenario>& representativeScenarios() {
    static const std::vector<Scenario> scenarios{
        {"FullRewrite", [](const TempDir& d) { writeDataSet(d, descendingDataSet(14)); },
         expectedAfterRun},
        // Files of several blocks, so that reads and writes are spread over many operations.
        {"LargeRewrite", [](const TempDir& d) { writeDataSet(d, descendingDataSet(150)); },
         expectedAfterRun},
        {"AlreadySorted", [](const TempDir& d) { writeDataSet(d, sortedDataSet()); },
         expectedAfterRun},
        {"PendingReplacement", buildPending, pendingResult},
        {"StaleTemporaries", buildStale,
         [](const Snapshot& before) { return expectedAfterRun(dataSetIn(before)); }},
    };
    return scenarios;
}

SweepResult sweepEveryOperation(const Scenario& scenario, const SweepCheck& check) {
    SweepResult result;
    {
        // The dry run fixes how many operations there are; the count of a failed run would be of
        // no use, so that throws. With 40 counted, the loop below takes 1 to 40.
        TempDir dry;
        scenario.build(dry);
        FaultyFileSystem counting(dry.path());
        if (runWith(counting) != 0) {
            throw std::runtime_error("an undisturbed run over " + scenario.label + " failed");
        }
        result.cases = counting.operations();
    }
    for (std::size_t operation = 1; operation <= result.cases; ++operation) {
        TempDir dir;
        scenario.build(dir);
        // Taken before the check, whose run may change the directory.
        const Snapshot before = snapshot(dir.path());
        const std::string violation = check(operation, dir, before, scenario.expected(before));
        if (!violation.empty()) {
            result.violations.push_back("operation " + std::to_string(operation) + ": " +
                                        violation);
        }
    }
    return result;
}

Snapshot withoutLog(Snapshot files) {
    files.erase(logName);
    return files;
}

Snapshot dataSetIn(Snapshot files) {
    // The parameter is a copy, so the caller's snapshot stays whole, and erasing an absent name
    // does nothing.
    for (const char* name : temporaryNames) {
        files.erase(name);
    }
    for (const char* name : asideNames) {
        files.erase(name);
    }
    files.erase(commitRecordName);
    return withoutLog(std::move(files));
}

namespace {

std::vector<std::string> presentIn(const TempDir& directory,
                                   const std::array<const char*, 4>& names) {
    // Names come back in the order of the array, not of the directory, so tests can compare whole
    // lists.
    std::vector<std::string> present;
    for (const char* name : names) {
        if (directory.exists(name)) {
            present.emplace_back(name);
        }
    }
    return present;
}

}  // namespace

std::vector<std::string> temporariesIn(const TempDir& directory) {
    return presentIn(directory, temporaryNames);
}

std::vector<std::string> asidesIn(const TempDir& directory) {
    return presentIn(directory, asideNames);
}

}  // namespace tlq::test
