#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/command_line.hpp"
#include "errlog/failure_words.hpp"
#include "platform/arguments.hpp"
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
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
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

// What a run shows on a terminal: the screen cleared, the two lines placed, the screen cleared.
const std::string terminalScreen =
    "\x1b[2J\x1b[H"
    "\x1b[8;29HTamberlund Sort Program\r\n"
    "\x1b[10;28HSorting files, please wait\r\n"
    "\x1b[2J\x1b[H";

TEST(ProgramTest, OnATerminalPlacesTheLinesAndClearsTheScreenAfterwards) {
    TLQ_POSIX_ONLY("the bytes a terminal gets");
    TempDir dir;
    ProgramOptions options;
    options.onTerminal = true;
    const ProgramRun run = runProgram(dir, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, terminalScreen);
}

// The log keeps the entry; the person is told on standard error what it means and what to do.
TEST(ProgramTest, ALoggedFailureExitsWithOneAndExplainsTheEntryInOneLine) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "NAME.TLQ");
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Tamberlund Sort Program\nSorting files, please wait\n");
    EXPECT_EQ(run.errors,
              "tlqsort: Error 75 in line 852 (logged in KORVELT.ERR): an odd file, a file open in "
              "another program (close the application first), or a cut-off run's files that "
              "cannot be put in place, while opening NAME.TLQ; close the application and any "
              "other program that holds a data file open (a backup, a virus scanner); when "
              "tlqdump --check names a file that is no plain file, remove or rename it; then run "
              "again; \"tlqdump --check\" says more.\n");
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 852"));
}

// On a terminal the line comes after the final clear of the screen, so that it stays there.
TEST(ProgramTest, OnATerminalTheFailureLineFollowsTheFinalClear) {
    TLQ_POSIX_ONLY("the bytes a terminal gets");
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    ProgramOptions options;
    options.onTerminal = true;
    options.errorsOnOutput = true;
    std::filesystem::remove(dir.path() / "LATEST.TLQ");
    std::filesystem::create_directory(dir.path() / "LATEST.TLQ");
    const ProgramRun run = runProgram(dir, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, terminalScreen + failureNotice(75, 881) + "\n");
}

// After a failure at the replacement the line warns, as every document does, that the files
// left may hold the only copy of the new ones: a person reads it before deleting any.
TEST(ProgramTest, AFailureAtTheReplacementWarnsAgainstDeletingTheFilesLeft) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    std::filesystem::remove(dir.path() / "LATEST.TLQ");
    std::filesystem::create_directory(dir.path() / "LATEST.TLQ");
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.errors, StartsWith("tlqsort: Error 75 in line 881 (logged in KORVELT.ERR)"));
    EXPECT_THAT(run.errors,
                HasSubstr("then run again; at 881, whatever the code, do what tlqdump --check "
                          "says, and never delete the *.TMP or *.OLQ files or TLQSORT.JNL by "
                          "hand otherwise"));
    EXPECT_THAT(run.errors, EndsWith("; \"tlqdump --check\" says more.\n"));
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

#ifdef _WIN32
constexpr const char* manual = "See tlqsort.txt.";
std::string enterCommand(const std::filesystem::path& directory) {
    return "cd /d \"" + directory.string() + "\"";
}
#else
constexpr const char* manual = "See tlqsort(1).";
std::string enterCommand(const std::filesystem::path& directory) {
    return "cd '" + directory.string() + "'";
}
#endif

// What a mistake in the arguments prints: one line on standard error, then the help.
std::string mistake(const std::string& line) {
    return "tlqsort: " + line + "\n" + usage();
}

struct ArgumentCase {
    const char* label;
    std::vector<std::string> arguments;  // "DIR" stands for a directory beside the data
    int status;
    std::string output;  // "(run)" for the screen of a run
    // "(mistake) ..." for the line before the help, in which "ENTER" stands for the command
    // that goes to DIR
    std::string errors;
};

const std::string runScreen = "Tamberlund Sort Program\nSorting files, please wait\n";

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

