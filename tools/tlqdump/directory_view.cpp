#include "tlqdump/directory_view.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/arguments.hpp"
#include "platform/failure.hpp"
#include "platform/file_system.hpp"
#include "platform/link_count.hpp"
#include "records/record_formats.hpp"
#include "replacement/commit_record.hpp"

namespace tlq::dump {

namespace {

namespace fs = std::filesystem;

// Reads the name as the program reads it, through the same function: a data or latest file
// through a link only as the file system's rules on links allow, the log only as a regular
// file under its own name and with no other name, as a run writes it. What the program would
// refuse is noted, never read. `directory` is the path as given, for the link count.
FileAsRead viewFile(FileSystem& fileSystem, const std::string& directory, const std::string& name,
                    bool isDataFile) {
    FileAsRead view;
    ObservedName observed;
    try {
        if (!isDataFile && fileSystem.inspect(name) && linkCount(directory + "/" + name) > 1) {
            view.present = true;
            view.refusal = name + " has other names (hard links): a run does not write it";
            return view;
        }
        observed = observeName(fileSystem, name, isDataFile, &view.bytes);
        if (isDataFile && observed.regular) {
            view.writeRefusal = fileSystem.writeRefusal(name);
        }
    } catch (const Failure& refused) {
        view.present = true;
        view.bytes.clear();
        view.refusedWith = refused.code();
        // A directory, a FIFO or a device is simply no regular file.
        if (refused.code() != FailureCode::unusableFile) {
            view.refusal = refused.what();
        }
        return view;
    }
    view.present = observed.present;
    view.regular = observed.regular;
    if (view.regular) {
        // The C++ library on Windows does not count links; the system's own call does.
        view.links = linkCount(directory + "/" + name);
    }
    return view;
}

}  // namespace

DirectoryView readDirectory(const std::string& path) {
    std::error_code error;
    const fs::path place = pathOfArgument(path);
    if (!fs::is_directory(place, error)) {
        const std::error_code cause =
            error ? error : std::make_error_code(std::errc::not_a_directory);
        throw std::runtime_error("cannot open directory " + path + ": " + cause.message());
    }
    const std::unique_ptr<FileSystem> fileSystem = openDirectory(path);
    DirectoryView view;
    view.path = path;
    view.entries = viewFile(*fileSystem, path, entryFile().name, true);
    view.index = viewFile(*fileSystem, path, indexFile().name, true);
    view.names = viewFile(*fileSystem, path, nameFile().name, true);
    view.latest = viewFile(*fileSystem, path, latestFile().name, true);
    view.log = viewFile(*fileSystem, path, errorLogFile().name, false);
    const LeftUnderRunNames left = lookUnderRunNames(*fileSystem);
    for (std::size_t i = 0; i < replacedFiles().size(); ++i) {
        if (left.temporaries[i].present) {
            view.temporaries.push_back(replacedFiles()[i].temporary.name);
        }
    }
    for (std::size_t i = 0; i < replacedFiles().size(); ++i) {
        if (left.asides[i].present) {
            view.asides.push_back(replacedFiles()[i].aside);
        }
    }
    view.temporaries.insert(view.temporaries.end(), view.asides.begin(), view.asides.end());
    view.refusedTemporaries = refusedTemporaries(*fileSystem);
    view.commitRecord = fileSystem->inspect(commitRecordFile().name).has_value();
    // The very observation and judgement the program makes before it does anything else; they
    // only look. Where they fail, so would a run, before it changes anything.
    if (view.commitRecord) {
        try {
            view.replacement = judge(observeDirectory(*fileSystem));
        } catch (const Failure& refused) {
            throw std::runtime_error(
                "a replacement was cut off, and a run fails before it can judge it: " +
                std::string(refused.what()));
        }
    } else {
        view.replacement.outOfStep = renamesCutOffWithoutARecord(
            *fileSystem, left, view.entries.bytes.size() / entryFile().recordLength());
    }
    view.runInProgress = directoryLockHeld(path);
    return view;
}

}  // namespace tlq::dump
