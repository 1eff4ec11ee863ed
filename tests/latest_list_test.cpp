/*
 * Runs the program on small data sets and checks that the references in LATEST.TLQ follow their
 * entries to new record numbers. A slot takes 79 bytes, the last 5 of which hold the reference.
 * Only whole slots among the first ten are renumbered, and other bytes must come through
 * unchanged. Most tests write a data set, run once and compare the resulting files; the last calls
 * parseReference directly.
 */
#include <gtest/gtest.h>

#include "reorder/latest_list.hpp"
#include "support/data_set.hpp"
#include "support/run_helpers.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;

// Seven entries, nothing blank: old record 7 ("c") sorts to position 3, old 3 to 4, old 4 to 5.
DataSet sevenEntries() {
    DataSet data;
    const char* names[] = {"a", "b", "d", "e", "f", "g", "c"};
    for (unsigned i = 0; i < 7; ++i) {
        data.entries.push_back(makeEntry(names[i], i + 1));
    }
    return data;
}

// Both references are five bytes wide, the field's full width. They are strings rather than C
// strings because one case contains a byte zero.
struct SlotCase {
    const char* label;
    std::string reference;
    std::string after;
};

class LatestSlotTest : public ::testing::TestWithParam<SlotCase> {};

// The slot under test stands at slot 2 between two fixed slots; its text must survive whole.
TEST_P(LatestSlotTest, RenumbersOnlyAReferenceToAnEntry) {
    TempDir dir;
    DataSet data = sevenEntries();
    // The explicit length of 18 keeps what follows the byte zero, so the test shows that slot text
    // is handled as raw bytes.
    const std::string text = std::string("text\0\xff of the slot", 18);
    data.latest = slot("one", "    1") + slot(text, GetParam().reference) + slot("three", "    4");
    writeDataSet(dir, data);
    // Taken before the run because expectedAfterRun works out the expected directory from the old
    // contents.
    const Snapshot before = snapshot(dir.path());

    ASSERT_EQ(runIn(dir), 0);
    EXPECT_EQ(dir.read("LATEST.TLQ"),
              slot("one", "    1") + slot(text, GetParam().after) + slot("three", "    5"));
    EXPECT_EQ(snapshot(dir.path()), expectedAfterRun(before));
}

