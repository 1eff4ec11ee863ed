#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tlq::test {

// A representative directory for the sweeps, and what a successful run must make of it.
struct Scenario {
    std::string label;
    std::function<void(const TempDir&)> build;
    std::function<Snapshot(const Snapshot& before)> expected;
};

// A full rewrite with blank entries and a latest file, small and over several blocks; an
// already sorted set; an interrupted replacement waiting to be completed.
const std::vector<Scenario>& representativeScenarios();

// The directory's files without the error log.
Snapshot withoutLog(Snapshot files);
// Which of the four temporaries are present.
std::vector<std::string> temporariesIn(const TempDir& directory);

}  // namespace tlq::test
