// Directory states that a crash, an operator, another user or another program can leave: each
// ends with the data set exactly as it was (and one logged failure) or exactly sorted.
#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <array>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/file_system.hpp"
#include "replacement/replacement.hpp"
#include "support/data_set.hpp"
#include "support/faulty_file_system.hpp"
#include "support/posix_only.hpp"
#include "support/program.hpp"
#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

#ifndef _WIN32
// Sets or clears the immutable flag; false where the file system or the user cannot.
bool setImmutable(const fs::path& file, bool on) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW);
    if (descriptor < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(descriptor);
    return done;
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

void chown(const fs::path& file, unsigned) {
    throw std::logic_error("no owners to give " + file.string());
}

bool privileged() {
    return false;
}
#endif

struct Room {
    const TempDir& dir;
    const TempDir& outside;
};

struct StateCase {
    const char* label;
    std::function<void(const Room&)> build;  // beside the 14-entry set it starts from
    const char* refusal;                     // the log entry of the refusal, or null: sorted
    bool unprivileged = false;               // the run is an ordinary user's (needs root)
    std::function<void(const Room&, const Snapshot& before)> alsoCheck = {};
    const char* posixOnly = nullptr;  // what of POSIX the case needs, if anything
};

// Where a name removed while its file is open under another name stays until that file is
// closed (Wine, Windows before 10), the new temporary cannot take the name.
constexpr const char* removedNameGoesAtOnce = "a removed name that goes at once";

// An interrupted replacement, then the data files restored from a backup taken before the run.
void restoreBackupOverPending(const Room& room) {
    const Snapshot backup = snapshot(room.dir.path());
    for (const Scenario& scenario : representativeScenarios()) {
        if (scenario.label == "PendingReplacement") {
            scenario.build(room.dir);
        }
    }
    for (const char* name : {"TAMBERL.TLQ", "INDEX.TLQ", "NAME.TLQ", "LATEST.TLQ"}) {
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

class DirectoryStateTest : public ::testing::TestWithParam<StateCase> {
  protected:
    void TearDown() override {
        for (const auto& item : fs::directory_iterator(dir.path())) {
            setImmutable(item.path(), false);
        }
    }

    TempDir dir;
    TempDir outside;
};

TEST_P(DirectoryStateTest, EndsAsItWasOrSorted) {
    const StateCase& c = GetParam();
    if (c.posixOnly != nullptr) {
        TLQ_POSIX_ONLY(c.posixOnly);
    }
    if (c.unprivileged) {
        TLQ_POSIX_ONLY("owners and shared sticky directories");
        if (!privileged()) {
            GTEST_SKIP() << "switching to an ordinary user needs root";
        }
    }
    writeDataSet(dir, descendingDataSet(14));
    const Room room{dir, outside};
    c.build(room);
    const Snapshot before = snapshot(dir.path());
    ProgramOptions options;
    if (c.unprivileged) {
        options.user = unprivilegedUser;
    }
    const ProgramRun run = runProgram(dir, options);
    if (c.refusal != nullptr) {
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_THAT(logEntries(dir), ElementsAre(c.refusal));
        EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
    } else {
        EXPECT_EQ(run.status, 0) << run.errors;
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
        // Without a commit record a temporary is a leftover: only its name goes.
        StateCase{"LoneIndexTemporaryHardLinkedToTheIndexFile",
                  [](const Room& r) { hardLink(r, "INDEX.TLQ", "INDEX.TMP"); },
                  nullptr,
                  false,
                  {},
                  removedNameGoesAtOnce},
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
        StateCase{"IndexAndNameFilesLongerThanTheEntryFile",
                  [](const Room& r) {
                      r.dir.write("INDEX.TLQ", r.dir.read("INDEX.TLQ") + std::string(38, 'i'));
                      r.dir.write("NAME.TLQ", r.dir.read("NAME.TLQ") + std::string(10, 'n'));
                  },
                  nullptr, false,
                  [](const Room& r, const Snapshot& before) {
                      expectTailKept(r, before, "INDEX.TLQ", 11, 38);
                      expectTailKept(r, before, "NAME.TLQ", 64, 10);
                  }}),
    [](const auto& info) { return std::string(info.param.label); });

// What can happen to a directory after a crash, before the next run.
struct Event {
    const char* label;
    std::function<void(const TempDir&, const Snapshot& backup)> apply;
    std::array<bool, 5> refusedAfter;  // by the number of renames made before the crash
};

void appendTo(const TempDir& dir, const char* name, const std::string& bytes) {
    dir.write(name, dir.read(name) + bytes);
}

const Event events[] = {
    {"Nothing", [](const TempDir&, const Snapshot&) {}, {false, false, false, false, false}},
    // A copy that keeps no times, or a touch: the contents are what counts.
    {"TemporariesTouched",
     [](const TempDir& d, const Snapshot&) {
         for (const std::string& name : temporariesIn(d)) {
             setModifiedTime(d.path() / name, 1'600'000'000'000'000'000);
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
    // The application adds a record to a file before the next run.
    {"IndexFileEdited",
     [](const TempDir& d, const Snapshot&) { appendTo(d, "INDEX.TLQ", std::string(11, '9')); },
     {true, true, true, true, true}},
    {"NameFileEdited",
     [](const TempDir& d, const Snapshot&) { appendTo(d, "NAME.TLQ", std::string(64, 'Z')); },
     {true, true, true, true, true}},
    {"LatestFileEdited",
     [](const TempDir& d, const Snapshot&) { appendTo(d, "LATEST.TLQ", slot("edited", "    1")); },
     {true, true, true, true, true}},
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

ProgramOptions checkOptions() {
    ProgramOptions options;
    options.program = "tlqdump";
    options.arguments = {"--check"};
    return options;
}

// Follows the one action tlqdump gives, as a user would, with the backup taken before the run.
void followTheAdvice(const TempDir& dir, const Snapshot& backup) {
    const ProgramRun dump = runProgram(dir, checkOptions());
    EXPECT_EQ(dump.status, 1);
    const SafeAction action =
        judge(observeDirectory(*openDirectory(dir.path().string()))).safeAction();
    ASSERT_NE(action.kind, SafeAction::Kind::none);
    EXPECT_THAT(dump.output, HasSubstr("what to do: "));
    for (const std::string& name : action.names) {
        EXPECT_THAT(dump.output, HasSubstr(name));
        if (action.kind == SafeAction::Kind::restoreFromBackup) {
            dir.write(name, backup.at(name));
        } else {
            fs::remove(dir.path() / name);
        }
    }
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
    const ProgramRun run = runProgram(dir);
    if (c.event->refusedAfter[c.renamed]) {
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

}  // namespace
}  // namespace tlq
