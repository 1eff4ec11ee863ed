// The error log under concurrent runs, another process's lock and odd names.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/program.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

TEST(ErrorLogTest, RunsFailingAtOnceEachLeaveOneWholeEntry) {
    constexpr int rounds = 4;
    constexpr int runs = 8;
    for (int round = 0; round < rounds; ++round) {
        TempDir dir;
        fs::create_directory(dir.path() / "INDEX.TLQ");  // every run fails, logged
        std::vector<std::thread> threads;
        std::vector<int> statuses(runs, -1);
        for (int i = 0; i < runs; ++i) {
            threads.emplace_back([&, i] { statuses[i] = runProgram(dir).status; });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_THAT(statuses, ::testing::Each(1)) << "round " << round;
        const std::string log = dir.read("KORVELT.ERR");
        ASSERT_EQ(log.size(), runs * 25u) << "round " << round;
        static const std::regex entry("Error (75 in line 851|55 in line 0) *");
        for (std::size_t at = 0; at < log.size(); at += 25) {
            EXPECT_TRUE(std::regex_match(log.substr(at, 25), entry)) << log.substr(at, 25);
        }
    }
}

// Another process holding a lock on the log must not keep a failing run, which holds the
// directory, waiting for ever: after a few seconds it gives up, unlogged, and says why.
TEST(ErrorLogTest, TheWaitForTheLogsLockIsBounded) {
    TempDir dir;
    fs::create_directory(dir.path() / "INDEX.TLQ");  // the run fails
    dir.write("KORVELT.ERR", "");
    const int log = ::open((dir.path() / "KORVELT.ERR").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(log, 0);
    ASSERT_EQ(::flock(log, LOCK_SH), 0);
    const ProgramRun run = runProgram(dir);
    ::close(log);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.errors, HasSubstr("KORVELT.ERR stays locked by another process"));
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
    EXPECT_EQ(dir.read("KORVELT.ERR"), "");
}

struct OddLog {
    const char* label;
    std::function<void(const TempDir& dir, const TempDir& outside)> make;
    bool needsRoot = false;  // to give a file to another user
};

class OddLogTest : public ::testing::TestWithParam<OddLog> {};

// A failure that cannot be logged exits 2 with one line; nothing is written anywhere.
TEST_P(OddLogTest, IsNeverWrittenThrough) {
    if (GetParam().needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "giving the log to another user needs root";
    }
    TempDir dir;
    TempDir outside;
    outside.write("NAME.TLQ", std::string(64, 'n'));
    fs::create_directory(dir.path() / "INDEX.TLQ");
    GetParam().make(dir, outside);
    const Snapshot before = snapshot(dir.path());
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.errors, StartsWith("tlqsort: failed while handling \"Error 75 in line 851\""));
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
    Snapshot after = snapshot(dir.path());
    after.erase("TAMBERL.TLQ");  // created by the run, empty, before it failed
    EXPECT_EQ(after, before);
    EXPECT_EQ(outside.read("NAME.TLQ"), std::string(64, 'n'));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OddLogTest,
    ::testing::Values(
        OddLog{"SymbolicLinkToAnotherFile",
               [](const TempDir& d, const TempDir& o) {
                   fs::create_symlink(o.path() / "NAME.TLQ", d.path() / "KORVELT.ERR");
               }},
        OddLog{"DanglingSymbolicLink",
               [](const TempDir& d, const TempDir& o) {
                   fs::create_symlink(o.path() / "nothing", d.path() / "KORVELT.ERR");
               }},
        OddLog{"Fifo", [](const TempDir& d,
                          const TempDir&) { ::mkfifo((d.path() / "KORVELT.ERR").c_str(), 0644); }},
        OddLog{"Directory", [](const TempDir& d,
                               const TempDir&) { fs::create_directory(d.path() / "KORVELT.ERR"); }},
        // An entry would overwrite the other name's last bytes.
        OddLog{"HardLinkToAFileElsewhere",
               [](const TempDir& d, const TempDir& o) {
                   fs::create_hard_link(o.path() / "NAME.TLQ", d.path() / "KORVELT.ERR");
               }},
        // Its owner could erase or forge what the run writes.
        OddLog{"AnotherUsersLogInASharedDirectory",
               [](const TempDir& d, const TempDir&) {
                   fs::permissions(d.path(), fs::perms(01777));
                   d.write("KORVELT.ERR", "Error 61 in line 880     ");
                   ASSERT_EQ(::lchown((d.path() / "KORVELT.ERR").c_str(), otherUser, otherUser), 0);
               },
               true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tlq
