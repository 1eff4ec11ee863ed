#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/failure.hpp"
#include "platform/posix/regular_path.hpp"
#include "support/data_set.hpp"
#include "support/program.hpp"
#include "support/refusal.hpp"
#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

class HostileDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override { writeDataSet(dir, descendingDataSet(14)); }

    TempDir dir;
    TempDir outside;
};

TEST_F(HostileDirectoryTest, ARunWhileAnotherHoldsTheDirectoryChangesNothing) {
    dir.write("TAMBERL.TMP", "the other run's");
    const int other = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    expectRefused(dir, "Error 55 in line 0");
    EXPECT_EQ(dir.read("TAMBERL.TMP"), "the other run's");
    ::close(other);

    // The other run, once alone, sorts the whole set.
    fs::remove(dir.path() / "TAMBERL.TMP");
    const Snapshot before = withoutLog(snapshot(dir.path()));
    EXPECT_EQ(runIn(dir), 0);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expectedAfterRun(before));
}

struct LinkedTemporary {
    const char* label;
    const char* link;
    const char* leftover;  // a regular temporary left beside it by a cut-off run, or none
    const char* entry;
};

class LinkedTemporaryTest : public HostileDirectoryTest,
                            public ::testing::WithParamInterface<LinkedTemporary> {};

TEST_P(LinkedTemporaryTest, IsNeverWrittenThrough) {
    outside.write("precious", "must stay as it is");
    fs::create_symlink(outside.path() / "precious", dir.path() / GetParam().link);
    // A leftover beside it is a cut-off run's, not this run's: the refused run leaves it too.
    if (GetParam().leftover != nullptr) {
        dir.write(GetParam().leftover, "stale");
    }
    const Snapshot before = snapshot(dir.path());
    EXPECT_EQ(runIn(dir), 1);
    EXPECT_THAT(logEntries(dir), ElementsAre(GetParam().entry));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    EXPECT_EQ(outside.read("precious"), "must stay as it is");
    EXPECT_TRUE(fs::is_symlink(dir.path() / GetParam().link));
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedTemporaryTest,
    ::testing::Values(
        LinkedTemporary{"EntryTemporary", "TAMBERL.TMP", nullptr, "Error 75 in line 880"},
        LinkedTemporary{"NameTemporaryInTheRewrite", "NAME.TMP", "TAMBERL.TMP",
                        "Error 75 in line 880"},
        // Without a commit record a lone temporary is a leftover, never renamed in.
        LinkedTemporary{"LoneNameTemporary", "NAME.TMP", nullptr, "Error 75 in line 880"},
        // Every temporary's name is looked at before the rewrite removes any.
        LinkedTemporary{"LatestTemporaryInTheRewrite", "LATEST.TMP", "TAMBERL.TMP",
                        "Error 75 in line 880"}),
    [](const auto& info) { return std::string(info.param.label); });

struct NotARegularFile {
    const char* label;
    const char* name;
    bool fifo;
    const char* entry;
};

class NotARegularFileTest : public HostileDirectoryTest,
                            public ::testing::WithParamInterface<NotARegularFile> {};