// Only no argument at all runs: a request for the help or the version answers it, and anything
// else is a mistake that says so; neither touches the directory, whether it holds a data set
// or nothing at all.
TEST_P(ArgumentTest, OnlyNoArgumentRunsAndNothingElseTouchesTheDirectory) {
    const ArgumentCase& c = GetParam();
    for (const bool withData : {true, false}) {
        SCOPED_TRACE(withData ? "a data set" : "an empty directory");
        TempDir dir;
        TempDir elsewhere;
        if (withData) {
            writeDataSet(dir, descendingDataSet(6));
        }
        const Snapshot before = snapshot(dir.path());
        const auto names = [&](std::string text) {
            if (const std::size_t at = text.find("DIR"); at != std::string::npos) {
                text.replace(at, 3, elsewhere.path().string());
            }
            if (const std::size_t at = text.find("ENTER"); at != std::string::npos) {
                text.replace(at, 5, enterCommand(elsewhere.path()));
            }
            return text;
        };
        ProgramOptions options;
        for (const std::string& argument : c.arguments) {
            options.arguments.push_back(names(argument));
        }
        const ProgramRun run = runProgram(dir, options);
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_EQ(run.output, c.output == "(run)" ? runScreen : c.output);
        EXPECT_EQ(run.errors, c.errors.starts_with("(mistake) ")
                                  ? mistake(names(c.errors.substr(10)))
                                  : c.errors);
        if (c.output == "(run)") {
            const Snapshot threeEmptyFiles{
                {"INDEX.TLQ", ""}, {"NAME.TLQ", ""}, {"TAMBERL.TLQ", ""}};
            EXPECT_EQ(snapshot(dir.path()), withData ? expectedAfterRun(before) : threeEmptyFiles);
        } else {
            EXPECT_EQ(snapshot(dir.path()), before) << "the directory was touched";
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
                      static_cast<std::ptrdiff_t>(before.size()))
                << "something was made";
        }
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    }
}

const std::string folderHint =
    "(mistake) takes no directory; to sort the files in one, go there first and run tlqsort "
    "without arguments: ";

