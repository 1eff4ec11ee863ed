#include "errlog/error_trap.hpp"

#include <new>
#include <string>

#include "errlog/error_entry.hpp"
#include "errlog/exit_status.hpp"
#include "errlog/failure_words.hpp"
#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/process.hpp"
#include "records/record_formats.hpp"

namespace tlq {

namespace {

// The failure's own text, on a line of its own after the code's, where the person needs it.
std::string toldLine(const std::string& told) {
    return told.empty() ? std::string() : "\ntlqsort: " + told;
}

void reportUnlogged(FailureCode failureCode, int stageNumber, FailureCode second,
                    const std::string& why, const std::string& told) {
    reportOnStandardError(unloggedFailureNotice(numberOf(failureCode), stageNumber, second, why) +
                          toldLine(told));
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
        return errorTrap(failure.code(), failure.toldToThePerson() ? failure.what() : "");
    } catch (const std::bad_alloc&) {
        return errorTrap(FailureCode::outOfMemory, "");
    }
}

int ErrorTrap::errorTrap(FailureCode failureCode, const std::string& told) {
    const int stageNumber = static_cast<int>(stage_.value());
    const std::string entry = formatErrorEntry(numberOf(failureCode), stageNumber);
    // Made now, so that nothing after the entry is written needs memory; without memory for it
    // the entry is still written, and only the line is missing.
    std::string notice;
    try {
        notice = tlq::failureNotice(numberOf(failureCode), stageNumber) + toldLine(told);
    } catch (const std::bad_alloc&) {
    }
    std::string cleanUpFailure;
    FailureCode cleanUpCode = FailureCode::systemError;
    try {
        // What the failed run wrote is deleted or was flushed before the renames began, so
        // nothing more is written: on a full disk, that could only fail a second time.
        files_.abandonWrites();
        files_.closeAll();
        if (cleanUp_) {
            // A temporary that cannot be deleted must not keep the failure from the log.
            try {
                cleanUp_();
            } catch (const Failure& failure) {
                cleanUpFailure = failure.what();
                cleanUpCode = failure.code();
            }
        }
        logFailure(entry);
        finish_();
        if (cleanUpFailure.empty()) {
            notice_ = std::move(notice);
            return exit_status::failureLogged;
        }
        reportOnStandardError(uncleanedFailureNotice(numberOf(failureCode), stageNumber,
                                                     cleanUpCode, cleanUpFailure) +
                              toldLine(told));
        return exit_status::failureNotLogged;
    } catch (const Failure& second) {
        reportUnlogged(failureCode, stageNumber, second.code(), second.what(), told);
    } catch (const std::bad_alloc&) {
        reportUnlogged(failureCode, stageNumber, FailureCode::outOfMemory, "out of memory", told);
    }
    return exit_status::failureNotLogged;
}

void ErrorTrap::logFailure(const std::string& entry) {
    // A log this run makes and then cannot write (a disk full but for the name) goes again.
    const bool existed = fileSystem_.inspect(errorLogFile().name).has_value();
    // Made by root's run in a user's directory, the log is still the user's to append to.
    RecordFile& log = files_.openLog(errorLogFile(), entryFile());
    try {
        // Under the log's lock, so that runs failing at once each get a record of their own. A
        // torn tail from an earlier run is overwritten, so entries stay on multiples of the
        // entry length.
        const std::uint64_t record = log.recordCount() + 1;
        log.storeLeft(1, entry);
        log.write(record);
        files_.closeAll();
    } catch (const Failure&) {
        if (!existed) {
            files_.abandonWrites();
            files_.closeAll();  // now only closes, if the log is still open
            fileSystem_.remove(errorLogFile().name);
        }
        throw;
    }
}

}  // namespace tlq
