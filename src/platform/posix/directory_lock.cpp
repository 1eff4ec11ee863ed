#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file_system.hpp"

namespace tlq {

// Apart from the file system: only the tools ask, and the streams it reads with would
// otherwise come into tlqsort too.
bool directoryLockHeld(const std::string& path) {
    // The kernel's list of locks names each file by device and inode.
    struct stat info {};
    std::ifstream locks("/proc/locks");
    if (::stat(path.c_str(), &info) != 0 || !locks) {
        return false;
    }
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, pid, device;
        fields >> number >> kind >> advisory >> mode >> pid >> device;
        if (kind == "FLOCK" && mode == "WRITE" && device == wanted) {
            return true;
        }
    }
    return false;
}

}  // namespace tlq
