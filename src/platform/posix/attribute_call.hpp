#pragma once

#include <cerrno>
#include <string>

#include "platform/failure_codes.hpp"

namespace tlq::posix {

// An attribute call that failed because the file system cannot hold the attribute or the run
// may not give it is skipped; anything else is a failure.
inline void checkAttributeCall(int result, const std::string& what) {
    if (result != 0 && !isAttributeRefusal(errno)) {
        throwSystemFailure(errno, what);
    }
}

}  // namespace tlq::posix
