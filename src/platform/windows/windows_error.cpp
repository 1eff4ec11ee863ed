#include "platform/windows/windows_error.hpp"

#include <windows.h>

#include "platform/failure.hpp"

namespace tlq::windows {

namespace {

// Not named in every version of the headers.
constexpr unsigned long diskQuotaExceeded = 1295;

}  // namespace

int failureCodeFor(unsigned long error) noexcept {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return 53;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
            return 76;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_NETWORK_ACCESS_DENIED:
            return 70;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY:
        case ERROR_USER_MAPPED_FILE:
        case ERROR_DELETE_PENDING:
        case ERROR_CANT_RESOLVE_FILENAME:
            return 75;
        case ERROR_TOO_MANY_OPEN_FILES:
            return 67;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_NOT_ENOUGH_QUOTA:
        case diskQuotaExceeded:
        case ERROR_FILE_TOO_LARGE:
            return 61;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_NAME:
            return 64;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return 58;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return 7;
        default:
            return 57;
    }
}

void throwWindowsFailure(unsigned long error, const std::string& operation) {
    throw Failure(failureCodeFor(error), operation + ": Windows error " + std::to_string(error));
}

void throwLastError(const std::string& operation) {
    throwWindowsFailure(GetLastError(), operation);
}

}  // namespace tlq::windows
