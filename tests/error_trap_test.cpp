/*
 * Checks what the error trap makes of a body that throws: status 1, one log entry built from the
 * failure's code and the current stage, and one call of the finish callback. Each case runs twice
 * in the same directory, first without a clean-up and then with one, so the log grows from one
 * entry to two.
 */
#include "errlog/error_trap.hpp"

#include <filesystem>
#include <functional>
#include <new>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/failure.hpp"
#include "platform/file_system.hpp"
#include "records/open_files.hpp"
#include "replacement/replacement.hpp"
#include "support/run_helpers.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::ElementsAre;

struct TrapCase {
    const char* label;
    Stage stage;
    std::function<void()> failure;
    const char* entry;
};

class ErrorTrapTest : public ::testing::TestWithParam<TrapCase> {
  protected:
    // Arms the trap over a body that enters the case's stage and fails there.
    int trapOnce(bool ownsTemporaries) {
        const std::unique_ptr<FileSystem> fileSystem = openDirectory(dir.path().string());
        OpenFiles files(*fileSystem);
        CurrentStage stage;
        int finishes = 0;
        ErrorTrap trap(*fileSystem, files, stage, [&] { ++finishes; });
        Replacement replacement(*fileSystem, files);
        if (ownsTemporaries) {
            // The first run skips this registration and expects TAMBERL.TMP to survive the
            // failure.
            trap.cleanUpWith([&] {
                entriesAtCleanUp = logEntries(dir).size();
                replacement.cleanUpAfterFailure();
            });
        }
        const int status = trap.armErrorTrap([&] {
            // The stage has to be entered before the throw, because the entry takes its line
            // number from it: rewrite gives 880.
            stage.enter(GetParam().stage);
            if (ownsTemporaries) {
                files.create(entryTemporary(), files.open(entryFile()));
            }
            GetParam().failure();
        });
        EXPECT_EQ(finishes, 1);
        return status;
    }

    TempDir dir;
    // Counted inside the clean-up. In the second run the log then holds only the first run's
    // entry, so 1 shows that the clean-up precedes the new entry; 2 would mean the reverse order.
    std::size_t entriesAtCleanUp = 0;
};

TEST_P(ErrorTrapTest, LogsTheCodeAndStageAndDeletesOnlyItsOwnTemporaries) {
    dir.write("TAMBERL.TMP", "a temporary");
    EXPECT_EQ(trapOnce(false), 1);
    EXPECT_THAT(logEntries(dir), ElementsAre(GetParam().entry));
    EXPECT_TRUE(dir.exists("TAMBERL.TMP"));

    // The run creates the entry temporary itself; a leftover under another name is not its own.
    std::filesystem::remove(dir.path() / "TAMBERL.TMP");
    dir.write("INDEX.TMP", "a temporary");
    EXPECT_EQ(trapOnce(true), 1);
    EXPECT_THAT(logEntries(dir), ElementsAre(GetParam().entry, GetParam().entry));
    EXPECT_EQ(entriesAtCleanUp, 1u) << "the clean-up came after the entry";
    EXPECT_FALSE(dir.exists("TAMBERL.TMP"));
    EXPECT_TRUE(dir.exists("INDEX.TMP"));
}

// std::bad_alloc carries no failure code, yet it is logged as 7; a Failure brings its own, here
// diskFull as 61.
INSTANTIATE_TEST_SUITE_P(
    Failures, ErrorTrapTest,
    ::testing::Values(TrapCase{"OutOfMemoryForTheKeyTable", Stage::start,
                               [] { throw std::bad_alloc(); }, "Error 7 in line 0"},
                      TrapCase{"DiskFullInTheRewrite", Stage::rewrite,
                               [] { throw Failure(FailureCode::diskFull, "write"); },
                               "Error 61 in line 880"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tlq
