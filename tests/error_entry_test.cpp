/*
 * Pins the exact text of a log entry for given codes and stages, and the form numberText gives a
 * number.
 */
#include <gtest/gtest.h>

#include "errlog/error_entry.hpp"
#include "records/number_text.hpp"

namespace tlq {
namespace {

struct EntryCase {
    int code;
    int stage;
    const char* text;
};

class ErrorEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ErrorEntryTest, ConcatenatesThePiecesWithNothingBetween) {
    EXPECT_EQ(formatErrorEntry(GetParam().code, GetParam().stage), GetParam().text);
}

// A stage of 0 is still printed, so the entry keeps its "in line" part.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, ErrorEntryTest,
                         ::testing::Values(EntryCase{53, 850, "Error 53 in line 850"},
                                           EntryCase{7, 0, "Error 7 in line 0"},
                                           EntryCase{5, 852, "Error 5 in line 852"},
                                           EntryCase{61, 880, "Error 61 in line 880"},
                                           EntryCase{255, 940, "Error 255 in line 940"}));

// A number that is not negative has a blank where the minus would stand: 5001 takes five
// characters, -12 three.
TEST(NumberTextTest, HasASignPositionAndNoLeadingZeros) {
    EXPECT_EQ(numberText(0), " 0");
    EXPECT_EQ(numberText(5001), " 5001");
    EXPECT_EQ(numberText(-12), "-12");
}

}  // namespace
}  // namespace tlq
