/*
 * Maps Windows error numbers to the program's failure codes and throws them as Failure exceptions.
 * The throwing functions build on one another: the last error is read first, then turned into a
 * code and a message that keeps the number.
 */
#include "platform/windows/windows_error.hpp"

#include <windows.h>

#include "platform/failure.hpp"

namespace tlq::windows {

namespace {

// Not named in every version of the headers.
constexpr unsigned long diskQuotaExceeded = 1295;

}  // namespace

FailureCode failureCodeFor(unsigned long error) noexcept {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return FailureCode::notFound;
        // A directory on the way to the name is missing, unlike the case above, where only the
        // last part is.
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
            return FailureCode::notADirectory;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_NETWORK_ACCESS_DENIED:
            return FailureCode::permissionDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY:
        case ERROR_USER_MAPPED_FILE:
        case ERROR_DELETE_PENDING:
        case ERROR_CANT_RESOLVE_FILENAME:
            return FailureCode::unusableFile;
        case ERROR_TOO_MANY_OPEN_FILES:
            return FailureCode::tooManyOpenFiles;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_NOT_ENOUGH_QUOTA:
        case diskQuotaExceeded:
        case ERROR_FILE_TOO_LARGE:
            return FailureCode::diskFull;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_NAME:
            return FailureCode::nameTooLong;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return FailureCode::fileInTheWay;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return FailureCode::outOfMemory;
        // Several errors share a code and unlisted ones, 0 included, end here, so only the number
        // in the message tells them apart.
        default:
            return FailureCode::systemError;
    }
}

void throwWindowsFailure(unsigned long error, const std::string& operation) {
    // Error 32 (a sharing violation) during "open A" gives unusableFile and "open A: Windows error
    // 32".
    throw Failure(failureCodeFor(error), operation + ": Windows error " + std::to_string(error));
}

void throwLastError(const char* operation) {
    // Read before the next call turns the operation into a std::string, whose allocation could
    // change the last error.
    const DWORD error = GetLastError();
    throwWindowsFailure(error, operation);
}

}  // namespace tlq::windows
