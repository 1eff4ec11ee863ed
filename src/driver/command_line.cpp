#include "driver/command_line.hpp"

#include <filesystem>
#include <system_error>

#include "platform/arguments.hpp"

namespace tlq {

namespace {

// Only a look at what the name is: a directory given is the commonest mistake, made the way
// tlqdump takes one, and the person is told how to run the program there instead.
bool namesADirectory(const std::string& argument) {
    std::error_code unknown;
    return std::filesystem::is_directory(pathOfArgument(argument), unknown);
}

// "." or any other name of the directory the program was started in, where going there first
// would change nothing.
bool namesTheWorkingDirectory(const std::string& argument) {
    std::error_code unknown;
    return std::filesystem::equivalent(pathOfArgument(argument), ".", unknown);
}

CommandLine mistake(std::string line) {
    return CommandLine{CommandLine::Request::mistake, "tlqsort: " + std::move(line)};
}

}  // namespace

CommandLine readCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return CommandLine{};
    }
    if (arguments.size() == 1 && asksForHelp(arguments[0])) {
        return CommandLine{CommandLine::Request::help, {}};
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        return CommandLine{CommandLine::Request::version, {}};
    }
    // A directory named like an option ("-old") is still the directory the person means.
    for (const std::string& argument : arguments) {
        if (namesTheWorkingDirectory(argument)) {
            return mistake(
                "takes no directory and sorts the one it is started in: to sort the files "
                "here, run tlqsort without arguments");
        }
        if (namesADirectory(argument)) {
            return mistake(
                "takes no directory; to sort the files in one, go there first and run "
                "tlqsort without arguments: " +
                commandToEnter(argument));
        }
    }
    if (arguments.size() > 1) {
        return mistake("too many arguments; it takes none, or --help or --version alone");
    }
    return mistake((hasOptionForm(arguments[0]) ? "unknown option \"" : "unexpected argument \"") +
                   arguments[0] + "\"");
}

std::string usage() {
    return "Usage: tlqsort\n"
           "       tlqsort --help | --version\n"
           "\n"
           "Sorts the Tamberlund data files in the current directory (TAMBERL.TLQ, INDEX.TLQ,\n"
           "NAME.TLQ) by name, drops the entries whose name is blank, renumbers the latest list\n"
           "(LATEST.TLQ) and logs any failure in KORVELT.ERR. It takes no directory: go to the\n"
           "application's directory first (" +
           commandToEnter("DIRECTORY") +
           "), then run tlqsort there.\n"
           "\n"
           "Exit status: 0 sorted, or nothing to do; 1 a failure, logged in KORVELT.ERR and\n"
           "explained on standard error; 2 a wrong argument, which changes nothing, or a\n"
           "failure that could not be logged. See " +
           manualOf("tlqsort") + ".\n";
}

}  // namespace tlq
