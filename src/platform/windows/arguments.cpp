#include "platform/arguments.hpp"

#include <windows.h>

#include "platform/windows/command_line.hpp"
#include "platform/windows/wide_text.hpp"

namespace tlq {

std::vector<std::string> programArguments(int, char**) {
    // The C runtime's argv went through the ANSI code page, which turns a name it lacks into
    // question marks; the wide command line holds what the user typed.
    std::vector<std::string> arguments;
    for (const std::wstring& argument : windows::splitCommandLine(GetCommandLineW())) {
        arguments.push_back(windows::narrowed(argument));
    }
    return arguments;
}

std::filesystem::path pathOfArgument(const std::string& argument) {
    // Never in the "\\?\" form: the C runtime's stat, beneath the C++ library's file calls,
    // takes the question mark for a wildcard and fails.
    return std::filesystem::path(windows::widened(argument));
}

bool asksForHelp(std::string_view argument) {
    return argument == "--help" || argument == "-h" || argument == "-?" || argument == "/?";
}

bool hasOptionForm(std::string_view argument) {
    return argument.starts_with("-") || argument.starts_with("/");
}

std::string commandToEnter(const std::string& directory) {
    // No Windows name holds a double quote or a control character; /d changes the drive as
    // well. cmd cannot make a network path (\\server\share) current: pushd maps it to a drive
    // letter first.
    const bool network = directory.size() >= 2 && (directory[0] == '\\' || directory[0] == '/') &&
                         (directory[1] == '\\' || directory[1] == '/');
    return (network ? "pushd \"" : "cd /d \"") + directory + "\"";
}

std::string manualOf(std::string_view program) {
    return std::string(program) + ".txt";
}

}  // namespace tlq
