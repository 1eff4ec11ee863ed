// The error log under concurrent runs and odd names, and the attributes a rewritten file keeps.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/data_set.hpp"
#include "support/faulty_file_system.hpp"
#include "support/program.hpp"
#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::ElementsAre;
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
        // Starting at -1 keeps a status that was never set from passing as the expected 1.
        std::vector<int> statuses(runs, -1);
        for (int i = 0; i < runs; ++i) {
            // i is captured by value because the loop goes on changing it while the threads run;
            // each thread writes only its own element.
            threads.emplace_back([&, i] { statuses[i] = runProgram(dir).status; });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_THAT(statuses, ::testing::Each(1)) << "round " << round;
        const std::string log = dir.read("KORVELT.ERR");
        // Eight runs must leave 200 bytes. An entry overwritten by another run would make the log
        // shorter, and mixed entries would fail the pattern below.
        ASSERT_EQ(log.size(), runs * 25u) << "round " << round;
        // Either failure may be logged by a run. The texts are 20 and 18 characters long, and
        // trailing spaces fill each entry to 25 bytes.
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
    // The descriptor closes on exec, so a program started from here cannot inherit it and keep the
    // lock alive. Reading is enough, since flock does not need write access.
    const int log = ::open((dir.path() / "KORVELT.ERR").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(log, 0);
    // A shared lock already blocks an exclusive one. It is held until the descriptor is closed,
    // which happens only after the run has returned.
    ASSERT_EQ(::flock(log, LOCK_SH), 0);
    const ProgramRun run = runProgram(dir);
    ::close(log);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.errors, HasSubstr("KORVELT.ERR stays locked by another process"));
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
    EXPECT_EQ(dir.read("KORVELT.ERR"), "");
}

// make puts something unusual in the place of the log in the first directory; the second directory
// holds a file that a link can lead to.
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
    // A directory in place of the index makes the run fail, so that it has something to log.
    fs::create_directory(dir.path() / "INDEX.TLQ");
    GetParam().make(dir, outside);
    // Taken after make, so the odd log itself is part of what must stay unchanged.
    const Snapshot before = snapshot(dir.path());
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.errors, StartsWith("tlqsort: failed while handling \"Error 75 in line 851\""));
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
    Snapshot after = snapshot(dir.path());
    after.erase("TAMBERL.TLQ");  // created by the run, empty, before it failed
    EXPECT_EQ(after, before);
    // Checked separately because the snapshots cover only the run's own directory, while two of
    // the kinds lead to this file.
    EXPECT_EQ(outside.read("NAME.TLQ"), std::string(64, 'n'));
}

// The FIFO has no reader, so an ordinary blocking open for writing would wait and the run would
// not return. The other user's log holds a well-formed 25-byte entry, which leaves its ownership,
// and not its contents, as the reason to refuse it.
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

// The files a rewrite replaces with new ones; the attribute tests prepare them before the run and
// examine them by the same names afterwards.
const char* const replacedFiles[] = {"TAMBERL.TLQ", "INDEX.TLQ", "NAME.TLQ", "LATEST.TLQ"};

// An access control list granting user 1003 read and write, group read only, with mask rw.
std::string accessControlList() {
    // Builds the binary value that Linux keeps in system.posix_acl_access: a 4-byte version, then
    // 8 bytes per entry for tag, permissions and id, here 4 + 5 * 8 = 44 bytes. Entries stand in
    // ascending tag order, and a list naming a user needs a mask. The id ~0U marks entries that
    // name no particular user.
    std::string acl;
    const auto add32 = [&](std::uint32_t v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        acl.append(reinterpret_cast<const char*>(&tag), 2);
        acl.append(reinterpret_cast<const char*>(&perm), 2);
        add32(id);
    };
    add32(2);                   // version
    entry(0x01, 6, ~0U);        // owner rw
    entry(0x02, 6, otherUser);  // user 1003 rw
    entry(0x04, 4, ~0U);        // group r
    entry(0x10, 6, ~0U);        // mask rw
    entry(0x20, 0, ~0U);        // others nothing
    return acl;
}

std::optional<std::string> attribute(const fs::path& file, const char* name) {
    // Large enough for the 44-byte list and the short user attribute. A longer value would make
    // getxattr fail and so look the same as a missing one.
    char value[256];
    const ssize_t got = ::getxattr(file.c_str(), name, value, sizeof value);
    if (got < 0) {
        return std::nullopt;
    }
    // Built with the returned length because a list contains zero bytes.
    return std::string(value, static_cast<std::size_t>(got));
}

TEST(AttributeTest, AccessControlListsAndExtendedAttributesAreKept) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    const std::string acl = accessControlList();
    for (const char* name : replacedFiles) {
        const fs::path file = dir.path() / name;
        // Both attributes are tried on the real files, as support depends on the file system under
        // the temporary directory; where either is refused, the test is skipped.
        if (::setxattr(file.c_str(), "user.origin", "ledger", 6, 0) != 0 ||
            ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
            GTEST_SKIP() << "this file system holds no extended attributes or lists: "
                         << std::strerror(errno);
        }
    }
    std::map<std::string, std::optional<std::string>> lists;
    std::map<std::string, fs::perms> modes;
    for (const char* name : replacedFiles) {
        // The list is read back rather than compared with acl later, so that the expected value is
        // the one the file system itself reports. The mode is noted after the list is set, because
        // its group bits then show the mask.
        lists[name] = attribute(dir.path() / name, "system.posix_acl_access");
        modes[name] = fs::status(dir.path() / name).permissions();
    }
    const Snapshot before = snapshot(dir.path());
    ASSERT_EQ(runIn(dir), 0);
    // Without a change the files might not have been replaced at all, and the checks below would
    // pass without proving anything.
    ASSERT_NE(snapshot(dir.path()), before);
    for (const char* name : replacedFiles) {
        const fs::path file = dir.path() / name;
        EXPECT_EQ(attribute(file, "user.origin"), "ledger") << name;
        EXPECT_EQ(attribute(file, "system.posix_acl_access"), lists[name]) << name;
        EXPECT_EQ(fs::status(file).permissions(), modes[name]) << name;
    }
}

