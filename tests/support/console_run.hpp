#pragma once

#include <optional>
#include <string>

#include "support/program.hpp"
#include "support/temp_dir.hpp"

namespace tlq::test {

// What a person at a console sees of a program's run (Windows only).
struct ConsoleRun {
    int status = 0;
    std::string screen;    // the console's rows from the top, in UTF-8, each without the spaces
                           // that fill it to the right and ending "\n"
    std::string terminal;  // what the console's host sent on to a terminal, in UTF-8, with its
                           // control sequences and its spaces taken out: a host may move the
                           // cursor over blanks instead of sending them
};

// Runs a built program in the directory with standard output and error on a console, as from
// a Command Prompt: a pseudo console, which needs no window, so that it runs under a Wine with
// no display too. None on a Windows without pseudo consoles (before Windows 10 1809). Throws
// ChildFailure as runProgram does.
std::optional<ConsoleRun> runOnConsole(const TempDir& directory, const ProgramOptions& options);

// Why a test skips when runOnConsole returns none.
inline constexpr char noPseudoConsole[] =
    "this Windows has no pseudo console (one came with Windows 10 1809)";

}  // namespace tlq::test
