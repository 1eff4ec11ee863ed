// What only Windows shows: its error codes, its sharing modes, its lock file and its file
// attributes.
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/failure.hpp"
#include "platform/file_system.hpp"
#include "platform/process.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/owned_handle.hpp"
#include "platform/windows/windows_error.hpp"
#include "replacement/replaced_files.hpp"
#include "support/data_set.hpp"
#include "support/forwarding_file_system.hpp"
#include "support/held_open.hpp"
#include "support/program.hpp"
#include "support/refusal.hpp"
#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;

class WindowsRunTest : public ::testing::Test {
  protected:
    void SetUp() override { writeDataSet(dir, descendingDataSet(14)); }

    HANDLE openWithout(const char* name, DWORD sharing) const {
        const HANDLE file = CreateFileW((dir.path() / name).c_str(), GENERIC_READ, sharing, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        return file;
    }

    TempDir dir;
};

TEST_F(WindowsRunTest, ARunWhileAnotherHoldsTheLockFileChangesNothing) {
    const std::unique_ptr<FileSystem> other = openDirectory(dir.path().string());
    other->lockDirectory();
    expectRefused(dir, "Error 55 in line 0");
}

struct StaleLock {
    const char* label;
    std::function<void(const TempDir&)> leave;  // what a power cut or a person left
};

class StaleLockTest : public ::testing::TestWithParam<StaleLock> {};

// What stands under the lock file's name when no run holds it neither blocks a run nor shows
// one at work, and nothing in it is lost; a run holding the lock still keeps others out.
TEST_P(StaleLockTest, NeitherBlocksARunNorShowsOne) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(14));
    const Snapshot before = snapshot(dir.path());
    GetParam().leave(dir);
    EXPECT_FALSE(directoryLockHeld(dir.path().string()));
    {
        const std::unique_ptr<FileSystem> other = openDirectory(dir.path().string());
        other->lockDirectory();
        EXPECT_TRUE(directoryLockHeld(dir.path().string()));
        EXPECT_EQ(runIn(dir), 1);
        EXPECT_THAT(logEntries(dir), ::testing::ElementsAre("Error 55 in line 0"));
        std::filesystem::remove(dir.path() / "KORVELT.ERR");
    }
    EXPECT_EQ(runIn(dir), 0);
    Snapshot after = snapshot(dir.path());
    after.erase("TLQSORT.LCK");
    EXPECT_EQ(after, expectedAfterRun(before));
    if (std::filesystem::is_directory(dir.path() / "TLQSORT.LCK")) {
        EXPECT_EQ(dir.read("TLQSORT.LCK/kept"), "a person's file");
    }
    SetFileAttributesW((dir.path() / "TLQSORT.LCK").c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, StaleLockTest,
    ::testing::Values(
        StaleLock{"File", [](const TempDir& d) { d.write("TLQSORT.LCK", "left by a power cut"); }},
        StaleLock{"ReadOnlyFile",
                  [](const TempDir& d) {
                      d.write("TLQSORT.LCK", "left by a power cut");
                      SetFileAttributesW((d.path() / "TLQSORT.LCK").c_str(),
                                         FILE_ATTRIBUTE_READONLY);
                  }},
        StaleLock{"Directory",
                  [](const TempDir& d) {
                      std::filesystem::create_directory(d.path() / "TLQSORT.LCK");
                      d.write("TLQSORT.LCK/kept", "a person's file");
                  }}),
    [](const auto& info) { return std::string(info.param.label); });

// The application holding a data file open without delete sharing stops the run before the
// first rename, not midway through the replacement.
TEST_F(WindowsRunTest, ADataFileHeldWithoutDeleteSharingFailsBeforeAnyRename) {
    const HANDLE held = openWithout("NAME.TLQ", FILE_SHARE_READ | FILE_SHARE_WRITE);
    expectRefused(dir, "Error 75 in line 881");
    CloseHandle(held);
    const Snapshot before = snapshot(dir.path());
    EXPECT_EQ(runIn(dir), 0);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), withoutLog(expectedAfterRun(before)));
}

