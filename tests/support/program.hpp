#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tlq::test {

struct ProgramRun {
    int status = -1;  // exit status, or -1 when a signal ended it
    std::string output;
    std::string errors;
};

// Where the program's standard output goes.
enum class Output {
    captured,    // a pipe (POSIX) or a file (Windows) whose bytes the run returns
    closed,      // none at all: closed on POSIX, no handle on Windows (a detached start)
    full,        // a device that is always full (POSIX only)
    readerGone,  // a pipe whose reader has gone (POSIX only)
};

struct ProgramOptions {
    std::string program = "tlqsort";     // one of the built programs
    std::vector<std::string> arguments;  // in UTF-8 on Windows
    Output output = Output::captured;
    // Only on POSIX systems:
    bool onTerminal = false;      // standard output a pseudo-terminal in raw mode
    bool errorsOnOutput = false;  // standard error where standard output goes, as on a console
    std::optional<std::uint64_t> fileSizeLimit;  // as `ulimit -f` sets it, in bytes
    std::optional<std::uint64_t> openFileLimit;  // as `ulimit -n` sets it
    std::optional<unsigned> user;                // run as this user and group (needs root)
};

// A user and group that own nothing here, for tests that need a run without privileges, and
// another for the files such a run must not take over.
inline constexpr unsigned unprivilegedUser = 65534;
inline constexpr unsigned otherUser = 1003;

// The file of a built program, by the name ProgramOptions takes.
std::filesystem::path programFile(const std::string& program);

// Runs a built program in the directory, as a user would; it is killed after ten seconds.
ProgramRun runProgram(const TempDir& directory, const ProgramOptions& options = {});

}  // namespace tlq::test
