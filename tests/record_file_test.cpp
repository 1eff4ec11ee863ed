/*
 * Checks record files of fixed record length against real files in a temporary directory. A file
 * is opened through OpenFiles, its current record is filled by read or by the store calls, and
 * write puts that record at a number counted from 1. Tests that compare the bytes on disk call
 * closeAll first and then read the file back through the directory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/failure.hpp"
#include "platform/file_system.hpp"
#include "records/open_files.hpp"
#include "records/record_formats.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using test::TempDir;

class RecordFileTest : public ::testing::Test {
  protected:
    // Closes what a test left open while the file system and the directory still exist. After a
    // test that called closeAll itself this is a second call, which must do no harm.
    ~RecordFileTest() override { files.closeAll(); }

    // The order of these three matters: each is built from the one above it, and they are
    // destroyed from the last to the first.
    TempDir dir;
    std::unique_ptr<FileSystem> fileSystem = openDirectory(dir.path().string());
    OpenFiles files{*fileSystem};
};

TEST_F(RecordFileTest, OpeningAnAbsentFileCreatesItEmpty) {
    RecordFile& names = files.open(nameFile());
    EXPECT_EQ(names.length(), 0u);
    EXPECT_EQ(names.recordCount(), 0u);
    EXPECT_TRUE(dir.exists("NAME.TLQ"));
}

TEST_F(RecordFileTest, OpeningNeverTruncates) {
    dir.write("INDEX.TLQ", "ABCDEFGHIJKlmnopqrstuv");
    RecordFile& index = files.open(indexFile());
    EXPECT_EQ(index.recordCount(), 2u);
    files.closeAll();
    EXPECT_EQ(dir.read("INDEX.TLQ"), "ABCDEFGHIJKlmnopqrstuv");
}

struct CountCase {
    std::size_t length;
    const RecordFileFormat& (*format)();
    std::uint64_t expected;
};

class RecordCountTest : public RecordFileTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(RecordCountTest, CutsAPartialLastRecordOff) {
    const CountCase& c = GetParam();
    dir.write(c.format().name, std::string(c.length, 'x'));
    EXPECT_EQ(files.open(c.format()).recordCount(), c.expected);
}

// The count is the length divided by the record length, rounded down: 1041 / 1042 gives 0, 1043 /
// 1042 gives 1 and 127 / 64 gives 1.
INSTANTIATE_TEST_SUITE_P(Lengths, RecordCountTest,
                         ::testing::Values(CountCase{3 * 1042, entryFile, 3},
                                           CountCase{1041, entryFile, 0},
                                           CountCase{1043, entryFile, 1}, CountCase{0, nameFile, 0},
                                           CountCase{127, nameFile, 1},
                                           CountCase{22, indexFile, 2}));

TEST_F(RecordFileTest, WritingPastTheLastRecordGrowsTheFileAndRewritingKeepsIt) {
    RecordFile& names = files.open(nameFile());
    // The number given to storeLeft is a field, the one given to write a record. Writing record 2
    // takes the file from 64 to 128 bytes; writing record 1 again leaves it at 128.
    names.storeLeft(1, "first");
    names.write(1);
    EXPECT_EQ(names.length(), 64u);
    names.storeLeft(1, "second");
    names.write(2);
    EXPECT_EQ(names.length(), 128u);
    names.storeLeft(1, "again");
    names.write(1);
    EXPECT_EQ(names.length(), 128u);
    files.closeAll();
    EXPECT_EQ(dir.read("NAME.TLQ"), test::Snapshot::mapped_type("again") + std::string(59, ' ') +
                                        "second" + std::string(58, ' '));
}

struct StoreCase {
    bool right;
    std::string text;
    std::string field;
};

class FieldStoreTest : public RecordFileTest, public ::testing::WithParamInterface<StoreCase> {};

// Index field 2 (8 wide) between field 1 and the end: neighbours must not change.
TEST_P(FieldStoreTest, StoresWithinTheFieldOnly) {
    const StoreCase& c = GetParam();
    RecordFile& index = files.open(indexFile());
    // Marks in the 3 bytes before field 2 show a store that runs out to the left; the whole file,
    // 3 + 8 = 11 bytes, shows one that runs out to the right.
    index.storeLeft(1, "###");
    if (c.right) {
        index.storeRight(2, c.text);
    } else {
        index.storeLeft(2, c.text);
    }
    EXPECT_EQ(index.fieldText(1), "###");
    EXPECT_EQ(index.fieldText(2), c.field);
    index.write(1);
    files.closeAll();
    EXPECT_EQ(dir.read("INDEX.TLQ"), "###" + c.field);
}

// A text too long for the field loses its end: ten letters become the first eight. A shorter one
// is filled up with blanks, behind it for storeLeft and before it for storeRight.
INSTANTIATE_TEST_SUITE_P(
    Texts, FieldStoreTest,
    ::testing::Values(StoreCase{false, "AB", "AB      "}, StoreCase{true, "7", "       7"},
                      StoreCase{false, "ABCDEFGHIJ", "ABCDEFGH"}, StoreCase{false, "", "        "},
                      StoreCase{true, "12345678", "12345678"}, StoreCase{true, "", "        "}));

TEST_F(RecordFileTest, FieldTextIsAlwaysTheWholeWidth) {
    RecordFile& entries = files.open(entryFile());
    entries.storeLeft(14, "x");
    EXPECT_EQ(entries.fieldText(14).size(), 29u);
    RecordFile& names = files.open(nameFile());
    names.storeLeft(1, "a name");
    EXPECT_EQ(names.fieldText(1), "a name" + std::string(58, ' '));
}

TEST_F(RecordFileTest, EntryFieldTwentySixOfRecordTwoLiesAtItsBytes) {
    std::string bytes(2 * 1042, '.');
    // Record 2 starts at byte 1042 and field 26 lies 969 bytes into it; 969 + 73 = 1042, so the
    // field ends with the record.
    bytes.replace(1042 + 969, 73, std::string(73, 'Z'));
    dir.write("TAMBERL.TLQ", bytes);
    RecordFile& entries = files.open(entryFile());
    entries.read(2);
    EXPECT_EQ(entries.fieldText(26), std::string(73, 'Z'));
    EXPECT_EQ(entries.fieldText(25), std::string(73, '.'));
}

TEST_F(RecordFileTest, ARecordReadAndWrittenBackKeepsEveryByte) {
    std::string bytes(1042, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i % 256);
    }
    // Created by the open, and so open for writing; the data files the run finds are only read.
    RecordFile& entries = files.open(entryFile());
    dir.write("TAMBERL.TLQ", bytes);
    entries.read(1);
    entries.write(2);
    files.closeAll();
    EXPECT_EQ(dir.read("TAMBERL.TLQ"), bytes + bytes);
}

TEST_F(RecordFileTest, LayoutsSpanTheirRecords) {
    EXPECT_EQ(entryLayout().fieldCount(), 26u);
    EXPECT_EQ(entryLayout().totalWidth(), 1042u);
    EXPECT_EQ(entryLayout().offset(14), 200u);
    EXPECT_EQ(entryLayout().offset(16), 239u);
    EXPECT_EQ(entryLayout().offset(26), 969u);
    EXPECT_EQ(indexLayout().totalWidth(), 11u);
    EXPECT_EQ(nameLayout().totalWidth(), 64u);
    EXPECT_EQ(latestFile().layout.offset(2), 74u);
}

TEST_F(RecordFileTest, ADataRecordPastTheEndFails) {
    dir.write("NAME.TLQ", std::string(64 + 10, 'n'));
    RecordFile& names = files.open(nameFile());
    names.read(1);
    // Of the 74 bytes, 64 are record 1. Record 2 has only ten bytes and record 3 none, and both
    // count as past the end.
    for (const std::uint64_t record : {2u, 3u}) {
        try {
            names.read(record);
            FAIL() << "record " << record << " read";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code(), FailureCode::recordPastEnd);
        }
    }
}

TEST_F(RecordFileTest, ALatestSlotPastTheEndReadsAsSpaces) {
    // A slot is 79 bytes, 74 for field 1 and 5 for field 2. The second slot has only 70, so read
    // returns 70 and blanks fill the last 4 bytes of field 1 and all of field 2. The third has
    // none, and read returns 0 instead of throwing.
    dir.write("LATEST.TLQ", std::string(79 + 70, 's'));
    RecordFile& latest = files.open(latestFile());
    EXPECT_EQ(latest.read(2), 70u);
    EXPECT_EQ(latest.fieldText(1), std::string(70, 's') + "    ");
    EXPECT_EQ(latest.fieldText(2), "     ");
    EXPECT_EQ(latest.read(3), 0u);
    EXPECT_EQ(latest.fieldText(1), std::string(74, ' '));
}

}  // namespace
}  // namespace tlq
