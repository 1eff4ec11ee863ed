#pragma once

namespace tlq::linux_os {

// Opens with `flags` the file that a path-only descriptor (O_PATH) refers to, through the
// process's own /proc/self/fd, so that what is opened is exactly the object looked at; -1
// with errno set when it cannot, ENOENT where /proc is not mounted.
int reopenPathOnly(int path, int flags);

}  // namespace tlq::linux_os
