#include "platform/failure_codes.hpp"

#include <cerrno>
#include <cstring>

#include "platform/failure.hpp"

namespace tlq::failure_code {

int forErrno(int errnoValue) noexcept {
    switch (errnoValue) {
        case ENOENT:
            return 53;
        case ENOTDIR:
            return 76;
        case EACCES:
        case EPERM:
        case EROFS:
            return 70;
        case EISDIR:
        case ELOOP:
        case EBUSY:
        case ETXTBSY:
            return 75;
        case EMFILE:
        case ENFILE:
            return 67;
        case ENOSPC:
#ifdef EDQUOT  // not in every C library's errno.h
        case EDQUOT:
#endif
        case EFBIG:
            return 61;
        case ENAMETOOLONG:
            return 64;
        case EEXIST:
            return 58;
        default:
            return 57;
    }
}

bool isAttributeRefusal(int errnoValue) noexcept {
    return errnoValue == EPERM || errnoValue == ENOTSUP || errnoValue == EOPNOTSUPP ||
           errnoValue == ENOSYS;
}

}  // namespace tlq::failure_code

namespace tlq {

void throwSystemFailure(int errnoValue, const std::string& operation) {
    throw Failure(failure_code::forErrno(errnoValue), operation + ": " + std::strerror(errnoValue));
}

}  // namespace tlq
