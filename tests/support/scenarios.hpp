#pragma once

#include <functional>
#include <string>
#include <vector>

#include "records/content_digest.hpp"
#include "support/file_names.hpp"
#include "support/temp_dir.hpp"

namespace tlq::test {

// A representative directory for the sweeps, and what a successful run must make of it.
struct Scenario {
    std::string label;
    std::function<void(const TempDir&)> build;
    std::function<Snapshot(const Snapshot& before)> expected;
};

// A full rewrite with blank entries and a latest file, small and over several blocks; an
// already sorted set; an interrupted replacement waiting to be completed; a cut-off rewrite's
// leftover temporaries.
const std::vector<Scenario>& representativeScenarios();

// What a sweep over every operation of a run found.
struct SweepResult {
    std::size_t cases = 0;
    std::vector<std::string> violations;
};

// Counts the operations of an undisturbed run over the scenario, then, for each operation in
// turn, builds the scenario afresh and lets `check` run it with that operation disturbed.
// `check` returns what went wrong, or "" when the case held.
using SweepCheck = std::function<std::string(std::size_t operation, const TempDir& directory,
                                             const Snapshot& before, const Snapshot& expected)>;
SweepResult sweepEveryOperation(const Scenario& scenario, const SweepCheck& check);

// The directory's files without the error log.
Snapshot withoutLog(Snapshot files);
// The directory's files without the error log, the temporaries, the old files set aside and the
// commit record.
Snapshot dataSetIn(Snapshot files);
Fingerprint fingerprintOf(const std::string& contents);
// Writes the commit record of a replacement of the data set `before` by `after`.
void writeCommitRecord(const TempDir& directory, const Snapshot& before, const Snapshot& after);
// Which of the four temporaries are present.
std::vector<std::string> temporariesIn(const TempDir& directory);
// Which of the four old files set aside (.OLQ) are present.
std::vector<std::string> asidesIn(const TempDir& directory);

}  // namespace tlq::test
