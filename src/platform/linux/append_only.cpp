#include "platform/linux/append_only.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstdint>

namespace tlq::linux_os {

bool appendOnly(int file) {
    int flags = 0;
    return ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

bool immutableOrAppendOnly(int directory, const char* name) {
    // statx gives the flags without opening the file, which could break another program's lease.
    struct statx info {};
    constexpr std::uint64_t flags = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    return ::statx(directory, name, AT_SYMLINK_NOFOLLOW, 0, &info) == 0 &&
           (info.stx_attributes & info.stx_attributes_mask & flags) != 0;
}

}  // namespace tlq::linux_os
