// Directory states that a crash, an operator, another user or another program can leave: each
// ends with the data set exactly as it was (and one logged failure) or exactly sorted.
#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>
#include <csignal>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/run.hpp"
#include "errlog/failure_words.hpp"
#include "platform/file_system.hpp"
#include "replacement/replacement.hpp"
#include "support/data_set.hpp"
#include "support/faulty_file_system.hpp"
#include "support/file_names.hpp"
#include "support/held_open.hpp"
#include "support/posix_only.hpp"
#include "support/program.hpp"
#include "support/recording_console.hpp"
#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

#ifndef _WIN32
// Sets or clears the flags (FS_IMMUTABLE_FL, FS_APPEND_FL), as chattr does; false where the
// file system or the user cannot.
bool setFileFlags(const fs::path& file, int chosen, bool on) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW);
    if (descriptor < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | chosen) : (flags & ~chosen);
    done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(descriptor);
    return done;
}

bool setImmutable(const fs::path& file, bool on) {
    return setFileFlags(file, FS_IMMUTABLE_FL, on);
}

void setImmutableFile(const fs::path& file) {
    setFileFlags(file, FS_IMMUTABLE_FL, true);
}

void setAppendOnlyFile(const fs::path& file) {
    setFileFlags(file, FS_APPEND_FL, true);
}

void clearFileFlags(const fs::path& file) {
    setFileFlags(file, FS_IMMUTABLE_FL | FS_APPEND_FL, false);
}

// Whether files in the directory can take the flags: only root can set them, and only on a file
// system that keeps them (ext4, say, or tmpfs since Linux 6.0).
bool fileFlagsPossible(const fs::path& directory) {
    const fs::path probe = directory / "flag probe";
    std::ofstream{probe}.close();
    const bool possible = setImmutable(probe, true);
    clearFileFlags(probe);
    fs::remove(probe);
    return possible;
}

void chown(const fs::path& file, unsigned user) {
    if (::lchown(file.c_str(), user, user) != 0) {
        throw std::runtime_error("cannot chown " + file.string());
    }
}

bool privileged() {
    return ::geteuid() == 0;
}
#else
bool setImmutable(const fs::path&, bool) {
    return false;
}

void clearFileFlags(const fs::path&) {}

bool fileFlagsPossible(const fs::path&) {
    return false;
}

void chown(const fs::path& file, unsigned) {
    throw std::logic_error("no owners to give " + file.string());
}

bool privileged() {
    return false;
}
#endif

// What a failed run leaves on standard error after the log entry `entry`: the entry again,
// what it means and what to do.
std::string noticeFor(const std::string& entry) {
    std::smatch parts;
    if (!std::regex_match(entry, parts, std::regex("Error ([0-9]+) in line ([0-9]+)"))) {
        throw std::logic_error("not a log entry: " + entry);
    }
    return failureNotice(std::stoi(parts[1].str()), std::stoi(parts[2].str())) + "\n";
}

struct Room {
    const TempDir& dir;
    const TempDir& outside;
    std::vector<std::unique_ptr<HeldOpen>>& heldOpen;     // by "another program", during the run
    std::vector<std::unique_ptr<FileSystem>>& otherRuns;  // holding the directory's lock
};

struct StateCase {
    const char* label;
    std::function<void(const Room&)> build;  // beside the 14-entry set it starts from
    const char* refusal;                     // the log entry of the refusal, or null: sorted
    bool unprivileged = false;               // the run is an ordinary user's (needs root)
    std::function<void(const Room&, const Snapshot& before)> alsoCheck = {};
    const char* posixOnly = nullptr;  // what of POSIX the case needs, if anything
    bool needsRoot = false;           // to give a file to another user
};

// Where a name removed while its file is open under another name stays until that file is
// closed (Wine, Windows before 10), the new temporary cannot take the name.
constexpr const char* removedNameGoesAtOnce = "a removed name that goes at once";

void pendingReplacement(const Room& room) {
    for (const Scenario& scenario : representativeScenarios()) {
        if (scenario.label == "PendingReplacement") {
            scenario.build(room.dir);
        }
    }
}

// An interrupted replacement, then the data files restored from a backup taken before the run.
void restoreBackupOverPending(const Room& room) {
    const Snapshot backup = snapshot(room.dir.path());
    pendingReplacement(room);
    for (const char* name : replacedNames) {
        room.dir.write(name, backup.at(name));
    }
}

// A shared sticky directory in which the run's user owns everything but `foreign`.
std::function<void(const Room&)> sharedDirectoryWithForeign(const char* foreign) {
    return [foreign](const Room& room) {
        fs::permissions(room.dir.path(), fs::perms(01777));
        for (const auto& item : fs::directory_iterator(room.dir.path())) {
            fs::permissions(item.path(), fs::perms(0666));
            chown(item.path(), unprivilegedUser);
        }
        chown(room.dir.path() / foreign, otherUser);
    };
}

// The application keeps the file open while the run works, as it does while it runs.
std::function<void(const Room&)> heldOpenByTheApplication(const char* name, bool pending = false) {
    return [name, pending](const Room& room) {
        if (pending) {
            pendingReplacement(room);
        }
        room.heldOpen.push_back(std::make_unique<HeldOpen>(room.dir.path() / name));
    };
}

// An entry the application adds afterwards reaches the file under the name, not a replaced one.
void expectLaterWritesSeen(const Room& room, const Snapshot& before, const char* name) {
    room.heldOpen.back()->append("added by the application");
    EXPECT_EQ(room.dir.read(name), before.at(name) + "added by the application");
}

// The name becomes a link of the user to a file of root's outside the directory: a program
// with the set-user-ID bit, say, holding the file's contents.
void linkToRootsFile(const TempDir& dir, const TempDir& outside, const char* name) {
    outside.write("roots", dir.read(name));
    fs::permissions(outside.path() / "roots", fs::perms(04755));
    fs::remove(dir.path() / name);
    fs::create_symlink(outside.path() / "roots", dir.path() / name);
    chown(dir.path() / name, unprivilegedUser);
}

std::function<void(const Room&)> linkOfTheUserToRootsFile(const char* name) {
    return [name](const Room& room) { linkToRootsFile(room.dir, room.outside, name); };
}

// The name is a link to a file on a disk that is not mounted; skips where links cannot be
// made (Wine, Windows without the privilege).
std::function<void(const Room&)> linkToNothing(const char* name) {
    return [name](const Room& room) {
        fs::remove(room.dir.path() / name);
        std::error_code refused;
        fs::create_symlink(room.outside.path() / "unmounted" / name, room.dir.path() / name,
                           refused);
        if (refused) {
            GTEST_SKIP() << "no symbolic link can be made here: " << refused.message();
        }
    };
}

void expectStillALink(const Room& room, const char* name) {
    EXPECT_TRUE(fs::is_symlink(room.dir.path() / name)) << name;
    EXPECT_FALSE(fs::exists(room.outside.path() / "unmounted")) << name;
}

// A directory stands under the name, the file's if there was one.
std::function<void(const Room&)> replacedByADirectory(const char* name) {
    return [name](const Room& room) {
        fs::remove(room.dir.path() / name);
        fs::create_directory(room.dir.path() / name);
    };
}

void hardLink(const Room& room, const char* from, const char* to) {
    fs::create_hard_link(room.dir.path() / from, room.dir.path() / to);
}

void expectTailKept(const Room& room, const Snapshot& before, const char* name,
                    std::size_t recordLength, std::size_t tail) {
    const std::string old = before.at(name);
    const std::string now = room.dir.read(name);
    ASSERT_GE(now.size(), tail) << name;
    EXPECT_EQ(now.substr(now.size() - tail), old.substr(old.size() - tail)) << name;
    EXPECT_EQ((now.size() - tail) % recordLength, 0u) << name;
}

// Makes the directory one the run may not change: immutable for root, read-only for others;
// false where that cannot be done (Wine's files as root).
bool makeUnchangeable(const fs::path& directory) {
    if (privileged()) {
        setImmutable(directory, true);
    } else {
        fs::permissions(directory, fs::perms(0555));
    }
    std::error_code failed;
    fs::create_directory(directory / "probe", failed);
    if (failed) {
        return true;
    }
    fs::remove(directory / "probe");
    return false;
}

// A scratch directory beside another, put back so that it can be removed.
template <typename Case>
class ScratchDirectories : public ::testing::TestWithParam<Case> {
  protected:
    void TearDown() override {
        setImmutable(dir.path(), false);
        fs::permissions(dir.path(), fs::perms(0755));
        for (const auto& item : fs::directory_iterator(dir.path())) {
            clearFileFlags(item.path());
        }
    }

    TempDir dir;
    TempDir outside;
    std::vector<std::unique_ptr<HeldOpen>> heldOpen;
    std::vector<std::unique_ptr<FileSystem>> otherRuns;
};

using DirectoryStateTest = ScratchDirectories<StateCase>;

