/*
 * Runs the whole sort on a temporary directory and compares the files left there, byte for byte,
 * with what is expected. A typical test writes a data set, takes a snapshot and derives the
 * expectation from it: expectedAfterRun for a rewrite, the snapshot itself when nothing may
 * change, or the snapshot with an entry in KORVELT.ERR for a failure. A run returns 0 on success
 * and 1 after a failure it has logged.
 */
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/run.hpp"
#include "platform/file_system.hpp"
#include "support/data_set.hpp"
#include "support/file_names.hpp"
#include "support/posix_only.hpp"
#include "support/recording_console.hpp"
#include "support/run_helpers.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RunTest : public ::testing::Test {
  protected:
    // Runs once and checks that the directory then holds exactly `expected`.
    void runExpecting(int status, const Snapshot& expected) {
        EXPECT_EQ(runIn(dir), status);
        EXPECT_EQ(snapshot(dir.path()), expected);
    }

    TempDir dir;
};

TEST_F(RunTest, ADirectoryWithoutDataFilesGetsThreeEmptyOnes) {
    RecordingConsole console;
    // Run is qualified because testing::Test has a member of that name, which would be found
    // first. The file system is a temporary that ends with this expression, so execute is called
    // within it.
    EXPECT_EQ(tlq::Run(*openDirectory(dir.path().string()), console).execute(), 0);
    EXPECT_EQ(snapshot(dir.path()),
              (Snapshot{{"INDEX.TLQ", ""}, {"NAME.TLQ", ""}, {"TAMBERL.TLQ", ""}}));
    EXPECT_THAT(console.events, ElementsAre("clear", "at 8,29", "Tamberlund Sort Program",
                                            "at 10,28", "Sorting files, please wait", "clear"));
}

TEST_F(RunTest, TenEntriesWithTwoBlankNamesBecomeEightInNameOrder) {
    DataSet data;
    const char* names[] = {"Juniper", "",      "Alder", "Hazel", "Birch",
                           "",        "Cedar", "Elm",   "Fir",   "Aspen"};
    for (unsigned i = 0; i < 10; ++i) {
        data.entries.push_back(makeEntry(names[i], i + 1));
    }
    writeDataSet(dir, data);
    dir.write("OTHER.DAT", "untouched");
    const Snapshot before = snapshot(dir.path());

    runExpecting(0, expectedAfterRun(before));
    // These figures do not depend on expectedAfterRun: two of the ten names are blank, so 8
    // records remain, and the second name starts at byte 64.
    EXPECT_EQ(dir.read("TAMBERL.TLQ").size(), 8u * 1042);
    EXPECT_EQ(dir.read("INDEX.TLQ").size(), 8u * 11);
    EXPECT_EQ(dir.read("NAME.TLQ").substr(0, 5), "Alder");
    EXPECT_EQ(dir.read("NAME.TLQ").substr(64, 5), "Aspen");
    EXPECT_EQ(dir.read("LATEST.TLQ"), "");
}

TEST_F(RunTest, SortedDataWithoutBlanksIsLeftAlone) {
    DataSet data;
    for (unsigned i = 0; i < 5; ++i) {
        data.entries.push_back(makeEntry("Name " + std::to_string(i), i));
    }
    writeDataSet(dir, data);
    const Snapshot before = snapshot(dir.path());
    runExpecting(0, before);
}

// Only a rewrite reads the entry and index files, so one out of step with the names is not
// noticed here, and nothing is changed either; tlqdump --check reports it.
TEST_F(RunTest, DataInOrderAreLeftAloneEvenWithAShortIndexFile) {
    DataSet data;
    for (unsigned i = 0; i < 3; ++i) {
        data.entries.push_back(makeEntry("Name " + std::to_string(i), i));
    }
    writeDataSet(dir, data);
    dir.write("INDEX.TLQ", "");
    const Snapshot before = snapshot(dir.path());
    runExpecting(0, before);
}

struct ShapeCase {
    const char* label;
    std::vector<std::string> names;
};

