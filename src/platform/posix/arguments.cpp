#include "platform/arguments.hpp"

namespace tlq {

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path pathOfArgument(const std::string& argument) {
    return std::filesystem::path(argument);
}

bool asksForHelp(std::string_view argument) {
    return argument == "--help" || argument == "-h" || argument == "-?";
}

bool hasOptionForm(std::string_view argument) {
    return argument.starts_with("-");
}

std::string commandToEnter(const std::string& directory) {
    // Within single quotes the shell takes every byte as it is but the quote itself, which
    // closes the quoting, is given escaped and opens it again. A leading '-' is no option of cd.
    std::string quoted = directory.starts_with("-") ? "'./" : "'";
    for (const char c : directory) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return "cd " + quoted + "'";
}

std::string manualOf(std::string_view program) {
    return std::string(program) + "(1)";
}

}  // namespace tlq