TEST_P(DirectoryStateTest, EndsAsItWasOrSorted) {
    const StateCase& c = GetParam();
    if (c.posixOnly != nullptr) {
        TLQ_POSIX_ONLY(c.posixOnly);
    }
    if (c.needsRoot && !privileged()) {
        GTEST_SKIP() << "giving a link to another user needs root";
    }
    if (c.unprivileged) {
        TLQ_POSIX_ONLY("owners and shared sticky directories");
        if (!privileged()) {
            GTEST_SKIP() << "switching to an ordinary user needs root";
        }
    }
    writeDataSet(dir, descendingDataSet(14));
    const Room room{dir, outside, heldOpen, otherRuns};
    c.build(room);
    if (IsSkipped()) {
        return;
    }
    const Snapshot before = snapshot(dir.path());
    ProgramOptions options;
    if (c.unprivileged) {
        options.user = unprivilegedUser;
    }
    const ProgramRun run = runProgram(dir, options);
    if (c.refusal != nullptr) {
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_THAT(logEntries(dir), ElementsAre(c.refusal));
        EXPECT_EQ(run.errors, noticeFor(c.refusal));
        EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    } else {
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(snapshot(dir.path()), expectedAfterRun(dataSetIn(before)));
    }
    if (c.alsoCheck) {
        c.alsoCheck(room, before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, DirectoryStateTest,
    ::testing::Values(
        StateCase{"EntryTemporaryHardLinkedToTheEntryFile",
                  [](const Room& r) { hardLink(r, "TAMBERL.TLQ", "TAMBERL.TMP"); },
                  nullptr,
                  false,
                  {},
                  removedNameGoesAtOnce},
        StateCase{"IndexTemporaryHardLinkedBesideALeftoverEntryTemporary",
                  [](const Room& r) {
                      r.dir.write("TAMBERL.TMP", "left by a cut-off run");
                      hardLink(r, "INDEX.TLQ", "INDEX.TMP");
                  },
                  nullptr,
                  false,
                  {},
                  removedNameGoesAtOnce},
        StateCase{"LatestTemporaryHardLinkedBesideALeftoverEntryTemporary",
                  [](const Room& r) {
                      r.dir.write("TAMBERL.TMP", "left by a cut-off run");
                      hardLink(r, "LATEST.TLQ", "LATEST.TMP");
                  },
                  nullptr},
        // Without a commit record and without the entry temporary, an index temporary is what
        // renames cut off leave once their record is removed: the run touches nothing.
        StateCase{"LoneIndexTemporaryHardLinkedToTheIndexFile",
                  [](const Room& r) { hardLink(r, "INDEX.TLQ", "INDEX.TMP"); },
                  "Error 62 in line 851"},
        StateCase{"EntryTemporaryHardLinkedToAFileElsewhere",
                  [](const Room& r) {
                      r.outside.write("precious", "must stay as it is");
                      fs::create_hard_link(r.outside.path() / "precious",
                                           r.dir.path() / "TAMBERL.TMP");
                  },
                  nullptr, false,
                  [](const Room& r, const Snapshot&) {
                      EXPECT_EQ(r.outside.read("precious"), "must stay as it is");
                  }},
        // Every file is old again: the run undoes the replacement and sorts the restored set.
        StateCase{"BackupRestoredOverAnInterruptedReplacement", restoreBackupOverPending, nullptr},
        StateCase{"LoneJunkLatestTemporary",
                  [](const Room& r) { r.dir.write("LATEST.TMP", "junk"); }, nullptr},
        StateCase{"SharedDirectoryWithAnotherUsersLatestFile",
                  sharedDirectoryWithForeign("LATEST.TLQ"), "Error 70 in line 881", true},
        StateCase{"SharedDirectoryWithAnotherUsersNameFile", sharedDirectoryWithForeign("NAME.TLQ"),
                  "Error 70 in line 881", true},
        StateCase{"NameFileHeldOpenByTheApplication", heldOpenByTheApplication("NAME.TLQ"),
                  "Error 75 in line 881", false,
                  [](const Room& r, const Snapshot& before) {
                      expectLaterWritesSeen(r, before, "NAME.TLQ");
                  }},
        // An ordinary user may not take a lease on another user's file: it is replaced as
        // before, whoever has it open.
        StateCase{"AnotherUsersNameFileHeldOpenIsReplacedAsBefore",
                  [](const Room& r) {
                      chown(r.dir.path(), unprivilegedUser);
                      for (const auto& item : fs::directory_iterator(r.dir.path())) {
                          fs::permissions(item.path(), fs::perms(0666));
                          chown(item.path(), unprivilegedUser);
                      }
                      chown(r.dir.path() / "NAME.TLQ", otherUser);
                      heldOpenByTheApplication("NAME.TLQ")(r);
                  },
                  nullptr, true},
        StateCase{"LatestFileHeldOpenByTheApplication", heldOpenByTheApplication("LATEST.TLQ"),
                  "Error 75 in line 881"},
        StateCase{"IndexFileHeldOpenBeforeAnInterruptedReplacementIsCompleted",
                  heldOpenByTheApplication("INDEX.TLQ", true), "Error 75 in line 881", false,
                  [](const Room& r, const Snapshot& before) {
                      expectLaterWritesSeen(r, before, "INDEX.TLQ");
                  }},
        StateCase{.label = "LatestFileALinkOfTheUserToASetUserIdProgramOfRoot",
                  .build = linkOfTheUserToRootsFile("LATEST.TLQ"),
                  .refusal = "Error 70 in line 881",
                  .alsoCheck =
                      [](const Room& r, const Snapshot&) {
                          expectStillALink(r, "LATEST.TLQ");
                          EXPECT_EQ(fs::status(r.outside.path() / "roots").permissions(),
                                    fs::perms(04755));
                      },
                  .posixOnly = "symbolic links and owners",
                  .needsRoot = true},
        StateCase{
            .label = "NameFileALinkOfTheUserToAFileOfRoot",
            .build = linkOfTheUserToRootsFile("NAME.TLQ"),
            .refusal = "Error 70 in line 852",
            .alsoCheck = [](const Room& r, const Snapshot&) { expectStillALink(r, "NAME.TLQ"); },
            .posixOnly = "symbolic links and owners",
            .needsRoot = true},
        // A link to nothing is not an absent file, on every system: nothing is created for it.
        StateCase{.label = "EntryFileALinkToNothing",
                  .build = linkToNothing("TAMBERL.TLQ"),
                  .refusal = "Error 53 in line 850",
                  .alsoCheck = [](const Room& r,
                                  const Snapshot&) { expectStillALink(r, "TAMBERL.TLQ"); }},
        StateCase{
            .label = "LatestFileALinkToNothing",
            .build = linkToNothing("LATEST.TLQ"),
            .refusal = "Error 53 in line 881",
            .alsoCheck = [](const Room& r, const Snapshot&) { expectStillALink(r, "LATEST.TLQ"); }},
        // A failure at each kind of stage, on every system: starting, opening, sorting,
        // rewriting (replacing is above).
        StateCase{"AnotherRunAtWork",
                  [](const Room& r) {
                      r.otherRuns.push_back(openDirectory(r.dir.path().string()));
                      r.otherRuns.back()->lockDirectory();
                  },
                  "Error 55 in line 0"},
        StateCase{"EntryFileADirectory", replacedByADirectory("TAMBERL.TLQ"),
                  "Error 75 in line 850"},
        StateCase{"IndexFileADirectory", replacedByADirectory("INDEX.TLQ"), "Error 75 in line 851"},
        StateCase{"MoreEntriesThanARunSorts",
                  [](const Room& r) { writeDataSet(r.dir, descendingDataSet(5002)); },
                  "Error 9 in line 860"},
        StateCase{"LeftoverEntryTemporaryADirectory", replacedByADirectory("TAMBERL.TMP"),
                  "Error 75 in line 880"},
        // The name an old file takes for a moment is the run's, as a temporary's is.
        StateCase{"EntryAsideADirectory", replacedByADirectory("TAMBERL.OLQ"),
                  "Error 75 in line 880"},
        // A run removes its old files set aside before its record: one without a record shows
        // a replacement cut off and the record removed.
        StateCase{"OldIndexFileAsideWithoutARecord",
                  [](const Room& r) { r.dir.write("INDEX.OLQ", r.dir.read("INDEX.TLQ")); },
                  "Error 62 in line 850"},
        // A time far beyond what nanoseconds since 1970 hold in 64 bits compares as any.
        StateCase{"EntryFileDatedInTheYear3000",
                  [](const Room& r) {
                      setModifiedTime(r.dir.path() / "TAMBERL.TLQ", FileTime{32'503'680'000, 0});
                  },
                  nullptr},
        // "  1" is what is left of "  123": no reference to entry 1.
        StateCase{"PartialLastSlotOfTheLatestList",
                  [](const Room& r) {
                      r.dir.write("LATEST.TLQ",
                                  slot("first", "    1") + slot("cut", "  123").substr(0, 77));
                  },
                  nullptr, false,
                  [](const Room& r, const Snapshot& before) {
                      expectTailKept(r, before, "LATEST.TLQ", 79, 77);
                      EXPECT_EQ(r.dir.read("LATEST.TLQ").size(), 79u + 77u);
                  }},
        StateCase{"EntryFileCutShortByOneByte",
                  [](const Room& r) {
                      const std::string entries = r.dir.read("TAMBERL.TLQ");
                      r.dir.write("TAMBERL.TLQ", entries.substr(0, entries.size() - 1));
                  },
                  nullptr, false,
                  [](const Room& r, const Snapshot& before) {
                      expectTailKept(r, before, "TAMBERL.TLQ", 1042, 1041);
                      // The cut entry's name and index records stay too, past the entries.
                      expectTailKept(r, before, "NAME.TLQ", 64, 64);
                      expectTailKept(r, before, "INDEX.TLQ", 11, 11);
                  }},
        // Whole records past the entries belong to no entry: the files are out of step.
        StateCase{"IndexAndNameFilesLongerThanTheEntryFile",
                  [](const Room& r) {
                      r.dir.write("INDEX.TLQ", r.dir.read("INDEX.TLQ") + std::string(38, 'i'));
                      r.dir.write("NAME.TLQ", r.dir.read("NAME.TLQ") + std::string(10, 'n'));
                  },
                  "Error 62 in line 851"},
        StateCase{
            "NameFileLongerThanTheEntryFile",
            [](const Room&
                   r) { r.dir.write("NAME.TLQ", r.dir.read("NAME.TLQ") + std::string(64, 'n')); },
            "Error 62 in line 852"},
        // A partial record at the end is no record: it is kept after the sorted ones.
        StateCase{"IndexAndNameFilesEndingInPartialRecords",
                  [](const Room& r) {
                      r.dir.write("INDEX.TLQ", r.dir.read("INDEX.TLQ") + std::string(5, 'i'));
                      r.dir.write("NAME.TLQ", r.dir.read("NAME.TLQ") + std::string(10, 'n'));
                  },
                  nullptr, false,
                  [](const Room& r, const Snapshot& before) {
                      expectTailKept(r, before, "INDEX.TLQ", 11, 5);
                      expectTailKept(r, before, "NAME.TLQ", 64, 10);
                  }}),
    [](const auto& info) { return std::string(info.param.label); });

// What root's tlqdump is shown in a user's directory, where a name leads to a file of root's
// elsewhere: none of it, since a run reads none of it.
struct ForeignContentCase {
    const char* label;
    const char* name;
    bool hardLink;     // a second name of root's file, rather than a link of the user's
    const char* note;  // what tlqdump says instead
};

class ForeignContentTest : public ::testing::TestWithParam<ForeignContentCase> {
  protected:
    TempDir dir;
    TempDir outside;
};

TEST_P(ForeignContentTest, TlqdumpShowsNoneOfIt) {
    const ForeignContentCase& c = GetParam();
    if (!c.hardLink) {
        TLQ_POSIX_ONLY("symbolic links and owners");
        if (!privileged()) {
            GTEST_SKIP() << "giving a link to another user needs root";
        }
    }
    writeDataSet(dir, descendingDataSet(14));
    std::string secret;
    for (int i = 0; i < 300; ++i) {
        secret += "ROOTSSECRET";
    }
    outside.write("roots", secret);
    fs::remove(dir.path() / c.name);
    if (c.hardLink) {
        fs::create_hard_link(outside.path() / "roots", dir.path() / c.name);
    } else {
        fs::create_symlink(outside.path() / "roots", dir.path() / c.name);
        chown(dir.path() / c.name, unprivilegedUser);
    }
    for (const bool check : {false, true}) {
        ProgramOptions options;
        options.program = "tlqdump";
        if (check) {
            options.arguments = {"--check"};
        }
        const ProgramRun dump = runProgram(dir, options);
        // A file a run refuses stands in its way: a person must act first.
        EXPECT_EQ(dump.status, check ? 3 : 0) << dump.errors;
        EXPECT_THAT(dump.output, Not(HasSubstr("SECRET"))) << c.name;
        EXPECT_THAT(dump.output, HasSubstr(c.note)) << c.name;
    }
    EXPECT_EQ(outside.read("roots"), secret);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ForeignContentTest,
    ::testing::Values(ForeignContentCase{"LogLinkedByTheUser", "KORVELT.ERR", false,
                                         "KORVELT.ERR is not a regular file"},
                      ForeignContentCase{"NameFileLinkedByTheUser", "NAME.TLQ", false,
                                         "NAME.TLQ is a link to a file of another user"},
                      ForeignContentCase{"LatestFileLinkedByTheUser", "LATEST.TLQ", false,
                                         "LATEST.TLQ is a link to a file of another user"},
                      ForeignContentCase{"EntryFileLinkedByTheUser", "TAMBERL.TLQ", false,
                                         "TAMBERL.TLQ is a link to a file of another user"},
                      // The run writes no log with other names, whoever owns it.
                      ForeignContentCase{"LogWithAnotherName", "KORVELT.ERR", true,
                                         "KORVELT.ERR has other names (hard links)"}),
    [](const auto& info) { return std::string(info.param.label); });

// What can happen to a directory after a crash, before the next run.
struct Event {
    const char* label;
    std::function<void(const TempDir&, const Snapshot& backup)> apply;
    std::array<bool, 5> refusedAfter;  // by the number of renames made before the crash
    bool entryFileMadeNew = false;     // the event puts the new entry file in place
};

void appendTo(const TempDir& dir, const char* name, const std::string& bytes) {
    dir.write(name, dir.read(name) + bytes);
}

void editFirstRecord(const TempDir& dir, const char* name, const std::string& record) {
    dir.write(name, record + dir.read(name).substr(record.size()));
}

const Event events[] = {
    {"Nothing", [](const TempDir&, const Snapshot&) {}, {false, false, false, false, false}},
    // A copy that keeps no times, or a touch: the contents are what counts.
    {"TemporariesTouched",
     [](const TempDir& d, const Snapshot&) {
         for (const std::string& name : temporariesIn(d)) {
             setModifiedTime(d.path() / name, FileTime{1'600'000'000, 0});
         }
     },
     {false, false, false, false, false}},
    {"LastTemporaryChanged",
     [](const TempDir& d, const Snapshot&) {
         const std::vector<std::string> left = temporariesIn(d);
         if (!left.empty()) {
             appendTo(d, left.back().c_str(), "x");
         }
     },
     {false, true, true, true, false}},
    // A backup that leaves out *.TMP, restored after the crash.
    {"TemporariesLost",
     [](const TempDir& d, const Snapshot&) {
         for (const std::string& name : temporariesIn(d)) {
             fs::remove(d.path() / name);
         }
     },
     {false, true, true, true, false}},
    // Taken before the run with its time kept, so that it carries the time of the run's files
    // on a file system of one-second times.
    {"EntryFileRestoredFromABackup",
     [](const TempDir& d, const Snapshot& backup) {
         const FileTime time = modifiedTime(d.path() / commitRecordName);
         d.write("TAMBERL.TLQ", backup.at("TAMBERL.TLQ"));
         setModifiedTime(d.path() / "TAMBERL.TLQ", time);
     },
     {false, false, true, true, true}},
    // The application edits a file before the next run. With all four temporaries still there
    // nothing was renamed in: the run undoes the replacement and sorts the edited set. An edit
    // changes a record in place, since a record added to one file alone would put the files
    // out of step.
    {"IndexFileEdited",
     [](const TempDir& d, const Snapshot&) {
         editFirstRecord(d, "INDEX.TLQ", std::string(11, '9'));
     },
     {false, true, true, true, true}},
    // The last byte of the first name: the names stay in order.
    {"NameFileEdited",
     [](const TempDir& d, const Snapshot&) {
         editFirstRecord(d, "NAME.TLQ", d.read("NAME.TLQ").substr(0, 63) + "x");
     },
     {false, true, true, true, true}},
    {"LatestFileEdited",
     [](const TempDir& d, const Snapshot&) { appendTo(d, "LATEST.TLQ", slot("edited", "    1")); },
     {false, true, true, true, true}},
    // A rename made as a copy (some network file systems), cut off before the temporary went:
    // the new entry file beside its temporary is completed, never undone.
    {"EntryTemporaryCopiedOverTheEntryFile",
     [](const TempDir& d, const Snapshot&) {
         if (d.exists("TAMBERL.TMP")) {
             d.write("TAMBERL.TLQ", d.read("TAMBERL.TMP"));
         }
     },
     {false, false, false, false, false},
     true},
    // The application adds an entry to all three files, at the end.
    {"EntryAdded",
     [](const TempDir& d, const Snapshot&) {
         const TestEntry added = makeEntry(std::string(64, 'Z'), 99);
         appendTo(d, "TAMBERL.TLQ", added.entry);
         appendTo(d, "INDEX.TLQ", added.index);
         appendTo(d, "NAME.TLQ", added.name);
     },
     {false, true, true, true, true}},
    // A person deletes a file they do not know. Gone is no edit: with all four temporaries
    // there, the entry temporary is the only copy of the entries left, and stays.
    {"EntryFileDeleted",
     [](const TempDir& d, const Snapshot&) { fs::remove(d.path() / "TAMBERL.TLQ"); },
     {true, true, true, true, true}},
    // A record that no longer decodes says nothing of the files; only all four temporaries
    // beside it prove that nothing was renamed in.
    {"RecordLengthenedByAByte",
     [](const TempDir& d, const Snapshot&) { appendTo(d, commitRecordName, "x"); },
     {false, true, true, true, true}},
};

struct InterruptedCase {
    std::size_t renamed;  // how many renames the crash let through
    const Event* event;
};

// The replacement of the 14-entry set, cut off after `renamed` renames (in the order of the
// record) and before the record was removed.
void buildInterrupted(const TempDir& dir, std::size_t renamed) {
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot old = snapshot(dir.path());
    const Snapshot sorted = expectedAfterRun(old);
    writeCommitRecord(dir, old, sorted);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string name = replacedFiles()[i].target.name;
        dir.write(i < renamed ? name : replacedFiles()[i].temporary.name, sorted.at(name));
    }
}

// Where renames cannot replace a held file: the old file of each of the first `renamed` files
// still aside, as the run leaves them until every rename is made, and the next file's old one
// gone aside just before its rename.
void setAsideAsARunDoes(const TempDir& dir, std::size_t renamed, const Snapshot& old) {
    for (std::size_t i = 0; i < renamed; ++i) {
        dir.write(asideNames[i], old.at(replacedNames[i]));
    }
    if (renamed < 4) {
        fs::rename(dir.path() / replacedNames[renamed], dir.path() / asideNames[renamed]);
    }
}

ProgramOptions checkOptions() {
    ProgramOptions options;
    options.program = "tlqdump";
    options.arguments = {"--check"};
    return options;
}

// Follows the one action tlqdump gives, as a user would, with the backup taken before the run;
// returns it.
SafeAction followTheAdvice(const TempDir& dir, const Snapshot& backup) {
    const ProgramRun dump = runProgram(dir, checkOptions());
    EXPECT_EQ(dump.status, 3) << dump.output;  // a person must act first
    const SafeAction action =
        judge(observeDirectory(*openDirectory(dir.path().string()))).safeAction();
    EXPECT_NE(action.kind, SafeAction::Kind::none);
    EXPECT_THAT(dump.output, HasSubstr("what to do: "));
    for (const std::string& name : action.names) {
        EXPECT_THAT(dump.output, HasSubstr(name));
        if (action.kind == SafeAction::Kind::restoreFromBackup) {
            dir.write(name, backup.at(name));
        } else {
            fs::remove(dir.path() / name);
        }
    }
    for (const std::string& name : action.thenRemove) {
        EXPECT_THAT(dump.output, HasSubstr(name));
        fs::remove(dir.path() / name);
    }
    return action;
}

class InterruptedReplacementTest : public ::testing::TestWithParam<InterruptedCase> {
  protected:
    TempDir dir;
};

// Every row ends exactly sorted, or refused without a change and then, once the advice is
// followed, exactly sorted: never a mix of old and new.
TEST_P(InterruptedReplacementTest, EndsSortedOrRefusedWithAdviceThatMakesTheSetWhole) {
    const InterruptedCase& c = GetParam();
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot backup = snapshot(dir.path());
    const Snapshot sorted = expectedAfterRun(backup);
    buildInterrupted(dir, c.renamed);
    c.event->apply(dir, backup);
    const Snapshot before = snapshot(dir.path());
    // tlqdump says what the run does.
    const std::string advice = runProgram(dir, checkOptions()).output;
    EXPECT_EQ(advice.find("what to do: run tlqsort again") == std::string::npos,
              c.event->refusedAfter[c.renamed])
        << advice;
    const ProgramRun run = runProgram(dir);
    // Where every rename was made, the application's later edit is part of the whole set; where
    // none was, the edited set is the one to sort.
    const bool refused = c.event->refusedAfter[c.renamed];
    Snapshot whole = c.renamed == 0 && !c.event->entryFileMadeNew && !refused
                         ? expectedAfterRun(dataSetIn(before))
                         : sorted;
    if (refused) {
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 881"));
        EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
        if (followTheAdvice(dir, backup).kind == SafeAction::Kind::removeRecord) {
            whole = dataSetIn(before);
        }
        EXPECT_EQ(runProgram(dir).status, 0);
    } else {
        EXPECT_EQ(run.status, 0) << run.errors;
    }
    EXPECT_EQ(withoutLog(snapshot(dir.path())), whole);
    const std::string problems = runProgram(dir, checkOptions()).output;
    EXPECT_THAT(problems, Not(HasSubstr("replacement")));
    EXPECT_THAT(problems, Not(HasSubstr("temporaries")));
}

std::vector<InterruptedCase> interruptedCases() {
    std::vector<InterruptedCase> cases;
    for (const Event& event : events) {
        for (std::size_t renamed = 0; renamed <= 4; ++renamed) {
            cases.push_back({renamed, &event});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Events, InterruptedReplacementTest,
                         ::testing::ValuesIn(interruptedCases()), [](const auto& info) {
                             return std::string(info.param.event->label) + "After" +
                                    std::to_string(info.param.renamed) + "Renames";
                         });

// Files put back from a backup over a cut-off replacement are neither old nor new to the
// record, and only the person knows where they came from. Each branch of the advice, followed
// as written, makes the set whole, never a backup's file left beside the run's new ones.
struct PutBackCase {
    const char* label;
    std::size_t renamed;
    std::vector<std::string> putBack;  // from a backup older than the run
    const char* advice;                // the branch followed
    bool fromTheOlderBackup;           // restores the older backup, else the one before the run
};

class PutBackTest : public ::testing::TestWithParam<PutBackCase> {
  protected:
    TempDir dir;
};

// A replacement cut off where renames cannot replace a held file (Windows without POSIX renames),
// with old files set aside, then what a person may do before the next run.
struct SetAsideCase {
    const char* label;
    std::size_t renamed;  // each renamed file's old one aside, and the next file's
    std::function<void(const TempDir&)> event;
    bool refused;  // 75 at 881 until the advice is followed
    const char* said;
};

class SetAsideTest : public ::testing::TestWithParam<SetAsideCase> {
  protected:
    TempDir dir;
};

TEST_P(PutBackTest, TheAdviceFollowedMakesTheSetWhole) {
    const PutBackCase& c = GetParam();
    writeDataSet(dir, descendingDataSet(14));  // as buildInterrupted() begins
    const Snapshot beforeTheRun = snapshot(dir.path());
    Snapshot older = beforeTheRun;  // each file as it was before a later edit
    for (auto& [name, contents] : older) {
        contents[1] = static_cast<char>(contents[1] ^ 1);
    }
    buildInterrupted(dir, c.renamed);
    for (const std::string& name : c.putBack) {
        dir.write(name, older.at(name));
    }
    EXPECT_EQ(runProgram(dir).status, 1);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 881"));
    const ProgramRun check = runProgram(dir, checkOptions());
    EXPECT_EQ(check.status, 3);
    EXPECT_THAT(check.output, HasSubstr(c.advice));
    const Snapshot& restored = c.fromTheOlderBackup ? older : beforeTheRun;
    for (const char* name : replacedNames) {
        dir.write(name, restored.at(name));
    }
    fs::remove(dir.path() / commitRecordName);
    for (const std::string& name : temporariesIn(dir)) {
        fs::remove(dir.path() / name);
    }
    EXPECT_EQ(runProgram(dir).status, 0);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expectedAfterRun(restored));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PutBackTest,
    ::testing::Values(
        // Looks like the application's edit after the renames, the other branch of the advice.
        PutBackCase{"TheEntryFileAfterEveryRename",
                    4,
                    {"TAMBERL.TLQ"},
                    "but if a .TLQ file was put back from a backup or a temporary removed by "
                    "hand, restore TAMBERL.TLQ, INDEX.TLQ, NAME.TLQ and LATEST.TLQ from one "
                    "backup taken before the run, then remove TLQSORT.JNL, then run tlqsort again",
                    false},
        // The files from the backup are never old to the record: restoring them again loops.
        PutBackCase{"AllFourFromAnOlderBackupAfterTwoRenames",
                    2,
                    {"TAMBERL.TLQ", "INDEX.TLQ", "NAME.TLQ", "LATEST.TLQ"},
                    "if the only backup is older than the run: restore TAMBERL.TLQ, INDEX.TLQ, "
                    "NAME.TLQ and LATEST.TLQ from it, then remove TLQSORT.JNL, NAME.TMP and "
                    "LATEST.TMP, then run tlqsort again",
                    true}),
    [](const auto& info) { return std::string(info.param.label); });

// Each ends exactly sorted, at once or once the advice is followed: an old file aside is put
// back where no rename was made, and the replacement completed where one was.
TEST_P(SetAsideTest, EndsSortedOrRefusedWithAdviceThatMakesTheSetWhole) {
    const SetAsideCase& c = GetParam();
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot backup = snapshot(dir.path());
    const Snapshot sorted = expectedAfterRun(backup);
    buildInterrupted(dir, c.renamed);
    setAsideAsARunDoes(dir, c.renamed, backup);
    if (c.event) {
        c.event(dir);
    }
    const Snapshot before = snapshot(dir.path());
    const std::string advice = runProgram(dir, checkOptions()).output;
    EXPECT_THAT(advice, HasSubstr(c.said));
    EXPECT_EQ(advice.find("what to do: run tlqsort again") == std::string::npos, c.refused)
        << advice;
    const ProgramRun run = runProgram(dir);
    if (c.refused) {
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 881"));
        EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
        followTheAdvice(dir, backup);
        EXPECT_EQ(runProgram(dir).status, 0);
    } else {
        EXPECT_EQ(run.status, 0) << run.errors;
    }
    EXPECT_EQ(withoutLog(snapshot(dir.path())), sorted);
    const std::string problems = runProgram(dir, checkOptions()).output;
    EXPECT_THAT(problems, Not(HasSubstr("replacement")));
    EXPECT_THAT(problems, Not(HasSubstr("temporaries")));
}

void appendToIndexAside(const TempDir& d) {
    appendTo(d, "INDEX.OLQ", "x");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetAsideTest,
    ::testing::Values(
        SetAsideCase{"EntryFileAsideBeforeAnyRename",
                     0,
                     {},
                     false,
                     "TAMBERL.TLQ missing, the old file set aside as TAMBERL.OLQ"},
        SetAsideCase{"IndexFileAsideAfterTheFirstRename",
                     1,
                     {},
                     false,
                     "INDEX.TLQ missing, the old file set aside as INDEX.OLQ"},
        SetAsideCase{"LatestListAsideAfterThreeRenames",
                     3,
                     {},
                     false,
                     "LATEST.TLQ missing, the old file set aside as LATEST.OLQ"},
        SetAsideCase{"EveryRenameMadeWithTheOldFilesAside",
                     4,
                     {},
                     false,
                     "TAMBERL.OLQ the old file, set aside"},
        SetAsideCase{"EveryRenameMadeWithTwoOldFilesAside", 4,
                     [](const TempDir& d) {
                         fs::remove(d.path() / "TAMBERL.OLQ");
                         fs::remove(d.path() / "INDEX.OLQ");
                     },
                     false, "NAME.OLQ the old file, set aside"},
        // A program made the entry file in the moment its name was free.
        SetAsideCase{"EntryFileMadeWhileItsOldOneWasAside", 0,
                     [](const TempDir& d) { d.write("TAMBERL.TLQ", "made anew"); }, true,
                     "TAMBERL.TLQ changed since the run"},
        SetAsideCase{"IndexFileMadeWhileItsOldOneWasAside", 1,
                     [](const TempDir& d) { d.write("INDEX.TLQ", "made anew"); }, true,
                     "or copy INDEX.OLQ, which is INDEX.TLQ as it was before the "
                     "run, to INDEX.TLQ"},
        SetAsideCase{"AsideFileChanged", 1, appendToIndexAside, true, "INDEX.OLQ not the old file"},
        SetAsideCase{"AsideFileRemoved", 1,
                     [](const TempDir& d) { fs::remove(d.path() / "INDEX.OLQ"); }, true,
                     "INDEX.TLQ missing"}),
    [](const auto& info) { return std::string(info.param.label); });

// The log with another name, a file elsewhere: a failing run writes nothing into it, on every
// system, and says so.
TEST(LogWithOtherNamesTest, IsNeverWritten) {
    TempDir dir;
    TempDir outside;
    writeDataSet(dir, descendingDataSet(14));
    outside.write("precious", "must stay as it is");
    fs::create_hard_link(outside.path() / "precious", dir.path() / "KORVELT.ERR");
    fs::remove(dir.path() / "INDEX.TLQ");
    fs::create_directory(dir.path() / "INDEX.TLQ");  // the run fails at its opening
    const Snapshot before = snapshot(dir.path());
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.errors, HasSubstr("KORVELT.ERR has other names: not written"));
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_EQ(outside.read("precious"), "must stay as it is");
}

// A replacement cut off after `renamed` renames, then its record removed by a person, or the
// record and every temporary but those the renames left.
struct RecordRemovedCase {
    const char* label;
    std::size_t renamed;
    bool blankDropped;  // the entry file is then shorter than the old index and name files
    const char* refusal;
    bool temporariesRemoved = false;
    bool nextSetAside = false;  // the next file's old one is aside, and each renamed one's
};

class RecordRemovedTest : public ::testing::TestWithParam<RecordRemovedCase> {
  protected:
    TempDir dir;
};

// Five entries in descending name order, none blank: every record count agrees before and
// after, and only the temporaries left show what happened.
DataSet descendingWithoutBlanks() {
    DataSet data;
    for (unsigned i = 0; i < 5; ++i) {
        data.entries.push_back(makeEntry("Name " + std::to_string(9 - i), i + 1));
    }
    data.latest = slot("first", "    1") + slot("last", "    5");
    return data;
}

// Files out of step are never sorted: the run touches nothing, tlqdump names the files and
// their counts, never says the temporaries were never renamed in, and its one action (the four
// files from the backup, the temporaries removed) makes the set whole.
TEST_P(RecordRemovedTest, IsRefusedAndTheAdviceRestoresTheFourFiles) {
    const RecordRemovedCase& c = GetParam();
    writeDataSet(dir, c.blankDropped ? descendingDataSet(14) : descendingWithoutBlanks());
    const Snapshot backup = snapshot(dir.path());
    const Snapshot sorted = expectedAfterRun(backup);
    writeCommitRecord(dir, backup, sorted);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string name = replacedFiles()[i].target.name;
        dir.write(i < c.renamed ? name : replacedFiles()[i].temporary.name, sorted.at(name));
    }
    if (c.nextSetAside) {
        setAsideAsARunDoes(dir, c.renamed, backup);
    }
    fs::remove(dir.path() / commitRecordName);
    if (c.temporariesRemoved) {
        for (const char* name : temporaryNames) {
            fs::remove(dir.path() / name);
        }
    }
    const Snapshot before = snapshot(dir.path());
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_THAT(logEntries(dir), ElementsAre(c.refusal));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    const ProgramRun check = runProgram(dir, checkOptions());
    EXPECT_EQ(check.status, 3);  // a person must act first
    EXPECT_THAT(check.output, Not(HasSubstr("never renamed in")));
    EXPECT_THAT(check.output, HasSubstr("out of step"));
    EXPECT_THAT(check.output,
                HasSubstr("what to do: restore TAMBERL.TLQ, INDEX.TLQ, NAME.TLQ and LATEST.TLQ "
                          "from a backup taken before the last run, "));
    for (const char* name : replacedNames) {
        dir.write(name, backup.at(name));
    }
    std::vector<std::string> left = temporariesIn(dir);
    for (const std::string& name : asidesIn(dir)) {
        left.push_back(name);
    }
    for (const std::string& name : left) {
        EXPECT_THAT(check.output, HasSubstr("then remove")) << name;
        EXPECT_THAT(check.output, HasSubstr(name));
        fs::remove(dir.path() / name);
    }
    EXPECT_EQ(runProgram(dir).status, 0);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), sorted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordRemovedTest,
    ::testing::Values(
        RecordRemovedCase{"AfterTheEntryFile", 1, false, "Error 62 in line 851"},
        RecordRemovedCase{"AfterTheIndexFile", 2, false, "Error 62 in line 852"},
        // Only the latest list is left in the old order.
        RecordRemovedCase{"AfterTheNameFile", 3, false, "Error 62 in line 881"},
        RecordRemovedCase{"AfterTheNameFileWithBlanksDropped", 3, true, "Error 62 in line 881"},
        RecordRemovedCase{"AfterTheEntryFileWithBlanksDropped", 1, true, "Error 62 in line 851"},
        // The temporaries removed too: the index file's count alone shows it.
        RecordRemovedCase{"AfterTheEntryFileWithBlanksDroppedAndTemporariesRemoved", 1, true,
                          "Error 62 in line 851", true},
        // Where renames cannot replace a held file: the old files aside show it.
        RecordRemovedCase{"WhileTheIndexFileWasAside", 1, false, "Error 62 in line 850", false,
                          true},
        RecordRemovedCase{"WhileTheEntryFileWasAsideWithTemporariesRemoved", 0, false,
                          "Error 62 in line 850", true, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A rewrite cut off before any rename, then its entry temporary removed by a person: an index or
// name temporary short of the entry file's records is the rewrite's, and a run sorts and
// removes it; a whole one (all a rewrite without blanks to drop writes) cannot be told from
// one that renames cut off leave, and the run refuses the files as out of step.
struct RewriteLeftoverCase {
    const char* label;
    const char* file;
    const char* temporary;
    std::size_t recordsShort;  // of the entry file's, in the temporary
    const char* refusal;       // or null: the run sorts
};

class RewriteLeftoverTest : public ::testing::TestWithParam<RewriteLeftoverCase> {
  protected:
    TempDir dir;
};

TEST_P(RewriteLeftoverTest, IsRemovedByTheRewriteUnlessWhole) {
    const RewriteLeftoverCase& c = GetParam();
    writeDataSet(dir, descendingWithoutBlanks());
    const Snapshot old = snapshot(dir.path());
    const Snapshot sorted = expectedAfterRun(old);
    const std::string whole = sorted.at(c.file);
    const std::size_t recordLength = whole.size() / 5;
    dir.write(c.temporary, whole.substr(0, whole.size() - c.recordsShort * recordLength));
    const Snapshot before = snapshot(dir.path());

    const ProgramRun check = runProgram(dir, checkOptions());
    const ProgramRun run = runProgram(dir);
    if (c.refusal == nullptr) {
        EXPECT_EQ(check.status, 1) << check.output;
        EXPECT_THAT(check.output, HasSubstr(std::string("temporaries present: ") + c.temporary +
                                            " (left by a cut-off run and never renamed in; the "
                                            "next rewrite removes them)"));
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(snapshot(dir.path()), sorted);
    } else {
        EXPECT_EQ(check.status, 3) << check.output;
        EXPECT_THAT(check.output, HasSubstr("out of step"));
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_THAT(logEntries(dir), ElementsAre(c.refusal));
        EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteLeftoverTest,
    ::testing::Values(
        RewriteLeftoverCase{"PartialIndexTemporary", "INDEX.TLQ", "INDEX.TMP", 2, nullptr},
        RewriteLeftoverCase{"EmptyNameTemporary", "NAME.TLQ", "NAME.TMP", 5, nullptr},
        RewriteLeftoverCase{"PartialNameTemporary", "NAME.TLQ", "NAME.TMP", 1, nullptr},
        RewriteLeftoverCase{"WholeIndexTemporary", "INDEX.TLQ", "INDEX.TMP", 0,
                            "Error 62 in line 851"},
        RewriteLeftoverCase{"WholeNameTemporary", "NAME.TLQ", "NAME.TMP", 0,
                            "Error 62 in line 852"}),
    [](const auto& info) { return std::string(info.param.label); });

// Another user plants a temporary and a record in a shared directory that say the entry file
// is already new: a run by root renames nothing of theirs in.
TEST(PlantedReplacementTest, IsRefusedAndTheAdviceRemovesIt) {
    TLQ_POSIX_ONLY("owners and shared sticky directories");
    if (!privileged()) {
        GTEST_SKIP() << "giving files to other users needs root";
    }
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot backup = snapshot(dir.path());
    Snapshot claimed = backup;
    claimed["TAMBERL.TLQ"] = "not what was there";
    claimed["INDEX.TLQ"] = std::string(14 * 11, 'p');
    Snapshot planted = backup;
    planted["INDEX.TLQ"] = claimed["INDEX.TLQ"];
    writeCommitRecord(dir, claimed, planted);
    dir.write("INDEX.TMP", planted.at("INDEX.TLQ"));
    fs::permissions(dir.path(), fs::perms(01777));
    for (const auto& item : fs::directory_iterator(dir.path())) {
        chown(item.path(), unprivilegedUser);
    }
    chown(dir.path() / commitRecordName, otherUser);
    chown(dir.path() / "INDEX.TMP", otherUser);
    const Snapshot before = snapshot(dir.path());
    EXPECT_EQ(runProgram(dir).status, 1);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 881"));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    followTheAdvice(dir, backup);
    EXPECT_FALSE(dir.exists("INDEX.TMP"));
    EXPECT_EQ(runProgram(dir).status, 0);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expectedAfterRun(backup));
}

// Gives each named file to `owner`, in a directory every user may write to.
void giveTo(const TempDir& dir, unsigned owner, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        chown(dir.path() / name, owner);
    }
}

void openToEveryUser(const TempDir& dir) {
    fs::permissions(dir.path(), fs::perms(0777));
    for (const auto& item : fs::directory_iterator(dir.path())) {
        fs::permissions(item.path(), fs::perms(0666));
        chown(item.path(), unprivilegedUser);
    }
}

ProgramOptions asTheUnprivilegedUser() {
    ProgramOptions options;
    options.user = unprivilegedUser;
    return options;
}

// In a group directory each data file keeps its owner and each temporary takes its file's: a
// run by one of the owners completes the replacement that another began.
TEST(OwnersTest, AReplacementAmongFilesOfDifferentOwnersIsCompleted) {
    TLQ_POSIX_ONLY("owners");
    if (!privileged()) {
        GTEST_SKIP() << "giving files to other users needs root";
    }
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot sorted = expectedAfterRun(snapshot(dir.path()));
    buildInterrupted(dir, 1);
    openToEveryUser(dir);
    giveTo(dir, otherUser, {"INDEX.TLQ", "INDEX.TMP", "NAME.TLQ", "NAME.TMP"});
    const ProgramRun run = runProgram(dir, asTheUnprivilegedUser());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(withoutLog(snapshot(dir.path())), sorted);
}

#ifndef _WIN32
struct OwnerAndMode {
    unsigned owner;
    fs::perms mode;
};

OwnerAndMode ownerAndModeOf(const fs::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        throw std::runtime_error("cannot stat " + file.string());
    }
    return {status.st_uid, fs::perms(status.st_mode & 07777)};
}

// A user's directory and files, of mode 0640; only the entry file where `onlyEntries`.
void usersDirectory(const TempDir& dir, bool onlyEntries) {
    fs::permissions(dir.path(), fs::perms(0755));
    chown(dir.path(), unprivilegedUser);
    for (const auto& item : fs::directory_iterator(dir.path())) {
        if (onlyEntries && item.path().filename() != "TAMBERL.TLQ") {
            fs::remove(item.path());
            continue;
        }
        fs::permissions(item.path(), fs::perms(0640));
        chown(item.path(), unprivilegedUser);
    }
}
#endif

// Root's run in a user's directory creates what is missing as the user's, with the entry
// file's mode: the application can write a data file it made, and the user's next failing run
// appends to the log root's run began.
TEST(OwnersTest, FilesRootsRunCreatesAreTheEntryFileOwners) {
    TLQ_POSIX_ONLY("owners");
#ifndef _WIN32
    if (!privileged()) {
        GTEST_SKIP() << "giving files to other users needs root";
    }
    {
        TempDir dir;
        dir.write("TAMBERL.TLQ", "");
        usersDirectory(dir, true);
        const ProgramRun run = runProgram(dir);
        EXPECT_EQ(run.status, 0) << run.errors;
        for (const char* name : {"INDEX.TLQ", "NAME.TLQ"}) {
            const OwnerAndMode created = ownerAndModeOf(dir.path() / name);
            EXPECT_EQ(created.owner, unprivilegedUser) << name;
            EXPECT_EQ(created.mode, fs::perms(0640)) << name;
        }
    }
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    usersDirectory(dir, false);
    fs::create_directory(dir.path() / "TAMBERL.TMP");  // in the way of the rewrite
    chown(dir.path() / "TAMBERL.TMP", unprivilegedUser);
    EXPECT_EQ(runProgram(dir).status, 1);
    const OwnerAndMode log = ownerAndModeOf(dir.path() / logName);
    EXPECT_EQ(log.owner, unprivilegedUser);
    EXPECT_EQ(log.mode, fs::perms(0640));
    const ProgramRun usersRun = runProgram(dir, asTheUnprivilegedUser());
    EXPECT_EQ(usersRun.status, 1) << usersRun.errors;
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 880", "Error 75 in line 880"));
#endif
}

// A read-only entry file gives a log its owner can still append to.
TEST(OwnersTest, ALogMadeBesideAReadOnlyEntryFileStaysWritableByItsOwner) {
    TLQ_POSIX_ONLY("permission bits");
#ifndef _WIN32
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    fs::create_directory(dir.path() / "TAMBERL.TMP");
    fs::permissions(dir.path() / "TAMBERL.TLQ", fs::perms(0440));
    EXPECT_EQ(runProgram(dir).status, 1);
    EXPECT_EQ(ownerAndModeOf(dir.path() / logName).mode, fs::perms(0640));
#endif
}

// A temporary of a user who owns no data file, beside a set already partly new: removing it
// alone would leave a mix, so the advice names its owner and restores the new files first.
TEST(OwnersTest, AStrangersTemporaryBesideANewFileIsRefusedWithAdviceThatKeepsTheSetWhole) {
    TLQ_POSIX_ONLY("owners");
    if (!privileged()) {
        GTEST_SKIP() << "giving files to other users needs root";
    }
    constexpr unsigned stranger = otherUser + 1;
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot backup = snapshot(dir.path());
    buildInterrupted(dir, 1);
    openToEveryUser(dir);
    giveTo(dir, stranger, {"INDEX.TMP"});
    const Snapshot before = snapshot(dir.path());
    EXPECT_EQ(runProgram(dir, asTheUnprivilegedUser()).status, 1);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 881"));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    const std::string advice = runProgram(dir, checkOptions()).output;
    EXPECT_THAT(advice, HasSubstr("INDEX.TMP is no regular file, or belongs to user " +
                                  std::to_string(stranger)));
    EXPECT_THAT(advice, Not(HasSubstr("no run wrote them here")));
    followTheAdvice(dir, backup);
    EXPECT_EQ(runProgram(dir, asTheUnprivilegedUser()).status, 0);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expectedAfterRun(backup));
}

// A leftover temporary of a user whose temporaries no run makes is not the run's to remove.
TEST(OwnersTest, AStrangersLeftoverTemporaryIsRefusedAndLeftAlone) {
    TLQ_POSIX_ONLY("owners and shared sticky directories");
    if (!privileged()) {
        GTEST_SKIP() << "giving files to other users needs root";
    }
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    dir.write("INDEX.TMP", "another user's");
    openToEveryUser(dir);
    fs::permissions(dir.path(), fs::perms(01777));
    giveTo(dir, otherUser, {"INDEX.TMP"});
    const Snapshot before = snapshot(dir.path());
    const ProgramRun run = runProgram(dir, asTheUnprivilegedUser());
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 70 in line 880"));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    EXPECT_THAT(runProgram(dir, checkOptions()).output,
                HasSubstr("INDEX.TMP belongs to user " + std::to_string(otherUser)));
}

// The record says there was no latest list before the run; the application made one after the
// crash: the advice removes it rather than restoring one that never was.
TEST(LatestListTest, ALatestListMadeAfterTheCrashIsRemovedByTheAdvice) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    fs::remove(dir.path() / "LATEST.TLQ");
    const Snapshot backup = snapshot(dir.path());
    const Snapshot sorted = expectedAfterRun(backup);
    writeCommitRecord(dir, backup, sorted);
    dir.write("TAMBERL.TLQ", sorted.at("TAMBERL.TLQ"));
    dir.write("INDEX.TLQ", sorted.at("INDEX.TLQ"));
    dir.write("NAME.TMP", sorted.at("NAME.TLQ"));
    dir.write("LATEST.TMP", "");
    dir.write("LATEST.TLQ", slot("made later", "    1"));
    const Snapshot before = snapshot(dir.path());
    EXPECT_EQ(runProgram(dir).status, 1);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    EXPECT_THAT(runProgram(dir, checkOptions()).output,
                HasSubstr("what to do: restore TAMBERL.TLQ and INDEX.TLQ from a backup taken "
                          "before the run, then remove LATEST.TLQ, then run tlqsort again"));
    followTheAdvice(dir, backup);
    EXPECT_EQ(runProgram(dir).status, 0);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), sorted);
}

