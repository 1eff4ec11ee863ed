// tlqdump: shows what a directory of the record-keeping application holds, or with --check
// only what a person must know before a run. It never writes, creates or deletes anything there.
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/arguments.hpp"
#include "platform/process.hpp"
#include "tlqdump/directory_view.hpp"
#include "tlqdump/inspection.hpp"
#include "tlqdump/listing.hpp"

namespace {

// What --check answers a script, without its reading a word.
namespace check_status {
// The usage text promises these numbers to scripts, so the two must change together.
constexpr int nothingToDo = 0;
constexpr int runHasWork = 1;
constexpr int wrongUse = 2;  // a wrong argument, or a directory that cannot be read
constexpr int personFirst = 3;
}  // namespace check_status

// wrongUse takes off the last character, so this text has to end in exactly one line end.
constexpr std::string_view usage =
    "Usage: tlqdump [--check] [--codepage 437|850|1252|none] [DIRECTORY]\n"
    "       tlqdump --help | --version\n"
    "\n"
    "Lists the data files (TAMBERL.TLQ, INDEX.TLQ, NAME.TLQ), the latest list (LATEST.TLQ),\n"
    "the error log (KORVELT.ERR) and any temporaries of DIRECTORY, the current directory by\n"
    "default, and says what a run would do there. Nothing in it is written.\n"
    "\n"
    "  --check     print only what a person must know, the cause first, one a line, and\n"
    "              what a run would do\n"
    "  --codepage  the character set of the application's names: 437 (the default), 850,\n"
    "              1252, or none to show every byte above 127 as \\xHH\n"
    "  --help      print this text\n"
    "  --version   print the version\n"
    "\n"
    "Exit status with --check: 0 a run has nothing to do; 1 a run has work to do and\n"
    "nothing stands in its way; 3 a person must act first (do what the check says).\n"
    "Without --check, 0 once listed. 2 a wrong argument or a directory that cannot be read.\n";

// Everything goes out at once; a reader that has gone (`tlqdump | head`) ends it quietly.
int finish(const std::string& text, int status) {
    // The status is kept both when the text is written and when the reader has gone, so a check's
    // answer survives a closed pipe. Only an exception replaces it, with 2, which no check result
    // uses.
    try {
        if (!tlq::writeStandardOutputWhileRead(text)) {
            return status;
        }
    } catch (const std::exception& failure) {
        tlq::reportOnStandardError(std::string("tlqdump: cannot write the output: ") +
                                   failure.what());
        return check_status::wrongUse;
    }
    return status;
}

int wrongUse(const std::string& complaint) {
    // One line that says what is wrong, then the help, which ends with its own line end.
    tlq::reportOnStandardError("tlqdump: " + complaint);
    tlq::reportOnStandardError(usage.substr(0, usage.size() - 1));
    return check_status::wrongUse;
}

int statusOf(tlq::dump::Weight weight) {
    // personFirst leaves the switch and gets 3 below it. A value outside the three would get 3 as
    // well, and so ask for a person rather than pass as nothing to do.
    switch (weight) {
        case tlq::dump::Weight::note:
            return check_status::nothingToDo;
        case tlq::dump::Weight::runWork:
            return check_status::runHasWork;
        case tlq::dump::Weight::personFirst:
            break;
    }
    return check_status::personFirst;
}

}  // namespace

int main(int argc, char** argv) {
    tlq::prepareProcess();
    bool check = false;
    tlq::dump::Display display;
    // Output to a file or a pipe keeps its names whole; only a terminal gets lines cut to its
    // width. No option changes this.
    display.whole = !tlq::standardOutputIsTerminal();
    std::string directory = ".";
    bool directoryGiven = false;
    const std::vector<std::string> arguments = tlq::programArguments(argc, argv);
    // Arguments are taken from left to right, and --help or --version ends the run at once: a
    // wrong argument before it is still refused, one after it is not looked at.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help") {
            return finish(std::string(usage), 0);
        }
        if (argument == "--version") {
            // The pieces are joined by the compiler, so TLQ_VERSION has to be a string literal.
            return finish("tlqdump " TLQ_VERSION "\n", 0);
        }
        if (argument == "--check") {
            check = true;
        } else if (argument == "--codepage") {
            // Tested before i moves on, so that the read below cannot pass the end of the
            // arguments.
            if (i + 1 == arguments.size()) {
                return wrongUse("--codepage wants 437, 850, 1252 or none");
            }
            // The increment leaves i on the value, so the loop does not take it for a directory,
            // and the message below can quote it.
            const auto codePage = tlq::dump::codePageNamed(arguments[++i]);
            if (!codePage) {
                return wrongUse("unknown code page '" + arguments[i] + "': 437, 850, 1252 or none");
            }
            display.codePage = *codePage;
        } else if (!argument.starts_with("-") && !directoryGiven) {
            // A second directory, or an unknown argument with a leading hyphen, falls to the
            // refusal below. A directory whose name begins with a hyphen can be given as ./-name.
            directory = argument;
            directoryGiven = true;
        } else {
            return wrongUse("unexpected argument '" + argument + "'");
        }
    }
    try {
        const tlq::dump::DirectoryView view = tlq::dump::readDirectory(directory);
        const tlq::dump::Inspection inspection = tlq::dump::inspect(view, display);
        // The output is gathered in memory first, so an exception while listing leaves no half
        // table on standard output.
        std::ostringstream out;
        if (!check) {
            tlq::dump::printListing(out, view, inspection, display);
            return finish(out.str(), 0);
        }
        // The findings keep the inspection's order and go out without the labels the listing puts
        // before them; here the weight shows only in the exit status.
        for (const tlq::dump::Finding& finding : inspection.findings) {
            out << finding.text << "\n";
            if (!finding.action.empty()) {
                out << finding.action << "\n";
            }
        }
        return finish(out.str(), statusOf(tlq::dump::weightOf(inspection)));
    } catch (const std::exception& failure) {
        tlq::reportOnStandardError(std::string("tlqdump: ") + failure.what());
        return check_status::wrongUse;
    }
}