// A program holding a data file for deletion only (with every sharing) lets the hold take it,
// but refuses a rename without POSIX semantics: the run finds it before the first rename.
TEST_F(WindowsRunTest, ADataFileHeldForDeletionOnlyFailsBeforeAnyRename) {
    const HANDLE held = CreateFileW((dir.path() / "INDEX.TLQ").c_str(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    expectRefused(dir, "Error 75 in line 881");
    CloseHandle(held);
}

// The run only reads the data files and the latest list: a program that keeps one open and lets
// others read it, but not write it, takes nothing from a run with nothing to do; one that lets
// no other program in at all is open in another program (75) at that file's opening.
struct HeldBeforeTheRun {
    const char* label;
    const char* file;
    DWORD sharing;
    int status;
    const char* entry;  // logged, or nothing
};

class HeldBeforeTheRunTest : public ::testing::TestWithParam<HeldBeforeTheRun> {
  protected:
    void SetUp() override {
        writeDataSet(dir, descendingDataSet(14));
        ASSERT_EQ(runIn(dir), 0);  // sorted: the next run has nothing to do
    }

    TempDir dir;
};

TEST_P(HeldBeforeTheRunTest, IsReadWithoutWritingOrIsOpenInAnotherProgram) {
    const HeldBeforeTheRun& c = GetParam();
    const Snapshot before = snapshot(dir.path());
    const HANDLE held =
        CreateFileW((dir.path() / c.file).c_str(), GENERIC_READ | GENERIC_WRITE, c.sharing, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(runIn(dir), c.status);
    CloseHandle(held);
    if (c.entry != nullptr) {
        EXPECT_THAT(logEntries(dir), ::testing::ElementsAre(c.entry));
    } else {
        EXPECT_THAT(logEntries(dir), ::testing::IsEmpty());
    }
    EXPECT_EQ(withoutLog(snapshot(dir.path())), withoutLog(before));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, HeldBeforeTheRunTest,
    ::testing::Values(
        HeldBeforeTheRun{"EntryFileSharedForReading", "TAMBERL.TLQ", FILE_SHARE_READ, 0, nullptr},
        HeldBeforeTheRun{"LatestListSharedForReading", "LATEST.TLQ", FILE_SHARE_READ, 0, nullptr},
        HeldBeforeTheRun{"EntryFileNotShared", "TAMBERL.TLQ", 0, 1, "Error 75 in line 850"},
        HeldBeforeTheRun{"NameFileNotShared", "NAME.TLQ", 0, 1, "Error 75 in line 852"}),
    [](const auto& info) { return std::string(info.param.label); });

// A virus scanner opens the entry file for a moment just as the run checks the renames: the
// check waits for it, as the hold does, and the run ends sorted.
class BriefOpenAtTheCheck final : public test::ForwardingFileSystem {
  public:
    explicit BriefOpenAtTheCheck(const TempDir& dir)
        : ForwardingFileSystem(openDirectory(dir.path().string())), dir_(dir) {}
    ~BriefOpenAtTheCheck() override {
        if (scanner_.joinable()) {
            scanner_.join();
        }
    }

  private:
    bool intercept(test::Operation operation, const std::string&) override {
        if (operation == test::Operation::checkRenamable && !scanner_.joinable()) {
            const HANDLE look = CreateFileW((dir_.path() / "TAMBERL.TLQ").c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_NE(look, INVALID_HANDLE_VALUE);
            scanner_ = std::thread([look] {
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                CloseHandle(look);
            });
        }
        return true;
    }

    const TempDir& dir_;
    std::thread scanner_;
};

TEST_F(WindowsRunTest, ABriefOpenJustBeforeTheRenamesIsWaitedFor) {
    const Snapshot before = snapshot(dir.path());
    {
        BriefOpenAtTheCheck fileSystem(dir);  // holds the lock file while it lives
        EXPECT_EQ(runWith(fileSystem), 0);
    }
    Snapshot after = snapshot(dir.path());
    after.erase("TLQSORT.LCK");
    EXPECT_EQ(after, expectedAfterRun(before));
}

// An application that opens a data file over and over from one of the renames on, as one
// reading its entries does; each open that succeeds notes how many renames were done by then and
// the size of the file it found.
class OpeningInALoop final : public test::ForwardingFileSystem {
  public:
    struct Open {
        std::size_t renamesDone;
        std::uint64_t size;
    };

    OpeningInALoop(const TempDir& dir, const std::string& file, std::size_t fromRename)
        : ForwardingFileSystem(openDirectory(dir.path().string())),
          path_((dir.path() / file).wstring()),
          fromRename_(fromRename) {}
    ~OpeningInALoop() override { stop(); }

    std::vector<Open> opens() {
        stop();
        return opens_;
    }

    void rename(const std::string& from, const std::string& to) override {
        ForwardingFileSystem::rename(from, to);
        ++renamesDone_;
    }

  private:
    bool intercept(test::Operation operation, const std::string&) override {
        if (operation != test::Operation::rename || renamesDone_ < fromRename_) {
            return true;
        }
        if (!opener_.joinable()) {
            opener_ = std::thread([this] { openUntilStopped(); });
        }
        // Each rename from then on waits for one more open to be tried: opens are certain to
        // come while some files are new and others still old.
        const std::size_t tried = tried_;
        while (tried_ == tried) {
            std::this_thread::yield();
        }
        return true;
    }

    void openUntilStopped() {
        while (!stopping_) {
            const HANDLE file =
                CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                LARGE_INTEGER size{};
                EXPECT_TRUE(GetFileSizeEx(file, &size));
                // Counted once the file is open: at most as many were done when it opened.
                const std::size_t renamesDone = renamesDone_;
                CloseHandle(file);
                opens_.push_back({renamesDone, static_cast<std::uint64_t>(size.QuadPart)});
            }
            ++tried_;
        }
    }

    void stop() {
        stopping_ = true;
        if (opener_.joinable()) {
            opener_.join();
        }
    }

    std::wstring path_;
    std::size_t fromRename_;
    std::atomic<std::size_t> renamesDone_ = 0;
    std::atomic<std::size_t> tried_ = 0;
    std::atomic<bool> stopping_ = false;
    std::vector<Open> opens_;  // read once the opener stopped
    std::thread opener_;
};

struct OpenDuringRenames {
    const char* label;
    const char* file;
    std::size_t fromRename;  // the renames made before the program begins
};

class OpenDuringRenamesTest : public ::testing::TestWithParam<OpenDuringRenames> {
  protected:
    void SetUp() override { writeDataSet(dir, descendingDataSet(14)); }

    TempDir dir;
};

// No program opens a new file while others are still old: the run holds each new file from its
// rename until the renames are done, so the new entry file, renamed first, is opened only then.
// Where the system has no POSIX renames, each old file goes aside, still held, just before its
// rename, and the new one comes in under the free name: no program opens the old file then
// either, and the run ends sorted.
TEST_P(OpenDuringRenamesTest, NeverFindsANewFileBesideAnOldOne) {
    const OpenDuringRenames& c = GetParam();
    const Snapshot before = snapshot(dir.path());
    const Snapshot sorted = expectedAfterRun(before);
    const std::uint64_t newSize = sorted.at(c.file).size();
    ASSERT_NE(newSize, before.at(c.file).size());
    int status = 0;
    std::vector<OpeningInALoop::Open> opens;
    {
        OpeningInALoop fileSystem(dir, c.file, c.fromRename);
        status = runWith(fileSystem);
        opens = fileSystem.opens();
    }
    for (const OpeningInALoop::Open& open : opens) {
        EXPECT_FALSE(open.size == newSize && open.renamesDone < replacedFiles().size())
            << "the new " << c.file << " opened after " << open.renamesDone << " renames";
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), sorted);
}

INSTANTIATE_TEST_SUITE_P(Programs, OpenDuringRenamesTest,
                         ::testing::Values(OpenDuringRenames{"NewEntryFile", "TAMBERL.TLQ", 1},
                                           OpenDuringRenames{"NewNameFile", "NAME.TLQ", 3},
                                           OpenDuringRenames{"IndexFileThroughItsRename",
                                                             "INDEX.TLQ", 0}),
                         [](const auto& info) { return std::string(info.param.label); });

// A program opens a data file for reading at the moment of its rename, and keeps what it got
// until the run ends: just before the run sets the old file aside (or, with POSIX renames,
// renames over it), or once it went aside and before the new file is in.
class OpenAtTheRename final : public test::ForwardingFileSystem {
  public:
    OpenAtTheRename(const TempDir& dir, test::Operation moment, std::string file,
                    std::string temporary)
        : ForwardingFileSystem(openDirectory(dir.path().string())),
          path_((dir.path() / file).wstring()),
          aside_(dir.path() / (file.substr(0, file.find('.')) + ".OLQ")),
          moment_(moment),
          file_(std::move(file)),
          temporary_(std::move(temporary)) {}
    ~OpenAtTheRename() override {
        if (opened_ != INVALID_HANDLE_VALUE) {
            CloseHandle(opened_);
        }
    }
    OpenAtTheRename(const OpenAtTheRename&) = delete;
    OpenAtTheRename& operator=(const OpenAtTheRename&) = delete;

    bool tried() const { return tried_; }
    // The size of the file the program got, or nothing where the open failed.
    std::optional<std::uint64_t> sizeGot() const {
        LARGE_INTEGER size{};
        if (opened_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(opened_, &size)) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(size.QuadPart);
    }
    DWORD refusal() const { return refusal_; }
    // Whether the old file was aside at that moment: the system has no POSIX renames.
    bool wasAside() const { return wasAside_; }

  private:
    bool intercept(test::Operation operation, const std::string& name) override {
        const bool moment = operation == moment_ && (name == file_ || name == temporary_);
        if (moment && !tried_) {
            tried_ = true;
            opened_ = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            refusal_ = opened_ == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
            wasAside_ = std::filesystem::exists(aside_);
        }
        return true;
    }

    std::wstring path_;
    std::filesystem::path aside_;
    test::Operation moment_;
    std::string file_;
    std::string temporary_;
    bool tried_ = false;
    bool wasAside_ = false;
    HANDLE opened_ = INVALID_HANDLE_VALUE;
    DWORD refusal_ = ERROR_SUCCESS;
};

bool underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct OpenAtTheRenameCase {
    const char* label;
    test::Operation moment;  // setAside: before it; rename: after it, before the new file is in
    const char* file;
    const char* temporary;
};

class OpenAtTheRenameTest : public ::testing::TestWithParam<OpenAtTheRenameCase> {
  protected:
    void SetUp() override { writeDataSet(dir, descendingDataSet(14)); }

    TempDir dir;
};

// The old file is held through its own rename, whether the system renames over a held file or
// the run sets it aside first: the program is refused (the file is open in another program, or
// for a moment not there), never given the old file, and the run ends sorted.
TEST_P(OpenAtTheRenameTest, NeverGetsTheOldFile) {
    const OpenAtTheRenameCase& c = GetParam();
    const Snapshot before = snapshot(dir.path());
    int status = 0;
    std::optional<std::uint64_t> got;
    DWORD refusal = ERROR_SUCCESS;
    bool wasAside = false;
    {
        OpenAtTheRename fileSystem(dir, c.moment, c.file, c.temporary);
        status = runWith(fileSystem);
        ASSERT_TRUE(fileSystem.tried());
        got = fileSystem.sizeGot();
        refusal = fileSystem.refusal();
        wasAside = fileSystem.wasAside();
    }
    EXPECT_FALSE(got && *got == before.at(c.file).size()) << "the program got the old file";
    EXPECT_FALSE(got) << "the program got a file of " << *got << " bytes";
    // Wine has no POSIX renames: there the old file goes aside, and the name is free for a
    // moment; with them the file is held through the rename itself.
    if (underWine()) {
        EXPECT_EQ(wasAside, c.moment == test::Operation::rename);
    }
    EXPECT_EQ(refusal, wasAside ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND)
                                : static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(status, 0);
    Snapshot after = snapshot(dir.path());
    after.erase("TLQSORT.LCK");
    EXPECT_EQ(after, expectedAfterRun(before));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, OpenAtTheRenameTest,
    ::testing::Values(OpenAtTheRenameCase{"EntryFileBeforeItGoes", test::Operation::setAside,
                                          "TAMBERL.TLQ", "TAMBERL.TMP"},
                      OpenAtTheRenameCase{"EntryFileWhileItIsAside", test::Operation::rename,
                                          "TAMBERL.TLQ", "TAMBERL.TMP"},
                      OpenAtTheRenameCase{"IndexFileBeforeItGoes", test::Operation::setAside,
                                          "INDEX.TLQ", "INDEX.TMP"},
                      OpenAtTheRenameCase{"IndexFileWhileItIsAside", test::Operation::rename,
                                          "INDEX.TLQ", "INDEX.TMP"}),
    [](const auto& info) { return std::string(info.param.label); });

// An application that makes a data file it finds missing does so in the moment the old index
// file is aside: its file is kept, nothing is renamed over it, and the run fails (75 at 881)
// with the old file still aside, for the advice; with POSIX renames the name is never free.
class MakesTheFileWhileItIsAside final : public test::ForwardingFileSystem {
  public:
    explicit MakesTheFileWhileItIsAside(const TempDir& dir)
        : ForwardingFileSystem(openDirectory(dir.path().string())),
          path_((dir.path() / "INDEX.TLQ").wstring()) {}

    bool made() const { return made_; }

  private:
    bool intercept(test::Operation operation, const std::string& name) override {
        if (operation == test::Operation::rename && name == "INDEX.TMP" && !tried_) {
            tried_ = true;
            const HANDLE file =
                CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                DWORD put = 0;
                made_ = WriteFile(file, "the application's", 17, &put, nullptr) && put == 17;
                CloseHandle(file);
            }
        }
        return true;
    }

    std::wstring path_;
    bool tried_ = false;
    bool made_ = false;
};

TEST_F(WindowsRunTest, AFileAProgramMakesWhileTheOldOneIsAsideIsKept) {
    const Snapshot before = snapshot(dir.path());
    int status = 0;
    bool made = false;
    {
        MakesTheFileWhileItIsAside fileSystem(dir);
        status = runWith(fileSystem);
        made = fileSystem.made();
    }
    EXPECT_EQ(made, underWine());
    if (!made) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(withoutLog(snapshot(dir.path())), expectedAfterRun(before));
        return;
    }
    EXPECT_EQ(status, 1);
    EXPECT_THAT(logEntries(dir), ::testing::ElementsAre("Error 75 in line 881"));
    EXPECT_EQ(dir.read("INDEX.TLQ"), "the application's");
    EXPECT_EQ(dir.read("INDEX.OLQ"), before.at("INDEX.TLQ"));
    EXPECT_TRUE(dir.exists("TLQSORT.JNL"));
    // The next run changes nothing of it either, until a person decides.
    const Snapshot left = snapshot(dir.path());
    EXPECT_EQ(runIn(dir), 1);
    EXPECT_EQ(withoutLog(snapshot(dir.path())), withoutLog(left));
}