// The record and the temporaries are only read to be judged: read-only ones are judged as
// any, and the run completes or refuses with 75 as tlqdump says.
TEST(OwnersTest, AReadOnlyRecordAndTemporariesAreJudgedAsAny) {
    TLQ_POSIX_ONLY("permissions");
    if (!privileged()) {
        GTEST_SKIP() << "switching to an ordinary user needs root";
    }
    for (const bool temporaryLost : {false, true}) {
        TempDir dir;
        writeDataSet(dir, descendingDataSet(14));
        const Snapshot sorted = expectedAfterRun(snapshot(dir.path()));
        buildInterrupted(dir, 2);
        if (temporaryLost) {
            fs::remove(dir.path() / "NAME.TMP");
        }
        openToEveryUser(dir);
        fs::permissions(dir.path() / commitRecordName, fs::perms(0444));
        if (temporaryLost) {
            // A temporary renamed in becomes a data file, which must be writable: only those
            // of a refused run stay read-only.
            for (const std::string& name : temporariesIn(dir)) {
                fs::permissions(dir.path() / name, fs::perms(0444));
            }
        }
        const Snapshot before = snapshot(dir.path());
        const ProgramRun run = runProgram(dir, asTheUnprivilegedUser());
        if (temporaryLost) {
            EXPECT_EQ(run.status, 1);
            EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 881"));
            EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
        } else {
            EXPECT_EQ(run.status, 0) << run.errors;
            EXPECT_EQ(withoutLog(snapshot(dir.path())), sorted);
        }
    }
}

