#include "support/scenarios.hpp"

#include "support/data_set.hpp"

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
    TempDir scratch;
    writeDataSet(scratch, descendingDataSet(14));
    const Snapshot after = expectedAfterRun(snapshot(scratch.path()));
    writeDataSet(directory, descendingDataSet(14));
    directory.write("TAMBERL.TLQ", after.at("TAMBERL.TLQ"));
    directory.write("INDEX.TMP", after.at("INDEX.TLQ"));
    directory.write("NAME.TMP", after.at("NAME.TLQ"));
    directory.write("LATEST.TMP", after.at("LATEST.TLQ"));
}

Snapshot pendingResult(const Snapshot&) {
    TempDir scratch;
    writeDataSet(scratch, descendingDataSet(14));
    return expectedAfterRun(snapshot(scratch.path()));
}

}  // namespace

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
    };
    return scenarios;
}

Snapshot withoutLog(Snapshot files) {
    files.erase("KORVELT.ERR");
    return files;
}

std::vector<std::string> temporariesIn(const TempDir& directory) {
    std::vector<std::string> present;
    for (const char* name : {"TAMBERL.TMP", "INDEX.TMP", "NAME.TMP", "LATEST.TMP"}) {
        if (directory.exists(name)) {
            present.emplace_back(name);
        }
    }
    return present;
}

}  // namespace tlq::test
