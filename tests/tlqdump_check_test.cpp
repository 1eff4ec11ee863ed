// What tlqdump --check puts first, the action it gives and the status a script acts on, over
// real directories.
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "errlog/stages.hpp"
#include "platform/failure_codes.hpp"
#include "support/data_set.hpp"
#include "support/program.hpp"
#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// What a script does with the check: 0 leave it, 1 run tlqsort, 3 call a person.
constexpr int nothingToDo = 0;
constexpr int runIt = 1;
constexpr int callAPerson = 3;

ProgramRun check(const TempDir& dir) {
    ProgramOptions options;
    options.program = "tlqdump";
    options.arguments = {"--check"};
    return runProgram(dir, options);
}

// The lines of the check, the log's time given as TIME.
std::vector<std::string> linesOf(const std::string& output) {
    static const std::regex time(
        "^the last failure, [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:");
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(std::regex_replace(line, time, "the last failure, TIME:"));
    }
    return lines;
}

void setBack(const TempDir& dir, const std::string& name) {
    const fs::path path = dir.path() / name;
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
}

void writeLogEntry(const TempDir& dir, const std::string& entry) {
    std::string padded = entry;
    padded.resize(25, ' ');
    dir.write("KORVELT.ERR", padded);
}

// Entries in order or not, and a latest slot.
void writeSortedOrNot(const TempDir& dir, std::size_t count, bool sorted) {
    DataSet data;
    for (unsigned n = 1; n <= count; ++n) {
        data.entries.push_back(makeEntry("Name " + std::to_string(sorted ? n : count + 1 - n), n));
    }
    data.latest = slot("first", "    1");
    writeDataSet(dir, data);
}

// Four entries, in order or not; when the log is to be newer, the data files' times go back.
void writeFour(const TempDir& dir, bool sorted) {
    writeSortedOrNot(dir, 4, sorted);
}

void failedBefore(const TempDir& dir, const std::string& entry) {
    writeFour(dir, false);
    writeLogEntry(dir, entry);
    for (const char* name : {"TAMBERL.TLQ", "INDEX.TLQ", "NAME.TLQ", "LATEST.TLQ"}) {
        setBack(dir, name);
    }
}

struct CheckCase {
    std::string label;
    std::function<void(const TempDir&)> build;
    std::string firstLine;   // the start of the first line
    std::string secondLine;  // the start of the line after it; "" when nothing follows
    int status;
};

constexpr char unsortedFour[] =
    "a run keeps 4 entries in name order (out of order from entry 2 on)";

std::string meaningOf(const FailureCodeMeaning& row, const StageMeaning& stage) {
    return std::string(row.inWords) + ", " + std::string(stage.inWords);
}

// The last failure of each code the program logs, at the rewrite and at the replacement, with
// the one remedy the documents give for it.
std::vector<CheckCase> lastFailureCases() {
    std::vector<CheckCase> cases;
    for (const FailureCodeMeaning& row : failureCodeMeanings) {
        for (const StageMeaning& stage : {stageMeanings[5], stageMeanings[6]}) {
            const std::string entry = "Error " + std::to_string(numberOf(row.code)) + " in line " +
                                      std::to_string(static_cast<int>(stage.stage));
            std::string remedy = "what to do: " + std::string(row.remedy);
            if (stage.stage == Stage::replace) {
                remedy += "; " + std::string(adviceAfterAFailureAt881);
            }
            cases.push_back({"Error" + std::to_string(numberOf(row.code)) + "At" +
                                 std::to_string(static_cast<int>(stage.stage)),
                             [entry](const TempDir& d) { failedBefore(d, entry); },
                             "the last failure, TIME: " + entry + ": " + meaningOf(row, stage) +
                                 "; the data files were not replaced after it",
                             remedy, callAPerson});
        }
    }
    return cases;
}