TEST_P(NotARegularFileTest, IsRefusedWithoutBlocking) {
    const fs::path path = dir.path() / GetParam().name;
    fs::remove(path);
    if (GetParam().fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else {
        fs::create_directory(path);
    }
    expectRefused(dir, GetParam().entry);
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotARegularFileTest,
    ::testing::Values(
        NotARegularFile{"EntryTemporaryDirectory", "TAMBERL.TMP", false, "Error 75 in line 880"},
        NotARegularFile{"EntryTemporaryFifo", "TAMBERL.TMP", true, "Error 75 in line 880"},
        // Without a commit record a lone temporary is a leftover, never renamed in.
        NotARegularFile{"LoneIndexTemporaryFifo", "INDEX.TMP", true, "Error 75 in line 880"},
        NotARegularFile{"LoneLatestTemporaryDirectory", "LATEST.TMP", false,
                        "Error 75 in line 880"},
        NotARegularFile{"CommitRecordDirectory", "TLQSORT.JNL", false, "Error 75 in line 881"},
        NotARegularFile{"CommitRecordFifo", "TLQSORT.JNL", true, "Error 75 in line 881"},
        NotARegularFile{"EntryFileDirectory", "TAMBERL.TLQ", false, "Error 75 in line 850"},
        NotARegularFile{"NameFileFifo", "NAME.TLQ", true, "Error 75 in line 852"},
        NotARegularFile{"LatestFileDirectory", "LATEST.TLQ", false, "Error 75 in line 881"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HostileDirectoryTest, AFifoAmongLeftoverTemporariesStopsTheRewriteAndStays) {
    dir.write("TAMBERL.TMP", "left by a cut-off run");
    ASSERT_EQ(::mkfifo((dir.path() / "INDEX.TMP").c_str(), 0644), 0);
    Snapshot before = snapshot(dir.path());
    EXPECT_EQ(runIn(dir), 1);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 880"));
    // The leftover is a cut-off run's, not this run's: it stays too.
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    EXPECT_TRUE(fs::is_fifo(dir.path() / "INDEX.TMP"));
}

TEST_F(HostileDirectoryTest, ADataFileLinkedToARegularFileIsReadThroughTheLink) {
    const Snapshot before = snapshot(dir.path());
    fs::rename(dir.path() / "NAME.TLQ", outside.path() / "names");
    fs::create_symlink(outside.path() / "names", dir.path() / "NAME.TLQ");
    EXPECT_EQ(runIn(dir), 0);
    EXPECT_FALSE(fs::is_symlink(dir.path() / "NAME.TLQ"));
    EXPECT_EQ(snapshot(dir.path()), expectedAfterRun(before));
    EXPECT_EQ(outside.read("names"), before.at("NAME.TLQ"));
}

// A link to nothing (a file on a disk that is not mounted) is not an absent file.
TEST_F(HostileDirectoryTest, ADanglingLinkIsNotFollowedToCreateAFile) {
    fs::remove(dir.path() / "INDEX.TLQ");
    fs::create_symlink(outside.path() / "created", dir.path() / "INDEX.TLQ");
    expectRefused(dir, "Error 53 in line 851");
    EXPECT_FALSE(fs::exists(outside.path() / "created"));
}

TEST_F(HostileDirectoryTest, ATemporaryWithoutARecordIsNeverRenamedIn) {
    const Snapshot before = snapshot(dir.path());
    // A cut-off rewrite's: the entry temporary is the first it creates.
    dir.write("TAMBERL.TMP", std::string(1042, 'e'));
    dir.write("NAME.TMP", std::string(64 * 14, 'n'));
    EXPECT_EQ(runIn(dir), 0);
    EXPECT_EQ(snapshot(dir.path()), expectedAfterRun(before));
}

TEST_F(HostileDirectoryTest, ATemporaryThatIsALinkIsNotRenamedInEvenWithARecordNamingIt) {
    // Cut off after the entry file's rename; the index temporary's new contents lie elsewhere.
    const Snapshot before = snapshot(dir.path());
    Snapshot after = before;
    after["TAMBERL.TLQ"] = std::string(14 * 1042, 'e');
    after["INDEX.TLQ"] = std::string(14 * 11, 'i');
    writeCommitRecord(dir, before, after);
    dir.write("TAMBERL.TLQ", after.at("TAMBERL.TLQ"));
    outside.write("elsewhere", after.at("INDEX.TLQ"));
    fs::create_symlink(outside.path() / "elsewhere", dir.path() / "INDEX.TMP");
    expectRefused(dir, "Error 75 in line 881");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "INDEX.TMP"));
}

// A name swapped for a link between the look at it and its open, within one open of the run:
// a name that was no link is never followed, even through a link of the run's own user, and a
// link is followed only where its owner is the one looked at.
struct SwappedAfterTheLook {
    const char* label;
    bool linkBefore;       // the name was a link of the user already when it was looked at
    unsigned swappedInBy;  // the owner of the link swapped in
};

class SwappedAfterTheLookTest : public HostileDirectoryTest,
                                public ::testing::WithParamInterface<SwappedAfterTheLook> {};

TEST_P(SwappedAfterTheLookTest, IsRefusedWithoutFollowingTheLink) {
    const SwappedAfterTheLook& c = GetParam();
    const unsigned user = ::geteuid();
    if (c.swappedInBy != user && user != 0) {
        GTEST_SKIP() << "giving a link to another user needs root";
    }
    const fs::path name = dir.path() / "NAME.TLQ";
    outside.write("looked at", dir.read("NAME.TLQ"));
    outside.write("swapped in", "must not be opened");
    if (c.linkBefore) {
        fs::remove(name);
        fs::create_symlink(outside.path() / "looked at", name);
    }
    const int directory = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    const std::optional<struct stat> look = posix::lookAtName(directory, "NAME.TLQ");
    ASSERT_TRUE(look);
    fs::remove(name);
    fs::create_symlink(outside.path() / "swapped in", name);
    ASSERT_EQ(::lchown(name.c_str(), c.swappedInBy, c.swappedInBy), 0);
    try {
        posix::openLookedAt(directory, "NAME.TLQ", *look, true);
        ADD_FAILURE() << "the swapped-in link was followed";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code(), FailureCode::unusableFile) << failure.what();
    }
    ::close(directory);
    EXPECT_EQ(outside.read("swapped in"), "must not be opened");
}

INSTANTIATE_TEST_SUITE_P(
    Names, SwappedAfterTheLookTest,
    ::testing::Values(SwappedAfterTheLook{"FileForALinkOfTheUser", false, ::geteuid()},
                      SwappedAfterTheLook{"FileForALinkOfAnotherUser", false, otherUser},
                      SwappedAfterTheLook{"LinkForAnotherUsersLink", true, otherUser}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tlq
