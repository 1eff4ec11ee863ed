#pragma once

#include <filesystem>

namespace bench {

// The benchmark's Windows mode: times tlqsort.exe under Wine against the Win32 yardsticks built
// beside it, each net of Wine's start-up, on data sets that tlqgen in `programs` makes under
// `root`; prints a line for each and returns whether the goals are met.
bool benchWindows(const std::filesystem::path& programs,
                  const std::filesystem::path& windowsPrograms, const std::filesystem::path& root);

}  // namespace bench
