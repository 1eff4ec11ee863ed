/*
 * Runs tlqdump on small data sets in temporary directories and compares its exit status and text
 * with what is expected. The tests fill a directory from the examples, the data set helpers or
 * hand-written bytes, then call dump(), which hands back a ProgramRun. With --check the status is
 * the verdict on the files, while the plain listing ends in 0 even when they are damaged. "A run"
 * means the sorter, which runProgram starts when given no options; some tests let it work between
 * two dumps. The parameterised tests take a sound directory, or a single name, through a table of
 * variations.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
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
#ifdef _WIN32
#include "support/console_run.hpp"
#endif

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

// Without arguments the result is the full listing. The program has to be named here, since the
// default options start the sorter and would change the very files under inspection.
ProgramRun dump(const TempDir& dir, std::vector<std::string> arguments = {}) {
    ProgramOptions options;
    options.program = "tlqdump";
    options.arguments = std::move(arguments);
    return runProgram(dir, options);
}

// Copies one level only. copy_file throws when the target exists or the source is a directory, so
// dir must not hold these names yet and the examples must stay a flat folder.
void copySample(const TempDir& dir) {
    for (const auto& file : fs::directory_iterator(TLQ_EXAMPLES_DIR)) {
        fs::copy_file(file.path(), dir.path() / file.path().filename());
    }
}

// getline strips the newline and yields nothing after the last one: "a\nb\n" gives two lines and
// an empty text gives none. Tests that count lines rely on this.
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
    // Taken before the first dump, so the comparison below notices a file that --check created,
    // changed or deleted.
    const Snapshot sample = snapshot(dir.path());

    const ProgramRun before = dump(dir, {"--check"});
    EXPECT_EQ(before.status, 1);
    EXPECT_EQ(before.output,
              "a run keeps 10 entries in name order (out of order from entry 2 on) and drops 2 "
              "blank ones (entries 3 and 8); latest slot 6 will then point at nothing\n");
    EXPECT_EQ(snapshot(dir.path()), sample) << "the inspector wrote something";

    // Asserted, not just expected: the rest of the test describes sorted files and would only
    // produce misleading failures without them.
    ASSERT_EQ(runProgram(dir).status, 0);
    const ProgramRun after = dump(dir, {"--check"});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.output, "a run has nothing to do\n");

    const ProgramRun listing = dump(dir);
    EXPECT_EQ(listing.status, 0);
    EXPECT_THAT(listing.output, HasSubstr("    1  Andersen, Clara "));
    // The ten kept entries are numbered afresh. de Vries follows Petrov, entry 9, which agrees
    // with byte order: small d is 0x64, capital P is 0x50.
    EXPECT_THAT(listing.output, HasSubstr("   10  de Vries, Jan "));
    // Slot 1 named Petrov, entry 1 before the run; slot 6 named a blank entry.
    EXPECT_THAT(listing.output, HasSubstr("[    9]  entry 9: Petrov, Ivan\n"));
    // The run drops the blank entry but keeps the slot, whose reference is now five blanks.
    EXPECT_THAT(listing.output, HasSubstr("[     ]  nothing\n"));
    EXPECT_THAT(listing.output, HasSubstr("Summary: 10 entries, in name order, 0 blank"));
}

// Compared with the whole output, so an additional finding fails the test too.
constexpr char nothingToDo[] = "a run has nothing to do\n";

// Shared by two situations that differ in the advice after it: an empty folder only gets the
// pointer to the right one, while a folder with a run's empty files is told to delete those first.
constexpr char wrongDirectory[] =
    "no entries and no latest list (LATEST.TLQ) here: most likely not the application's "
    "directory\n";
constexpr char runInTheApplicationsFolder[] =
    "what to do: run tlqsort in the application's folder\n";
constexpr char deleteWhatARunMadeHere[] =
    "what to do: if this is not the application's folder, delete the empty TAMBERL.TLQ, "
    "INDEX.TLQ and NAME.TLQ a run made here, then run tlqsort in the application's folder\n";

TEST(TlqdumpTest, ADirectoryWithoutDataFilesIsMostLikelyTheWrongOneAndStaysEmpty) {
    TempDir dir;
    const ProgramRun listing = dump(dir);
    EXPECT_EQ(listing.status, 0);
    EXPECT_THAT(listing.output, HasSubstr("No data files here"));
    EXPECT_THAT(listing.output, HasSubstr(std::string("Problem: ") + wrongDirectory));
    const ProgramRun check = dump(dir, {"--check"});
    EXPECT_EQ(check.status, 3);
    EXPECT_EQ(check.output, std::string(wrongDirectory) + runInTheApplicationsFolder);
    // Comes last so that it covers both the listing and the check.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// What a run started in the wrong folder (a double click, say) leaves there; a latest list or
// a single record shows the application's data, however little of it.
TEST(TlqdumpTest, TheEmptyDataFilesARunLeavesInAnotherFolderAreSaidToBeThere) {
    TempDir dir;
    ASSERT_EQ(runProgram(dir).status, 0);
    // The exact set matters: a run makes three empty files but no LATEST.TLQ, and that absence is
    // what separates this folder from an application's folder that has no entries yet.
    ASSERT_EQ(snapshot(dir.path()),
              (Snapshot{{"TAMBERL.TLQ", ""}, {"INDEX.TLQ", ""}, {"NAME.TLQ", ""}}));
    const ProgramRun check = dump(dir, {"--check"});
    EXPECT_EQ(check.status, 3);
    EXPECT_EQ(check.output, std::string(wrongDirectory) + deleteWhatARunMadeHere);

    // Only what is there is named.
    fs::remove(dir.path() / "INDEX.TLQ");
    fs::remove(dir.path() / "NAME.TLQ");
    EXPECT_THAT(dump(dir, {"--check"}).output,
                HasSubstr("delete the empty TAMBERL.TLQ a run made here, then"));
    // Put back so that the folder is as the run left it, and LATEST.TLQ, added next, is the only
    // difference.
    dir.write("INDEX.TLQ", "");
    dir.write("NAME.TLQ", "");

    dir.write("LATEST.TLQ", "");
    EXPECT_EQ(dump(dir, {"--check"}).output, nothingToDo);
    fs::remove(dir.path() / "LATEST.TLQ");
    // The other half of the rule: with the latest list removed again, one record has to be
    // evidence enough. A single entry is in order by itself, so a run has nothing to do.
    writeDataSet(dir, descendingDataSet(1));
    fs::remove(dir.path() / "LATEST.TLQ");
    EXPECT_EQ(dump(dir, {"--check"}).output, nothingToDo);
}

// One way to spoil a sound directory and what --check must then report. The problem text is looked
// for anywhere in the output, while the status has to match exactly.
struct ProblemCase {
    // Becomes the end of the test's name, so GoogleTest needs it to be unique and free of blanks
    // and punctuation.
    const char* label;
    std::function<void(const TempDir&)> spoil;
    const char* problem;
    int status;  // 0 nothing for a run to do, 1 work for a run, 3 a person must act first
};

class TlqdumpProblemTest : public ::testing::TestWithParam<ProblemCase> {};

// The order of the steps matters: four entries in name order are written and must pass the check
// with 0 before spoil is called. Otherwise a status or a message could come from the starting set
// and not from the damage.
TEST_P(TlqdumpProblemTest, IsReportedByTheCheck) {
    TempDir dir;
    DataSet data;
    for (unsigned n = 1; n <= 4; ++n) {
        data.entries.push_back(makeEntry("Name " + std::to_string(n), n));
    }
    // Slot 1 refers to entry 1 and slot 2 has a blank reference. Both are valid, so neither may
    // raise a problem before the directory is spoilt.
    data.latest = slot("first", "    1") + slot("empty", "     ");
    writeDataSet(dir, data);
    ASSERT_EQ(dump(dir, {"--check"}).status, 0);

    GetParam().spoil(dir);
    const ProgramRun check = dump(dir, {"--check"});
    EXPECT_EQ(check.status, GetParam().status) << check.output;
    EXPECT_THAT(check.output, HasSubstr(GetParam().problem));
    // The plain listing has to get through every one of these states, the non-regular file
    // included.
    EXPECT_EQ(dump(dir).status, 0);
}

// The length is in bytes. NAME.TLQ at 3 * 64 = 192 loses one whole name, so only the record counts
// disagree; INDEX.TLQ at 4 * 11 - 2 = 42 holds 3 records (33 bytes) and 9 bytes of a fourth, which
// makes the partial record.
void truncateTo(const TempDir& dir, const char* name, std::size_t length) {
    fs::resize_file(dir.path() / name, length);
}

// A replacement of the entry and name files cut off after the entry file's rename, with the
// name temporary kept or lost.
void cutOffReplacement(const TempDir& dir, bool keepNameTemporary) {
    // Has to be read before TAMBERL.TLQ is overwritten below, because the commit record is given
    // the old state as well as the new one.
    const Snapshot before = snapshot(dir.path());
    // Starting from a copy leaves INDEX.TLQ and LATEST.TLQ identical in both states, hence "old
    // and new alike" in the expected text.
    Snapshot after = before;
    // One record of 1042 bytes and, below, one name of 64, each a single repeated letter, so that
    // new contents cannot equal the old.
    after["TAMBERL.TLQ"] = std::string(1042, 'e');
    after["NAME.TLQ"] = std::string(64, 'n');
    writeCommitRecord(dir, before, after);
    // Writes the new bytes directly under the final name. That is how the directory looks after
    // the rename, so no TAMBERL.TMP may be left beside it.
    dir.write("TAMBERL.TLQ", after.at("TAMBERL.TLQ"));
    // NAME.TLQ still holds the old bytes. With NAME.TMP a new run can rename the rest in (status
    // 1); without it the new names are nowhere in the directory, and TAMBERL.TLQ has to go back to
    // its old state by hand (status 3).
    if (keepNameTemporary) {
        dir.write("NAME.TMP", after.at("NAME.TLQ"));
    }
}

// A finding does not by itself raise the status: a bad reference, a leftover temporary and a
// second hard link are reported with 0. Status 1 is for a replacement that a new run can clear up,
// 3 for damage it cannot mend.
INSTANTIATE_TEST_SUITE_P(
    Problems, TlqdumpProblemTest,
    ::testing::Values(
        ProblemCase{"NameFileShorter", [](const TempDir& d) { truncateTo(d, "NAME.TLQ", 3 * 64); },
                    "the data files are out of step: TAMBERL.TLQ holds 4 records, INDEX.TLQ 4, "
                    "NAME.TLQ 3",
                    3},
        ProblemCase{"PartialRecord",
                    [](const TempDir& d) { truncateTo(d, "INDEX.TLQ", 4 * 11 - 2); },
                    "INDEX.TLQ ends in a partial record of 9 bytes", 3},
        ProblemCase{"ReferenceBeyondTheEntries",
                    [](const TempDir& d) { d.write("LATEST.TLQ", slot("far", "    5")); },
                    "latest slot 1 refers to 5, which is no entry", 0},
        ProblemCase{"ReferenceThatIsNoNumber",
                    [](const TempDir& d) { d.write("LATEST.TLQ", slot("sign", "   -1")); },
                    "latest slot 1 holds [   -1], which is no reference", 0},
        ProblemCase{"LeftoverTemporary", [](const TempDir& d) { d.write("TAMBERL.TMP", ""); },
                    "temporaries present: TAMBERL.TMP (left by a cut-off run", 0},
        ProblemCase{"ReplacementUnderway", [](const TempDir& d) { cutOffReplacement(d, true); },
                    "a replacement was cut off (underway): TAMBERL.TLQ new; INDEX.TLQ old and "
                    "new alike; NAME.TLQ old, NAME.TMP new; LATEST.TLQ old and new alike\n"
                    "what to do: run tlqsort again; it renames the rest in\n",
                    1},
        ProblemCase{"ReplacementBlockedByALostTemporary",
                    [](const TempDir& d) { cutOffReplacement(d, false); },
                    "a replacement was cut off (blocked): TAMBERL.TLQ new; INDEX.TLQ old and "
                    "new alike; NAME.TLQ old, NAME.TMP missing; LATEST.TLQ old and new alike\n"
                    "what to do: restore TAMBERL.TLQ from a backup taken before the run, then "
                    "run tlqsort again\n",
                    3},
        ProblemCase{
            "CommitRecordCutShort",
            [](const TempDir& d) {
                // The record breaks off in its opening words and cannot tell what was to be
                // replaced. The four temporaries tell it instead: a rename would have used one up,
                // so the old files are all still in place.
                d.write("TLQSORT.JNL", "TLQSORT commit rec");
                for (const char* name : {"TAMBERL.TMP", "INDEX.TMP", "NAME.TMP", "LATEST.TMP"}) {
                    d.write(name, "");
                }
            },
            "a replacement was cut off (unstarted): TLQSORT.JNL does not decode, and "
            "all four temporaries are beside it: no file was renamed in\n"
            "what to do: run tlqsort again; it removes the record and the temporaries, "
            "then sorts\n",
            1},
        // A rename may have taken the other temporaries' names: nothing tells which.
        ProblemCase{"CommitRecordCutShortBesideOneTemporary",
                    [](const TempDir& d) {
                        d.write("TLQSORT.JNL", "TLQSORT commit rec");
                        d.write("NAME.TMP", "");
                    },
                    "a replacement was cut off (blocked): TLQSORT.JNL does not decode, and a "
                    "temporary is missing or no regular file: which files were renamed in "
                    "cannot be told\n"
                    "what to do: restore TAMBERL.TLQ, INDEX.TLQ, NAME.TLQ and LATEST.TLQ from a "
                    "backup taken before the run, then remove TLQSORT.JNL and NAME.TMP, then "
                    "run tlqsort again\n",
                    3},
        ProblemCase{"DataFileWithTwoNames",
                    [](const TempDir& d) {
                        // A rewrite puts a new file under INDEX.TLQ, after which INDEX.BAK would
                        // go on naming the old one. A run can still work, hence 0.
                        fs::create_hard_link(d.path() / "INDEX.TLQ", d.path() / "INDEX.BAK");
                    },
                    "INDEX.TLQ has 2 names (hard links); a rewrite gives this name a new file", 0},
        ProblemCase{"DataFileThatIsNoRegularFile",
                    [](const TempDir& d) {
                        // The name has to be free first, since mkfifo fails where something
                        // already exists.
                        fs::remove(d.path() / "NAME.TLQ");
                        makeNonRegular(d.path() / "NAME.TLQ");
                    },
                    "NAME.TLQ is not a regular file", 3}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TlqdumpTest, SaysARunIsAtWorkWithoutTakingItsLock) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(4));
    // The same file gives 0 in the LeftoverTemporary case. Here the held lock makes it the
    // property of the run at work, and the status becomes 3.
    dir.write("TAMBERL.TMP", "");
    // The lambda bounds the life of run: its return value is complete before run is destroyed, so
    // the object that took the lock exists for the whole check.
    const ProgramRun check = [&] {
        const std::unique_ptr<FileSystem> run = openDirectory(dir.path().string());
        run->lockDirectory();  // as a run at work holds it
        return dump(dir, {"--check"});
    }();
    EXPECT_EQ(check.status, 3);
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
    // Text that is no known error is shown as it stands, less its padding, and still counts as
    // entry 3.
    EXPECT_THAT(listing.output, HasSubstr("    3  garbage here...\n"));
}

// 75 at 881 is most often the application holding a data file open.
TEST(TlqdumpTest, AdvisesClosingTheApplicationForAFileOpenElsewhere) {
    TempDir dir;
    // The log is the only file here, so the advice can come from nothing else.
    dir.write("KORVELT.ERR", "Error 75 in line 881     ");
    EXPECT_THAT(dump(dir).output, HasSubstr("close the application first"));
}

// Its reference may have lost its last digits: it refers to nothing, as the program judges.
TEST(TlqdumpTest, ShowsAPartialLatestSlotAsKeptAsItIs) {
    TempDir dir;
    DataSet data = descendingDataSet(3);
    // A name of 74 bytes and a reference of 5 do not fit into 77, so the slot ends inside its
    // reference. What is left could still read as a number and must not be matched with an entry.
    data.latest = slot("cut", "  123").substr(0, 77);
    writeDataSet(dir, data);
    EXPECT_THAT(dump(dir).output, HasSubstr("nothing (partial, kept as it is)"));
}

// Control bytes, and without a code page every byte above 127, as \xHH; a screen gets lines of
// at most 80 columns, a file or a pipe every name whole.
TEST(TlqdumpTest, ShowsAwkwardNamesEscapedWithinEightyColumnsOnAScreenAndWholeElsewhere) {
    TempDir dir;
    DataSet data;
    // A hex escape swallows all hex digits after it, so each one here is followed by a blank or a
    // backslash; a letter from a to f would become part of it.
    const char awkward[] = "Tab\there \x00 and \xC8\\";
    // The length is passed because a string made from the pointer alone would end at the zero
    // byte; the minus 1 leaves out the literal's own terminator.
    data.entries.push_back(makeEntry(std::string(awkward, sizeof awkward - 1), 1));
    // Fills the 64 bytes of a name record completely, so shortening it on a screen has to remove
    // real characters and not padding.
    data.entries.push_back(makeEntry(std::string(64, 'W'), 2));
    data.latest = slot(std::string(74, 'L'), "    2");
    writeDataSet(dir, data);
    const ProgramRun listing = dump(dir, {"--codepage", "none"});
    // The backslash itself is doubled, so a name that contains the text \x09 cannot be mistaken
    // for one that contains a tab.
    EXPECT_THAT(listing.output, HasSubstr("Tab\\x09here \\x00 and \\xC8\\\\"));
    EXPECT_THAT(listing.output, HasSubstr("    2  " + std::string(64, 'W') + "  [002]"));
    EXPECT_THAT(listing.output, HasSubstr(std::string(74, 'L')));

    ProgramOptions onScreen;
    onScreen.program = "tlqdump";
#ifdef _WIN32
    const std::optional<ConsoleRun> console = runOnConsole(dir, onScreen);
    if (!console) {
        // Ends the test here, but the checks of the captured listing above have already counted.
        GTEST_SKIP() << noPseudoConsole;
    }
    const ProgramRun screen{console->status, console->screen, ""};  // what the console shows
#else
    onScreen.onTerminal = true;
    const ProgramRun screen = runProgram(dir, onScreen);
#endif
    EXPECT_EQ(screen.status, 0);
    // 49 letters and three dots make 52 columns; with 7 before them and 7 for the blanks and
    // [002], the line is at 66 of its 80 columns.
    EXPECT_THAT(screen.output, HasSubstr("    2  " + std::string(49, 'W') + "...  [002]"));
    for (const std::string& line : linesOf(screen.output)) {
        // Counts characters of UTF-8, not bytes: continuation bytes have the form 10xxxxxx and are
        // passed over. The two bytes C3 BC of a u with diaeresis count once, for C3.
        const auto characters = std::count_if(line.begin(), line.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // not inside a character
        });
        // This line is exempt: it carries the path of the temporary directory, whose length the
        // test does not control.
        if (!line.starts_with("Directory ")) {
            EXPECT_LE(characters, 80) << line;
        }
    }
}

struct CodePageCase {
    // The complete argument list. Empty stands for the default page; otherwise the second element
    // also names the test, so it has to be there.
    std::vector<std::string> option;
    const char* shown;  // how the name "M\x81ller \x9B \xE1 \x81\x9D" appears
};

class TlqdumpCodePageTest : public ::testing::TestWithParam<CodePageCase> {};

// 0x81 is u with diaeresis in 437 and in 850, and no character of 1252.
TEST_P(TlqdumpCodePageTest, ShowsANameAsTheApplicationShowsIt) {
    TempDir dir;
    DataSet data;
    // The bytes are chosen to tell the pages apart: 9B and 9D differ between 437 and 850, and E1
    // is a sharp s in both but an a with acute in 1252.
    data.entries.push_back(makeEntry("M\x81ller \x9B \xE1 \x81\x9D", 1));
    writeDataSet(dir, data);
    std::vector<std::string> arguments = GetParam().option;
    const ProgramRun listing = dump(dir, arguments);
    EXPECT_EQ(listing.status, 0) << listing.errors;
    // The blank after the name makes sure that it ends there, with no stray character behind it.
    EXPECT_THAT(listing.output, HasSubstr(std::string("    1  ") + GetParam().shown + " "));
}

// The first two rows expect the same text, which pins the default to page 437. Bytes without a
// character in the chosen page appear as \xHH, as 81 and 9D do for 1252.
INSTANTIATE_TEST_SUITE_P(
    CodePages, TlqdumpCodePageTest,
    ::testing::Values(CodePageCase{{}, "M\u00fcller \u00a2 \u00df \u00fc\u00a5"},
                      CodePageCase{{"--codepage", "437"}, "M\u00fcller \u00a2 \u00df \u00fc\u00a5"},
                      CodePageCase{{"--codepage", "850"}, "M\u00fcller \u00f8 \u00df \u00fc\u00d8"},
                      CodePageCase{{"--codepage", "1252"}, "M\\x81ller \u203a \u00e1 \\x81\\x9D"},
                      CodePageCase{{"--codepage", "none"}, "M\\x81ller \\x9B \\xE1 \\x81\\x9D"}),
    [](const auto& info) {
        return info.param.option.empty() ? std::string("Default") : "Page" + info.param.option[1];
    });

// A run drops it for good: the listing shows what it holds in place of its name.
TEST(TlqdumpTest, ListsABlankNamedEntryWithTheStartOfItsText) {
    TempDir dir;
    DataSet data;
    data.entries = {makeEntry("", 1), makeEntry("Berg", 2)};
    // Only the entry's text is replaced; its name stays blank. The row of blanks in the middle
    // shows up as a single one in the listing.
    data.entries[0].entry = "Lindqvist, Maja      notes";
    // Pads the text back to a full record. A shorter one would shift Berg's record and leave the
    // entry file out of step with the others.
    data.entries[0].entry.resize(1042, ' ');
    writeDataSet(dir, data);
    EXPECT_THAT(dump(dir).output, HasSubstr("    1  (blank) holds: Lindqvist, Maja notes "));
}

// The check names the first ten; the listing every one.
TEST(TlqdumpTest, NamesTheFirstTenOfManyDroppedEntries) {
    TempDir dir;
    DataSet data;
    for (unsigned n = 1; n <= 12; ++n) {
        data.entries.push_back(makeEntry("", n));
    }
    data.entries.push_back(makeEntry("Berg", 13));
    writeDataSet(dir, data);
    const std::vector<std::string> lines = linesOf(dump(dir, {"--check"}).output);
    // One line for the summary, ten for the named entries and one for the remaining 12 - 10 = 2.
    // Asserted because the indexes below reach up to 11.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(
        lines[0],
        "a run keeps 1 entry, already in name order, and drops 12 blank ones (entries 1, 2, 3, "
        "4, 5, 6, 7, 8, 9, 10, ...)");
    EXPECT_THAT(lines[10], ::testing::StartsWith("entry 10, no name, holds: "));
    EXPECT_EQ(lines[11], "and 2 more blank-named entries that hold text, which the listing shows");
}

// `tlqdump | head`: the reader has gone, and no one is left to tell.
TEST(TlqdumpTest, EndsQuietlyWhenTheReaderOfItsOutputHasGone) {
    TLQ_POSIX_ONLY("a pipe whose reader has gone");
    TempDir dir;
    // With 3000 entries to list, the failing write can strike in the middle of the output and not
    // only at its end.
    writeDataSet(dir, descendingDataSet(3000));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"--check"}}) {
        ProgramOptions options;
        options.program = "tlqdump";
        options.arguments = arguments;
        options.output = Output::readerGone;
        const ProgramRun run = runProgram(dir, options);
        // 0 belongs to the listing and 1 to the check, since a descending set leaves work for a
        // run. The 2 of a refused call would be wrong here: a lost reader is no error.
        EXPECT_THAT(run.status, ::testing::AnyOf(0, 1));
        EXPECT_EQ(run.errors, "");
    }
}

TEST(TlqdumpTest, RefusesWhatItCannotRead) {
    TempDir dir;
    const ProgramRun wrongOption = dump(dir, {"--sort"});
    EXPECT_EQ(wrongOption.status, 2);
    EXPECT_THAT(wrongOption.errors, HasSubstr("unexpected argument '--sort'"));
    // An option without its value, then a page that is not supported.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--codepage"}, std::vector<std::string>{"--codepage", "1253"}}) {
        EXPECT_EQ(dump(dir, wrong).status, 2);
    }
    // An argument that is no option is taken as the directory to inspect.
    const ProgramRun missing = dump(dir, {"no-such-directory"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.errors, HasSubstr("cannot open directory no-such-directory"));
    const ProgramRun help = dump(dir, {"--help"});
    EXPECT_THAT(help.output, HasSubstr("Usage: tlqdump"));
    EXPECT_THAT(help.output, HasSubstr("3 a person must act first"));
}

}  // namespace
}  // namespace tlq
