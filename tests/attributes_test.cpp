// The attributes a rewritten file keeps: permission bits, owner, extended attributes and the
// access control list, and what the run does when the system refuses one.
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/data_set.hpp"
#include "support/faulty_file_system.hpp"
#include "support/file_names.hpp"
#include "support/program.hpp"
#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

// An access control list granting user 1003 read and write, group read only, with mask rw.
std::string accessControlList() {
    std::string acl;
    const auto add32 = [&](std::uint32_t v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
    // Each entry is eight bytes: tag, permissions and id, after the four-byte version. The five
    // entries below make a list of 4 + 5 * 8 = 44 bytes. The kernel takes them only in this order
    // of tags, and a named user's entry needs a mask entry beside it. An id of ~0U marks an entry
    // that names nobody.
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

// Gives nothing for every failure of getxattr, not just for an absent attribute: a value over 256
// bytes fails too and reads as absent. An attribute that is present but empty gives an empty
// string instead.
std::optional<std::string> attribute(const fs::path& file, const char* name) {
    char value[256];
    const ssize_t got = ::getxattr(file.c_str(), name, value, sizeof value);
    if (got < 0) {
        return std::nullopt;
    }
    return std::string(value, static_cast<std::size_t>(got));
}

TEST(AttributeTest, AccessControlListsAndExtendedAttributesAreKept) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    const std::string acl = accessControlList();
    for (const char* name : replacedNames) {
        const fs::path file = dir.path() / name;
        // The length 6 leaves out the terminating null, so the value reads back as exactly
        // "ledger".
        if (::setxattr(file.c_str(), "user.origin", "ledger", 6, 0) != 0 ||
            ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
            GTEST_SKIP() << "this file system holds no extended attributes or lists: "
                         << std::strerror(errno);
        }
    }
    // Lists and modes are noted only after the lists are set, because setting one rewrites the
    // mode: its mask becomes the group bits, so owner rw, mask rw and others nothing show as 0660.
    std::map<std::string, std::optional<std::string>> lists;
    std::map<std::string, fs::perms> modes;
    for (const char* name : replacedNames) {
        lists[name] = attribute(dir.path() / name, "system.posix_acl_access");
        modes[name] = fs::status(dir.path() / name).permissions();
    }
    const Snapshot before = snapshot(dir.path());
    ASSERT_EQ(runIn(dir), 0);
    // If the run had changed nothing, the old files would still be there and the checks below
    // would pass without testing anything.
    ASSERT_NE(snapshot(dir.path()), before);
    for (const char* name : replacedNames) {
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
    for (const char* name : replacedNames) {
        // Set after the contents are written, since a write may clear these bits. 06754 is 04000
        // and 02000 on top of 0754, so the run must drop the first two and keep the rest.
        fs::permissions(dir.path() / name, fs::perms(06754));
    }
    ASSERT_EQ(runIn(dir), 0);
    for (const char* name : replacedNames) {
        EXPECT_EQ(fs::status(dir.path() / name).permissions(), fs::perms(0754)) << name;
    }
}

// A new file in a directory with a default access list takes that list; the old file had
// none, so the new one must have none either, or a mode of 0640 would open it to user 1003.
TEST(AttributeTest, TheDirectorysDefaultAccessListNeverWidensAccess) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    for (const char* name : replacedNames) {
        fs::permissions(dir.path() / name, fs::perms(0640));
    }
    const std::string acl = accessControlList();
    // The data files already exist and take nothing from this list; only files created from here
    // on, the run's own, inherit it.
    if (::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) !=
        0) {
        GTEST_SKIP() << "this file system holds no access lists: " << std::strerror(errno);
    }
    ASSERT_EQ(runIn(dir), 0);
    for (const char* name : replacedNames) {
        // The mode alone would not show an inherited list: with one, the group bits of 0640 are
        // its mask, so it still reads 0640 while user 1003 keeps rw cut by the mask r, which is
        // read access.
        EXPECT_EQ(attribute(dir.path() / name, "system.posix_acl_access"), std::nullopt) << name;
        EXPECT_EQ(fs::status(dir.path() / name).permissions(), fs::perms(0640)) << name;
    }
}

struct AttributeAnswer {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* label;
    Operation operation;
    int errnoValue;
    const char* entry;  // the logged failure, or null: the attribute is skipped
};

class AttributeAnswerTest : public ::testing::TestWithParam<AttributeAnswer> {};

TEST_P(AttributeAnswerTest, IsSkippedOrFails) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    for (const char* name : replacedNames) {
        fs::permissions(dir.path() / name, fs::perms(0640));
    }
    const Snapshot before = snapshot(dir.path());
    int status;
    {
        // The scope ends the file system's life before the log and the directory are looked at.
        FaultyFileSystem fileSystem(dir.path());
        for (const char* temporary : temporaryNames) {
            fileSystem.failOn(GetParam().operation, temporary, GetParam().errnoValue);
        }
        status = runWith(fileSystem);
    }
    if (GetParam().entry != nullptr) {
        EXPECT_EQ(status, 1);
        EXPECT_THAT(logEntries(dir), ElementsAre(GetParam().entry));
        // A refused attribute must stop the run before any rename: the data files are the old ones
        // and no temporary is left. The log is set aside because the failure itself writes to it.
        EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
        return;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(snapshot(dir.path()), expectedAfterRun(before));
    for (const char* name : replacedNames) {
        // Skipping an attribute may narrow access but not widen it: 0600 leaves no bit outside
        // 0640 and passes, while 0644 leaves 0004 and fails.
        const auto mode = fs::status(dir.path() / name).permissions();
        EXPECT_EQ(mode & ~fs::perms(0640), fs::perms::none) << name << " is wider than before";
    }
}

// Each of the three operations meets the same three errors: ENOTSUP and EPERM are skipped and the
// run succeeds, while EIO ends it with the logged entry.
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
