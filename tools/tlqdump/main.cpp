// tlqdump: shows what a directory of the record-keeping application holds, or with --check
// only what is wrong with it. It never writes, creates or deletes anything there.
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/arguments.hpp"
#include "platform/process.hpp"
#include "tlqdump/directory_view.hpp"
#include "tlqdump/inspection.hpp"
#include "tlqdump/listing.hpp"

namespace {

constexpr std::string_view usage =
    "Usage: tlqdump [--check] [DIRECTORY]\n"
    "       tlqdump --help | --version\n"
    "\n"
    "Lists the data files (TAMBERL.TLQ, INDEX.TLQ, NAME.TLQ), the latest list (LATEST.TLQ),\n"
    "the error log (KORVELT.ERR) and any temporaries of DIRECTORY, the current directory by\n"
    "default. Nothing in it is written.\n"
    "\n"
    "  --check    print only the problems, one a line; exit 1 when there is one\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "\n"
    "Exit status: 0 listed (or, with --check, no problem); 1 a problem found by --check;\n"
    "2 a wrong argument or a directory that cannot be read.\n";

int finish(int status) {
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "tlqdump: cannot write the output\n";
        return 2;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    tlq::prepareProcess();
    bool check = false;
    std::string directory = ".";
    bool directoryGiven = false;
    for (const std::string& argument : tlq::programArguments(argc, argv)) {
        if (argument == "--help") {
            std::cout << usage;
            return finish(0);
        }
        if (argument == "--version") {
            std::cout << "tlqdump " TLQ_VERSION "\n";
            return finish(0);
        }
        if (argument == "--check") {
            check = true;
        } else if (!argument.starts_with("-") && !directoryGiven) {
            directory = argument;
            directoryGiven = true;
        } else {
            std::cerr << "tlqdump: unexpected argument '" << argument << "'\n" << usage;
            return 2;
        }
    }
    try {
        const tlq::dump::DirectoryView view = tlq::dump::readDirectory(directory);
        const tlq::dump::Inspection inspection = tlq::dump::inspect(view);
        if (!check) {
            tlq::dump::printListing(std::cout, view, inspection);
            return finish(0);
        }
        for (const std::string& problem : inspection.problems) {
            std::cout << problem << "\n";
        }
        return finish(inspection.problems.empty() ? 0 : 1);
    } catch (const std::exception& failure) {
        std::cerr << "tlqdump: " << failure.what() << "\n";
        return 2;
    }
}
