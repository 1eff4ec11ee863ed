#include <filesystem>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/data_set.hpp"
#include "support/forwarding_file_system.hpp"
#include "support/posix_only.hpp"
#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::ElementsAre;

// The real file system of a directory, where another program cuts one data file short just
// before the run's chosen read of it, or copy from its mapping.
class CuttingFileSystem final : public ForwardingFileSystem {
  public:
    CuttingFileSystem(const TempDir& directory, std::string victim, Operation operation, int atCopy,
                      std::uintmax_t length)
        : ForwardingFileSystem(openDirectory(directory.path().string())),
          path_(directory.path() / victim),
          victim_(std::move(victim)),
          operation_(operation),
          atCopy_(atCopy),
          length_(length) {}

    bool cut() const noexcept { return cut_; }

  private:
    bool intercept(Operation operation, const std::string& name) override {
        if (operation == operation_ && name == victim_ && ++copies_ == atCopy_) {
            std::filesystem::resize_file(path_, length_);
            cut_ = true;
        }
        return true;
    }

    std::filesystem::path path_;
    std::string victim_;
    Operation operation_;
    int atCopy_;
    std::uintmax_t length_;
    int copies_ = 0;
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
};

class ShortenedFileTest : public ::testing::TestWithParam<CutCase> {};

// The pages past the cut are gone from the mapping (SIGBUS): the run ends with 62 logged, its
// temporaries gone, and every file as the other program left it.
TEST_P(ShortenedFileTest, EndsWithALoggedFailureAndChangesNothing) {
    TLQ_POSIX_ONLY("Windows refuses to shorten a file while it is mapped");
    const CutCase& c = GetParam();
    TempDir dir;
    writeDataSet(dir, descendingDataSet(200));
    Snapshot expected = snapshot(dir.path());
    expected[c.file].resize(c.records * c.recordLength);
    CuttingFileSystem fileSystem(dir, c.file, c.operation, c.atCopy, c.records * c.recordLength);
    EXPECT_EQ(runWith(fileSystem), 1);
    EXPECT_TRUE(fileSystem.cut());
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
        CutCase{"NameFileEmptiedWhileLoading", "NAME.TLQ", Operation::copyFromView, 10, 0, 64,
                "Error 62 in line 860"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tlq
