#pragma once

#include <filesystem>

namespace bench {

// The most private anonymous memory (heap, stack, written static data: the RssAnon of
// /proc/PID/status) the program held at any moment of a run in `directory`, in KiB. Pages of a
// file mapping are the page cache and are not counted. The program runs traced: anonymous
// memory grows only between system calls and shrinks only in one, so the largest reading over
// every system call's entry and exit is the peak.
long peakPrivateKiB(const std::filesystem::path& program, const std::filesystem::path& directory);

}  // namespace bench
