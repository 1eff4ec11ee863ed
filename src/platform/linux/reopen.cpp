/*
 * Opens a descriptor's file anew through its /proc/self/fd entry, descriptor 7 as /proc/self/fd/7.
 */
#include "platform/linux/reopen.hpp"

#include <fcntl.h>

#include <string>

#include "platform/posix/interrupted.hpp"

namespace tlq::linux_os {

int reopenPathOnly(int path, int flags) {
    const std::string self = "/proc/self/fd/" + std::to_string(path);
    // The entry is itself a link, so O_NOFOLLOW in `flags` would fail the open.
    return posix::retryInterrupted([&] { return ::open(self.c_str(), flags); });
}

}  // namespace tlq::linux_os