// Another program appends an entry after the run read the files and before it holds them: the
// run fails rather than rename the entry away, and removes what it wrote.
class AppendBeforeTheRenames final : public ForwardingFileSystem {
  public:
    explicit AppendBeforeTheRenames(const TempDir& dir)
        : ForwardingFileSystem(openDirectory(dir.path().string())), dir_(dir) {}

  private:
    bool intercept(Operation operation, const std::string&) override {
        if (operation == Operation::checkRenamable && !appended_) {
            appended_ = true;
            appendTo(dir_, "TAMBERL.TLQ", std::string(1042, 'e'));
            appendTo(dir_, "INDEX.TLQ", std::string(11, '9'));
            appendTo(dir_, "NAME.TLQ", "Added meanwhile" + std::string(64 - 15, ' '));
        }
        return true;
    }

    const TempDir& dir_;
    bool appended_ = false;
};

TEST(ChangedWhileRunningTest, AnEntryAddedBeforeTheRenamesFailsTheRunAndStays) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    Snapshot expected = snapshot(dir.path());
    expected["TAMBERL.TLQ"] += std::string(1042, 'e');
    expected["INDEX.TLQ"] += std::string(11, '9');
    expected["NAME.TLQ"] += "Added meanwhile" + std::string(64 - 15, ' ');
    {
        AppendBeforeTheRenames fileSystem(dir);  // holds the directory while it lives
        EXPECT_EQ(runWith(fileSystem), 1);
    }
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 881"));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expected);
    // Run again, it sorts the set with the new entry.
    EXPECT_EQ(runIn(dir), 0);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expectedAfterRun(expected));
}

