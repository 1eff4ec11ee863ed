#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/data_set.hpp"
#include "support/posix_only.hpp"
#include "support/program.hpp"
#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

TEST(ProgramTest, WithoutATerminalPrintsPlainLines) {
    TempDir dir;
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "Tamberlund Sort Program\nSorting files, please wait\n");
    EXPECT_EQ(run.errors, "");
}

// A child that never ran fails its test with the reason, not later on the output it lacks.
TEST(ProgramTest, AProgramThatCannotStartFailsItsTestWithTheReason) {
    TempDir dir;
    ProgramOptions options;
    options.program = "tlqmissing";
    EXPECT_THAT([&] { runProgram(dir, options); },
                ThrowsMessage<ChildFailure>(HasSubstr("tlqmissing did not start")));
}

struct OutputCase {
    const char* label;
    Output output;
    bool posixOnly;
};

class UnwritableScreenTest : public ::testing::TestWithParam<OutputCase> {};

// The screen only informs: a run whose screen cannot be written sorts all the same, and no
// data file takes the place of a closed standard output.
TEST_P(UnwritableScreenTest, NeverStopsTheRun) {
    if (GetParam().posixOnly) {
        TLQ_POSIX_ONLY("a full device and a pipe nobody reads");
    }
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot before = snapshot(dir.path());
    ProgramOptions options;
    options.output = GetParam().output;
    const ProgramRun run = runProgram(dir, options);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(snapshot(dir.path()), expectedAfterRun(before));
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnwritableScreenTest,
                         ::testing::Values(OutputCase{"Closed", Output::closed, false},
                                           OutputCase{"Full", Output::full, true},
                                           OutputCase{"ReaderGone", Output::readerGone, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ProgramTest, OnATerminalPlacesTheLinesAndClearsTheScreenAfterwards) {
    TLQ_POSIX_ONLY("the bytes a terminal gets");
    TempDir dir;
    ProgramOptions options;
    options.onTerminal = true;
    const ProgramRun run = runProgram(dir, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              "\x1b[2J\x1b[H"
              "\x1b[8;29HTamberlund Sort Program\r\n"
              "\x1b[10;28HSorting files, please wait\r\n"
              "\x1b[2J\x1b[H");
}

TEST(ProgramTest, ALoggedFailureExitsWithOneAndSaysNothingElse) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "NAME.TLQ");
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Tamberlund Sort Program\nSorting files, please wait\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 852"));
}

TEST(ProgramTest, AFailureThatCannotBeLoggedExitsWithTwoAndOneLine) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "NAME.TLQ");
    std::filesystem::create_directory(dir.path() / "KORVELT.ERR");
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.errors,
                ::testing::StartsWith("tlqsort: failed while handling \"Error 75 in line 852\": "));
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
    EXPECT_TRUE(run.errors.ends_with("\n"));
}

struct ArgumentCase {
    const char* label;
    std::vector<std::string> arguments;
    const char* output;  // what is printed instead of a run, or null: the run sorts
};

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTest, OnlyALoneHelpOrVersionStopsTheSort) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(6));
    const Snapshot before = snapshot(dir.path());
    ProgramOptions options;
    options.arguments = GetParam().arguments;
    const ProgramRun run = runProgram(dir, options);
    EXPECT_EQ(run.status, 0);
    if (GetParam().output != nullptr) {
        EXPECT_THAT(run.output, ::testing::StartsWith(GetParam().output));
        EXPECT_EQ(snapshot(dir.path()), before) << "the directory was touched";
    } else {
        EXPECT_EQ(snapshot(dir.path()), expectedAfterRun(before));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentTest,
    ::testing::Values(ArgumentCase{"Help", {"--help"}, "Usage: tlqsort\n"},
                      ArgumentCase{"Version", {"--version"}, "tlqsort 1."},
                      ArgumentCase{"HelpAmongOthersIsIgnored", {"--help", "x"}, nullptr},
                      ArgumentCase{"AnythingElseIsIgnored", {"/q", "DATA"}, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

struct LimitCase {
    const char* label;
    std::optional<std::uint64_t> fileSizeLimit;
    std::optional<std::uint64_t> openFileLimit;
    const char* entry;
};

class ProgramLimitTest : public ::testing::TestWithParam<LimitCase> {};

// A limit of the process ends in a logged failure, never in its death, and changes nothing.
TEST_P(ProgramLimitTest, IsALoggedFailureThatChangesNothing) {
    TLQ_POSIX_ONLY("limits of a process");
#if defined(__SANITIZE_ADDRESS__)
    if (GetParam().openFileLimit) {
        GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own to report";
    }
#endif
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot before = snapshot(dir.path());
    ProgramOptions options;
    options.fileSizeLimit = GetParam().fileSizeLimit;
    options.openFileLimit = GetParam().openFileLimit;
    const ProgramRun run = runProgram(dir, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(logEntries(dir), ElementsAre(GetParam().entry));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
}

INSTANTIATE_TEST_SUITE_P(Limits, ProgramLimitTest,
                         ::testing::Values(LimitCase{"FileSizeStopsTheRewrite", 4096, std::nullopt,
                                                     "Error 61 in line 880"},
                                           // Standard input, output and error, the directory, the
                                           // entry and the index file, and the look at the name
                                           // file, which its opening goes through.
                                           LimitCase{"OpenFilesStopTheOpening", std::nullopt, 7,
                                                     "Error 67 in line 852"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tlq
