#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/data_set.hpp"
#include "support/forwarding_file_system.hpp"
#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::ElementsAre;

#ifdef _WIN32
// Windows refuses to shorten a file while it is mapped, and so does Wine to a Windows program;
// under Wine the host system does it, as another program there may.
using UnixSpawn = LONG(CDECL*)(char* const* arguments, int wait);
using UnixName = char*(CDECL*)(const wchar_t* path);

UnixSpawn unixSpawn() {
    return reinterpret_cast<UnixSpawn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
}

bool canCutMappedFiles() {
    return unixSpawn() != nullptr;
}

void cutBeneathMappings(const std::filesystem::path& path, std::uintmax_t length) {
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* const file = unixName(std::filesystem::absolute(path).c_str());
    std::string size = std::to_string(length);
    std::string program = "truncate";
    std::string option = "-s";
    char* const arguments[] = {program.data(), option.data(), size.data(), file, nullptr};
    const LONG status = unixSpawn()(arguments, 1);
    HeapFree(GetProcessHeap(), 0, file);
    ASSERT_EQ(status, 0) << "truncate " << path;
}
#else
bool canCutMappedFiles() {
    return true;
}

void cutBeneathMappings(const std::filesystem::path& path, std::uintmax_t length) {
    std::filesystem::resize_file(path, length);
}
#endif

// When the cut falls: just before the chosen operation, or once the scan it is has begun, so
// that the pages go from the middle of the view being read.
enum class Moment { before, duringTheScan };

// The real file system of a directory, where another program cuts one data file short just
// before the run's chosen read of it, or copy from its mapping, or during its scan.
class CuttingFileSystem final : public ForwardingFileSystem {
  public:
    CuttingFileSystem(const TempDir& directory, std::string victim, Operation operation, int atCopy,
                      std::uintmax_t length, Moment moment)
        : ForwardingFileSystem(openDirectory(directory.path().string())),
          path_(directory.path() / victim),
          victim_(std::move(victim)),
          operation_(operation),
          atCopy_(atCopy),
          length_(length),
          moment_(moment) {}

    bool cut() const noexcept { return cut_; }

    void scanView(const FileView& view, ViewReader& reader) override {
        CuttingReader cutting(*this, reader);
        ForwardingFileSystem::scanView(view, cutting);
        cutsDuringTheScan_ = false;
    }

  private:
    // Hands the first bytes the scan takes to the run's reader only after the cut.
    class CuttingReader final : public ViewReader {
      public:
        CuttingReader(CuttingFileSystem& files, ViewReader& reader)
            : files_(files), reader_(reader) {}
        void take(std::span<const char> bytes) noexcept override {
            if (files_.cutsDuringTheScan_) {
                files_.cutsDuringTheScan_ = false;
                files_.cutNow();
            }
            reader_.take(bytes);
        }

      private:
        CuttingFileSystem& files_;
        ViewReader& reader_;
    };

    bool intercept(Operation operation, const std::string& name) override {
        if (operation == operation_ && name == victim_ && ++copies_ == atCopy_) {
            if (moment_ == Moment::before) {
                cutNow();
            } else {
                cutsDuringTheScan_ = true;
            }
        }
        return true;
    }

    void cutNow() noexcept {
        cutBeneathMappings(path_, length_);
        cut_ = true;
    }

    std::filesystem::path path_;
    std::string victim_;
    Operation operation_;
    int atCopy_;
    std::uintmax_t length_;
    Moment moment_;
    int copies_ = 0;
    bool cutsDuringTheScan_ = false;
    bool cut_ = false;
};

struct CutCase {
    const char* label;
    const char* file;
    Operation operation;
    int atCopy;
    std::uintmax_t records;  // what the cut leaves of the file, in records
    std::uintmax_t recordLength;
    const char* entry;
    Moment moment = Moment::before;
};

class ShortenedFileTest : public ::testing::TestWithParam<CutCase> {};

// The pages past the cut are gone from the mapping (SIGBUS; an in-page error on Windows): the
// run ends with 62 logged, its temporaries gone, and every file as the other program left it.
TEST_P(ShortenedFileTest, EndsWithALoggedFailureAndChangesNothing) {
    if (!canCutMappedFiles()) {
        GTEST_SKIP() << "Windows refuses to shorten a file while it is mapped";
    }
    const CutCase& c = GetParam();
    TempDir dir;
    writeDataSet(dir, descendingDataSet(200));
    Snapshot expected = snapshot(dir.path());
    expected[c.file].resize(c.records * c.recordLength);
    {
        // Let go before the directory is looked at: on Windows it holds the lock file.
        CuttingFileSystem fileSystem(dir, c.file, c.operation, c.atCopy, c.records * c.recordLength,
                                     c.moment);
        EXPECT_EQ(runWith(fileSystem), 1);
        EXPECT_TRUE(fileSystem.cut());
    }
    EXPECT_THAT(logEntries(dir), ElementsAre(c.entry));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, ShortenedFileTest,
    ::testing::Values(
        CutCase{"EntryFileEmptiedAtTheFirstRecord", "TAMBERL.TLQ", Operation::copyFromView, 1, 0,
                1042, "Error 62 in line 880"},
        // Descending names: the records are read from the last one down, so the record about
        // to be read lies past the cut.
        CutCase{"EntryFileHalvedMidway", "TAMBERL.TLQ", Operation::copyFromView, 50, 100, 1042,
                "Error 62 in line 880"},
        // Record 101 begins in the page where the cut falls: the mapping shows it as zeros
        // rather than failing, and the check when reading is over finds the file shorter.
        CutCase{"EntryFileCutInsideAPage", "TAMBERL.TLQ", Operation::copyFromView, 100, 100, 1042,
                "Error 62 in line 880"},
        CutCase{"IndexFileEmptied", "INDEX.TLQ", Operation::copyFromView, 1, 0, 11,
                "Error 62 in line 880"},
        // The mapping is scanned once in order for the checksum before any record is read.
        CutCase{"EntryFileCutBeforeItsChecksum", "TAMBERL.TLQ", Operation::scanView, 1, 100, 1042,
                "Error 62 in line 880"},
        // The scan has begun: the pages go while the view is read, from its middle on.
        CutCase{"EntryFileCutWhileItsChecksumIsRead", "TAMBERL.TLQ", Operation::scanView, 1, 100,
                1042, "Error 62 in line 880", Moment::duringTheScan},
        CutCase{"NameFileEmptiedWhileLoading", "NAME.TLQ", Operation::copyFromView, 10, 0, 64,
                "Error 62 in line 860"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tlq
