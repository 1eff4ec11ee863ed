#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/failure_codes.hpp"
#include "support/data_set.hpp"
#include "support/faulty_file_system.hpp"
#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FailureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeDataSet(dir, descendingDataSet(14));
        before = snapshot(dir.path());
    }

    // Runs with the failures set up by `arrange` and returns the exit status.
    int runFailing(const std::function<void(FaultyFileSystem&)>& arrange) {
        FaultyFileSystem fileSystem(dir.path());
        arrange(fileSystem);
        return runWith(fileSystem);
    }

    TempDir dir;
    Snapshot before;
};

struct TargetedCase {
    const char* label;
    Operation operation;
    const char* file;
    int errnoValue;
    const char* entry;
};

class TargetedFailureTest : public FailureTest,
                            public ::testing::WithParamInterface<TargetedCase> {};

// Whatever fails before the replacement, the data files stay as they were and no temporary
// is left.
TEST_P(TargetedFailureTest, IsLoggedAndChangesNothing) {
    const TargetedCase& c = GetParam();
    EXPECT_EQ(runFailing([&](FaultyFileSystem& f) { f.failOn(c.operation, c.file, c.errnoValue); }),
              1);
    EXPECT_THAT(logEntries(dir), ElementsAre(c.entry));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, TargetedFailureTest,
    ::testing::Values(
        TargetedCase{"IndexFileNotWritable", Operation::openData, "INDEX.TLQ", EACCES,
                     "Error 70 in line 851"},
        TargetedCase{"EntryFileReadOnly", Operation::openData, "TAMBERL.TLQ", EROFS,
                     "Error 70 in line 850"},
        TargetedCase{"TemporaryNotCreated", Operation::createTemporary, "NAME.TMP", EACCES,
                     "Error 70 in line 880"},
        TargetedCase{"DiskFullInRewrite", Operation::writeAt, "TAMBERL.TMP", ENOSPC,
                     "Error 61 in line 880"},
        TargetedCase{"TooManyOpenFiles", Operation::createTemporary, "INDEX.TMP", EMFILE,
                     "Error 67 in line 880"},
        TargetedCase{"LatestCopyWriteFails", Operation::writeAt, "LATEST.TMP", EIO,
                     "Error 57 in line 881"},
        TargetedCase{"LatestUnreadable", Operation::openIfPresent, "LATEST.TLQ", EACCES,
                     "Error 70 in line 881"},
        TargetedCase{"FlushBeforeReplacing", Operation::flush, "INDEX.TMP", EIO,
                     "Error 57 in line 881"},
        TargetedCase{"LockTaken", Operation::lockDirectory, "", EIO, "Error 57 in line 0"}),
    [](const auto& info) { return std::string(info.param.label); });

