#include <string>
#include <string_view>

#include "driver/command_line.hpp"
#include "driver/run.hpp"
#include "errlog/exit_status.hpp"
#include "platform/arguments.hpp"
#include "platform/failure.hpp"
#include "platform/process.hpp"

namespace {

// Prints the text; a failure to print is the only failure of the help and the version, and
// standard error says so.
int print(std::string_view text) {
    try {
        tlq::writeStandardOutput(text);
        return tlq::exit_status::success;
    } catch (const tlq::Failure& failure) {
        tlq::reportOnStandardError(std::string("tlqsort: cannot write the output: ") +
                                   failure.what());
        return tlq::exit_status::failureNotLogged;
    }
}

}  // namespace

int main(int argc, char** argv) {
    tlq::prepareProcess();
    const tlq::CommandLine command = tlq::readCommandLine(tlq::programArguments(argc, argv));
    switch (command.request) {
        case tlq::CommandLine::Request::run:
            return tlq::runInWorkingDirectory();
        case tlq::CommandLine::Request::help:
            return print(tlq::usage());
        case tlq::CommandLine::Request::version:
            return print("tlqsort " TLQ_VERSION "\n");
        case tlq::CommandLine::Request::mistake:
            break;
    }
    // One line that says what is wrong, then the help, which ends with its own line end.
    std::string help = tlq::usage();
    help.pop_back();
    tlq::reportOnStandardError(command.mistake);
    tlq::reportOnStandardError(help);
    return tlq::exit_status::wrongArguments;
}
