#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "errlog/failure_words.hpp"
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
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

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
    ::testing::Values(TargetedCase{"IndexFileNotWritable", Operation::openData, "INDEX.TLQ", EACCES,
                                   "Error 70 in line 851"},
                      TargetedCase{"EntryFileReadOnly", Operation::openData, "TAMBERL.TLQ", EROFS,
                                   "Error 70 in line 850"},
                      TargetedCase{"TemporaryNotCreated", Operation::createTemporary, "NAME.TMP",
                                   EACCES, "Error 70 in line 880"},
                      TargetedCase{"DiskFullInRewrite", Operation::writeAt, "TAMBERL.TMP", ENOSPC,
                                   "Error 61 in line 880"},
                      TargetedCase{"TooManyOpenFiles", Operation::createTemporary, "INDEX.TMP",
                                   EMFILE, "Error 67 in line 880"},
                      TargetedCase{"LatestCopyWriteFails", Operation::writeAt, "LATEST.TMP", EIO,
                                   "Error 57 in line 881"},
                      TargetedCase{"LatestUnreadable", Operation::openIfPresent, "LATEST.TLQ",
                                   EACCES, "Error 70 in line 881"},
                      TargetedCase{"FlushBeforeReplacing", Operation::flush, "INDEX.TMP", EIO,
                                   "Error 57 in line 881"},
                      TargetedCase{"DirectoryLockFails", Operation::lockDirectory, "", EIO,
                                   "Error 57 in line 0"}),
    [](const auto& info) { return std::string(info.param.label); });

// A temporary of this run that cannot be deleted (made immutable meanwhile, say) fails the
// clean-up, but the entry is still written.
TEST_F(FailureTest, ATemporaryThatCannotBeDeletedStillLetsTheFailureBeLogged) {
    EXPECT_EQ(runFailing([](FaultyFileSystem& f) {
                  f.failOn(Operation::createTemporary, "INDEX.TMP", EMFILE);
                  f.failOn(Operation::remove, "TAMBERL.TMP", EPERM);  // in the clean-up
              }),
              2);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 67 in line 880"));
    Snapshot after = withoutLog(snapshot(dir.path()));
    EXPECT_EQ(after.erase("TAMBERL.TMP"), 1u);
    EXPECT_EQ(after, before);
}