std::vector<CheckCase> directoryCases() {
    return {
        {"Sorted", [](const TempDir& d) { writeFour(d, true); }, "a run has nothing to do", "",
         nothingToDo},
        {"Unsorted", [](const TempDir& d) { writeFour(d, false); }, unsortedFour, "", runIt},
        {"FailureMendedByALaterRun",
         [](const TempDir& d) {
             writeFour(d, false);
             writeLogEntry(d, "Error 61 in line 880");
             setBack(d, "KORVELT.ERR");
         },
         "the last failure, TIME: Error 61 in line 880: the disk is full, while rewriting the "
         "files; the data files were written after it, so it is mended",
         unsortedFour, runIt},
        {"FailureThatNoRunMeetsAgain",
         [](const TempDir& d) {
             writeFour(d, true);
             writeLogEntry(d, "Error 55 in line 0");
         },
         "the last failure, TIME: Error 55 in line 0: another run was working here, while "
         "starting; a run has nothing to do now",
         "a run has nothing to do", nothingToDo},
        // The run itself fails: the set is larger than a run can sort.
        {"SixThousandEntriesAfterTheirRun",
         [](const TempDir& d) {
             writeDataSet(d, descendingDataSet(6000));
             runProgram(d);
         },
         "the last failure, TIME: Error 9 in line 860: more than 5001 entries to sort, while "
         "loading the names; the data files were not replaced after it",
         "what to do: split the data set with the application", callAPerson},
        {"SixThousandEntries", [](const TempDir& d) { writeDataSet(d, descendingDataSet(6000)); },
         "6000 entries, more than the 5001 a run can sort: a run fails with Error 9 in line 860",
         "what to do: split the data set with the application: a run sorts at most 5001 "
         "entries",
         callAPerson},
        {"BlockedReplacementAfterItsFailure",
         [](const TempDir& d) {
             writeFour(d, false);
             const Snapshot before = snapshot(d.path());
             Snapshot after = before;
             after["TAMBERL.TLQ"] = std::string(4 * 1042, 'e');
             after["NAME.TLQ"] = std::string(4 * 64, 'n');
             writeCommitRecord(d, before, after);
             d.write("TAMBERL.TLQ", after.at("TAMBERL.TLQ"));  // renamed in; NAME.TMP lost
             writeLogEntry(d, "Error 75 in line 881");
         },
         "a replacement was cut off (blocked): TAMBERL.TLQ new",
         "what to do: restore TAMBERL.TLQ from a backup taken before the run", callAPerson},
        {"FilesOutOfStep",
         [](const TempDir& d) {
             writeFour(d, false);
             fs::resize_file(d.path() / "NAME.TLQ", 3 * 64);
         },
         "the data files are out of step: TAMBERL.TLQ holds 4 records, INDEX.TLQ 4, NAME.TLQ 3: "
         "a run fails on them with Error 62",
         "what to do: when tlqdump --check finds the data files out of step, restore the four "
         ".TLQ files from one backup taken before the last run",
         callAPerson},
        // A file not read has no records to count: nothing is said of the set being out of step.
        {"NameFileThatIsAFolder",
         [](const TempDir& d) {
             writeFour(d, false);
             fs::remove(d.path() / "NAME.TLQ");
             fs::create_directory(d.path() / "NAME.TLQ");
         },
         "NAME.TLQ is not a regular file: a run fails on it with Error 75",
         "what to do: close the application and any other program that holds a data file open",
         callAPerson},
        {"LatestListThatIsAFolder",
         [](const TempDir& d) {
             writeFour(d, true);
             fs::remove(d.path() / "LATEST.TLQ");
             fs::create_directory(d.path() / "LATEST.TLQ");
         },
         "LATEST.TLQ is not a regular file",
         "what to do: close the application and any other program that holds a data file open",
         callAPerson},
        // The application may blank the name of an entry it deletes: worth a look, no obstacle.
        {"BlankNamedEntryHoldingText",
         [](const TempDir& d) {
             DataSet data;
             data.entries = {makeEntry("", 1), makeEntry("Berg", 2), makeEntry("Holm", 3)};
             data.entries[0].entry = "Lindqvist, Maja" + std::string(20, ' ') +
                                     "14 years of notes, letters and accounts";
             data.entries[0].entry.resize(1042, ' ');
             writeDataSet(d, data);
         },
         "a run keeps 2 entries, already in name order, and drops 1 blank one (entry 1)",
         "entry 1, no name, holds: Lindqvist, Maja 14 years of notes, lette ... (a run drops it)",
         runIt},
    };
}

