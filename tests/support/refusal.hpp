#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_helpers.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace tlq::test {

// Runs in the directory and expects one logged failure, `entry`, with nothing else in the
// directory changed: no data file touched, no temporary left.
inline void expectRefused(const TempDir& dir, const char* entry) {
    const Snapshot before = snapshot(dir.path());
    EXPECT_EQ(runIn(dir), 1);
    EXPECT_THAT(logEntries(dir), ::testing::ElementsAre(entry));
    EXPECT_EQ(withoutLog(snapshot(dir.path())), before);
}

}  // namespace tlq::test