// The line then names every temporary left, the entry temporary kept beside the others so that
// they never show renames cut off, and says what the entry means and what to do, from the one
// table of codes.
TEST_F(FailureTest, ACleanUpThatFailsSaysWhatTheEntryMeansAndNamesEveryTemporaryLeft) {
    ::testing::internal::CaptureStderr();
    const int status = runFailing([](FaultyFileSystem& f) {
        f.failOn(Operation::writeAt, "NAME.TMP", ENOSPC);
        f.failOn(Operation::remove, "INDEX.TMP", EPERM);  // in the clean-up
        f.failOn(Operation::remove, "NAME.TMP", EPERM);
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 61 in line 880"));
    EXPECT_THAT(said, StartsWith("tlqsort: logged \"Error 61 in line 880\" in KORVELT.ERR, then "
                                 "failed to clean up: "));
    for (const std::string& expected : std::vector<std::string>{
             "on INDEX.TMP", "on NAME.TMP", "TAMBERL.TMP is kept beside them",
             explainFailure(61, 880), std::string(failureCodeMeaning(61)->remedy),
             std::string(failureCodeMeaning(70)->remedy)}) {
        EXPECT_THAT(said, HasSubstr(expected));
    }
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    Snapshot after = withoutLog(snapshot(dir.path()));
    for (const char* left : {"TAMBERL.TMP", "INDEX.TMP", "NAME.TMP"}) {
        EXPECT_EQ(after.erase(left), 1u) << left;
    }
    EXPECT_EQ(after, before);
}

// A leftover that cannot be deleted stops the rewrite; the clean-up leaves it, as it is no
// temporary of this run.
TEST_F(FailureTest, AnUndeletableLeftoverIsLeftByTheCleanUp) {
    dir.write("TAMBERL.TMP", "left by a cut-off run");
    dir.write("INDEX.TMP", "left by a cut-off run");
    EXPECT_EQ(runFailing([](FaultyFileSystem& f) {
                  f.failOn(Operation::remove, "INDEX.TMP", EPERM);  // before the rewrite
              }),
              1);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 70 in line 880"));
    // The entry temporary is removed last, so it stays beside the undeletable one: an index
    // temporary alone would show renames cut off.
    Snapshot after = withoutLog(snapshot(dir.path()));
    EXPECT_EQ(after.erase("INDEX.TMP"), 1u);
    EXPECT_EQ(after.erase("TAMBERL.TMP"), 1u);
    EXPECT_EQ(after, before);
}

struct UnwritableLog {
    const char* label;
    const char* existing;  // what the log held before, or null: no log
};

class UnwritableLogTest : public FailureTest,
                          public ::testing::WithParamInterface<UnwritableLog> {};

// A disk so full that the log's name fits but not its entry: a log the run made goes again,
// one that was there stays as it was.
TEST_P(UnwritableLogTest, IsLeftAsItWas) {
    if (GetParam().existing != nullptr) {
        dir.write("KORVELT.ERR", GetParam().existing);
    }
    EXPECT_EQ(runFailing([](FaultyFileSystem& f) {
                  f.failOn(Operation::openData, "INDEX.TLQ", EACCES);
                  f.failOn(Operation::writeAt, "KORVELT.ERR", ENOSPC);
              }),
              2);
    if (GetParam().existing != nullptr) {
        EXPECT_EQ(dir.read("KORVELT.ERR"), GetParam().existing);
    } else {
        EXPECT_FALSE(dir.exists("KORVELT.ERR"));
    }
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
}

INSTANTIATE_TEST_SUITE_P(Logs, UnwritableLogTest,
                         ::testing::Values(UnwritableLog{"MadeByTheRun", nullptr},
                                           UnwritableLog{"ThereBefore",
                                                         "Error 61 in line 880     "}),
                         [](const auto& info) { return std::string(info.param.label); });

// The data files are read through mappings, once in order for their checksums: a mapping that
// cannot be made, scanned, read or given up is a failure like any other read.
INSTANTIATE_TEST_SUITE_P(
    MappedReads, TargetedFailureTest,
    ::testing::Values(TargetedCase{"NameReadFails", Operation::copyFromView, "NAME.TLQ", EIO,
                                   "Error 57 in line 860"},
                      TargetedCase{"NameFileNotMapped", Operation::mapForReading, "NAME.TLQ", EIO,
                                   "Error 57 in line 860"},
                      TargetedCase{"EntryFileNotMapped", Operation::mapForReading, "TAMBERL.TLQ",
                                   EIO, "Error 57 in line 880"},
                      // Out of memory is one code, whichever way the system says it.
                      TargetedCase{"IndexFileNotMapped", Operation::mapForReading, "INDEX.TLQ",
                                   ENOMEM, "Error 7 in line 880"},
                      TargetedCase{"EntryReadFails", Operation::copyFromView, "TAMBERL.TLQ", EIO,
                                   "Error 57 in line 880"},
                      TargetedCase{"EntryChecksumReadFails", Operation::scanView, "TAMBERL.TLQ",
                                   EIO, "Error 57 in line 880"},
                      TargetedCase{"IndexReadFails", Operation::copyFromView, "INDEX.TLQ", EIO,
                                   "Error 57 in line 880"},
                      TargetedCase{"EntryFileNotUnmapped", Operation::unmap, "TAMBERL.TLQ", EINVAL,
                                   "Error 57 in line 880"}),
    [](const auto& info) { return std::string(info.param.label); });

class WriteBackFailureTest : public FailureTest,
                             public ::testing::WithParamInterface<TargetedCase> {};

// Each temporary is sent to the disk before any is flushed, and the entry temporary a
// mebibyte at a time as it is written besides: a disk that fails or fills up there fails the
// run as the write itself would.
TEST_P(WriteBackFailureTest, IsLoggedAndChangesNothing) {
    const TargetedCase& c = GetParam();
    writeDataSet(dir, descendingDataSet(1300));  // over a mebibyte of entries kept
    before = snapshot(dir.path());
    EXPECT_EQ(runFailing([&](FaultyFileSystem& f) { f.failOn(c.operation, c.file, c.errnoValue); }),
              1);
    EXPECT_THAT(logEntries(dir), ElementsAre(c.entry));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, WriteBackFailureTest,
    ::testing::Values(TargetedCase{"EntryTemporaryInputOutputError", Operation::startWriting,
                                   "TAMBERL.TMP", EIO, "Error 57 in line 880"},
                      TargetedCase{"EntryTemporaryDiskFull", Operation::startWriting, "TAMBERL.TMP",
                                   ENOSPC, "Error 61 in line 880"},
                      TargetedCase{"IndexTemporaryInputOutputError", Operation::startWriting,
                                   "INDEX.TMP", EIO, "Error 57 in line 881"},
                      TargetedCase{"CommitRecordDiskFull", Operation::startWriting, "TLQSORT.JNL",
                                   ENOSPC, "Error 61 in line 881"}),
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
    // What the entry means and what to do, then what to do about the log itself.
    EXPECT_THAT(said, HasSubstr("KORVELT.ERR does not hold it: " + explainFailure(70, 850) + "; " +
                                std::string(failureCodeMeaning(70)->remedy) +
                                "; do the same for KORVELT.ERR itself"));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    EXPECT_EQ(snapshot(dir.path()), before);
}

struct FailedRenameCase {
    const char* temporary;
    std::vector<std::string> left;  // the temporaries the failed run leaves for the next
    bool dataAsBefore;              // nothing was renamed yet
};

class FailedRenameTest : public FailureTest,
                         public ::testing::WithParamInterface<FailedRenameCase> {};

// A failed rename leaves the commit record and what is left of the temporaries: the next run
// undoes a replacement that renamed nothing and completes one that renamed anything.
TEST_P(FailedRenameTest, LeavesTheRecordForTheNextRunToUndoOrComplete) {
    const FailedRenameCase& c = GetParam();
    EXPECT_EQ(
        runFailing([&](FaultyFileSystem& f) { f.failOn(Operation::rename, c.temporary, EIO); }), 1);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 57 in line 881"));
    EXPECT_EQ(temporariesIn(dir), c.left);
    EXPECT_TRUE(dir.exists(commitRecordName));
    if (c.dataAsBefore) {
        EXPECT_EQ(dataSetIn(snapshot(dir.path())), before);
    }
    EXPECT_EQ(runIn(dir), 0);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expectedAfterRun(before));
}

INSTANTIATE_TEST_SUITE_P(
    Renames, FailedRenameTest,
    ::testing::Values(FailedRenameCase{"TAMBERL.TMP",
                                       {"TAMBERL.TMP", "INDEX.TMP", "NAME.TMP", "LATEST.TMP"},
                                       true},
                      FailedRenameCase{"INDEX.TMP", {"INDEX.TMP", "NAME.TMP", "LATEST.TMP"}, false},
                      FailedRenameCase{"NAME.TMP", {"NAME.TMP", "LATEST.TMP"}, false},
                      FailedRenameCase{"LATEST.TMP", {"LATEST.TMP"}, false}),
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
    const bool record = dir.exists(commitRecordName);
    if (!record && after != dataSetIn(before) && after != expected) {
        return "data files are neither old nor new, and no commit record says what happened";
    }
    // Without a record, the only temporaries left are a cut-off run's leftovers, as they were;
    // with one, the record tells the next run what to do with them.
    for (const std::string& name : temporariesIn(dir)) {
        if (!record && (!before.contains(name) || dir.read(name) != before.at(name))) {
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
    bool setAside = false;  // each old file goes aside before its rename, as on Windows
};

class FailureSweepTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FailureSweepTest, EveryOperationFailingLeavesAWholeDataSet) {
    const Scenario& scenario = *GetParam().scenario;
    const int errnoValue = GetParam().errnoValue;
    const int code = GetParam().code;
    const bool setAside = GetParam().setAside;
    const SweepResult sweep = sweepEveryOperation(
        scenario, [errnoValue, code, setAside](std::size_t failing, const TempDir& dir,
                                               const Snapshot& before, const Snapshot& expected) {
            int status;
            {
                FaultyFileSystem fileSystem(dir.path());
                if (setAside) {
                    fileSystem.setFilesAside();
                }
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
#ifndef _WIN32
        // As Windows does where renames cannot replace a held file (Wine does it itself).
        cases.push_back({&scenario, EIO, 57, "EIOSettingAside", true});
#endif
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

// The causes a user finds under each code in the README's table.
TEST(FailureCodeTest, EachSystemErrorHasTheCodeTheReadmeGives) {
    std::vector<std::pair<int, FailureCode>> table{
        {ENOENT, FailureCode::notFound},         {ENOTDIR, FailureCode::notADirectory},
        {EACCES, FailureCode::permissionDenied}, {EPERM, FailureCode::permissionDenied},
        {EROFS, FailureCode::permissionDenied},  {EISDIR, FailureCode::unusableFile},
        {ELOOP, FailureCode::unusableFile},      {EBUSY, FailureCode::unusableFile},
        {ETXTBSY, FailureCode::unusableFile},    {EMFILE, FailureCode::tooManyOpenFiles},
        {ENFILE, FailureCode::tooManyOpenFiles}, {ENOSPC, FailureCode::diskFull},
        {EFBIG, FailureCode::diskFull},          {ENAMETOOLONG, FailureCode::nameTooLong},
        {EEXIST, FailureCode::fileInTheWay},     {EIO, FailureCode::systemError},
        {EINVAL, FailureCode::systemError},      {ENOTSUP, FailureCode::systemError}};
#ifdef EDQUOT  // not in every C library's errno.h
    table.emplace_back(EDQUOT, FailureCode::diskFull);
#endif
    for (const auto& [errnoValue, code] : table) {
        EXPECT_EQ(failureCodeForErrno(errnoValue), code) << std::strerror(errnoValue);
    }
}

}  // namespace
}  // namespace tlq
