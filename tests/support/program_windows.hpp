#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/program.hpp"
#include "support/temp_dir.hpp"

namespace tlq::test {

// The command line that starts the program with its arguments, each quoted as the C runtime
// of the program splits it again.
std::wstring commandLineOf(const ProgramOptions& options);

// Each run has output files of its own, beside the directory. Another process may still hold
// the files of a run that ended (a console host that inherited them and closes them a moment
// later): a name used again would be removed under the next run, and its output lost with it.
std::filesystem::path outputFileOf(const TempDir& directory, const char* stream);

// The bytes a child left in one of its output files, or none when the file is gone.
std::optional<std::string> contents(const std::filesystem::path& file);

}  // namespace tlq::test