class RewriteShapeTest : public RunTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(RewriteShapeTest, LeavesTheSortedCompactedSet) {
    DataSet data;
    unsigned seed = 1;
    for (const std::string& name : GetParam().names) {
        data.entries.push_back(makeEntry(name, seed++));
    }
    data.latest = slot("first", "    1") + slot("second", "2    ") + slot("third", "   03");
    writeDataSet(dir, data);
    const Snapshot before = snapshot(dir.path());
    runExpecting(0, expectedAfterRun(before));
}

// The blank in the first case calls for a rewrite although the names are in order. In the third, a
// and b come first, then the three equal names in the order they had. The zero byte needs the
// counted constructor, as a string made from the literal "\0" would be empty.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RewriteShapeTest,
    ::testing::Values(ShapeCase{"InOrderWithABlank", {"a", "", "c"}},
                      ShapeCase{"EveryNameBlank", {"", "", ""}},
                      ShapeCase{"DuplicatesKeepTheirOrder", {"dup", "b", "dup", "a", "dup"}},
                      ShapeCase{"CaseAndHighBytes", {"b", "B", "\xff", std::string(1, '\0'), "a"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RunTest, AFullTableInDescendingOrderIsSorted) {
    writeDataSet(dir, descendingDataSet(5001));
    const Snapshot before = snapshot(dir.path());
    runExpecting(0, expectedAfterRun(before));
}

TEST_F(RunTest, OneEntryMoreThanTheTableFailsBeforeWriting) {
    writeDataSet(dir, descendingDataSet(5002));
    Snapshot expected = snapshot(dir.path());
    // A log entry takes 25 bytes, here 19 characters and 6 blanks. The rest of the snapshot stays
    // as it was before the run.
    expected["KORVELT.ERR"] = "Error 9 in line 860      ";
    runExpecting(1, expected);
}

struct ShortFileCase {
    const char* file;
    // The number of bytes cut off the end: a whole record, or 1 to leave the last index record
    // incomplete.
    std::size_t recordLength;
    const char* entry;
};

class ShortFileTest : public RunTest, public ::testing::WithParamInterface<ShortFileCase> {};

TEST_P(ShortFileTest, FailsWithoutChangingAnything) {
    DataSet data;
    for (unsigned i = 0; i < 4; ++i) {
        // Gives d, c, b, a: out of order, so that the run reaches the rewrite, which reads the
        // index file, and without blanks, so that the record cut off belongs to an entry that is
        // kept.
        data.entries.push_back(makeEntry(std::string(1, static_cast<char>('d' - i)), i));
    }
    writeDataSet(dir, data);
    const std::string file = GetParam().file;
    const std::string bytes = dir.read(file);
    dir.write(file, bytes.substr(0, bytes.size() - GetParam().recordLength));
    Snapshot expected = snapshot(dir.path());
    expected["KORVELT.ERR"] = GetParam().entry;
    runExpecting(1, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ShortFileTest,
    ::testing::Values(ShortFileCase{"NAME.TLQ", 64, "Error 62 in line 860     "},
                      ShortFileCase{"INDEX.TLQ", 11, "Error 62 in line 880     "},
                      ShortFileCase{"INDEX.TLQ", 1, "Error 62 in line 880     "}));

// Only the records of kept entries are read: an index file that ends inside the record of the
// dropped last entry is no failure, and the partial record goes with the entry.
TEST_F(RunTest, AnIndexFileEndingInsideADroppedEntrysRecordIsSorted) {
    DataSet data;
    unsigned seed = 1;
    for (const char* name : {"c", "b", "a", ""}) {
        data.entries.push_back(makeEntry(name, seed++));
    }
    writeDataSet(dir, data);
    const std::string index = dir.read("INDEX.TLQ");
    // Four index records make 44 bytes. With 40 left, the last record, that of the blank name, has
    // 7 of its 11 bytes. The records of a, b and c are then expected from bytes 22, 11 and 0.
    dir.write("INDEX.TLQ", index.substr(0, index.size() - 4));
    const Snapshot before = snapshot(dir.path());
    runExpecting(0, expectedAfterRun(before));
    EXPECT_EQ(dir.read("INDEX.TLQ"),
              index.substr(22, 11) + index.substr(11, 11) + index.substr(0, 11));
}

TEST_F(RunTest, ANameFileThatIsADirectoryFailsAtItsOpening) {
    std::filesystem::create_directory(dir.path() / "NAME.TLQ");
    EXPECT_EQ(runIn(dir), 1);
    // The snapshot leaves directories out, so NAME.TLQ is not in it. The two empty files show that
    // the entry and index files are opened, and created, before the name file.
    EXPECT_EQ(snapshot(dir.path()), (Snapshot{{"INDEX.TLQ", ""},
                                              {"TAMBERL.TLQ", ""},
                                              {"KORVELT.ERR", "Error 75 in line 852     "}}));
}

TEST_F(RunTest, TooManyEntriesForTheCountFailAtTheEntryFile) {
    dir.write("TAMBERL.TLQ", "");
    // Sets the length without the test writing 34 million bytes. The run fails at the entry file,
    // which is opened first, so the other two are never created.
    std::filesystem::resize_file(dir.path() / "TAMBERL.TLQ", 32768 * 1042);
    EXPECT_EQ(runIn(dir), 1);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 6 in line 850"));
    EXPECT_FALSE(dir.exists("INDEX.TLQ"));
    EXPECT_FALSE(dir.exists("NAME.TLQ"));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "TAMBERL.TLQ"), 32768u * 1042);
}

TEST_F(RunTest, EachFailedRunAppendsOneAlignedEntry) {
    std::filesystem::create_directory(dir.path() / "INDEX.TLQ");
    EXPECT_EQ(runIn(dir), 1);
    EXPECT_EQ(runIn(dir), 1);
    EXPECT_EQ(dir.read("KORVELT.ERR"), "Error 75 in line 851     Error 75 in line 851     ");
}

TEST_F(RunTest, ATornLogTailIsOverwritten) {
    // One whole entry of 25 bytes, then 7 bytes of a torn one. The new entry starts at byte 25 and
    // covers the remains; appended at byte 32, it would leave the entries after it out of step.
    dir.write("KORVELT.ERR", "Error 53 in line 850     Error 5");
    std::filesystem::create_directory(dir.path() / "INDEX.TLQ");
    EXPECT_EQ(runIn(dir), 1);
    EXPECT_EQ(dir.read("KORVELT.ERR"), "Error 53 in line 850     Error 75 in line 851     ");
}

TEST_F(RunTest, LeftoverTemporariesOfACutOffRunAreEmptiedFirst) {
    DataSet data;
    data.entries = {makeEntry("b", 1), makeEntry("a", 2)};
    writeDataSet(dir, data);
    // Taken before the temporaries are written, so the expectation holds none of them. They have
    // more records than the two the run writes; if they were not emptied, old records would stay
    // behind the new ones.
    const Snapshot before = snapshot(dir.path());
    dir.write("TAMBERL.TMP", std::string(3 * 1042, 'x'));
    dir.write("INDEX.TMP", std::string(5 * 11, 'x'));
    dir.write("NAME.TMP", std::string(7 * 64, 'x'));
    dir.write("LATEST.TMP", "stale");
    runExpecting(0, expectedAfterRun(before));
}

TEST_F(RunTest, TemporariesTakeTheirFilesPermissions) {
    TLQ_POSIX_ONLY("permission bits");
    DataSet data;
    // The names are out of order so that the run rewrites the files; files left alone would keep
    // their permissions anyway, and the test would show nothing.
    data.entries = {makeEntry("b", 1), makeEntry("a", 2)};
    data.latest = slot("x", "    1");
    writeDataSet(dir, data);
    for (const char* name : replacedNames) {
        std::filesystem::permissions(dir.path() / name, std::filesystem::perms(0640));
    }
    EXPECT_EQ(runIn(dir), 0);
    for (const char* name : replacedNames) {
        EXPECT_EQ(std::filesystem::status(dir.path() / name).permissions(),
                  std::filesystem::perms(0640))
            << name;
    }
}

}  // namespace
}  // namespace tlq