class CheckTest : public ::testing::TestWithParam<CheckCase> {};

// A script tells "run tlqsort" from "call a person" by the status alone: a run it starts on 1
// leaves nothing to do.
TEST_P(CheckTest, PutsTheCauseFirstWithItsActionAndTheStatusAScriptActsOn) {
    const CheckCase& c = GetParam();
    TempDir dir;
    c.build(dir);
    const Snapshot before = snapshot(dir.path());
    const ProgramRun result = check(dir);
    const std::vector<std::string> lines = linesOf(result.output);
    ASSERT_FALSE(lines.empty()) << result.errors;
    EXPECT_THAT(lines[0], StartsWith(c.firstLine)) << result.output;
    if (c.secondLine.empty()) {
        EXPECT_EQ(lines.size(), 1u) << result.output;
    } else {
        ASSERT_GE(lines.size(), 2u) << result.output;
        EXPECT_THAT(lines[1], StartsWith(c.secondLine)) << result.output;
    }
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_EQ(snapshot(dir.path()), before) << "the check wrote something";

    if (result.status == runIt) {
        EXPECT_EQ(runProgram(dir).status, 0);
        EXPECT_EQ(check(dir).status, nothingToDo) << check(dir).output;
    }
}

// The failure the check names for a data file that is a folder is the one the run then logs.
TEST(CheckTest, NamesTheFailureARunMeetsAtADataFileThatIsAFolder) {
    for (const auto& [name, entry] : {std::pair{"TAMBERL.TLQ", "Error 75 in line 850"},
                                      std::pair{"INDEX.TLQ", "Error 75 in line 851"},
                                      std::pair{"NAME.TLQ", "Error 75 in line 852"}}) {
        TempDir dir;
        writeFour(dir, false);
        fs::remove(dir.path() / name);
        fs::create_directory(dir.path() / name);
        const std::string output = check(dir).output;
        EXPECT_THAT(output,
                    StartsWith(std::string(name) +
                               " is not a regular file: a run fails on it with Error 75\n"));
        // Nor is a latest slot said to refer to no entry where the entries were not read.
        EXPECT_THAT(output, Not(HasSubstr("which is no entry"))) << output;
        EXPECT_EQ(runProgram(dir).status, 1);
        EXPECT_THAT(logEntries(dir), ElementsAre(entry)) << name;
    }
}

// Data files short of records or with records past the entries, the check before a run and
// after it, and what the run does: the check says what the run then does, before and after its
// failure.
struct ShortFilesCase {
    std::string label;
    std::function<void(const TempDir&)> build;
    std::vector<std::string> before;  // every line of the check
    int runStatus;
    std::vector<std::string> after;  // every line of the check after the run
};

constexpr char outOfStepRemedy[] =
    "what to do: when tlqdump --check finds the data files out of step, restore the four .TLQ "
    "files from one backup taken before the last run; otherwise close the application, then "
    "run again";

