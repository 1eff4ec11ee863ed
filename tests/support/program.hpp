#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tlq::test {

struct ProgramRun {
    int status = 0;  // the exit status: a run that did not end by itself throws instead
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

// Runs a built program in the directory, as a user would. A program that cannot be started,
// is killed after ten seconds or is ended by a signal or an exception throws `ChildFailure`,
// so that its test fails with that reason rather than on the empty output it leaves.
ProgramRun runProgram(const TempDir& directory, const ProgramOptions& options = {});

class ChildFailure : public std::runtime_error {
  public:
    ChildFailure(const std::string& program, const std::string& what,
                 std::chrono::steady_clock::duration elapsed);
};

// How long a child may run before it is killed.
inline constexpr std::chrono::seconds childTimeLimit{10};

}  // namespace tlq::test
