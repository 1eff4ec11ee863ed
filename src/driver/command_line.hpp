#pragma once

#include <string>
#include <vector>

namespace tlq {

// What the program's arguments ask for. Only no argument at all runs: the application and its
// users start the program so. Anything but a lone request for the help or the version is a
// mistake, answered before anything in the directory is touched.
struct CommandLine {
    enum class Request { run, help, version, mistake };
    Request request = Request::run;
    std::string mistake;  // for a mistake: the one line that says what is wrong, and what to do
};

CommandLine readCommandLine(const std::vector<std::string>& arguments);

// The help, as --help prints it and as a mistake is followed by; it ends with a line end.
std::string usage();

}  // namespace tlq