// A privileged run copying a set-user-ID file must not leave a program that runs as root.
TEST(AttributeTest, NewFilesNeverCarrySetUserIdOrSetGroupIdBits) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    for (const char* name : replacedFiles) {
        // 06754 is 04000 for set-user-ID, 02000 for set-group-ID and 0754 for ordinary access.
        // Only the two special bits may disappear.
        fs::permissions(dir.path() / name, fs::perms(06754));
    }
    ASSERT_EQ(runIn(dir), 0);
    for (const char* name : replacedFiles) {
        EXPECT_EQ(fs::status(dir.path() / name).permissions(), fs::perms(0754)) << name;
    }
}

// A new file in a directory with a default access list takes that list; the old file had
// none, so the new one must have none either, or a mode of 0640 would open it to user 1003.
TEST(AttributeTest, TheDirectorysDefaultAccessListNeverWidensAccess) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    for (const char* name : replacedFiles) {
        fs::permissions(dir.path() / name, fs::perms(0640));
    }
    const std::string acl = accessControlList();
    // Set after the data set is written, because a default list affects only files created later.
    // The old files therefore have no list, while new files made in this directory start with one.
    if (::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) !=
        0) {
        GTEST_SKIP() << "this file system holds no access lists: " << std::strerror(errno);
    }
    ASSERT_EQ(runIn(dir), 0);
    for (const char* name : replacedFiles) {
        // Checking the mode alone would not be enough, as a remaining list could still grant
        // access to a named user.
        EXPECT_EQ(attribute(dir.path() / name, "system.posix_acl_access"), std::nullopt) << name;
        EXPECT_EQ(fs::status(dir.path() / name).permissions(), fs::perms(0640)) << name;
    }
}

// One attribute step and the error it is made to return while the new files are prepared.
struct AttributeAnswer {
    const char* label;
    Operation operation;
    int errnoValue;
    const char* entry;  // the logged failure, or null: the attribute is skipped
};

class AttributeAnswerTest : public ::testing::TestWithParam<AttributeAnswer> {};

TEST_P(AttributeAnswerTest, IsSkippedOrFails) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    for (const char* name : replacedFiles) {
        // A known narrow mode on the old files gives the limit that the check at the end compares
        // with.
        fs::permissions(dir.path() / name, fs::perms(0640));
    }
    const Snapshot before = snapshot(dir.path());
    int status;
    {
        // The inner block ends the faulty file system's life before the directory is examined.
        FaultyFileSystem fileSystem(dir.path());
        // The fault is set for each temporary name, so the answer does not depend on which new
        // file comes first.
        for (const char* temporary : temporaryNames) {
            fileSystem.failOn(GetParam().operation, temporary, GetParam().errnoValue);
        }
        status = runWith(fileSystem);
    }
    if (GetParam().entry != nullptr) {
        EXPECT_EQ(status, 1);
        EXPECT_THAT(logEntries(dir), ElementsAre(GetParam().entry));
        // A failed run may add its log entry, but must leave the data files as they were and no
        // temporary file behind.
        EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
        return;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(snapshot(dir.path()), expectedAfterRun(before));
    for (const char* name : replacedFiles) {
        const auto mode = fs::status(dir.path() / name).permissions();
        // Tests only for added bits, since a skipped step may leave a file narrower. A mode of
        // 0600 passes, while 0660 leaves 0020 and fails.
        EXPECT_EQ(mode & ~fs::perms(0640), fs::perms::none) << name << " is wider than before";
    }
}

// For owner, extended attributes and permissions alike, ENOTSUP and EPERM let the run finish
// without the attribute. EIO stops it with error 57, so a real input or output error is not
// mistaken for a missing ability.
INSTANTIATE_TEST_SUITE_P(
    Answers, AttributeAnswerTest,
    ::testing::Values(
        AttributeAnswer{"OwnerNotSupported", Operation::adoptOwner, ENOTSUP, nullptr},
        AttributeAnswer{"OwnerNotPermitted", Operation::adoptOwner, EPERM, nullptr},
        AttributeAnswer{"OwnerInputOutputError", Operation::adoptOwner, EIO,
                        "Error 57 in line 880"},
        AttributeAnswer{"ExtendedNotSupported", Operation::adoptExtendedAttributes, ENOTSUP,
                        nullptr},
        AttributeAnswer{"ExtendedNotPermitted", Operation::adoptExtendedAttributes, EPERM, nullptr},
        AttributeAnswer{"ExtendedInputOutputError", Operation::adoptExtendedAttributes, EIO,
                        "Error 57 in line 880"},
        AttributeAnswer{"PermissionsNotSupported", Operation::adoptPermissions, ENOTSUP, nullptr},
        AttributeAnswer{"PermissionsNotPermitted", Operation::adoptPermissions, EPERM, nullptr},
        AttributeAnswer{"PermissionsInputOutputError", Operation::adoptPermissions, EIO,
                        "Error 57 in line 880"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tlq