// The data files are read through mappings: a mapping that cannot be made, filled, read or
// given up is a failure like any other read.
INSTANTIATE_TEST_SUITE_P(
    MappedReads, TargetedFailureTest,
    ::testing::Values(
        TargetedCase{"NameReadFails", Operation::copyFromView, "NAME.TLQ", EIO,
                     "Error 57 in line 860"},
        TargetedCase{"NameFileNotMapped", Operation::mapForReading, "NAME.TLQ", EIO,
                     "Error 57 in line 860"},
        TargetedCase{"EntryFileNotMapped", Operation::mapForReading, "TAMBERL.TLQ", EIO,
                     "Error 57 in line 880"},
        TargetedCase{"IndexFileNotMapped", Operation::mapForReading, "INDEX.TLQ", ENOMEM,
                     "Error 57 in line 880"},
        TargetedCase{"EntryReadFails", Operation::copyFromView, "TAMBERL.TLQ", EIO,
                     "Error 57 in line 880"},
        TargetedCase{"IndexReadFails", Operation::copyFromView, "INDEX.TLQ", EIO,
                     "Error 57 in line 880"},
        TargetedCase{"EntryFileNotUnmapped", Operation::unmap, "TAMBERL.TLQ", EINVAL,
                     "Error 57 in line 880"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FailureTest, ReadingALaterBlockOfTheLatestFileFailsUnderTheSameStageAsTheFirst) {
    std::string latest;
    for (int s = 1; s <= 1000; ++s) {
        latest += slot("slot " + std::to_string(s), "    3");
    }
    dir.write("LATEST.TLQ", latest);
    before = snapshot(dir.path());
    // The first read goes through (errno 0 fails nothing); the next one fails.
    EXPECT_EQ(runFailing([](FaultyFileSystem& f) {
                  f.failOn(Operation::readAt, "LATEST.TLQ", 0);
                  f.failOn(Operation::readAt, "LATEST.TLQ", EIO);
              }),
              1);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 57 in line 881"));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
}

TEST_F(FailureTest, AFailingFinishIsLoggedAndTheFinishRunsAgain) {
    TempDir sorted;
    DataSet data;
    data.entries = {makeEntry("a", 1), makeEntry("b", 2)};
    writeDataSet(sorted, data);
    FaultyFileSystem fileSystem(sorted.path());
    fileSystem.failOn(Operation::close, "NAME.TLQ", EIO);
    EXPECT_EQ(runWith(fileSystem), 1);
    EXPECT_THAT(logEntries(sorted), ElementsAre("Error 57 in line 890"));
}

TEST_F(FailureTest, AnUnwritableLogEndsWithStatusTwoAndOneLineOnStandardError) {
    ::testing::internal::CaptureStderr();
    const int status = runFailing([](FaultyFileSystem& f) {
        f.failOn(Operation::openData, "TAMBERL.TLQ", EACCES);
        f.failOn(Operation::openLog, "KORVELT.ERR", EACCES);
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_THAT(said,
                ::testing::StartsWith("tlqsort: failed while handling \"Error 70 in line 850\""));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    EXPECT_EQ(snapshot(dir.path()), before);
}

struct FailedRenameCase {
    const char* temporary;
    std::vector<std::string> left;  // the temporaries the failed run leaves for the next
};

class FailedRenameTest : public FailureTest,
                         public ::testing::WithParamInterface<FailedRenameCase> {};

// The first rename commits: failing it leaves the old data set and no temporary; failing a
// later one leaves the rest of the replacement for the next run.
TEST_P(FailedRenameTest, LeavesTheOldSetOrAReplacementTheNextRunCompletes) {
    const FailedRenameCase& c = GetParam();
    EXPECT_EQ(
        runFailing([&](FaultyFileSystem& f) { f.failOn(Operation::rename, c.temporary, EIO); }), 1);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 57 in line 881"));
    EXPECT_EQ(temporariesIn(dir), c.left);
    if (c.left.empty()) {
        EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    }
    EXPECT_EQ(runIn(dir), 0);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expectedAfterRun(before));
}

INSTANTIATE_TEST_SUITE_P(
    Renames, FailedRenameTest,
    ::testing::Values(FailedRenameCase{"TAMBERL.TMP", {}},
                      FailedRenameCase{"INDEX.TMP", {"INDEX.TMP", "NAME.TMP", "LATEST.TMP"}},
                      FailedRenameCase{"NAME.TMP", {"NAME.TMP", "LATEST.TMP"}},
                      FailedRenameCase{"LATEST.TMP", {"LATEST.TMP"}}),
    [](const auto& info) {
        std::string name = info.param.temporary;
        return name.substr(0, name.find('.'));
    });

// The sweeps: every operation of a run fails in turn, with each of three causes.

const std::set<int> stagesOfARun{0, 850, 851, 852, 860, 880, 881, 890};

// Says what is wrong with a directory after a run failed with the given code, or nothing.
std::string violationAfterFailure(const TempDir& dir, int status, int code, const Snapshot& before,
                                  const Snapshot& expected) {
    if (status != 1) {
        return "exit status " + std::to_string(status);
    }
    const std::vector<std::string> entries = logEntries(dir);
    static const std::regex form("Error (\\d+) in line (\\d+)");
    std::smatch parts;
    if (entries.size() != 1 || dir.read("KORVELT.ERR").size() != 25 ||
        !std::regex_match(entries[0], parts, form)) {
        return "log is not one entry";
    }
    if (std::stoi(parts[1]) != code || stagesOfARun.count(std::stoi(parts[2])) == 0) {
        return "log entry " + entries[0];
    }
    const Snapshot after = dataSetIn(snapshot(dir.path()));
    const auto temporaries = temporariesIn(dir);
    if (temporaries.empty() && after != dataSetIn(before) && after != expected) {
        return "data files are neither old nor new";
    }
    // A run that failed before it held the directory leaves a cut-off run's leftovers as they
    // were; any other temporaries it leaves must be a pending replacement.
    for (const std::string& name : temporaries) {
        if (temporaries.front() == "TAMBERL.TMP" &&
            (!before.contains(name) || dir.read(name) != before.at(name))) {
            return "temporaries left";
        }
    }
    if (runIn(dir) != 0 || withoutLog(snapshot(dir.path())) != expected ||
        !temporariesIn(dir).empty()) {
        return "the next run did not end with the sorted set";
    }
    return "";
}

struct SweepCase {
    const Scenario* scenario;
    int errnoValue;
    int code;  // what the log must name
    const char* cause;
};

class FailureSweepTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FailureSweepTest, EveryOperationFailingLeavesAWholeDataSet) {
    const Scenario& scenario = *GetParam().scenario;
    const int errnoValue = GetParam().errnoValue;
    const int code = GetParam().code;
    const SweepResult sweep = sweepEveryOperation(
        scenario, [errnoValue, code](std::size_t failing, const TempDir& dir,
                                     const Snapshot& before, const Snapshot& expected) {
            int status;
            {
                FaultyFileSystem fileSystem(dir.path());
                fileSystem.failAt(failing, errnoValue);
                status = runWith(fileSystem);
            }
            return violationAfterFailure(dir, status, code, before, expected);
        });
    std::printf("failure sweep %s %s: %zu cases, %zu violations\n", scenario.label.c_str(),
                GetParam().cause, sweep.cases, sweep.violations.size());
    EXPECT_THAT(sweep.violations, IsEmpty());
}

std::vector<SweepCase> sweepCases() {
    std::vector<SweepCase> cases;
    for (const Scenario& scenario : representativeScenarios()) {
        cases.push_back({&scenario, EIO, 57, "EIO"});
        cases.push_back({&scenario, ENOSPC, 61, "ENOSPC"});
        cases.push_back({&scenario, EACCES, 70, "EACCES"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FailureSweepTest, ::testing::ValuesIn(sweepCases()),
                         [](const auto& info) {
                             return info.param.scenario->label + info.param.cause;
                         });

// A disk that stays full: every write past the space fails, for as long as the files hold it.
// Whatever the space, the run either sorts the set or logs 61 and leaves it as it was, with
// the temporaries' space given back for the log entry.
TEST(FullDiskTest, EverySpaceEndsWithTheOldSetLoggedOrTheSortedOne) {
    TempDir probe;
    writeDataSet(probe, descendingDataSet(150));
    const Snapshot before = snapshot(probe.path());
    const Snapshot expected = expectedAfterRun(before);
    std::uint64_t dataSize = 0;
    for (const auto& [name, bytes] : before) {
        dataSize += bytes.size();
    }
    std::vector<std::string> violations;
    std::size_t failures = 0;
    // From room for the log entry alone to room for every temporary: a step of 997 bytes
    // lands on every kind of record boundary.
    for (std::uint64_t room = 25; room <= dataSize + 25; room += 997) {
        TempDir dir;
        writeDataSet(dir, descendingDataSet(150));
        int status;
        {
            FaultyFileSystem fileSystem(dir.path());
            fileSystem.limitSpace(dataSize + room);
            status = runWith(fileSystem);
        }
        const std::string label = "room " + std::to_string(room) + ": ";
        if (status == 0) {
            if (snapshot(dir.path()) != expected) {
                violations.push_back(label + "succeeded without the sorted set");
            }
            continue;
        }
        ++failures;
        // The latest list's copy is written last, at 881.
        const auto entries = logEntries(dir);
        if (status != 1 || entries.size() != 1 ||
            (entries[0] != "Error 61 in line 880" && entries[0] != "Error 61 in line 881")) {
            violations.push_back(label + "not one logged 61 in the rewrite");
        }
        if (withoutLog(snapshot(dir.path())) != before) {
            violations.push_back(label + "the data set changed or temporaries stayed");
        }
    }
    EXPECT_GT(failures, 10u);
    EXPECT_THAT(violations, IsEmpty());
}

// The codes a user looks up in the README's table.
TEST(FailureCodeTest, EachSystemErrorHasTheCodeTheReadmeGives) {
    std::vector<std::pair<int, int>> table{
        {ENOENT, 53}, {ENOTDIR, 76},      {EACCES, 70},  {EPERM, 70},  {EROFS, 70},  {EISDIR, 75},
        {ELOOP, 75},  {EBUSY, 75},        {ETXTBSY, 75}, {EMFILE, 67}, {ENFILE, 67}, {ENOSPC, 61},
        {EFBIG, 61},  {ENAMETOOLONG, 64}, {EEXIST, 58},  {EIO, 57},    {EINVAL, 57}, {ENOTSUP, 57}};
#ifdef EDQUOT  // not in every C library's errno.h
    table.emplace_back(EDQUOT, 61);
#endif
    for (const auto& [errnoValue, code] : table) {
        EXPECT_EQ(failure_code::forErrno(errnoValue), code) << std::strerror(errnoValue);
    }
}

}  // namespace
}  // namespace tlq
