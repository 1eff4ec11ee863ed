#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tlq::dump {

// When the file in the directory was last written, following a link as the program does;
// nothing when it cannot be told.
std::optional<std::filesystem::file_time_type> lastWritten(const std::string& directory,
                                                           const std::string& name);

// The time in the local time zone, to the minute: "2026-12-24 10:12".
std::string localMinute(std::filesystem::file_time_type time);

}  // namespace tlq::dump
