#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/brief_open.hpp"
#include "support/data_set.hpp"
#include "support/forwarding_file_system.hpp"
#include "support/held_open.hpp"
#include "support/run_helpers.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;

// The real file system of a directory, where another program opens one data file just as the
// run takes hold of the files it replaces, and closes it 50 ms later: as the kernel's
// khugepaged does after the run's own mapping of the entry file, or a virus scanner or a
// backup at any time.
class BrieflyOpeningFileSystem final : public ForwardingFileSystem {
  public:
    BrieflyOpeningFileSystem(const TempDir& directory, std::string file)
        : ForwardingFileSystem(openDirectory(directory.path().string())),
          path_(directory.path() / file) {}

    ~BrieflyOpeningFileSystem() override {
        if (closer_.joinable()) {
            closer_.join();
        }
    }

    bool opened() const noexcept { return closer_.joinable(); }

  private:
    bool intercept(Operation operation, const std::string&) override {
        if (operation == Operation::holdExclusively && !opened()) {
            held_ = std::make_unique<HeldOpen>(path_);
            closer_ = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                held_.reset();
            });
        }
        return true;
    }

    std::filesystem::path path_;
    std::unique_ptr<HeldOpen> held_;
    std::thread closer_;
};

class BriefOpenTest : public ::testing::TestWithParam<const char*> {};

// The run waits for the moment to pass instead of failing with "close the application first".
TEST_P(BriefOpenTest, IsWaitedForAndTheRunEndsSorted) {
    TempDir dir;
    writeDataSet(dir, descendingDataSet(40));
    const Snapshot expected = expectedAfterRun(snapshot(dir.path()));
    {
        // Gone before the look at the directory: on Windows it holds the run's lock file.
        BrieflyOpeningFileSystem fileSystem(dir, GetParam());
        EXPECT_EQ(runWith(fileSystem), 0);
        EXPECT_TRUE(fileSystem.opened());
    }
    EXPECT_EQ(snapshot(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, BriefOpenTest, ::testing::Values("TAMBERL.TLQ", "LATEST.TLQ"),
                         [](const auto& info) {
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// One wait on both systems: an open that stays is tried exactly as often as the constant says,
// and one that ends is tried no more.
TEST(BriefOpenWaitTest, TriesAsOftenAsTheOneConstantSaysAndStopsWhenTheOpenEnds) {
    for (const int endsAfter : {1, 3, briefOpenAttempts + 5}) {
        int tried = 0;
        const bool stillOpen = retriedWhileBrieflyOpen([&] { return ++tried < endsAfter; },
                                                       [](bool open) { return open; });
        EXPECT_EQ(tried, std::min(endsAfter, briefOpenAttempts)) << endsAfter;
        EXPECT_EQ(stillOpen, endsAfter > briefOpenAttempts) << endsAfter;
    }
}

}  // namespace
}  // namespace tlq
