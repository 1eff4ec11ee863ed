#include "tlqdump/directory_view.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/arguments.hpp"
#include "platform/file_system.hpp"
#include "platform/link_count.hpp"
#include "records/file_layouts.hpp"

namespace tlq::dump {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, const std::error_code& error) {
    throw std::runtime_error(what + ": " + error.message());
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        throw std::runtime_error("cannot read " + path.filename().string());
    }
    return bytes;
}

// Follows a link as the program does when it reads a data file; anything that is not a
// regular file is noted and never opened, so a FIFO cannot block the listing.
// `directory` is the path as given, for the system's own calls; `place` the same for the C++
// library's.
FileView viewFile(const std::string& directory, const fs::path& place, const std::string& name) {
    FileView view;
    std::error_code error;
    const fs::path path = place / name;
    const fs::file_status linkStatus = fs::symlink_status(path, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        fail("cannot look at " + name, error);
    }
    view.present = fs::exists(linkStatus);
    if (!view.present) {
        return view;
    }
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::is_regular_file(status)) {
        return view;  // a dangling link, a directory, a FIFO or a device
    }
    view.regular = true;
    // The C++ library on Windows does not count links; the system's own call does.
    view.links = linkCount(directory + "/" + name);
    view.bytes = readAll(path);
    return view;
}

}  // namespace

DirectoryView readDirectory(const std::string& path) {
    std::error_code error;
    const fs::path place = pathOfArgument(path);
    if (!fs::is_directory(place, error)) {
        fail("cannot open directory " + path,
             error ? error : std::make_error_code(std::errc::not_a_directory));
    }
    DirectoryView view;
    view.path = path;
    view.entries = viewFile(path, place, entryFile().name);
    view.index = viewFile(path, place, indexFile().name);
    view.names = viewFile(path, place, nameFile().name);
    view.latest = viewFile(path, place, latestFile().name);
    view.log = viewFile(path, place, errorLog().name);
    for (const Replacement& replacement : replacementOrder()) {
        const std::string& name = replacement.temporary.name;
        if (fs::exists(fs::symlink_status(place / name, error))) {
            view.temporaries.push_back(name);
        }
    }
    // The very judgement the program makes before it does anything else; it only looks.
    view.pending = assessPendingReplacement(*openDirectory(path));
    view.runInProgress = directoryLockHeld(path);
    return view;
}

}  // namespace tlq::dump