// A renumbered reference is written right-justified with spaces, so "7    " and "00007" both
// become "    3". Zero and 8 name no entry among seven and stay as they are, as does text that is
// not plain digits between spaces. In the byte-zero case the literal is split because "\07" would
// be read as a single octal escape.
INSTANTIATE_TEST_SUITE_P(
    References, LatestSlotTest,
    ::testing::Values(
        SlotCase{"MovedEntry", "    7", "    3"}, SlotCase{"LeftJustified", "7    ", "    3"},
        SlotCase{"LeadingZeros", "00007", "    3"}, SlotCase{"AlreadyRight", "    1", "    1"},
        SlotCase{"SameAsAnotherSlot", "  4  ", "    5"}, SlotCase{"Spaces", "     ", "     "},
        SlotCase{"Zero", "    0", "    0"}, SlotCase{"BeyondTheCount", "    8", "    8"},
        SlotCase{"Sign", "   +7", "   +7"}, SlotCase{"DecimalPoint", "  7.0", "  7.0"},
        SlotCase{"Letters", "  7a ", "  7a "}, SlotCase{"SpaceBetweenDigits", " 1 2 ", " 1 2 "},
        SlotCase{"ByteZero",
                 std::string("   \0"
                             "7",
                             5),
                 std::string("   \0"
                             "7",
                             5)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LatestListTest, SlotsBeyondTheTenthAreCopiedUntouched) {
    TempDir dir;
    DataSet data = sevenEntries();
    std::string latest;
    for (int s = 1; s <= 10; ++s) {
        latest += slot("slot", "    7");
    }
    // The eleventh slot also refers to entry 7, which moves to 3, so its unchanged "    7" shows
    // that the limit held and not that there was nothing to renumber.
    const std::string tail = slot("eleven", "    7") + "partial twelfth";
    data.latest = latest + tail;
    writeDataSet(dir, data);
    ASSERT_EQ(runIn(dir), 0);
    const std::string after = dir.read("LATEST.TLQ");
    ASSERT_EQ(after.size(), data.latest->size());
    EXPECT_EQ(after.substr(9 * 79, 79), slot("slot", "    3"));
    EXPECT_EQ(after.substr(10 * 79), tail);
}

// A partial slot is copied byte for byte: "  7" may be what is left of "  723".
// One read of the list gives both its renumbering and the fingerprint the run compares with
// the file just before the renames: a list longer than a block of reads proves the two agree
// past the first block too, or the run would fail as if the list had changed meanwhile.
TEST(LatestListTest, AListLongerThanABlockOfReadsIsRenumberedAndTheRestCopied) {
    TempDir dir;
    DataSet data = sevenEntries();
    std::string latest;
    for (int s = 1; s <= 1000; ++s) {
        // The thousand slots make 79,000 bytes. Numbered texts make a block that was repeated,
        // lost or misplaced show up in the comparison.
        latest += slot("slot " + std::to_string(s), "    7");
    }
    data.latest = latest + "partial last";
    writeDataSet(dir, data);
    ASSERT_EQ(runIn(dir), 0);
    const std::string after = dir.read("LATEST.TLQ");
    ASSERT_EQ(after.size(), data.latest->size());
    EXPECT_EQ(after.substr(0, 79), slot("slot 1", "    3"));
    // From byte 790, the start of the eleventh slot, the file must equal the input, including its
    // partial end.
    EXPECT_EQ(after.substr(10 * 79), data.latest->substr(10 * 79));
}

TEST(LatestListTest, AShortFileKeepsItsLengthAndAPartialSlotItsBytes) {
    TempDir dir;
    DataSet data = sevenEntries();
    data.latest = slot("one", "    7") + "short second slot";
    writeDataSet(dir, data);
    ASSERT_EQ(runIn(dir), 0);
    EXPECT_EQ(dir.read("LATEST.TLQ"), slot("one", "    3") + "short second slot");

    TempDir partial;
    // 77 bytes are the 74 of text and the first three of the reference. These read "  7", a number
    // that would be changed to 3 in a whole slot.
    data.latest = slot("one", "    7") + slot("two", "  7").substr(0, 77);
    writeDataSet(partial, data);
    ASSERT_EQ(runIn(partial), 0);
    EXPECT_EQ(partial.read("LATEST.TLQ"), slot("one", "    3") + slot("two", "  7").substr(0, 77));
}

TEST(LatestListTest, AMissingLatestFileExistsAndIsEmptyAfterARewrite) {
    TempDir dir;
    // The seven entries come without a latest list, and "c" standing last makes a rewrite
    // necessary.
    writeDataSet(dir, sevenEntries());
    ASSERT_EQ(runIn(dir), 0);
    EXPECT_EQ(dir.read("LATEST.TLQ"), "");
}

TEST(LatestListTest, TheLatestFileIsNotCreatedWithoutARewrite) {
    TempDir dir;
    DataSet data;
    // Already in order and without blanks, so the run has nothing to rewrite and must not leave an
    // empty list behind.
    data.entries = {makeEntry("a", 1), makeEntry("b", 2)};
    writeDataSet(dir, data);
    ASSERT_EQ(runIn(dir), 0);
    EXPECT_FALSE(dir.exists("LATEST.TLQ"));
}

// Blank names sort first and are dropped, so positions and new record numbers differ.
TEST(LatestListTest, AReferenceFollowsItsEntryPastDroppedBlanks) {
    TempDir dir;
    DataSet data;
    // Sorting gives old records 2, 4, 3, 5, 1. Without the two blanks, alpha becomes 1, mu 2 and
    // zeta 3, and the reference to blank record 2 turns into five spaces.
    data.entries = {makeEntry("zeta", 1), makeEntry("", 2), makeEntry("alpha", 3), makeEntry("", 4),
                    makeEntry("mu", 5)};
    data.latest = slot("zeta", "    1") + slot("mu", "    5") + slot("blank", "    2");
    writeDataSet(dir, data);
    ASSERT_EQ(runIn(dir), 0);

    const std::string latest = dir.read("LATEST.TLQ");
    EXPECT_EQ(latest, slot("zeta", "    3") + slot("mu", "    2") + slot("blank", "     "));
    const std::string entries = dir.read("TAMBERL.TLQ");
    const std::string index = dir.read("INDEX.TLQ");
    const std::string names = dir.read("NAME.TLQ");
    // Pairs a slot's index with the old record number it held. The new number is read back from
    // the list and used to find the record in the three files, so list and files must agree with
    // each other.
    for (const auto& [slotNumber, oldNumber] : {std::pair{0, 1}, std::pair{1, 5}}) {
        const std::size_t newNumber = std::stoul(latest.substr(slotNumber * 79 + 74, 5));
        const TestEntry& old = data.entries[oldNumber - 1];
        EXPECT_EQ(entries.substr((newNumber - 1) * 1042, 1042), old.entry);
        EXPECT_EQ(index.substr((newNumber - 1) * 11, 11), old.index);
        EXPECT_EQ(names.substr((newNumber - 1) * 64, 64), old.name);
    }
}

// Zero is a number here and differs from no number at all; whether an entry has that number is not
// decided by the parsing.
TEST(ParseReferenceTest, ReadsOnlyDigitsBetweenSpaces) {
    EXPECT_EQ(parseReference(" 5001"), 5001u);
    EXPECT_EQ(parseReference("00000"), 0u);
    EXPECT_EQ(parseReference("     "), std::nullopt);
    EXPECT_EQ(parseReference(" -3  "), std::nullopt);
    EXPECT_EQ(parseReference(" 1e3 "), std::nullopt);
}

}  // namespace
}  // namespace tlq
