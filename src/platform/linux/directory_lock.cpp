#include "platform/linux/directory_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/posix/interrupted.hpp"
#include "platform/posix/owned_descriptor.hpp"

namespace tlq {

namespace linux_os {

void lockDirectory(Descriptor directory) {
    if (posix::retryInterrupted([&] { return ::flock(directory, LOCK_EX | LOCK_NB); }) != 0) {
        if (errno == EWOULDBLOCK) {
            throw Failure(FailureCode::directoryInUse, "another run holds the directory");
        }
        throwErrno("lock directory");
    }
}

namespace {

// The whole of a file that the kernel writes as it is read, or nothing when it cannot be read.
std::string contentsOf(const char* path) {
    std::string contents;
    const posix::OwnedDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));  // only read
    if (!file) {
        return contents;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got =
            posix::retryInterrupted([&] { return ::read(file.get(), buffer, sizeof buffer); });
        if (got <= 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    return contents;
}

// The fields of one line, as separated by blanks.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(start);
        const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
        fields.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
}

}  // namespace

}  // namespace linux_os

// Read without streams, which would otherwise come into tlqsort with the lock.
bool directoryLockHeld(const std::string& path) {
    // The kernel's list of locks names each file by device and inode: "1: FLOCK ADVISORY WRITE
    // pid device:inode start end".
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    const std::string locks = linux_os::contentsOf("/proc/locks");
    std::string_view rest = locks;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::vector<std::string_view> fields = linux_os::fieldsOf(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[3] == "WRITE" &&
            fields[5] == wanted) {
            return true;
        }
    }
    return false;
}

}  // namespace tlq
