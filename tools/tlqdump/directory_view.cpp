#include "tlqdump/directory_view.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/arguments.hpp"
#include "platform/file_system.hpp"
#include "platform/link_count.hpp"
#include "platform/process.hpp"
#include "records/record_formats.hpp"
#include "replacement/commit_record.hpp"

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

std::optional<Fingerprint> fingerprintOf(const std::string& bytes) {
    ContentDigest digest;
    digest.update(bytes);
    return digest.fingerprint();
}

// A temporary or the record: looked at without following a link, read only when regular.
ObservedName observeOwn(FileSystem& fileSystem, const fs::path& directory, const std::string& name,
                        std::string* bytes = nullptr) {
    ObservedName observed;
    const std::optional<NameStatus> status = fileSystem.inspect(name);
    if (!status) {
        return observed;
    }
    observed.present = true;
    observed.owner = status->owner;
    observed.regular = status->regularFile;
    if (observed.regular) {
        const std::string contents = readAll(directory / name);
        observed.fingerprint = fingerprintOf(contents);
        if (bytes != nullptr) {
            *bytes = contents;
        }
    }
    return observed;
}

ObservedName observeData(FileSystem& fileSystem, const std::string& name, const FileView& file) {
    ObservedName observed;
    observed.present = file.present;
    if (const std::optional<NameStatus> status = fileSystem.inspect(name)) {
        observed.owner = status->owner;
    }
    observed.regular = file.regular;
    if (file.regular) {
        observed.fingerprint = fingerprintOf(file.bytes);
    }
    return observed;
}

// The same observation the program makes, from what the listing reads anyway.
Judgement judgeReplacement(const DirectoryView& view) {
    const std::unique_ptr<FileSystem> fileSystem = openDirectory(view.path);
    Observation observation;
    const fs::path place = pathOfArgument(view.path);
    observation.record =
        observeOwn(*fileSystem, place, commitRecordFile().name, &observation.recordBytes);
    // Without a record the temporaries still count: some show renames cut off.
    const std::array<const FileView*, 4> targets{&view.entries, &view.index, &view.names,
                                                 &view.latest};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        observation.targets[i] =
            observeData(*fileSystem, replacedFiles()[i].target.name, *targets[i]);
        observation.temporaries[i] =
            observeOwn(*fileSystem, place, replacedFiles()[i].temporary.name);
    }
    observation.runUser = effectiveUser();
    return judge(observation);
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
    view.log = viewFile(path, place, errorLogFile().name);
    const std::unique_ptr<FileSystem> fileSystem = openDirectory(path);
    for (const ReplacedFile& file : replacedFiles()) {
        const std::string& name = file.temporary.name;
        if (fs::exists(fs::symlink_status(place / name, error))) {
            view.temporaries.push_back(name);
        }
        const std::optional<NameStatus> status = fileSystem->inspect(name);
        if (status && !ownedByARun(*fileSystem, status->owner)) {
            view.foreignTemporaries.push_back({name, status->owner});
        }
    }
    view.commitRecord =
        fs::exists(fs::symlink_status(fs::path(path) / commitRecordFile().name, error));
    // The very judgement the program makes before it does anything else; it only looks.
    view.replacement = judgeReplacement(view);
    view.runInProgress = directoryLockHeld(path);
    return view;
}

}  // namespace tlq::dump
