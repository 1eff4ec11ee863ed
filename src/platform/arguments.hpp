#pragma once

#include <filesystem>
#include <string>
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

}  // namespace tlq
