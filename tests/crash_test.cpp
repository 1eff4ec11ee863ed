#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/faulty_file_system.hpp"
#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::IsEmpty;

enum class Crash { processDies, powerFails };

struct CrashCase {
    const Scenario* scenario;
    Crash crash;
    const char* kind;
};

// The four files the application reads, as they must be while the entry temporary exists.
bool dataFilesEqual(const Snapshot& left, const Snapshot& right) {
    for (const char* name : {"TAMBERL.TLQ", "INDEX.TLQ", "NAME.TLQ", "LATEST.TLQ"}) {
        if (left.count(name) != right.count(name) ||
            (left.count(name) != 0 && left.at(name) != right.at(name))) {
            return false;
        }
    }
    return true;
}

// Says what is wrong with a directory after a run was stopped, or nothing.
std::string violationAfterCrash(const TempDir& dir, const Snapshot& before,
                                const Snapshot& expected) {
    const Snapshot after = snapshot(dir.path());
    const auto temporaries = temporariesIn(dir);
    if (temporaries.empty() && after != before && after != expected) {
        return "data files are neither old nor new";
    }
    if (!temporaries.empty() && temporaries.front() == "TAMBERL.TMP" &&
        !dataFilesEqual(after, before)) {
        return "data files changed before the replacement";
    }
    if (runIn(dir) != 0) {
        return "the next run failed";
    }
    if (snapshot(dir.path()) != expected || !temporariesIn(dir).empty()) {
        return "the next run did not end with the sorted set";
    }
    return "";
}

class CrashSweepTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashSweepTest, AStopAtEveryOperationThenOneMoreRunEndsSorted) {
    const Scenario& scenario = *GetParam().scenario;
    std::size_t operations;
    {
        TempDir dry;
        scenario.build(dry);
        FaultyFileSystem counting(dry.path());
        ASSERT_EQ(runWith(counting), 0);
        operations = counting.operations();
    }
    std::vector<std::string> violations;
    for (std::size_t stop = 1; stop <= operations; ++stop) {
        TempDir dir;
        scenario.build(dir);
        const Snapshot before = snapshot(dir.path());
        const Snapshot expected = scenario.expected(before);
        {
            FaultyFileSystem fileSystem(dir.path());
            fileSystem.crashAt(stop);
            EXPECT_THROW(runWith(fileSystem), SimulatedCrash) << "operation " << stop;
            if (GetParam().crash == Crash::powerFails) {
                fileSystem.losePower();
            }
        }
        const std::string violation = violationAfterCrash(dir, before, expected);
        if (!violation.empty()) {
            violations.push_back("operation " + std::to_string(stop) + ": " + violation);
        }
    }
    if (GetParam().crash == Crash::powerFails) {
        // Once the run has ended, its result must survive the power failing.
        TempDir dir;
        scenario.build(dir);
        const Snapshot expected = scenario.expected(snapshot(dir.path()));
        {
            FaultyFileSystem fileSystem(dir.path());
            EXPECT_EQ(runWith(fileSystem), 0);
            fileSystem.losePower();
        }
        if (snapshot(dir.path()) != expected) {
            violations.push_back("after the run: the result was not durable");
        }
    }
    std::printf("crash sweep %s %s: %zu cases, %zu violations\n", scenario.label.c_str(),
                GetParam().kind, operations + 1, violations.size());
    EXPECT_THAT(violations, IsEmpty());
}

std::vector<CrashCase> crashCases() {
    std::vector<CrashCase> cases;
    for (const Scenario& scenario : representativeScenarios()) {
        cases.push_back({&scenario, Crash::processDies, "ProcessDies"});
        cases.push_back({&scenario, Crash::powerFails, "PowerFails"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CrashSweepTest, ::testing::ValuesIn(crashCases()),
                         [](const auto& info) {
                             return info.param.scenario->label + info.param.kind;
                         });

}  // namespace
}  // namespace tlq