std::string editedName() {
    return "Edited meanwhile" + std::string(64 - 16, ' ');
}

// An edit in place that keeps the file's size and time, as any edit within one tick of a
// one-second clock does (ext2 with 128-byte inodes, FAT): made after the run read the file and
// before it holds it, it is found by the contents, and kept.
class SameSizeEditBeforeTheHold final : public ForwardingFileSystem {
  public:
    SameSizeEditBeforeTheHold(const TempDir& dir, bool putTheTimeBack)
        : ForwardingFileSystem(openDirectory(dir.path().string())),
          dir_(dir),
          putTheTimeBack_(putTheTimeBack) {}

    bool keptItsTime = false;  // the edit left the file's time as it was

  private:
    bool intercept(Operation operation, const std::string&) override {
        if (operation == Operation::checkRenamable && !edited_) {
            edited_ = true;
            const fs::path names = dir_.path() / "NAME.TLQ";
            const FileTime time = modifiedTime(names);
            editFirstRecord(dir_, "NAME.TLQ", editedName());
            if (putTheTimeBack_) {
                setModifiedTime(names, time);
            }
            keptItsTime = modifiedTime(names) == time;
        }
        return true;
    }

    const TempDir& dir_;
    bool putTheTimeBack_;
    bool edited_ = false;
};

