#pragma once

#include <cerrno>
#include <string>

#include "platform/failure_codes.hpp"

namespace tlq::posix {

// An attribute call that failed with `error` because the file system cannot hold the
// attribute or the run may not give it is skipped; anything else is a failure.
inline void checkAttributeError(int error, const std::string& what) {
    if (!isAttributeRefusal(error)) {
        throwSystemFailure(error, what);
    }
}

// As checkAttributeError, for a call that returned `result` with errno set: the text takes
// nothing to build, so that nothing changes errno before it is read.
inline void checkAttributeCall(int result, const char* what) {
    if (result != 0) {
        const int error = errno;
        checkAttributeError(error, what);
    }
}

}  // namespace tlq::posix
