#include "errlog/error_trap.hpp"

#include <unistd.h>

#include <new>
#include <string>

#include "errlog/error_entry.hpp"
#include "errlog/exit_status.hpp"
#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "records/file_layouts.hpp"
#include "reorder/replacement.hpp"

namespace tlq {

namespace {

// Standard error is the last place left to say anything; a failure to write there cannot be
// reported anywhere.
void reportUnlogged(const std::string& line) {
    const std::string text = "tlqsort: " + line + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

ErrorTrap::ErrorTrap(FileSystem& fileSystem, OpenFiles& files, CurrentStage& stage,
                     std::function<void()> finish)
    : fileSystem_(fileSystem), files_(files), stage_(stage), finish_(std::move(finish)) {}

int ErrorTrap::armErrorTrap(const std::function<void()>& body) {
    try {
        body();
        return exit_status::success;
    } catch (const Failure& failure) {
        return errorTrap(failure.code());
    } catch (const std::bad_alloc&) {
        return errorTrap(failure_code::outOfMemory);
    }
}

int ErrorTrap::errorTrap(int failureCode) {
    const Stage failedStage = stage_.value();
    stage_.enter(Stage::trap);
    const std::string entry = formatErrorEntry(failureCode, static_cast<int>(failedStage));
    try {
        // What the failed run wrote is deleted or was flushed before the renames began, so
        // nothing more is written: on a full disk, that could only fail a second time.
        files_.abandonWrites();
        files_.closeAll();
        // Deleted before the entry is written, so that on a full disk their space takes it.
        if (ownsTemporaries_) {
            deleteTemporaries(fileSystem_);
        }
        logFailure(entry);
        finish_();
        return exit_status::failureLogged;
    } catch (const Failure& second) {
        reportUnlogged("failed while handling \"" + entry + "\": " + second.what());
    } catch (const std::bad_alloc&) {
        reportUnlogged("failed while handling \"" + entry + "\": out of memory");
    }
    return exit_status::failureNotLogged;
}

void ErrorTrap::logFailure(const std::string& entry) {
    RecordFile& log = files_.openLog(errorLog());
    // Under the log's lock, so that runs failing at once each get a record of their own. A torn
    // tail from an earlier run is overwritten, so entries stay on multiples of 25.
    const std::uint64_t record = log.length() / errorEntryLength + 1;
    log.storeLeft(1, entry);
    log.write(record);
    files_.closeAll();
}

}  // namespace tlq