#ifndef _WIN32
// An ext2 file system with 128-byte inodes, whose times count whole seconds, mounted over the
// directory while this object lives; says why where it cannot be made (it needs root and loop
// devices).
class OneSecondClockDisk {
  public:
    explicit OneSecondClockDisk(const TempDir& dir) : mountPoint_(dir.path()) {
        image_ = mountPoint_.string() + ".img";
        const std::string commands = "truncate -s 16M '" + image_ +
                                     "' && mkfs.ext2 -q -F -I 128 '" + image_ +
                                     "' 2>/dev/null && mount -o loop '" + image_ + "' '" +
                                     mountPoint_.string() + "' 2>/dev/null";
        mounted_ = privileged() && std::system(commands.c_str()) == 0;
    }
    ~OneSecondClockDisk() {
        if (mounted_) {
            std::system(("umount '" + mountPoint_.string() + "'").c_str());
        }
        std::error_code ignored;
        fs::remove(image_, ignored);
    }
    OneSecondClockDisk(const OneSecondClockDisk&) = delete;
    OneSecondClockDisk& operator=(const OneSecondClockDisk&) = delete;

    bool mounted() const { return mounted_; }

  private:
    fs::path mountPoint_;
    std::string image_;
    bool mounted_ = false;
};
#endif

// Runs with the edit made before the hold; returns whether the edit kept the file's time.
bool runWithASameSizeEdit(const TempDir& dir, bool putTheTimeBack) {
    SameSizeEditBeforeTheHold fileSystem(dir, putTheTimeBack);  // holds the directory
    EXPECT_EQ(runWith(fileSystem), 1);
    return fileSystem.keptItsTime;
}

void expectTheEditKept(const TempDir& dir, const Snapshot& before) {
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 881"));
    Snapshot expected = before;
    expected["NAME.TLQ"] =
        "Edited meanwhile" + std::string(64 - 16, ' ') + before.at("NAME.TLQ").substr(64);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expected);
}

TEST(ChangedWhileRunningTest, ASameSizeEditThatKeepsTheTimeIsFoundAndKept) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot before = snapshot(dir.path());
    EXPECT_TRUE(runWithASameSizeEdit(dir, true));
    expectTheEditKept(dir, before);
}

// A data file reached through a link is judged by the file it reaches, whose edit leaves the
// link as it was.
TEST(ChangedWhileRunningTest, AnEditOfTheFileALinkReachesIsFoundAndKept) {
    TLQ_POSIX_ONLY("symbolic links");
    TempDir dir;
    TempDir outside;
    writeDataSet(dir, descendingDataSet(14));
    fs::rename(dir.path() / "NAME.TLQ", outside.path() / "names");
    const std::string names = outside.read("names");
    fs::create_symlink(outside.path() / "names", dir.path() / "NAME.TLQ");
    const Snapshot before = snapshot(dir.path());  // the link aside
    runWithASameSizeEdit(dir, false);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 881"));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "NAME.TLQ"));
    EXPECT_EQ(outside.read("names"),
              "Edited meanwhile" + std::string(64 - 16, ' ') + names.substr(64));
}

// The same on a real one-second clock: the data set is written at the start of a second and
// edited within it, as a person's save right after the application's is.
TEST(ChangedWhileRunningTest, ASameSizeEditWithinASecondOnAOneSecondClockIsFoundAndKept) {
    TLQ_POSIX_ONLY("loop devices");
#ifndef _WIN32
    TempDir dir;
    const OneSecondClockDisk disk(dir);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no ext2 file system with 128-byte inodes on a loop device here: this "
                        "needs root, mkfs.ext2 and a loop device";
    }
    for (int attempt = 1;; ++attempt) {
        const auto now = std::chrono::system_clock::now();
        std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) +
                                      std::chrono::milliseconds(5));
        fs::remove(dir.path() / "KORVELT.ERR");
        writeDataSet(dir, descendingDataSet(14));
        const Snapshot before = snapshot(dir.path());
        // Within the second, on most attempts the first: an edit a second later shows in the
        // time, and is tried again.
        if (runWithASameSizeEdit(dir, false) || attempt == 3) {
            expectTheEditKept(dir, before);
            break;
        }
    }
#endif
}

// A record planted between the run's look and its create is not the run's: the clean-up
// leaves it, and removes only the temporaries the run created.
class RecordPlantedBeforeItsCreate final : public ForwardingFileSystem {
  public:
    explicit RecordPlantedBeforeItsCreate(const TempDir& dir)
        : ForwardingFileSystem(openDirectory(dir.path().string())), dir_(dir) {}

  private:
    bool intercept(Operation operation, const std::string& name) override {
        if (operation == Operation::createTemporary && name == commitRecordName) {
            dir_.write(commitRecordName, "planted");
        }
        return true;
    }

    const TempDir& dir_;
};

TEST(CleanUpTest, ARecordPlantedBeforeItsCreateIsLeftAlone) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    Snapshot expected = snapshot(dir.path());
    expected[commitRecordName] = "planted";
    {
        RecordPlantedBeforeItsCreate fileSystem(dir);  // holds the directory while it lives
        EXPECT_EQ(runWith(fileSystem), 1);
    }
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 58 in line 881"));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expected);
}

// Notes every operation on the directory, in order.
class OperationLog final : public ForwardingFileSystem {
  public:
    explicit OperationLog(const TempDir& dir)
        : ForwardingFileSystem(openDirectory(dir.path().string())) {}

    std::vector<std::pair<Operation, std::string>> operations;

  private:
    bool intercept(Operation operation, const std::string& name) override {
        operations.emplace_back(operation, name);
        return true;
    }
};

// The record's removal reaches the disk before the run ends: a power cut afterwards cannot
// bring back a record of a replacement that is over (and block the application's next edit).
TEST(RecordRemovalTest, IsFlushedWithTheDirectory) {
    for (const bool completion : {false, true}) {
        TempDir dir;
        if (completion) {
            buildInterrupted(dir, 2);  // an earlier run's replacement, completed
        } else {
            writeDataSet(dir, descendingDataSet(14));  // a replacement of its own
        }
        OperationLog fileSystem(dir);
        EXPECT_EQ(runWith(fileSystem), 0);
        const auto& operations = fileSystem.operations;
        const auto removal =
            std::find(operations.begin(), operations.end(),
                      std::pair<Operation, std::string>{Operation::remove, commitRecordName});
        ASSERT_NE(removal, operations.end()) << completion;
        EXPECT_TRUE(std::any_of(std::next(removal), operations.end(), [](const auto& operation) {
            return operation.first == Operation::syncDirectory;
        })) << completion;
    }
}

// Every file the run replaces is opened for writing before anything is written, so an
// immutable one stops the run at its opening.
TEST_F(DirectoryStateTest, AnImmutableDataFileStopsTheRunAtItsOpening) {
    TLQ_POSIX_ONLY("the immutable flag");
    writeDataSet(dir, descendingDataSet(14));
    if (!setImmutable(dir.path() / "NAME.TLQ", true)) {
        GTEST_SKIP() << "this file system or user cannot set the immutable flag";
    }
    const Snapshot before = snapshot(dir.path());
    EXPECT_EQ(runIn(dir), 1);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 70 in line 852"));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
}

#ifndef _WIN32
// While the files to be replaced are held, "the application" opens one of them from a thread of
// its own: the open waits for the hold to go, and the signal the kernel sends the holder
// meanwhile must not end the run. The open begins at the first look at the files after the hold
// is taken (as the run reads the files to prove them unchanged) or at the first rename.
class OpenWhileHeld final : public ForwardingFileSystem {
  public:
    OpenWhileHeld(const fs::path& directory, Operation moment)
        : ForwardingFileSystem(openDirectory(directory.string())),
          directory_(directory),
          moment_(moment) {}
    ~OpenWhileHeld() override {
        if (opener_.joinable()) {
            opener_.join();
        }
    }

    int openedDescriptor() {
        opener_.join();
        return opened_;
    }

  private:
    bool intercept(Operation operation, const std::string&) override {
        held_ = held_ || operation == Operation::holdExclusively;
        if (held_ && operation == moment_ && !opener_.joinable()) {
            opener_ = std::thread(
                [this] { opened_ = ::open((directory_ / "NAME.TLQ").c_str(), O_RDONLY); });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    fs::path directory_;
    Operation moment_;
    bool held_ = false;
    std::thread opener_;
    int opened_ = -1;
};

// The file the descriptor reads is the one under the name.
bool underTheName(int descriptor, const fs::path& file) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(descriptor, &opened) == 0 && ::stat(file.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
#endif

struct OpenWhileHeldCase {
    const char* label;
    Operation moment;
    bool sorted;  // the renames were made: the open got the replaced file
};

using OpenWhileHeldTest = ScratchDirectories<OpenWhileHeldCase>;

// Begun before the renames, the open makes the run let go and rename nothing: the application
// gets the data file itself. Begun during the renames, it gets the file that was replaced: the
// set is sorted, and the run says so rather than end well.
TEST_P(OpenWhileHeldTest, FailsTheRunAndNeverEndsWell) {
    TLQ_POSIX_ONLY("write leases");
#ifndef _WIN32
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot before = snapshot(dir.path());
    int opened = -1;
    std::string notice;
    {
        OpenWhileHeld fileSystem(dir.path(), GetParam().moment);
        RecordingConsole console;
        tlq::Run run(fileSystem, console);
        EXPECT_EQ(run.execute(), 1);
        notice = run.failureNotice();
        opened = fileSystem.openedDescriptor();
    }
    // Nothing left in the directory shows that a program holds a replaced file: only this run
    // can tell the person to open it again.
    EXPECT_EQ(notice.find("close it and open it again") != std::string::npos, GetParam().sorted)
        << notice;
    ASSERT_GE(opened, 0);
    EXPECT_EQ(underTheName(opened, dir.path() / "NAME.TLQ"), !GetParam().sorted);
    ::close(opened);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 75 in line 881"));
    EXPECT_EQ(withoutLog(snapshot(dir.path())),
              GetParam().sorted ? expectedAfterRun(before) : before);
#endif
}

#ifndef _WIN32
// Just before the hold, the name file stops being readable by the run's user: no lease can be
// taken on it, for a reason that is no "leases cannot be had here".
class UnreadableAtTheHold final : public ForwardingFileSystem {
  public:
    explicit UnreadableAtTheHold(const fs::path& directory)
        : ForwardingFileSystem(openDirectory(directory.string())), directory_(directory) {}

  private:
    bool intercept(Operation operation, const std::string&) override {
        if (operation == Operation::holdExclusively) {
            fs::permissions(directory_ / "NAME.TLQ", fs::perms(0200));
        }
        return true;
    }

    fs::path directory_;
};

// Runs the program logic in a child process of the unprivileged user; its exit status.
int runAsTheUnprivilegedUser(const std::function<int()>& run) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedUser) != 0 ||
            ::setuid(unprivilegedUser) != 0) {
            ::_exit(126);
        }
        ::_exit(run());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// At the hold only the refusals that mean "no lease can be had here" are passed over: a file
// the run can no longer open fails the run, the set as it was.
TEST(HoldTest, AFileThatCannotBeOpenedAtTheHoldFailsTheRun) {
    TLQ_POSIX_ONLY("write leases and permission bits");
#ifndef _WIN32
    if (!privileged()) {
        GTEST_SKIP() << "switching to an ordinary user needs root";
    }
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    openToEveryUser(dir);
    const Snapshot before = snapshot(dir.path());
    EXPECT_EQ(runAsTheUnprivilegedUser([&] {
                  UnreadableAtTheHold fileSystem(dir.path());
                  return runWith(fileSystem);
              }),
              1);
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 70 in line 881"));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
#endif
}

// Just before one open of root's run, the user swaps a data file for a link of theirs to a file
// of root's outside the directory, with the same contents: the open neither follows the link
// nor holds the file it reaches, whether it opens the files or holds them.
class LinkSwappedIn final : public ForwardingFileSystem {
  public:
    LinkSwappedIn(const TempDir& dir, const TempDir& outside, Operation moment, const char* name)
        : ForwardingFileSystem(openDirectory(dir.path().string())),
          dir_(dir),
          outside_(outside),
          moment_(moment),
          name_(name) {}

