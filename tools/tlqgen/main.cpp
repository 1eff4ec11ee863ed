// tlqgen: writes a data set of the record-keeping application into a directory, for trying
// the program, for its tests and for the benchmark. It never overwrites a file.
#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/arguments.hpp"
#include "platform/failure.hpp"
#include "platform/file_system.hpp"
#include "platform/process.hpp"
#include "records/record_formats.hpp"
#include "tlqgen/data_set_generator.hpp"

namespace {

// The defaults and limits named here repeat those of GeneratorSettings and of the option checks in
// main, and must change with them.
constexpr std::string_view usage =
    "Usage: tlqgen [--count N] [--blank PERCENT] [--order random|sorted|descending]\n"
    "              [--latest SLOTS] [--seed S] DIRECTORY\n"
    "       tlqgen --help | --version\n"
    "\n"
    "Writes TAMBERL.TLQ, INDEX.TLQ, NAME.TLQ and LATEST.TLQ into DIRECTORY (created with its\n"
    "parents when missing): N entries (default 100, at most 32767), PERCENT of them with a\n"
    "blank name (default 10), names in the given order (default random), a latest list of\n"
    "SLOTS slots (default 10) that refer to random entries. The same seed (default 1) gives the\n"
    "same files. An existing file is never overwritten.\n";

[[noreturn]] void usageError(const std::string& what) {
    // main catches this type apart from other failures, to add the usage text and return 2. As
    // this never returns, orderArgument can end with a call to it.
    throw std::invalid_argument(what);
}

template <typename Number>
Number numberArgument(std::string_view option, std::string_view text, Number limit) {
    Number value{};
    // from_chars skips no spaces and takes no plus sign, and for the unsigned types used here no
    // minus either. It stops at the first character that does not fit, so the end is compared too:
    // "12x" reads as 12 but is refused. An empty text, or a number too big for the type, gives an
    // error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > limit) {
        usageError(std::string(option) + " wants a whole number up to " + std::to_string(limit));
    }
    return value;
}

tlq::gen::NameOrder orderArgument(std::string_view text) {
    if (text == "random")
        return tlq::gen::NameOrder::random;
    if (text == "sorted")
        return tlq::gen::NameOrder::sorted;
    if (text == "descending")
        return tlq::gen::NameOrder::descending;
    usageError("--order wants random, sorted or descending");
}

namespace fs = std::filesystem;

// Writes the bytes into a file just made, and closes it.
void writeAndClose(tlq::FileSystem& place, tlq::Descriptor file, const std::string& bytes) {
    try {
        place.writeAt(file, bytes, 0);
    } catch (const tlq::Failure&) {
        // Closed before the failure goes on, because main then removes the file, which Windows can
        // refuse while it is open.
        place.close(file);
        throw;
    }
    // This stands outside the try, so a close that fails is not followed by a second one on the
    // same descriptor.
    place.close(file);
}

}  // namespace

int main(int argc, char** argv) {
    tlq::prepareProcess();
    try {
        tlq::gen::GeneratorSettings settings;
        std::string directory;
        const std::vector<std::string> arguments = tlq::programArguments(argc, argv);
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            // The views point into the strings of arguments, which stays unchanged throughout the
            // loop.
            const std::string_view option = arguments[i];
            if (option == "--help") {
                std::cout << usage << std::flush;
                // The flush comes first, so that a failed write shows in the stream's state and
                // gives 2 instead of 0.
                return std::cout ? 0 : 2;
            }
            if (option == "--version") {
                std::cout << "tlqgen " TLQ_VERSION "\n" << std::flush;
                return std::cout ? 0 : 2;
            }
            // Only two hyphens mark an option; an argument such as "-x" is taken as the directory.
            if (!option.starts_with("--")) {
                if (!directory.empty())
                    usageError("only one directory");
                directory = option;
                continue;
            }
            // Each option left at this point takes a value, so one test serves them all. An
            // unknown option at the very end is therefore told that it wants a value.
            if (i + 1 == arguments.size())
                usageError(std::string(option) + " wants a value");
            const std::string_view value = arguments[++i];
            if (option == "--count") {
                // The limit is the largest entry count that a signed 16-bit number holds.
                settings.count = numberArgument<std::size_t>(option, value, 32767);
            } else if (option == "--blank") {
                settings.blankPercent = numberArgument<unsigned>(option, value, 100);
            } else if (option == "--order") {
                settings.order = orderArgument(value);
            } else if (option == "--latest") {
                settings.latestSlots = numberArgument<std::size_t>(option, value, 100000);
            } else if (option == "--seed") {
                settings.seed = numberArgument<std::uint32_t>(option, value, 0xFFFFFFFF);
            } else {
                usageError("unknown option " + std::string(option));
            }
        }
        if (directory.empty())
            usageError("no directory given");

        // The data set is complete in memory before anything on the disk is touched, so a wrong
        // argument leaves no trace there.
        const tlq::gen::GeneratedDataSet data = tlq::gen::generateDataSet(settings);
        // Names are kept wide on Windows from the command line to the system's calls; messages
        // show them as given.
        const fs::path place = tlq::pathOfArgument(directory);
        std::error_code error;
        // A directory that is there already is no error here.
        fs::create_directories(place, error);
        if (error || !fs::is_directory(place)) {
            throw std::runtime_error("cannot create " + directory + ": " + error.message());
        }
        // The pairs only refer to the names and bytes, so data has to live until the last file is
        // written.
        const std::pair<const std::string&, const std::string*> files[] = {
            {tlq::entryFile().name, &data.entries},
            {tlq::indexFile().name, &data.index},
            {tlq::nameFile().name, &data.names},
            {tlq::latestFile().name, &data.latest}};
        // Every name is looked at before any file is written, so that a refusal leaves no half
        // data set; a failure midway removes what was written.
        for (const auto& [name, bytes] : files) {
            // symlink_status does not follow links, so a link that leads nowhere still counts as a
            // taken name. A name that cannot be looked at, for a reason other than its absence, is
            // refused as well.
            if (fs::exists(fs::symlink_status(place / name, error)) ||
                (error && error != std::errc::no_such_file_or_directory)) {
                throw std::runtime_error("will not overwrite " + directory + "/" + name);
            }
        }
        const std::unique_ptr<tlq::FileSystem> fileSystem = tlq::openDirectory(directory);
        std::vector<fs::path> written;
        try {
            for (const auto& [name, bytes] : files) {
                // The platform's exclusive create refuses a name that exists in any form, even
                // one that appeared after the look; a file made here and not wholly written
                // goes again.
                const tlq::Descriptor file = fileSystem->createTemporary(name);
                // Noted right after the create and before the write, so that a file only partly
                // written is removed too. A name the create refused never gets into the list, so a
                // file that was there before is left alone.
                written.push_back(place / name);
                writeAndClose(*fileSystem, file, *bytes);
            }
        } catch (const std::exception&) {
            for (const fs::path& path : written) {
                // A failed removal is passed over, so that the other files still go and the first
                // failure is the one reported.
                fs::remove(path, error);
            }
            throw;
        }
        return 0;
    } catch (const std::invalid_argument& wrong) {
        // This handler has to come before the next, which would take the same exception, its type
        // being derived from std::exception. Wrong use thus gives 2 with the help, other failures
        // 1 without it.
        std::cerr << "tlqgen: " << wrong.what() << "\n" << usage;
        return 2;
    } catch (const std::exception& failure) {
        std::cerr << "tlqgen: " << failure.what() << "\n";
        return 1;
    }
}
