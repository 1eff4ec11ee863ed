#include <string_view>

#include "driver/run.hpp"
#include "platform/failure.hpp"
#include "platform/process.hpp"

namespace {

constexpr std::string_view usage =
    "Usage: tlqsort\n"
    "       tlqsort --help | --version\n"
    "\n"
    "Sorts the Tamberlund data files in the current directory (TAMBERL.TLQ, INDEX.TLQ,\n"
    "NAME.TLQ) by name, drops the entries whose name is blank, renumbers the latest list\n"
    "(LATEST.TLQ) and logs any failure in KORVELT.ERR. See tlqsort(1).\n";

// Prints the text; a failure to print is the only failure of --help and --version.
int print(std::string_view text) {
    try {
        tlq::writeStandardOutput(text);
        return 0;
    } catch (const tlq::Failure&) {
        return 2;
    }
}

}  // namespace

int main(int argc, char** argv) {
    tlq::prepareProcess();
    // Only a lone --help or --version is an option: the application may pass other arguments,
    // which are ignored.
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        return print(usage);
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        return print("tlqsort " TLQ_VERSION "\n");
    }
    return tlq::runInWorkingDirectory();
}
