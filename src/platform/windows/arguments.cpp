#include "platform/arguments.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/windows/wide_text.hpp"

namespace tlq {

std::vector<std::string> programArguments(int, char**) {
    // The C runtime's argv went through the ANSI code page, which turns a name it lacks into
    // question marks; the wide command line holds what the user typed.
    int count = 0;
    wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(windows::narrowed(wide[i]));
    }
    LocalFree(wide);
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
    // No Windows name holds a double quote; /d changes the drive as well.
    return "cd /d \"" + directory + "\"";
}

std::string manualOf(std::string_view program) {
    return std::string(program) + ".txt";
}

}  // namespace tlq
