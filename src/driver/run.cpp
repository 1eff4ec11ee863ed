#include "driver/run.hpp"

#include <limits>
#include <string>

#include "driver/settings.hpp"
#include "errlog/exit_status.hpp"
#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/process.hpp"
#include "records/record_formats.hpp"
#include "reorder/latest_list.hpp"
#include "reorder/rewrite.hpp"

namespace tlq {

namespace {

constexpr std::string_view title = "Tamberlund Sort Program";
constexpr std::string_view progress = "Sorting files, please wait";

}  // namespace

Run::Run(FileSystem& fileSystem, Console& console)
    : fileSystem_(fileSystem),
      console_(console),
      files_(fileSystem),
      replacement_(fileSystem, files_),
      trap_(fileSystem, files_, stage_, [this] { finish(); }) {}

int Run::execute() {
    return trap_.armErrorTrap([this] { sequence(); });
}

void Run::sequence() {
    stage_.enter(Stage::start);
    keyTable_.emplace(settings::keyTablePositions);
    console_.clear();
    console_.moveTo(8, 29);
    console_.writeLine(title);
    console_.moveTo(10, 28);
    console_.writeLine(progress);

    // Two runs in one directory would empty each other's temporaries.
    fileSystem_.lockDirectory();
    // Temporaries are this run's to delete only once it holds the directory.
    trap_.cleanUpWith([this] { replacement_.cleanUpAfterFailure(); });

    stage_.enter(Stage::replace);
    replacement_.settleEarlierRun();

    const DataFiles data = openDataFiles();

    stage_.enter(Stage::sortNames);
    data.names.mapForReading();
    keyTable_->loadNames(data.names, static_cast<std::size_t>(entryCount_));
    const bool anySwap = keyTable_->sortByName();

    if (keyTable_->rewriteNeeded(anySwap)) {
        stage_.enter(Stage::rewrite);
        replacement_.clearLeftoverTemporaries();
        const Renumbering renumbering = writeTemporaries(*keyTable_, data, files_);
        stage_.enter(Stage::replace);
        const std::optional<Fingerprint> latestBefore =
            renumberLatest(renumbering, data.entries, files_);
        const FilesBefore before{data.entries.fingerprintAsRead(), data.index.fingerprintAsRead(),
                                 data.names.fingerprintAsRead(), latestBefore};
        replacement_.replace(files_, before);
    } else {
        // Sorted data files beside a latest temporary alone may be a replacement's, cut off
        // before the latest list's rename and its record then removed: the latest list would
        // still number the old order. Beside data files that need a rewrite it is a leftover.
        stage_.enter(Stage::replace);
        replacement_.refuseRenamesCutOff(latestFile(), data.entries.recordCount());
    }
    finish();
}

DataFiles Run::openDataFiles() {
    stage_.enter(Stage::openEntries);
    // Before a missing entry file is created beside its old one set aside.
    replacement_.refuseRenamesCutOff(entryFile(), 0);
    RecordFile& entries = files_.open(entryFile());
    const std::uint64_t count = entries.recordCount();
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int16_t>::max())) {
        throw Failure(FailureCode::entryCountOutOfRange,
                      std::to_string(count) + " entries are more than the count can hold");
    }
    entryCount_ = static_cast<std::int16_t>(count);
    stage_.enter(Stage::openIndex);
    // A data file the run creates is the entry file's owner's, as the temporaries are.
    RecordFile& index = files_.open(indexFile(), &entries);
    replacement_.refuseOutOfStep(indexFile(), index.recordCount(), entries);
    stage_.enter(Stage::openNames);
    RecordFile& names = files_.open(nameFile(), &entries);
    replacement_.refuseOutOfStep(nameFile(), names.recordCount(), entries);
    return DataFiles{entries, index, names};
}

void Run::finish() {
    stage_.enter(Stage::finish);
    files_.closeAll();
    console_.clear();
}

int runInWorkingDirectory() {
    const std::unique_ptr<Console> console = openStandardOutput();
    std::unique_ptr<FileSystem> fileSystem;
    try {
        fileSystem = openDirectory(".");
    } catch (const Failure& failure) {
        // Without the directory even the error log cannot be written.
        reportOnStandardError(std::string("tlqsort: ") + failure.what());
        return exit_status::failureNotLogged;
    }
    Run run(*fileSystem, *console);
    const int status = run.execute();
    // Only now, once the finish has cleared the screen, does the line stay there to be read.
    if (!run.failureNotice().empty()) {
        reportOnStandardError(run.failureNotice());
    }
    return status;
}

}  // namespace tlq
