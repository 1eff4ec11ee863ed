/*
 * Runs tlqgen in temporary directories and checks the files it leaves: their sizes, order and
 * blanks, that a seed repeats them, and that existing files stay untouched. generate() returns
 * only the exit status, so the tests read the results back through TempDir, namesIn() or
 * snapshot(). The last test passes a generated set on to the sorter.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/data_set.hpp"
#include "support/program.hpp"
#include "support/run_helpers.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::HasSubstr;

// The directory goes last, after the options, and is taken relative to dir, where the tests then
// look for it.
int generate(const TempDir& dir, std::vector<std::string> arguments,
             const std::string& directory = "data") {
    ProgramOptions options;
    options.program = "tlqgen";
    options.arguments = std::move(arguments);
    options.arguments.push_back(directory);
    return runProgram(dir, options).status;
}

std::vector<std::string> namesIn(const TempDir& dir) {
    const std::string bytes = dir.read("data/NAME.TLQ");
    std::vector<std::string> names;
    // Steps by whole records. A file with a partial record at its end would give a shorter last
    // name, not an exception.
    for (std::size_t at = 0; at < bytes.size(); at += nameLength) {
        names.push_back(bytes.substr(at, nameLength));
    }
    return names;
}

TEST(TlqgenTest, WritesTheShapeAskedFor) {
    TempDir dir;
    ASSERT_EQ(generate(dir, {"--count", "200", "--blank", "10", "--order", "descending", "--latest",
                             "12"}),
              0);
    EXPECT_EQ(dir.read("data/TAMBERL.TLQ").size(), 200 * entryLength);
    EXPECT_EQ(dir.read("data/INDEX.TLQ").size(), 200 * indexLength);
    EXPECT_EQ(dir.read("data/LATEST.TLQ").size(), 12 * slotLength);

    std::vector<std::string> names = namesIn(dir);
    // --blank is a percentage: 10 of 100 on 200 entries makes 20.
    EXPECT_EQ(std::count(names.begin(), names.end(), blankName()), 20);
    // Blanks have to go first: they would break the descending order, and being equal they would
    // count as duplicates below.
    std::erase(names, blankName());
    EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend()));
    // Finds equal neighbours only, which is enough for duplicates because the names are sorted.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// As mkdir -p would: the Windows README's sample goes into C:\Temp\sample, and C:\Temp is
// seldom there.
TEST(TlqgenTest, CreatesTheFoldersAboveTheDirectory) {
    TempDir dir;
    ASSERT_EQ(generate(dir, {"--count", "5"}, "new/sample"), 0);
    EXPECT_EQ(dir.read("new/sample/NAME.TLQ").size(), 5 * nameLength);
}

TEST(TlqgenTest, TheSameSeedGivesTheSameFilesAndAnotherSeedOthers) {
    TempDir first, second, third;
    ASSERT_EQ(generate(first, {"--count", "50", "--seed", "7"}), 0);
    ASSERT_EQ(generate(second, {"--count", "50", "--seed", "7"}), 0);
    ASSERT_EQ(generate(third, {"--count", "50", "--seed", "8"}), 0);
    EXPECT_EQ(snapshot(first.path() / "data"), snapshot(second.path() / "data"));
    EXPECT_NE(snapshot(first.path() / "data"), snapshot(third.path() / "data"));
}

TEST(TlqgenTest, NeverOverwritesAFile) {
    TempDir dir;
    ASSERT_EQ(generate(dir, {"--count", "3"}), 0);
    const Snapshot before = snapshot(dir.path() / "data");
    // Asks for nine entries, not three, so that an overwrite would show in the file sizes.
    EXPECT_EQ(generate(dir, {"--count", "9"}), 1);
    EXPECT_EQ(snapshot(dir.path() / "data"), before);
}

// The last of its files already there: not one of the others is written.
TEST(TlqgenTest, LeavesNoHalfDataSetBehind) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "data");
    dir.write("data/LATEST.TLQ", "mine");
    EXPECT_EQ(generate(dir, {"--count", "3"}), 1);
    EXPECT_EQ(snapshot(dir.path() / "data"), (Snapshot{{"LATEST.TLQ", "mine"}}));
}

TEST(TlqgenTest, ALargeRandomSetIsSortedByTheProgram) {
    TempDir dir;
    ASSERT_EQ(generate(dir, {"--count", "5001", "--blank", "10", "--order", "random"}), 0);
    TempDir data;
    // Moves the files to the top of a directory of their own, where runIn() expects them.
    for (const auto& [name, bytes] : snapshot(dir.path() / "data")) {
        data.write(name, bytes);
    }
    // Taken before the run rewrites the files, as the expected result is computed from them.
    const Snapshot before = snapshot(data.path());
    EXPECT_EQ(runIn(data), 0);
    EXPECT_EQ(snapshot(data.path()), expectedAfterRun(before));
}

}  // namespace
}  // namespace tlq
