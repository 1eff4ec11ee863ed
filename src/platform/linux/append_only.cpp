#include "platform/linux/append_only.hpp"

#include <linux/fs.h>
#include <sys/ioctl.h>

namespace tlq::linux_os {

bool appendOnly(int file) {
    int flags = 0;
    return ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

}  // namespace tlq::linux_os
