#include "errlog/error_trap.hpp"

#include <functional>
#include <new>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/failure.hpp"
#include "platform/posix_file_system.hpp"
#include "records/open_files.hpp"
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
        PosixFileSystem fileSystem(dir.path().string());
        OpenFiles files(fileSystem);
        CurrentStage stage;
        int finishes = 0;
        ErrorTrap trap(fileSystem, files, stage, [&] { ++finishes; });
        if (ownsTemporaries) {
            trap.ownTemporaries();
        }
        const int status = trap.armErrorTrap([&] {
            stage.enter(GetParam().stage);
            GetParam().failure();
        });
        EXPECT_EQ(finishes, 1);
        return status;
    }

    TempDir dir;
};

TEST_P(ErrorTrapTest, LogsTheCodeAndStageAndDeletesOnlyItsOwnTemporaries) {
    dir.write("TAMBERL.TMP", "a temporary");
    EXPECT_EQ(trapOnce(false), 1);
    EXPECT_THAT(logEntries(dir), ElementsAre(GetParam().entry));
    EXPECT_TRUE(dir.exists("TAMBERL.TMP"));

    EXPECT_EQ(trapOnce(true), 1);
    EXPECT_THAT(logEntries(dir), ElementsAre(GetParam().entry, GetParam().entry));
    EXPECT_FALSE(dir.exists("TAMBERL.TMP"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ErrorTrapTest,
    ::testing::Values(TrapCase{"OutOfMemoryForTheKeyTable", Stage::start,
                               [] { throw std::bad_alloc(); }, "Error 7 in line 0"},
                      TrapCase{"DiskFullInTheRewrite", Stage::copyEntry,
                               [] { throw Failure(61, "write"); }, "Error 61 in line 900"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tlq
