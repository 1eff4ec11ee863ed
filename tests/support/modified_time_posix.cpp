#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>

#include "support/faulty_file_system.hpp"

namespace tlq::test {

// Set here, outside the program's file system, which never sets a time.
void setModifiedTime(const std::filesystem::path& file, FileTime time) {
    const timespec times[2] = {
        {0, UTIME_OMIT}, {static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)}};
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot set the time of " + file.string());
    }
}

}  // namespace tlq::test
