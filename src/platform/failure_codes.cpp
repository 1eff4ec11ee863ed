/*
 * Turns errno values of failed POSIX calls into the program's failure codes and throws them as
 * Failure. throwErrno reads errno and hands it to throwSystemFailure, which picks the code through
 * failureCodeForErrno and adds the system's own text.
 */
#include "platform/failure_codes.hpp"

#include <cerrno>
#include <cstring>

#include "platform/failure.hpp"

namespace tlq {

FailureCode failureCodeForErrno(int errnoValue) noexcept {
    switch (errnoValue) {
        case ENOENT:
            return FailureCode::notFound;
        case ENOTDIR:
            return FailureCode::notADirectory;
        case EACCES:
        case EPERM:
        case EROFS:
            return FailureCode::permissionDenied;
        case EISDIR:
        case ELOOP:
        case EBUSY:
        case ETXTBSY:
            return FailureCode::unusableFile;
        case EMFILE:
        case ENFILE:
            return FailureCode::tooManyOpenFiles;
        case ENOSPC:
#ifdef EDQUOT  // not in every C library's errno.h
        case EDQUOT:
#endif
        case EFBIG:
            return FailureCode::diskFull;
        case ENOMEM:  // as ERROR_NOT_ENOUGH_MEMORY and a failed allocation are
            return FailureCode::outOfMemory;
        case ENAMETOOLONG:
            return FailureCode::nameTooLong;
        case EEXIST:
            return FailureCode::fileInTheWay;
        // Any value without a case lands here, so EIO, and even 0, is logged as 57.
        default:
            return FailureCode::systemError;
    }
}

// Compared with ||, not as switch cases: ENOTSUP and EOPNOTSUPP are the same number on Linux, and
// duplicate cases would not compile. EACCES is not among them, so it counts as a real failure.
bool isAttributeRefusal(int errnoValue) noexcept {
    return errnoValue == EPERM || errnoValue == ENOTSUP || errnoValue == EOPNOTSUPP ||
           errnoValue == ENOSYS;
}

void throwSystemFailure(int errnoValue, const std::string& operation) {
    // ENOSPC during "write" gives diskFull, logged as 61, with the text "write: " and strerror's
    // message.
    throw Failure(failureCodeForErrno(errnoValue), operation + ": " + std::strerror(errnoValue));
}

void throwErrno(const char* operation) {
    const int error = errno;
    throwSystemFailure(error, operation);
}

}  // namespace tlq
