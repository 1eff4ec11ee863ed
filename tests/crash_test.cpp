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
    bool setAside = false;  // each old file goes aside before its rename, as on Windows
};

// Says what is wrong with a directory after a run was stopped, or nothing.
std::string violationAfterCrash(const TempDir& dir, const Snapshot& before,
                                const Snapshot& expected) {
    // Without a commit record nothing may be half replaced, whatever temporaries are left.
    const Snapshot set = dataSetIn(snapshot(dir.path()));
    if (!dir.exists(commitRecordName) && set != dataSetIn(before) && set != dataSetIn(expected)) {
        return "data files are neither old nor new, and no commit record says what happened";
    }
    if (runIn(dir) != 0) {
        return "the next run failed";
    }
    if (withoutLog(snapshot(dir.path())) != expected || !temporariesIn(dir).empty()) {
        return "the next run did not end with the sorted set";
    }
    return "";
}

class CrashSweepTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashSweepTest, AStopAtEveryOperationThenOneMoreRunEndsSorted) {
    const Scenario& scenario = *GetParam().scenario;
    const Crash crash = GetParam().crash;
    const bool setAside = GetParam().setAside;
    SweepResult sweep = sweepEveryOperation(
        scenario, [crash, setAside](std::size_t stop, const TempDir& dir, const Snapshot& before,
                                    const Snapshot& expected) {
            {
                FaultyFileSystem fileSystem(dir.path());
                if (setAside) {
                    fileSystem.setFilesAside();
                }
                fileSystem.crashAt(stop);
                EXPECT_THROW(runWith(fileSystem), SimulatedCrash) << "operation " << stop;
                if (crash == Crash::powerFails) {
                    fileSystem.losePower();
                }
            }
            return violationAfterCrash(dir, before, expected);
        });
    std::vector<std::string>& violations = sweep.violations;
    if (crash == Crash::powerFails) {
        // Once the run has ended, its result must survive the power failing.
        TempDir dir;
        scenario.build(dir);
        const Snapshot expected = scenario.expected(snapshot(dir.path()));
        {
            FaultyFileSystem fileSystem(dir.path());
            if (setAside) {
                fileSystem.setFilesAside();
            }
            EXPECT_EQ(runWith(fileSystem), 0);
            fileSystem.losePower();
        }
        // The record's removal is not flushed: a record that comes back finds every file new,
        // and the next run removes it.
        if (dataSetIn(snapshot(dir.path())) != expected) {
            violations.push_back("after the run: the result was not durable");
        }
        if (runIn(dir) != 0 || withoutLog(snapshot(dir.path())) != expected) {
            violations.push_back("after the run: the next run did not end with the sorted set");
        }
    }
    std::printf("crash sweep %s %s: %zu cases, %zu violations\n", scenario.label.c_str(),
                GetParam().kind, sweep.cases + 1, violations.size());
    EXPECT_THAT(violations, IsEmpty());
}

std::vector<CrashCase> crashCases() {
    std::vector<CrashCase> cases;
    for (const Scenario& scenario : representativeScenarios()) {
        cases.push_back({&scenario, Crash::processDies, "ProcessDies"});
        cases.push_back({&scenario, Crash::powerFails, "PowerFails"});
#ifndef _WIN32
        // Where renames cannot replace a held file, each old file goes aside first: Windows
        // (Wine among them) does so itself, and here the file system under test does it.
        cases.push_back({&scenario, Crash::processDies, "ProcessDiesSettingAside", true});
        cases.push_back({&scenario, Crash::powerFails, "PowerFailsSettingAside", true});
#endif
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CrashSweepTest, ::testing::ValuesIn(crashCases()),
                         [](const auto& info) {
                             return info.param.scenario->label + info.param.kind;
                         });

// A failure, then a stop at each operation the error trap makes after it: how the trap removes
// the temporaries decides whether the directory it leaves is still whole.
class FailureThenCrashTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(FailureThenCrashTest, AStopWhileTheTrapCleansUpThenOneMoreRunEndsSorted) {
    const Scenario& scenario = *GetParam().scenario;
    const Crash crash = GetParam().crash;
    const bool setAside = GetParam().setAside;
    std::size_t cases = 0;
    const SweepResult sweep = sweepEveryOperation(
        scenario,
        [&](std::size_t failing, const TempDir&, const Snapshot& before, const Snapshot& expected) {
            std::size_t failedRunLength;
            {
                TempDir counting;
                scenario.build(counting);
                FaultyFileSystem fileSystem(counting.path());
                if (setAside) {
                    fileSystem.setFilesAside();
                }
                fileSystem.failAt(failing, EIO);
                runWith(fileSystem);
                failedRunLength = fileSystem.operations();
            }
            for (std::size_t stop = failing + 1; stop <= failedRunLength; ++stop) {
                ++cases;
                TempDir attempt;
                scenario.build(attempt);
                {
                    FaultyFileSystem fileSystem(attempt.path());
                    if (setAside) {
                        fileSystem.setFilesAside();
                    }
                    fileSystem.failAt(failing, EIO);
                    fileSystem.crashAt(stop);
                    EXPECT_THROW(runWith(fileSystem), SimulatedCrash);
                    if (crash == Crash::powerFails) {
                        fileSystem.losePower();
                    }
                }
                const std::string violation = violationAfterCrash(attempt, before, expected);
                if (!violation.empty()) {
                    return "stop at " + std::to_string(stop) + ": " + violation;
                }
            }
            return std::string();
        });
    std::printf("failure-then-crash sweep %s %s: %zu cases, %zu violations\n",
                scenario.label.c_str(), GetParam().kind, cases, sweep.violations.size());
    EXPECT_THAT(sweep.violations, IsEmpty());
}

// The trap's steps do not depend on the files' size, so the large rewrite adds only time.
std::vector<CrashCase> failureThenCrashCases() {
    std::vector<CrashCase> cases = crashCases();
    std::erase_if(cases, [](const CrashCase& c) { return c.scenario->label == "LargeRewrite"; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FailureThenCrashTest,
                         ::testing::ValuesIn(failureThenCrashCases()), [](const auto& info) {
                             return info.param.scenario->label + info.param.kind;
                         });

}  // namespace
}  // namespace tlq
