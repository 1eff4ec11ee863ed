#include "platform/linux/write_back.hpp"

#include <fcntl.h>

#include <cerrno>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"

namespace tlq::linux_os {

void startWriteBack(int file, std::uint64_t offset, std::uint64_t length) {
    // Only SYNC_FILE_RANGE_WRITE: nothing is waited for, and a failure to write that shows
    // later is still the flush's to report.
    if (::sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE) != 0 &&
        errno != EINVAL && errno != ESPIPE && errno != ENOSYS) {
        throwErrno("start writing");
    }
}

}  // namespace tlq::linux_os
