#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tlq {

// The program's arguments after its own name. On Windows they are read from the wide command
// line and given in UTF-8, so that no name passes through the ANSI code page; elsewhere they
// are the bytes given.
std::vector<std::string> programArguments(int argc, char** argv);

// The path a name given in such an argument stands for, for the C++ library's file calls:
// widened from UTF-8 on Windows. There a path beyond 260 characters works where the system
// allows long paths, which the programs' manifest asks for; the system's own calls beneath
// openDirectory, directoryLockHeld and linkCount reach one in any case.
std::filesystem::path pathOfArgument(const std::string& argument);

// Whether the argument asks for the help as this system's users ask: --help, -h and -?, and on
// Windows also /?.
bool asksForHelp(std::string_view argument);

// Whether the argument has the form of an option here: a leading '-', on Windows also '/'.
bool hasOptionForm(std::string_view argument);

// The command that makes `directory` the current one in this system's shell, quoted so that a
// person can type it as printed: cd 'name' on POSIX systems, any byte a terminal would not
// show as itself in the $'\xHH' form; cd /d "name" on Windows, pushd "name" for a network
// folder.
std::string commandToEnter(const std::string& directory);

// Where this system's users read a program's manual: the manual page, or on Windows the text
// file beside the program.
std::string manualOf(std::string_view program);

}  // namespace tlq