// Once the renames are on disk, a program moves the old entry file the run set aside and still
// holds (a backup tool, say) and makes a file of its own under TAMBERL.OLQ: the run removes the
// old file it holds, never that file.
class PutsAFileUnderTheAsideName final : public test::ForwardingFileSystem {
  public:
    explicit PutsAFileUnderTheAsideName(const TempDir& dir)
        : ForwardingFileSystem(openDirectory(dir.path().string())), dir_(dir) {}

    bool put() const { return put_; }

  private:
    bool intercept(test::Operation operation, const std::string& name) override {
        if (operation == test::Operation::remove && name == "TAMBERL.OLQ" && !put_) {
            put_ = MoveFileW((dir_.path() / "TAMBERL.OLQ").c_str(),
                             (dir_.path() / "MOVED.OLQ").c_str()) != 0;
            EXPECT_TRUE(put_) << GetLastError();
            dir_.write("TAMBERL.OLQ", "the program's");
        }
        return true;
    }

    const TempDir& dir_;
    bool put_ = false;
};

TEST_F(WindowsRunTest, AFilePutUnderTheNameOfAnOldFileAsideIsNeverRemoved) {
    const Snapshot before = snapshot(dir.path());
    int status = 0;
    bool put = false;
    {
        PutsAFileUnderTheAsideName fileSystem(dir);
        status = runWith(fileSystem);
        put = fileSystem.put();
    }
    // Only without POSIX renames does an old file go aside.
    EXPECT_EQ(put, underWine());
    Snapshot after = withoutLog(snapshot(dir.path()));
    if (put) {
        // The run does not end well beside a name that would stop the next run: the record
        // stays, and the new files are in.
        EXPECT_EQ(status, 1);
        EXPECT_THAT(logEntries(dir), ::testing::ElementsAre("Error 75 in line 881"));
        EXPECT_EQ(after["TAMBERL.OLQ"], "the program's");
        after.erase("TAMBERL.OLQ");
        EXPECT_TRUE(after.count("TLQSORT.JNL"));
        after.erase("TLQSORT.JNL");
        // Windows deletes the old file under the name it has now; Wine leaves it there.
        after.erase("MOVED.OLQ");
        // The check says the set is whole once the record and that file go; so it is.
        test::ProgramOptions check;
        check.program = "tlqdump";
        check.arguments = {"--check"};
        EXPECT_THAT(
            test::runProgram(dir, check).output,
            ::testing::HasSubstr("what to do: every rename was made and no temporary is left, so "
                                 "remove TLQSORT.JNL and TAMBERL.OLQ and the set is whole"));
        std::filesystem::remove(dir.path() / "TLQSORT.JNL");
        std::filesystem::remove(dir.path() / "TAMBERL.OLQ");
        std::filesystem::remove(dir.path() / "MOVED.OLQ");
        EXPECT_EQ(runIn(dir), 0);
        EXPECT_EQ(withoutLog(snapshot(dir.path())), expectedAfterRun(before));
    } else {
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(after, expectedAfterRun(before));
}

// A program moves the old entry file set aside away just as the run removes it, and back: Wine
// then keeps the file. The run does not end well beside it, and the next run finishes.
class MovesTheOldFileAwayAndBack final : public test::ForwardingFileSystem {
  public:
    explicit MovesTheOldFileAwayAndBack(const TempDir& dir)
        : ForwardingFileSystem(openDirectory(dir.path().string())), dir_(dir) {}

    bool back() const { return back_; }

    bool remove(const std::string& name) override {
        const std::filesystem::path aside = dir_.path() / "TAMBERL.OLQ";
        const std::filesystem::path away = dir_.path() / "AWAY.OLQ";
        const bool moved = name == "TAMBERL.OLQ" && MoveFileW(aside.c_str(), away.c_str()) != 0;
        const bool existed = ForwardingFileSystem::remove(name);
        back_ = back_ || (moved && MoveFileW(away.c_str(), aside.c_str()) != 0);
        return existed;
    }

  private:
    bool intercept(test::Operation, const std::string&) override { return true; }

    const TempDir& dir_;
    bool back_ = false;
};

TEST_F(WindowsRunTest, AnOldFileMovedBackAsItIsRemovedIsRemovedByTheNextRun) {
    const Snapshot before = snapshot(dir.path());
    int status = 0;
    bool back = false;
    {
        MovesTheOldFileAwayAndBack fileSystem(dir);
        status = runWith(fileSystem);
        back = fileSystem.back();
    }
    // Windows deletes the file under the name it has now, and nothing can be moved back.
    EXPECT_EQ(back, underWine());
    if (back) {
        EXPECT_EQ(status, 1);
        EXPECT_THAT(logEntries(dir), ::testing::ElementsAre("Error 75 in line 881"));
        EXPECT_EQ(dir.read("TAMBERL.OLQ"), before.at("TAMBERL.TLQ"));
        EXPECT_TRUE(dir.exists("TLQSORT.JNL"));
        EXPECT_EQ(runIn(dir), 0);
    } else {
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expectedAfterRun(before));
}

// A file another program opened just before a rename is busy (75), not a lack of permission
// (70); where Windows renames with POSIX semantics, the rename replaces it.
TEST_F(WindowsRunTest, ARenameOverAFileOpenElsewhereIsBusyNeverDenied) {
    const HeldOpen held(dir.path() / "NAME.TLQ");
    dir.write("NAME.TMP", "new names");
    const std::unique_ptr<FileSystem> fileSystem = openDirectory(dir.path().string());
    try {
        fileSystem->rename("NAME.TMP", "NAME.TLQ");
        EXPECT_EQ(dir.read("NAME.TLQ"), "new names");
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code(), FailureCode::unusableFile) << failure.what();
    }
}