  private:
    bool intercept(Operation operation, const std::string& about) override {
        const bool hold = operation == Operation::holdExclusively;
        if (operation == moment_ && (hold || about == name_) && !swapped_) {
            swapped_ = true;
            linkToRootsFile(dir_, outside_, name_);
        }
        return true;
    }

    const TempDir& dir_;
    const TempDir& outside_;
    Operation moment_;
    const char* name_;
    bool swapped_ = false;
};

struct LinkSwappedInCase {
    const char* label;
    Operation moment;
    const char* name;
    const char* refusal;
};

using LinkSwappedInTest = ScratchDirectories<LinkSwappedInCase>;

TEST_P(LinkSwappedInTest, IsRefusedAndWhatItReachesLeftAlone) {
    const LinkSwappedInCase& c = GetParam();
    TLQ_POSIX_ONLY("symbolic links and owners");
    if (!privileged()) {
        GTEST_SKIP() << "giving a link to another user needs root";
    }
    writeDataSet(dir, descendingDataSet(14));
    Snapshot before = snapshot(dir.path());
    const std::string contents = before.at(c.name);
    {
        LinkSwappedIn fileSystem(dir, outside, c.moment, c.name);
        EXPECT_EQ(runWith(fileSystem), 1);
    }
    EXPECT_THAT(logEntries(dir), ElementsAre(c.refusal));
    EXPECT_TRUE(fs::is_symlink(dir.path() / c.name));
    EXPECT_EQ(outside.read("roots"), contents);
    EXPECT_EQ(fs::status(outside.path() / "roots").permissions(), fs::perms(04755));
    before.erase(c.name);  // a link now, which a snapshot leaves out
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, LinkSwappedInTest,
    ::testing::Values(LinkSwappedInCase{"EntryFileBeforeItsOpen", Operation::openData,
                                        "TAMBERL.TLQ", "Error 70 in line 850"},
                      LinkSwappedInCase{"LatestFileBeforeItsOpen", Operation::openIfPresent,
                                        "LATEST.TLQ", "Error 70 in line 881"},
                      LinkSwappedInCase{"EntryFileBeforeTheHold", Operation::holdExclusively,
                                        "TAMBERL.TLQ", "Error 70 in line 881"},
                      LinkSwappedInCase{"NameFileBeforeTheHold", Operation::holdExclusively,
                                        "NAME.TLQ", "Error 70 in line 881"},
                      LinkSwappedInCase{"LatestFileBeforeTheHold", Operation::holdExclusively,
                                        "LATEST.TLQ", "Error 70 in line 881"}),
    [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Moments, OpenWhileHeldTest,
    ::testing::Values(OpenWhileHeldCase{"BeforeTheRenames", Operation::readAt, false},
                      OpenWhileHeldCase{"DuringTheRenames", Operation::rename, true}),
    [](const auto& info) { return std::string(info.param.label); });

#ifndef _WIN32
// Another program holds a lease on a data file while the run works, as a file server does for
// its clients' oplocks. The signal a broken lease brings is ignored meanwhile.
class LeaseOfAnotherProgram {
  public:
    LeaseOfAnotherProgram(const fs::path& file, int type)
        : file_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGIO, &ignore, &previous_);
        taken_ = file_ >= 0 && ::fcntl(file_, F_SETLEASE, type) == 0;
    }
    ~LeaseOfAnotherProgram() {
        ::close(file_);  // only read
        ::sigaction(SIGIO, &previous_, nullptr);
    }
    LeaseOfAnotherProgram(const LeaseOfAnotherProgram&) = delete;
    LeaseOfAnotherProgram& operator=(const LeaseOfAnotherProgram&) = delete;

    bool taken() const { return taken_; }
    int type() const { return ::fcntl(file_, F_GETLEASE); }

  private:
    int file_;
    bool taken_ = false;
    struct sigaction previous_ {};
};
#endif

struct LeaseCase {
    const char* label;
    bool write;  // a write lease, which any open breaks; else a read lease
    const char* refusal;
};

using LeaseTest = ScratchDirectories<LeaseCase>;

// A lease of another program is 75, never an input/output error: a write lease fails the open
// at once; a read lease the run's read-only opens leave alone, and the file, open elsewhere,
// fails the hold.
TEST_P(LeaseTest, IsOpenInAnotherProgramAndAReadLeaseStays) {
    TLQ_POSIX_ONLY("leases");
#ifndef _WIN32
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot before = snapshot(dir.path());
    {
        const LeaseOfAnotherProgram lease(dir.path() / "NAME.TLQ",
                                          GetParam().write ? F_WRLCK : F_RDLCK);
        if (!lease.taken()) {
            GTEST_SKIP() << "this file system or user cannot take a lease";
        }
        const ProgramRun run = runProgram(dir);
        EXPECT_EQ(run.status, 1) << run.errors;
        if (!GetParam().write) {
            EXPECT_EQ(lease.type(), F_RDLCK);
        }
    }
    EXPECT_THAT(logEntries(dir), ElementsAre(GetParam().refusal));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
#endif
}

INSTANTIATE_TEST_SUITE_P(Leases, LeaseTest,
                         ::testing::Values(LeaseCase{"WriteLease", true, "Error 75 in line 852"},
                                           LeaseCase{"ReadLease", false, "Error 75 in line 881"}),
                         [](const auto& info) { return std::string(info.param.label); });

struct UnchangeableCase {
    const char* label;
    bool sorted;        // the data are in order already: nothing to do
    const char* entry;  // the logged failure, or null
};

using UnchangeableDirectoryTest = ScratchDirectories<UnchangeableCase>;

// A directory the run may not change ends alike on both systems: with nothing to do the run
// ends well; with work to do it fails when it first needs to change the directory, and logs
// that in the log that is there.
TEST_P(UnchangeableDirectoryTest, EndsAsOnEverySystem) {
    writeDataSet(dir, descendingDataSet(14));
    if (GetParam().sorted) {
        for (const auto& [name, bytes] : expectedAfterRun(snapshot(dir.path()))) {
            dir.write(name, bytes);
        }
    }
    dir.write("KORVELT.ERR", "");
    const Snapshot before = snapshot(dir.path());
    if (!makeUnchangeable(dir.path())) {
        GTEST_SKIP() << "this user can change any directory (Wine's files as root)";
    }
    const ProgramRun run = runProgram(dir);
    if (GetParam().entry == nullptr) {
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(snapshot(dir.path()), before);
    } else {
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_THAT(logEntries(dir), ElementsAre(GetParam().entry));
        EXPECT_EQ(run.errors, noticeFor(GetParam().entry));
        EXPECT_EQ(withoutLog(snapshot(dir.path())), withoutLog(before));
    }
}

INSTANTIATE_TEST_SUITE_P(Directories, UnchangeableDirectoryTest,
                         ::testing::Values(UnchangeableCase{"NothingToDo", true, nullptr},
                                           UnchangeableCase{"WorkToDo", false,
                                                            "Error 70 in line 880"}),
                         [](const auto& info) { return std::string(info.param.label); });

