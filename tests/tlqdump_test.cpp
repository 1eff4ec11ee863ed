#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/file_system.hpp"
#include "support/data_set.hpp"
#include "support/faulty_file_system.hpp"
#include "support/posix_only.hpp"
#include "support/program.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

// Something under the name that is no regular file and blocks whoever opens it: a FIFO where
// the system has them, a directory elsewhere.
void makeNonRegular(const std::filesystem::path& path) {
#ifdef _WIN32
    std::filesystem::create_directory(path);
#else
    ::mkfifo(path.c_str(), 0644);
#endif
}

using namespace test;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

ProgramRun dump(const TempDir& dir, std::vector<std::string> arguments = {}) {
    ProgramOptions options;
    options.program = "tlqdump";
    options.arguments = std::move(arguments);
    return runProgram(dir, options);
}

void copySample(const TempDir& dir) {
    for (const auto& file : fs::directory_iterator(TLQ_EXAMPLES_DIR)) {
        fs::copy_file(file.path(), dir.path() / file.path().filename());
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(TlqdumpTest, TheSampleHasProblemsBeforeARunAndNoneAfter) {
    TempDir dir;
    copySample(dir);
    const Snapshot sample = snapshot(dir.path());

    const ProgramRun before = dump(dir, {"--check"});
    EXPECT_EQ(before.status, 1);
    EXPECT_EQ(before.output,
              "the entries are not in name order, from entry 2 on\n"
              "2 entries have a blank name\n");
    EXPECT_EQ(snapshot(dir.path()), sample) << "the inspector wrote something";

    ASSERT_EQ(runProgram(dir).status, 0);
    const ProgramRun after = dump(dir, {"--check"});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.output, "");

    const ProgramRun listing = dump(dir);
    EXPECT_EQ(listing.status, 0);
    EXPECT_THAT(listing.output, HasSubstr("    1  Andersen, Clara "));
    EXPECT_THAT(listing.output, HasSubstr("   10  de Vries, Jan "));
    // Slot 1 named Petrov, entry 1 before the run; slot 6 named a blank entry.
    EXPECT_THAT(listing.output, HasSubstr("[    9]  entry 9: Petrov, Ivan\n"));
    EXPECT_THAT(listing.output, HasSubstr("[     ]  nothing\n"));
    EXPECT_THAT(listing.output, HasSubstr("Summary: 10 entries, in name order, 0 blank"));
}

TEST(TlqdumpTest, ADirectoryWithoutDataFilesIsNoProblemAndStaysEmpty) {
    TempDir dir;
    const ProgramRun listing = dump(dir);
    EXPECT_EQ(listing.status, 0);
    EXPECT_THAT(listing.output, HasSubstr("No data files here"));
    const ProgramRun check = dump(dir, {"--check"});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.output, "");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

struct ProblemCase {
    const char* label;
    std::function<void(const TempDir&)> spoil;
    const char* problem;
    const char* posixOnly = nullptr;  // what of POSIX the case needs, if anything
};

class TlqdumpProblemTest : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(TlqdumpProblemTest, IsReportedByTheCheck) {
    if (GetParam().posixOnly != nullptr) {
        TLQ_POSIX_ONLY(GetParam().posixOnly);
    }
    TempDir dir;
    DataSet data;
    for (unsigned n = 1; n <= 4; ++n) {
        data.entries.push_back(makeEntry("Name " + std::to_string(n), n));
    }
    data.latest = slot("first", "    1") + slot("empty", "     ");
    writeDataSet(dir, data);
    ASSERT_EQ(dump(dir, {"--check"}).status, 0);

    GetParam().spoil(dir);
    const ProgramRun check = dump(dir, {"--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.output, HasSubstr(GetParam().problem));
    EXPECT_EQ(dump(dir).status, 0);
}

void truncateTo(const TempDir& dir, const char* name, std::size_t length) {
    fs::resize_file(dir.path() / name, length);
}

INSTANTIATE_TEST_SUITE_P(
    Problems, TlqdumpProblemTest,
    ::testing::Values(
        ProblemCase{"NameFileShorter", [](const TempDir& d) { truncateTo(d, "NAME.TLQ", 3 * 64); },
                    "the data files are out of step: TAMBERL.TLQ holds 4 records, INDEX.TLQ 4, "
                    "NAME.TLQ 3"},
        ProblemCase{"PartialRecord",
                    [](const TempDir& d) { truncateTo(d, "INDEX.TLQ", 4 * 11 - 2); },
                    "INDEX.TLQ ends in a partial record of 9 bytes"},
        ProblemCase{"ReferenceBeyondTheEntries",
                    [](const TempDir& d) { d.write("LATEST.TLQ", slot("far", "    5")); },
                    "latest slot 1 refers to 5, which is no entry"},
        ProblemCase{"ReferenceThatIsNoNumber",
                    [](const TempDir& d) { d.write("LATEST.TLQ", slot("sign", "   -1")); },
                    "latest slot 1 holds [   -1], which is no reference"},
        ProblemCase{"LeftoverTemporary", [](const TempDir& d) { d.write("TAMBERL.TMP", ""); },
                    "temporaries present: TAMBERL.TMP (left by a cut-off run"},
        ProblemCase{"PendingReplacementItsEntryFileCarries",
                    [](const TempDir& d) {
                        d.write("NAME.TMP", d.read("NAME.TLQ"));
                        markAsOneReplacement(d);
                    },
                    "temporaries present: NAME.TMP (a replacement under way, which the next run "
                    "completes)"},
        ProblemCase{"PendingReplacementOfAnotherEntryFile",
                    [](const TempDir& d) {
                        d.write("NAME.TMP", d.read("NAME.TLQ"));
                        setModifiedTime(d.path() / "NAME.TMP", 1'600'000'000'000'000'000);
                    },
                    "NAME.TMP (a replacement under way that the next run will not complete: "
                    "NAME.TMP was not written together with TAMBERL.TLQ; keep the .TLQ files"},
        ProblemCase{"DataFileWithTwoNames",
                    [](const TempDir& d) {
                        fs::create_hard_link(d.path() / "INDEX.TLQ", d.path() / "INDEX.BAK");
                    },
                    "INDEX.TLQ has 2 names (hard links); a rewrite gives this name a new file",
                    "link counts, which the C++ library on Windows does not read"},
        ProblemCase{"DataFileThatIsNoRegularFile",
                    [](const TempDir& d) {
                        fs::remove(d.path() / "NAME.TLQ");
                        makeNonRegular(d.path() / "NAME.TLQ");
                    },
                    "NAME.TLQ is not a regular file"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TlqdumpTest, SaysARunIsAtWorkWithoutTakingItsLock) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(4));
    dir.write("TAMBERL.TMP", "");
    const ProgramRun check = [&] {
        const std::unique_ptr<FileSystem> run = openDirectory(dir.path().string());
        run->lockDirectory();  // as a run at work holds it
        return dump(dir, {"--check"});
    }();
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.output, HasSubstr("a run is working in this directory now"));
    EXPECT_THAT(check.output, HasSubstr("TAMBERL.TMP (the run at work writes them)"));
}

TEST(TlqdumpTest, ExplainsEachLogEntryInWords) {
    TempDir dir;
    dir.write("KORVELT.ERR",
              "Error 61 in line 880     Error 55 in line 0       garbage here...          ");
    const ProgramRun listing = dump(dir);
    EXPECT_THAT(listing.output,
                HasSubstr("    1  Error 61 in line 880: the disk is full, while rewriting the "
                          "files\n"));
    EXPECT_THAT(listing.output,
                HasSubstr("    2  Error 55 in line 0: another run was working here, while "
                          "starting\n"));
    EXPECT_THAT(listing.output, HasSubstr("    3  garbage here...\n"));
}

// 75 at 881 is most often the application holding a data file open.
TEST(TlqdumpTest, AdvisesClosingTheApplicationForAFileOpenElsewhere) {
    TempDir dir;
    dir.write("KORVELT.ERR", "Error 75 in line 881     ");
    EXPECT_THAT(dump(dir).output, HasSubstr("close the application first"));
}

// Its reference may have lost its last digits: it refers to nothing, as the program judges.
TEST(TlqdumpTest, ShowsAPartialLatestSlotAsKeptAsItIs) {
    TempDir dir;
    DataSet data = descendingDataSet(3);
    data.latest = slot("cut", "  123").substr(0, 77);
    writeDataSet(dir, data);
    EXPECT_THAT(dump(dir).output, HasSubstr("nothing (partial, kept as it is)"));
}

TEST(TlqdumpTest, ShowsAwkwardNamesEscapedWithinEightyColumns) {
    TempDir dir;
    DataSet data;
    const char awkward[] = "Tab\there \x00 and \xC8\\";
    data.entries.push_back(makeEntry(std::string(awkward, sizeof awkward - 1), 1));
    data.entries.push_back(makeEntry(std::string(64, 'W'), 2));
    data.latest = slot(std::string(74, 'L'), "    2");
    writeDataSet(dir, data);
    const ProgramRun listing = dump(dir);
    EXPECT_THAT(listing.output, HasSubstr("Tab\\x09here \\x00 and \\xC8\\\\"));
    for (const std::string& line : linesOf(listing.output)) {
        if (!line.starts_with("Directory ")) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
}

TEST(TlqdumpTest, RefusesWhatItCannotRead) {
    TempDir dir;
    const ProgramRun wrongOption = dump(dir, {"--sort"});
    EXPECT_EQ(wrongOption.status, 2);
    EXPECT_THAT(wrongOption.errors, HasSubstr("unexpected argument '--sort'"));
    const ProgramRun missing = dump(dir, {"no-such-directory"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.errors, HasSubstr("cannot open directory no-such-directory"));
    EXPECT_THAT(dump(dir, {"--help"}).output, HasSubstr("Usage: tlqdump"));
}

}  // namespace
}  // namespace tlq