const ArgumentCase argumentCases[] = {
    ArgumentCase{"None", {}, 0, "(run)", ""},
    ArgumentCase{"Help", {"--help"}, 0, usage(), ""},
    ArgumentCase{"ShortHelp", {"-h"}, 0, usage(), ""},
    ArgumentCase{"QuestionMark", {"-?"}, 0, usage(), ""},
#ifdef _WIN32
    ArgumentCase{"SlashQuestionMark", {"/?"}, 0, usage(), ""},
    ArgumentCase{"SlashOption", {"/q"}, 2, "", "(mistake) unknown option \"/q\""},
#else
    // Not an option here, and no directory either.
    ArgumentCase{"SlashQuestionMark", {"/?"}, 2, "", "(mistake) unexpected argument \"/?\""},
#endif
    ArgumentCase{"Version", {"--version"}, 0, "tlqsort " TLQ_VERSION "\n", ""},
    ArgumentCase{"UnknownOption", {"--bogus"}, 2, "", "(mistake) unknown option \"--bogus\""},
    ArgumentCase{"CapitalV", {"-V"}, 2, "", "(mistake) unknown option \"-V\""},
    ArgumentCase{"AWord", {"foo"}, 2, "", "(mistake) unexpected argument \"foo\""},
    ArgumentCase{"ADirectory", {"DIR"}, 2, "", folderHint + "ENTER"},
    ArgumentCase{"HelpAndAnother",
                 {"--help", "extra"},
                 2,
                 "",
                 "(mistake) too many arguments; it takes none, or --help or --version alone"},
    ArgumentCase{"ADirectoryAfterAnother", {"-x", "DIR"}, 2, "", folderHint + "ENTER"},
    // Going there first would change nothing.
    ArgumentCase{"TheWorkingDirectory",
                 {"."},
                 2,
                 "",
                 "(mistake) takes no directory and sorts the one it is started in: to sort the "
                 "files here, run tlqsort without arguments"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, ArgumentTest, ::testing::ValuesIn(argumentCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The help says how to run the program, where its manual is on this system, and that it takes
// no directory.
TEST(ProgramTest, TheHelpPointsAtThisSystemsManualAndHowToGoToTheDirectory) {
    EXPECT_THAT(usage(), ::testing::StartsWith("Usage: tlqsort\n"));
    EXPECT_THAT(usage(), ::testing::HasSubstr(manual));
    EXPECT_THAT(usage(), ::testing::HasSubstr("(" + enterCommand("DIRECTORY") + ")"));
}

// The hint's command takes a person to the directory whatever its name holds, typed as printed.
TEST(ProgramTest, TheCommandThatGoesToADirectoryWorksInTheShellForAnyName) {
    TLQ_POSIX_ONLY("the POSIX shell");
    TempDir dir;
    for (const std::string name :
         {"plain", "it's a \"$HOME\" `x` \\ dir", "-starts-like-an-option"}) {
        SCOPED_TRACE(name);
        std::filesystem::create_directory(dir.path() / name);
        const std::string line =
            commandToEnter(dir.path().string()) + " && " + commandToEnter(name) + " && pwd > where";
        EXPECT_EQ(std::system(line.c_str()), 0) << line;
        EXPECT_EQ(dir.read(name + "/where"), (dir.path() / name).string() + "\n");
    }
}

// A directory whose name looks like an option, or holds characters a terminal would act on,
// gets the same hint, the name shown as it must be typed.
TEST(ProgramTest, ADirectoryWithAnOddNameGetsTheHintAsItMustBeTyped) {
    struct OddName {
        std::string name;
        std::string command;
    };
#ifdef _WIN32
    const OddName names[] = {{"-dash", "cd /d \"-dash\""}};
#else
    const OddName names[] = {{"-dash", "cd './-dash'"},
                             {"a\nb\x1b[31mred", "cd 'a'$'\\x0a''b'$'\\x1b''[31mred'"}};
#endif
    for (const OddName& odd : names) {
        SCOPED_TRACE(odd.command);
        TempDir dir;
        std::filesystem::create_directory(dir.path() / odd.name);
        ProgramOptions options;
        options.arguments = {odd.name};
        const ProgramRun run = runProgram(dir, options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.errors, mistake(folderHint.substr(10) + odd.command));
    }
}

// A network folder cannot be made current with cd in cmd; pushd maps it to a drive first.
TEST(ProgramTest, TheCommandThatGoesToANetworkFolderIsPushd) {
#ifdef _WIN32
    EXPECT_EQ(commandToEnter(R"(\\server\share\data)"), R"(pushd "\\server\share\data")");
    EXPECT_EQ(commandToEnter("//server/share"), R"(pushd "//server/share")");
    EXPECT_EQ(commandToEnter(R"(D:\data)"), R"(cd /d "D:\data")");
#else
    GTEST_SKIP() << "Windows-only: cmd's network folders";
#endif
}

// A name with a line end, an escape sequence, a C1 control or a byte of no character is shown
// in the $'\xHH' form that bash and zsh take, so that no such byte reaches the terminal, and
// the command still goes there; the characters of any language stay as they are.
TEST(ProgramTest, TheCommandShowsControlCharactersAsTheyMustBeTyped) {
    TLQ_POSIX_ONLY("the POSIX shell");
    const std::pair<std::string, std::string> table[] = {
        {"a\nb\x1b[31mred", "cd 'a'$'\\x0a''b'$'\\x1b''[31mred'"},
        {"\tx'y", "cd $'\\x09''x'\\''y'"},
        {"caf\xc3\xa9 \xc2\x9b\x7f", "cd 'caf\xc3\xa9 '$'\\xc2'$'\\x9b'$'\\x7f'"},
        {"\xe2\x82", "cd $'\\xe2'$'\\x82'"},
        {"-\x1b", "cd './-'$'\\x1b'"},
    };
    TempDir dir;
    for (const auto& [name, command] : table) {
        SCOPED_TRACE(command);
        EXPECT_EQ(commandToEnter(name), command);
        std::filesystem::create_directory(dir.path() / name);
        dir.write("go",
                  commandToEnter(dir.path().string()) + " && " + command + " && pwd > where\n");
        EXPECT_EQ(std::system(("bash " + (dir.path() / "go").string()).c_str()), 0);
        EXPECT_EQ(dir.read(name + "/where"), (dir.path() / name).string() + "\n");
    }
}

// Help or version that cannot be written says so on standard error, as any failure to write
// does.
TEST(ProgramTest, AHelpThatCannotBeWrittenSaysSo) {
    TLQ_POSIX_ONLY("a full device");
    for (const std::string program : {"tlqsort", "tlqdump"}) {
        for (const std::string request : {"--help", "--version"}) {
            SCOPED_TRACE(program + " " + request);
            TempDir dir;
            ProgramOptions options;
            options.program = program;
            options.arguments = {request};
            options.output = Output::full;
            const ProgramRun run = runProgram(dir, options);
            EXPECT_EQ(run.status, 2);
            EXPECT_THAT(run.errors, ::testing::StartsWith(program + ": cannot write the output: "));
            EXPECT_THAT(run.errors, HasSubstr("No space left on device"));
            EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        }
    }
}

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