#ifndef _WIN32
// A small tmpfs mounted over a directory while the object lives.
class SmallTmpfs {
  public:
    explicit SmallTmpfs(const fs::path& at, const char* size = "size=8m") : at_(at) {
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, size) == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    bool makeReadOnly() const {
        return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    std::uint64_t freeBlocks() const {
        struct statvfs space {};
        ::statvfs(at_.c_str(), &space);
        return space.f_bfree;
    }

  private:
    fs::path at_;
    bool mounted_ = false;
};
#endif

// A sparse data file far larger than its file system: reading it fills none of its holes, and
// the copy that would fill the disk is a logged 61, with the file system as it was.
TEST(SparseFileTest, ReadingFillsNoHoleAndAFullDiskIsLogged) {
    TLQ_POSIX_ONLY("tmpfs");
#ifndef _WIN32
    TempDir dir;
    const SmallTmpfs tmpfs(dir.path(), "size=4m");
    if (!tmpfs.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    // 4000 entries more in each data file, all holes: in step, and more than the file system
    // holds once written, as the rewrite's temporaries are.
    writeDataSet(dir, descendingDataSet(14));
    for (const char* name : {"TAMBERL.TLQ", "INDEX.TLQ", "NAME.TLQ"}) {
        const std::uintmax_t size = fs::file_size(dir.path() / name);
        fs::resize_file(dir.path() / name, size / 14 * (14 + 4000));
    }
    const Snapshot before = snapshot(dir.path());
    const std::uint64_t freeBefore = tmpfs.freeBlocks();
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 61 in line 880"));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    EXPECT_GE(tmpfs.freeBlocks() + 1, freeBefore);  // the log's one page at most
#endif
}

// On a file system mounted read-only, as in a directory the run may not change, a set with
// nothing to do ends well, and tlqdump --check finds nothing in its way.
TEST(ReadOnlyMountTest, ASetWithNothingToDoEndsWell) {
    TLQ_POSIX_ONLY("mounts");
#ifndef _WIN32
    TempDir dir;
    const SmallTmpfs tmpfs(dir.path());
    if (!tmpfs.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    writeDataSet(dir, descendingDataSet(14));
    for (const auto& [name, bytes] : expectedAfterRun(snapshot(dir.path()))) {
        dir.write(name, bytes);
    }
    const Snapshot before = snapshot(dir.path());
    ASSERT_TRUE(tmpfs.makeReadOnly());
    const ProgramRun check = runProgram(dir, checkOptions());
    EXPECT_EQ(check.status, 0) << check.output;  // nothing to do, and nothing in a run's way
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(snapshot(dir.path()), before);
#endif
}

// A leftover temporary the run cannot delete stops the rewrite; the failure is logged, and
// the trap's clean-up leaves what this run did not create.
TEST_F(DirectoryStateTest, AnUndeletableLeftoverTemporaryStillLetsTheFailureBeLogged) {
    TLQ_POSIX_ONLY("the immutable flag");
    writeDataSet(dir, descendingDataSet(14));
    dir.write("TAMBERL.TMP", "left by a cut-off run");
    dir.write("INDEX.TMP", "left by a cut-off run");
    if (!setImmutable(dir.path() / "INDEX.TMP", true)) {
        GTEST_SKIP() << "this file system or user cannot set the immutable flag";
    }
    const Snapshot before = snapshot(dir.path());
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, noticeFor("Error 70 in line 880"));
    EXPECT_THAT(logEntries(dir), ElementsAre("Error 70 in line 880"));
    // The entry temporary goes last, so it stays beside the undeletable one: an index
    // temporary alone would show renames cut off. Everything is as it was.
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
}

struct ReadOnlyCase {
    const char* label;
    const char* name;
    const char* entry;  // where the attribute is honoured
};

using ReadOnlyFileTest = ScratchDirectories<ReadOnlyCase>;

bool readOnly(const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// A file without write permission: on Windows the read-only attribute, a person's "do not
// change", which even a system that lets the run write it (Wine, to root) must honour. The
// run refuses it at its opening and changes nothing; once the attribute is cleared, a run
// sorts, with nothing left over that it cannot remove. On POSIX systems root may write such a
// file, and the run replaces it by one with the same mode, as it gives every new file its old
// one's mode.
TEST_P(ReadOnlyFileTest, IsRefusedAtItsOpeningOrReplacedWithItsMode) {
    writeDataSet(dir, descendingDataSet(14));
    const fs::path file = dir.path() / GetParam().name;
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ASSERT_TRUE(readOnly(file));
    const Snapshot before = snapshot(dir.path());
#ifdef _WIN32
    const bool honoured = true;
#else
    const bool honoured = !privileged();
#endif
    const ProgramRun run = runProgram(dir);
    if (!honoured) {
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(snapshot(dir.path()), expectedAfterRun(before));
        EXPECT_TRUE(readOnly(file));
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        return;
    }
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_THAT(logEntries(dir), ElementsAre(GetParam().entry));
    EXPECT_EQ(run.errors, noticeFor(GetParam().entry));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    EXPECT_TRUE(readOnly(file));
    for (const auto& item : fs::directory_iterator(dir.path())) {
        EXPECT_TRUE(item.path() == file || !readOnly(item.path())) << item.path();
    }

    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    const ProgramRun again = runProgram(dir);
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expectedAfterRun(before));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadOnlyFileTest,
    ::testing::Values(ReadOnlyCase{"EntryFile", "TAMBERL.TLQ", "Error 70 in line 850"},
                      ReadOnlyCase{"IndexFile", "INDEX.TLQ", "Error 70 in line 851"},
                      ReadOnlyCase{"NameFile", "NAME.TLQ", "Error 70 in line 852"},
                      ReadOnlyCase{"LatestFile", "LATEST.TLQ", "Error 70 in line 881"}),
    [](const auto& info) { return std::string(info.param.label); });

// A data or latest file, or the directory, that the run's user may not write (on Windows: has
// the read-only attribute), as tlqdump --check finds it and as the run then meets it: a data
// file stops every run at its opening, the latest list only a run that renumbers it; a
// directory only a run with work to do. Once the advice is followed, a run sorts.
struct UnwritableCase {
    const char* label;
    const char* name;  // "" for the directory
    bool sorted;
    const char* entry;  // the run's refusal, or null: the run ends well
    const char* stage;  // in the check's line, where it names a refusal
};

using UnwritableFileTest = ScratchDirectories<UnwritableCase>;

TEST_P(UnwritableFileTest, TlqdumpSaysWhatTheRunThenMeets) {
    const UnwritableCase& c = GetParam();
    writeDataSet(dir, descendingDataSet(14));
    if (c.sorted) {
        for (const auto& [name, bytes] : expectedAfterRun(snapshot(dir.path()))) {
            dir.write(name, bytes);
        }
    }
    ProgramOptions run;
    ProgramOptions look = checkOptions();
    if (privileged()) {
        // Root may write any file: the run is an ordinary user's, who owns the directory.
        chown(dir.path(), unprivilegedUser);
        for (const auto& item : fs::directory_iterator(dir.path())) {
            chown(item.path(), unprivilegedUser);
        }
        run.user = look.user = unprivilegedUser;
    }
    const fs::path unwritable = dir.path() / c.name;
    const auto writePermissions =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(unwritable, writePermissions, fs::perm_options::remove);
    const Snapshot before = snapshot(dir.path());

    const ProgramRun check = runProgram(dir, look);
    if (c.stage == nullptr) {
        EXPECT_EQ(check.status, c.sorted ? 0 : 1) << check.output;
    } else {
#ifdef _WIN32
        const std::string problem = std::string(c.name) + " has the read-only attribute";
        const std::string advice = std::string("what to do: clear its read-only attribute ") +
                                   "(attrib -r " + c.name + "), then run tlqsort\n";
#else
        const std::string problem = std::string(c.name) + " may not be written by this user";
        const std::string advice = std::string("what to do: give the user who runs tlqsort ") +
                                   "write permission to " + c.name + " (chmod u+w " + c.name +
                                   " where that user owns it), then run tlqsort\n";
#endif
        EXPECT_EQ(check.status, 3) << check.output;
        EXPECT_THAT(check.output, StartsWith(problem + ": a run fails with Error 70 in line " +
                                             c.stage + "\n" + advice));
    }

    const ProgramRun refused = runProgram(dir, run);
    if (c.entry == nullptr) {
        EXPECT_EQ(refused.status, 0) << refused.errors;
    } else {
        EXPECT_EQ(refused.status, 1) << refused.errors;
        EXPECT_THAT(logEntries(dir), ElementsAre(c.entry));
        EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    }

    fs::permissions(unwritable, fs::perms::owner_write, fs::perm_options::add);
    const ProgramRun again = runProgram(dir, run);
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expectedAfterRun(before));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnwritableFileTest,
    ::testing::Values(
        UnwritableCase{"EntryFileOfASetToSort", "TAMBERL.TLQ", false, "Error 70 in line 850",
                       "850"},
        // Every run opens the data files for writing, one with nothing to do too.
        UnwritableCase{"IndexFileOfASortedSet", "INDEX.TLQ", true, "Error 70 in line 851", "851"},
        UnwritableCase{"NameFileOfASetToSort", "NAME.TLQ", false, "Error 70 in line 852", "852"},
        UnwritableCase{"LatestFileOfASetToSort", "LATEST.TLQ", false, "Error 70 in line 881",
                       "881"},
        // Only a run that renumbers the latest list writes it.
        UnwritableCase{"LatestFileOfASortedSet", "LATEST.TLQ", true, nullptr, nullptr},
        UnwritableCase{"DirectoryOfASortedSet", "", true, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// A leftover temporary, beside the entry temporary a cut-off rewrite leaves, that a rewrite
// refuses to remove: every run with work to do fails before it writes anything, tlqdump --check
// says so as the cause a person must act on, naming the file, and once the advice is followed a
// run sorts.
struct RefusedLeftoverCase {
    const char* label;
    const char* name;
    std::function<void(const fs::path&)> leave;
    const char* entry;   // where the system refuses it, or null: a rewrite removes it
    const char* advice;  // what tlqdump --check says to do
    std::function<void(const fs::path&)> follow;
    bool needsFileFlags = false;  // the immutable or append-only flag, which only root sets
};

using RefusedLeftoverTest = ScratchDirectories<RefusedLeftoverCase>;

// On Windows the read-only attribute keeps a file from being deleted; a POSIX system lets the
// directory alone decide, and the rewrite removes the file.
#ifdef _WIN32
constexpr const char* readOnlyLeftoverRefusal = "Error 70 in line 880";
#else
constexpr const char* readOnlyLeftoverRefusal = nullptr;
#endif

void removeWritePermission(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

TEST_P(RefusedLeftoverTest, FailsTheRunAsTlqdumpSaysUntilTheAdviceIsFollowed) {
    const RefusedLeftoverCase& c = GetParam();
    if (c.needsFileFlags && !fileFlagsPossible(dir.path())) {
        GTEST_SKIP() << "setting the immutable or append-only flag (chattr) needs root and a file "
                        "system that keeps the flags: ext4, say, or tmpfs since Linux 6.0";
    }
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot sorted = expectedAfterRun(snapshot(dir.path()));
    dir.write("TAMBERL.TMP", "left by a cut-off run");
    dir.write(c.name, "left by a cut-off run");
    c.leave(dir.path() / c.name);
    const Snapshot before = snapshot(dir.path());
    const ProgramRun check = runProgram(dir, checkOptions());
    if (c.entry == nullptr) {
        EXPECT_EQ(check.status, 1) << check.output;
        EXPECT_EQ(runProgram(dir).status, 0);
        EXPECT_EQ(snapshot(dir.path()), sorted);
        return;
    }
    EXPECT_EQ(check.status, 3) << check.output;
    EXPECT_THAT(check.output, StartsWith(std::string(c.name)));
    EXPECT_THAT(check.output, HasSubstr("a rewrite fails with " + std::string(c.entry)));
    EXPECT_THAT(check.output, HasSubstr(c.advice));
    // Only the entry temporary is among those the next rewrite removes.
    EXPECT_THAT(check.output, HasSubstr("temporaries present: TAMBERL.TMP (left by a cut-off run"));
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_THAT(logEntries(dir), ElementsAre(c.entry));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);

    c.follow(dir.path() / c.name);
    fs::remove(dir.path() / "KORVELT.ERR");
    EXPECT_EQ(runProgram(dir).status, 0);
    EXPECT_EQ(snapshot(dir.path()), sorted);
}

const RefusedLeftoverCase refusedLeftoverCases[] = {
    RefusedLeftoverCase{"Directory", "NAME.TMP",
                        [](const fs::path& name) {
                            fs::remove(name);
                            fs::create_directory(name);
                        },
                        "Error 75 in line 880", "what to do: rename or remove NAME.TMP",
                        [](const fs::path& name) { fs::remove_all(name); }},
    RefusedLeftoverCase{"ReadOnlyFile", "INDEX.TMP", removeWritePermission, readOnlyLeftoverRefusal,
                        "what to do: clear its attribute (attrib -r INDEX.TMP) and remove it",
                        [](const fs::path& name) {
                            fs::permissions(name, fs::perms::owner_write, fs::perm_options::add);
                            fs::remove(name);
                        }},
#ifndef _WIN32
    // Even root cannot remove a file with either flag until it is cleared.
    RefusedLeftoverCase{
        "ImmutableFile", "INDEX.TMP", setImmutableFile, "Error 70 in line 880",
        "what to do: clear its flags as root (chattr -i -a INDEX.TMP) and remove it",
        [](const fs::path& name) {
            clearFileFlags(name);
            fs::remove(name);
        },
        true},
    RefusedLeftoverCase{"AppendOnlyFile", "NAME.TMP", setAppendOnlyFile, "Error 70 in line 880",
                        "what to do: clear its flags as root (chattr -i -a NAME.TMP) and remove it",
                        [](const fs::path& name) {
                            clearFileFlags(name);
                            fs::remove(name);
                        },
                        true},
#endif
};

INSTANTIATE_TEST_SUITE_P(Leftovers, RefusedLeftoverTest, ::testing::ValuesIn(refusedLeftoverCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A cut-off replacement whose temporaries carry the read-only attribute (the folder copied from a
// CD, or restored from a backup with its attributes), after `renamed` renames: the run
// completes or undoes it and sorts, and no data file ends read-only, so that the application
// and every later run can still write each one. A POSIX system keeps the permission bits the
// run gave each temporary, the old file's.
void expectReadOnlyTemporariesSettled(std::size_t renamed) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot sorted = expectedAfterRun(snapshot(dir.path()));
    buildInterrupted(dir, renamed);
    for (const std::string& name : temporariesIn(dir)) {
        removeWritePermission(dir.path() / name);
    }
    const ProgramRun run = runProgram(dir);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(snapshot(dir.path()), sorted);
#ifdef _WIN32
    for (const ReplacedFile& file : replacedFiles()) {
        EXPECT_FALSE(readOnly(dir.path() / file.target.name)) << file.target.name;
    }
    const ProgramRun again = runProgram(dir);
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(snapshot(dir.path()), sorted);
#endif
    for (const auto& item : fs::directory_iterator(dir.path())) {
        fs::permissions(item.path(), fs::perms::owner_write, fs::perm_options::add);
    }
}

TEST(ReadOnlyTemporariesTest, ACutOffReplacementIsSettledWithNoDataFileLeftReadOnly) {
    for (const std::size_t renamed : {0u, 1u, 3u}) {
        SCOPED_TRACE(renamed);
        expectReadOnlyTemporariesSettled(renamed);
    }
}

}  // namespace
}  // namespace tlq