std::vector<ShortFilesCase> shortFilesCases() {
    const std::string partialName =
        "the data files are out of step: TAMBERL.TLQ holds 1 record, INDEX.TLQ 1, NAME.TLQ 0: a "
        "run fails on them with Error 62";
    const std::string shortIndex =
        "the data files are out of step: TAMBERL.TLQ holds 4 records, INDEX.TLQ 3, NAME.TLQ 4: a "
        "run fails on them with Error 62";
    const std::string surplusName =
        "the data files are out of step: TAMBERL.TLQ holds 4 records, INDEX.TLQ 4, NAME.TLQ 5: a "
        "run refuses them with Error 62: INDEX.TLQ or NAME.TLQ holds records that no entry of "
        "TAMBERL.TLQ owns";
    const std::string restoreAllFour =
        "what to do: restore TAMBERL.TLQ, INDEX.TLQ, NAME.TLQ and LATEST.TLQ from a backup taken "
        "before the last run, then run tlqsort again";
    const std::string failedLoadingTheNames =
        "the last failure, TIME: Error 62 in line 860: the data files are out of step, while "
        "loading the names; what stands in a run's way now is said above";
    const std::string failedRewriting =
        "the last failure, TIME: Error 62 in line 880: the data files are out of step, while "
        "rewriting the files; what stands in a run's way now is said above";
    return {
        {"OneEntryWithItsNameCutShort",
         [](const TempDir& d) {
             writeSortedOrNot(d, 1, true);
             fs::resize_file(d.path() / "NAME.TLQ", 30);
         },
         {partialName, outOfStepRemedy,
          "NAME.TLQ ends in a partial record of 30 bytes, entry 1's, which a run cannot read"},
         1,
         {partialName, outOfStepRemedy,
          "NAME.TLQ ends in a partial record of 30 bytes, entry 1's, which a run cannot read",
          failedLoadingTheNames}},
        // Only a rewrite reads the index: sorted entries leave it as it is.
        {"SortedEntriesWithTheIndexCutShort",
         [](const TempDir& d) {
             writeSortedOrNot(d, 4, true);
             fs::resize_file(d.path() / "INDEX.TLQ", 4 * 11 - 2);
         },
         {shortIndex + " once it has entries to sort or drop", outOfStepRemedy,
          "INDEX.TLQ ends in a partial record of 9 bytes, which a run keeps as it is"},
         0,
         {shortIndex + " once it has entries to sort or drop", outOfStepRemedy,
          "INDEX.TLQ ends in a partial record of 9 bytes, which a run keeps as it is"}},
        {"EntriesToSortWithTheIndexCutShort",
         [](const TempDir& d) {
             writeSortedOrNot(d, 4, false);
             fs::resize_file(d.path() / "INDEX.TLQ", 4 * 11 - 2);
         },
         {shortIndex, outOfStepRemedy,
          "INDEX.TLQ ends in a partial record of 9 bytes, entry 4's, which a run cannot read"},
         1,
         {shortIndex, outOfStepRemedy,
          "INDEX.TLQ ends in a partial record of 9 bytes, entry 4's, which a run cannot read",
          failedRewriting}},
        // Records no entry owns: every run refuses the files, and keeps nothing as it is.
        {"NameFileWithARecordPastTheEntriesAndAPartialOne",
         [](const TempDir& d) {
             writeSortedOrNot(d, 4, true);
             const std::string names = d.read("NAME.TLQ");
             d.write("NAME.TLQ", names + names.substr(0, 64 + 30));
         },
         {surplusName, restoreAllFour, "NAME.TLQ ends in a partial record of 30 bytes"},
         1,
         {surplusName, restoreAllFour, "NAME.TLQ ends in a partial record of 30 bytes",
          "the last failure, TIME: Error 62 in line 852: the data files are out of step, while "
          "opening NAME.TLQ; what stands in a run's way now is said above"}},
    };
}

class ShortFilesTest : public ::testing::TestWithParam<ShortFilesCase> {};

TEST_P(ShortFilesTest, TheCheckSaysWhatTheRunThenDoes) {
    const ShortFilesCase& c = GetParam();
    TempDir dir;
    c.build(dir);
    const ProgramRun first = check(dir);
    EXPECT_EQ(linesOf(first.output), c.before) << first.output;
    EXPECT_EQ(first.status, callAPerson);
    EXPECT_EQ(runProgram(dir).status, c.runStatus);
    const ProgramRun second = check(dir);
    EXPECT_EQ(linesOf(second.output), c.after) << second.output;
    EXPECT_EQ(second.status, callAPerson);
}

INSTANTIATE_TEST_SUITE_P(DataFilesShortOfRecords, ShortFilesTest,
                         ::testing::ValuesIn(shortFilesCases()),
                         [](const auto& info) { return info.param.label; });

std::vector<CheckCase> allCases() {
    std::vector<CheckCase> cases = directoryCases();
    const std::vector<CheckCase> failures = lastFailureCases();
    cases.insert(cases.end(), failures.begin(), failures.end());
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Directories, CheckTest, ::testing::ValuesIn(allCases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace tlq