TEST_F(WindowsRunTest, TheNewFilesKeepTheHiddenAttributeOfTheOld) {
    const std::wstring entries = (dir.path() / "TAMBERL.TLQ").wstring();
    ASSERT_TRUE(SetFileAttributesW(entries.c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(runIn(dir), 0);
    EXPECT_NE(GetFileAttributesW(entries.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(
        GetFileAttributesW((dir.path() / "INDEX.TLQ").wstring().c_str()) & FILE_ATTRIBUTE_HIDDEN,
        0u);
}

// A new file takes the hidden attribute of its model, never the read-only one: the commit
// record and a temporary that took it could not be removed.
TEST_F(WindowsRunTest, ANewFileNeverTakesTheReadOnlyAttribute) {
    const std::wstring entries = (dir.path() / "TAMBERL.TLQ").wstring();
    ASSERT_TRUE(
        SetFileAttributesW(entries.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    const std::unique_ptr<FileSystem> fileSystem = openDirectory(dir.path().string());
    const Descriptor model = *fileSystem->openToRead("TAMBERL.TLQ");
    const Descriptor record = fileSystem->createTemporary("TLQSORT.JNL");
    fileSystem->adoptPermissions(record, model, Permissions::asModel);
    fileSystem->close(record);
    fileSystem->close(model);
    const DWORD attributes = GetFileAttributesW((dir.path() / "TLQSORT.JNL").wstring().c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(fileSystem->remove("TLQSORT.JNL"));
    SetFileAttributesW(entries.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The codes a user looks up in the README's table, for the errors Windows reports.
// A handle of the platform is closed exactly once, whatever throws, and its close leaves the
// last error as it was for the failure that follows.
TEST(WindowsOwnedHandleTest, IsClosedOnceWhateverThrowsAndLeavesTheLastErrorAlone) {
    const TempDir dir;
    dir.write("file", "");
    const auto open = [&] {
        return CreateFileW((dir.path() / "file").c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const auto isOpen = [](HANDLE handle) {
        DWORD flags = 0;
        return GetHandleInformation(handle, &flags) != 0;
    };
    const HANDLE handle = open();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    try {
        const windows::OwnedHandle owned(handle);
        throw std::bad_alloc();  // as a failed allocation right after the open
    } catch (const std::bad_alloc&) {
    }
    EXPECT_FALSE(isOpen(handle));

    EXPECT_FALSE(windows::OwnedHandle(INVALID_HANDLE_VALUE));
    windows::OwnedHandle handed(open());
    const HANDLE kept = static_cast<HANDLE>(handed.release());
    {
        windows::OwnedHandle moved(open());
        windows::OwnedHandle again = std::move(moved);
        SetLastError(ERROR_DISK_FULL);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_TRUE(isOpen(kept));
    windows::OwnedHandle(kept).close();
    EXPECT_FALSE(isOpen(kept));
}

TEST(WindowsErrorCodeTest, EachWindowsErrorHasTheCodeTheReadmeGives) {
    const std::pair<unsigned long, FailureCode> table[] = {
        {ERROR_FILE_NOT_FOUND, FailureCode::notFound},
        {ERROR_PATH_NOT_FOUND, FailureCode::notADirectory},
        {ERROR_DIRECTORY, FailureCode::notADirectory},
        {ERROR_ACCESS_DENIED, FailureCode::permissionDenied},
        {ERROR_WRITE_PROTECT, FailureCode::permissionDenied},
        {ERROR_NETWORK_ACCESS_DENIED, FailureCode::permissionDenied},
        {ERROR_SHARING_VIOLATION, FailureCode::unusableFile},
        {ERROR_LOCK_VIOLATION, FailureCode::unusableFile},
        {ERROR_BUSY, FailureCode::unusableFile},
        {ERROR_USER_MAPPED_FILE, FailureCode::unusableFile},
        {ERROR_DELETE_PENDING, FailureCode::unusableFile},
        {ERROR_CANT_RESOLVE_FILENAME, FailureCode::unusableFile},
        {ERROR_TOO_MANY_OPEN_FILES, FailureCode::tooManyOpenFiles},
        {ERROR_DISK_FULL, FailureCode::diskFull},
        {ERROR_HANDLE_DISK_FULL, FailureCode::diskFull},
        {ERROR_NOT_ENOUGH_QUOTA, FailureCode::diskFull},
        {1295, FailureCode::diskFull},  // the disk quota is exceeded
        {ERROR_FILE_TOO_LARGE, FailureCode::diskFull},
        {ERROR_FILENAME_EXCED_RANGE, FailureCode::nameTooLong},
        {ERROR_INVALID_NAME, FailureCode::nameTooLong},
        {ERROR_FILE_EXISTS, FailureCode::fileInTheWay},
        {ERROR_ALREADY_EXISTS, FailureCode::fileInTheWay},
        {ERROR_NOT_ENOUGH_MEMORY, FailureCode::outOfMemory},
        {ERROR_OUTOFMEMORY, FailureCode::outOfMemory},
        {ERROR_GEN_FAILURE, FailureCode::systemError},
        {ERROR_CRC, FailureCode::systemError},
        {ERROR_INVALID_PARAMETER, FailureCode::systemError},
    };
    for (const auto& [error, code] : table) {
        EXPECT_EQ(windows::failureCodeFor(error), code) << "Windows error " << error;
    }
}

// The plain form as long as a name of the program fits beneath it within 260 characters, the
// "\\?\" form beyond; a path already in that form, or a device's, is kept.
TEST(WindowsLongPathTest, APathTooLongForThePlainFormIsGivenTheLongForm) {
    const std::wstring fits(MAX_PATH - 12 - 4, L'f');
    const std::wstring beyond(MAX_PATH - 12 - 3, L'b');
    const std::pair<std::wstring, std::wstring> table[] = {
        {LR"(C:\a\b\)", LR"(C:\a\b)"},
        {LR"(C:\)", LR"(C:\)"},
        {LR"(C:\a/b)", LR"(C:\a\b)"},
        {LR"(C:\)" + fits, LR"(C:\)" + fits},
        {LR"(C:\)" + beyond, LR"(\\?\C:\)" + beyond},
        {LR"(C:\)" + beyond + LR"(\)", LR"(\\?\C:\)" + beyond},
        {LR"(\\server\share\)" + beyond, LR"(\\?\UNC\server\share\)" + beyond},
        {LR"(\\?\C:\)" + beyond, LR"(\\?\C:\)" + beyond},
        {LR"(\\?\C:\)", LR"(\\?\C:\)"},
    };
    for (const auto& [path, full] : table) {
        EXPECT_EQ(windows::fullPathOf(path, "test"), full) << path.size() << " characters";
    }
}

// As the C runtime splits a command line, but a folder typed with a backslash before its
// closing quote keeps that backslash instead of swallowing the quote and what follows.
TEST(WindowsCommandLineTest, ATrailingBackslashBeforeTheClosingQuoteIsTheFolders) {
    using Arguments = std::vector<std::wstring>;
    const std::pair<std::wstring, Arguments> table[] = {
        {LR"(tlqdump.exe)", {}},
        {LR"("C:\Program Files\tlqdump.exe" --check)", {L"--check"}},
        {LR"(tlqdump "C:\Temp\sample\")", {LR"(C:\Temp\sample\)"}},
        {LR"(tlqdump --check "C:\Temp\sample\" extra)",
         {L"--check", LR"(C:\Temp\sample\)", L"extra"}},
        {LR"(tlqdump "C:\Temp\sample\\")", {LR"(C:\Temp\sample\)"}},
        {LR"(tlqdump C:\Temp\sample\)", {LR"(C:\Temp\sample\)"}},
        {LR"(tlqdump "Prøve mappe"  D:\a)", {L"Prøve mappe", LR"(D:\a)"}},
        {LR"(tlqdump "a \"quoted\"word")", {LR"(a "quoted"word)"}},
        {LR"(tlqdump a\\\"b)", {LR"(a\"b)"}},
        {LR"(tlqdump "")", {L""}},
    };
    for (const auto& [line, arguments] : table) {
        EXPECT_EQ(windows::splitCommandLine(line), arguments) << std::filesystem::path(line);
    }
}

// A console shows UTF-8 bytes through its code page ("Prøve" as "Pr├╕ve" in 437): it is given
// the characters themselves. A file or a pipe gets the UTF-8 bytes.
TEST(WindowsConsoleOutputTest, AConsoleGetsTheCharactersThemselves) {
    const std::array<DWORD, 3> standard{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    std::array<HANDLE, 3> saved{};
    for (std::size_t i = 0; i < standard.size(); ++i) {
        saved[i] = GetStdHandle(standard[i]);
    }
    // The tests' own console, or one made for them when they have none.
    const bool ownConsole = AllocConsole();
    const HANDLE screen =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    DWORD mode = 0;
    // Wine without a console host makes a console whose buffers take nothing.
    const bool usable = screen != INVALID_HANDLE_VALUE && GetConsoleMode(screen, &mode);
    const DWORD error = GetLastError();
    SetStdHandle(STD_OUTPUT_HANDLE, screen);
    const bool terminal = standardOutputIsTerminal();
    const bool written = usable && writeStandardOutputWhileRead(
                                       reinterpret_cast<const char*>(u8"Prøve mappe ünï\n"));
    std::wstring cells(15, L' ');
    DWORD read = 0;
    const bool readBack =
        written && ReadConsoleOutputCharacterW(screen, cells.data(), 15, COORD{0, 0}, &read);
    for (std::size_t i = 0; i < standard.size(); ++i) {
        SetStdHandle(standard[i], saved[i]);
    }
    if (screen != INVALID_HANDLE_VALUE) {
        CloseHandle(screen);
    }
    if (ownConsole) {
        FreeConsole();
    }
    if (!usable) {
        GTEST_SKIP() << "no usable console here (Windows error " << error << ")";
    }
    EXPECT_TRUE(terminal);
    ASSERT_TRUE(readBack);
    EXPECT_EQ(cells.substr(0, read), L"Prøve mappe ünï");
}

}  // namespace
}  // namespace tlq
