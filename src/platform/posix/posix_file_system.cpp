#include "platform/posix/posix_file_system.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/posix/interrupted.hpp"
#include "platform/posix/write_leases.hpp"

namespace tlq {

std::unique_ptr<FileSystem> openDirectory(const std::string& path) {
    return std::make_unique<posix::PosixFileSystem>(path);
}

namespace posix {

namespace {

[[noreturn]] void throwNotRegular(const std::string& name) {
    throw Failure(failure_code::notARegularFile, "open " + name + ": not a regular file");
}

FileTime modifiedOf(const struct stat& info) {
    return static_cast<FileTime>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

struct stat statusOf(Descriptor file, const std::string& what) {
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        throwSystemFailure(errno, what);
    }
    return info;
}

// An attribute call that failed because the file system cannot hold the attribute or the run
// may not give it is skipped; anything else is a failure.
void checkAttributeCall(int result, const std::string& what) {
    if (result != 0 && !failure_code::isAttributeRefusal(errno)) {
        throwSystemFailure(errno, what);
    }
}

// The names of a file's extended attributes, or none where the file system keeps none.
std::vector<std::string> extendedAttributeNames(Descriptor model) {
    std::vector<char> list;
    for (;;) {
        const ssize_t size = ::flistxattr(model, nullptr, 0);
        if (size < 0) {
            checkAttributeCall(-1, "list extended attributes");
            return {};
        }
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(model, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {  // ERANGE: the list grew in between; ask again
            checkAttributeCall(-1, "list extended attributes");
            return {};
        }
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        names.emplace_back(list.data() + at);
        at += names.back().size() + 1;
    }
    return names;
}

}  // namespace

PosixFileSystem::PosixFileSystem(const std::string& directory)
    : directory_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (directory_ < 0) {
        throwSystemFailure(errno, "open directory " + directory);
    }
}

PosixFileSystem::~PosixFileSystem() {
    // Only read and locked, never written: nothing can be lost by this close.
    ::close(directory_);
}

std::optional<Descriptor> PosixFileSystem::openRegular(const std::string& name, int flags,
                                                       int mode) {
    // Look before opening so that a device or FIFO is never opened at all; the check after
    // opening closes the gap in between. Only "no such name" means absent: any other failure
    // to look is a failure.
    struct stat before {};
    const int lookFlags = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(directory_, name.c_str(), &before, lookFlags) == 0) {
        if (S_ISLNK(before.st_mode)) {
            throwSystemFailure(ELOOP, "open " + name);
        }
        if (!S_ISREG(before.st_mode)) {
            throwNotRegular(name);
        }
    } else if (errno != ENOENT) {
        throwSystemFailure(errno, "look at " + name);
    }
    const Descriptor file = retryInterrupted([&] {
        return ::openat(directory_, name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | flags, mode);
    });
    if (file < 0) {
        if (errno == ENOENT && (flags & O_CREAT) == 0) {
            return std::nullopt;
        }
        throwSystemFailure(errno, "open " + name);
    }
    struct stat opened {};
    if (::fstat(file, &opened) != 0) {
        const int lookError = errno;
        ::close(file);  // only opened, nothing written: the close loses nothing
        throwSystemFailure(lookError, "look at " + name);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(file);
        throwNotRegular(name);
    }
    return file;
}

Descriptor PosixFileSystem::openData(const std::string& name) {
    if (auto existing = openRegular(name, 0, 0)) {
        return *existing;
    }
    // Create in the directory itself: a dangling link must not create a file elsewhere.
    return *openRegular(name, O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
}

std::optional<Descriptor> PosixFileSystem::openIfPresent(const std::string& name) {
    return openRegular(name, 0, 0);
}

Descriptor PosixFileSystem::createTemporary(const std::string& name) {
    return *openRegular(name, O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

Descriptor PosixFileSystem::openLog(const std::string& name) {
    // Without O_EXCL: a log that another run creates in the meantime is simply opened.
    const Descriptor log = *openRegular(name, O_CREAT | O_NOFOLLOW, 0666);
    if (retryInterrupted([&] { return ::flock(log, LOCK_EX); }) != 0) {
        const int lockError = errno;
        ::close(log);  // nothing written yet
        throwSystemFailure(lockError, "lock " + name);
    }
    return log;
}

FileStatus PosixFileSystem::status(Descriptor file) {
    return FileStatus{static_cast<std::uint64_t>(statusOf(file, "stat").st_size)};
}

void PosixFileSystem::adoptOwner(Descriptor file, Descriptor model) {
    const struct stat info = statusOf(model, "stat");
    // Only a privileged process may give a file away; others keep at least the group when
    // they belong to it.
    if (::fchown(file, info.st_uid, info.st_gid) == 0) {
        return;
    }
    checkAttributeCall(-1, "chown");
    checkAttributeCall(::fchown(file, static_cast<uid_t>(-1), info.st_gid), "chown");
}

void PosixFileSystem::adoptExtendedAttributes(Descriptor file, Descriptor model) {
    // The access control list is one of them, so it travels with the rest.
    for (const std::string& name : extendedAttributeNames(model)) {
        std::vector<char> value;
        ssize_t got;
        do {
            got = ::fgetxattr(model, name.c_str(), nullptr, 0);
            if (got < 0) {
                break;
            }
            value.resize(static_cast<std::size_t>(got));
            got = ::fgetxattr(model, name.c_str(), value.data(), value.size());
        } while (got < 0 && errno == ERANGE);
        if (got < 0) {
            if (errno == ENODATA) {
                continue;  // removed in the meantime
            }
            checkAttributeCall(-1, "read extended attribute " + name);
            continue;
        }
        checkAttributeCall(
            ::fsetxattr(file, name.c_str(), value.data(), static_cast<std::size_t>(got), 0),
            "set extended attribute " + name);
    }
}

void PosixFileSystem::adoptPermissions(Descriptor file, Descriptor model) {
    checkAttributeCall(::fchmod(file, statusOf(model, "stat").st_mode & 07777), "chmod");
}

void PosixFileSystem::setModified(Descriptor file, FileTime time) {
    const timespec stamp{static_cast<time_t>(time / 1'000'000'000),
                         static_cast<long>(time % 1'000'000'000)};
    const timespec times[2] = {{0, UTIME_OMIT}, stamp};
    if (::futimens(file, times) != 0) {
        throwSystemFailure(errno, "set the modification time");
    }
}

std::size_t PosixFileSystem::readAt(Descriptor file, std::span<char> buffer, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = retryInterrupted([&] {
            return ::pread(file, buffer.data() + done, buffer.size() - done,
                           static_cast<off_t>(offset + done));
        });
        if (got < 0) {
            throwSystemFailure(errno, "read");
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void PosixFileSystem::writeAt(Descriptor file, std::span<const char> bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = retryInterrupted([&] {
            return ::pwrite(file, bytes.data() + done, bytes.size() - done,
                            static_cast<off_t>(offset + done));
        });
        if (put < 0) {
            throwSystemFailure(errno, "write");
        }
        if (put == 0) {
            throwSystemFailure(ENOSPC, "write");
        }
        done += static_cast<std::size_t>(put);
    }
}

void PosixFileSystem::flush(Descriptor file) {
    if (retryInterrupted([&] { return ::fsync(file); }) != 0) {
        throwSystemFailure(errno, "flush");
    }
}

void PosixFileSystem::close(Descriptor file) {
    // Never retried: the descriptor is gone even when close reports a failure.
    if (::close(file) != 0 && errno != EINTR) {
        throwSystemFailure(errno, "close");
    }
}

std::optional<NameStatus> PosixFileSystem::inspect(const std::string& name) {
    struct stat info {};
    if (::fstatat(directory_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwSystemFailure(errno, "stat " + name);
    }
    return NameStatus{S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                      modifiedOf(info)};
}

bool PosixFileSystem::remove(const std::string& name) {
    if (::unlinkat(directory_, name.c_str(), 0) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    throwSystemFailure(errno, "delete " + name);
}

void PosixFileSystem::rename(const std::string& from, const std::string& to) {
    if (::renameat(directory_, from.c_str(), directory_, to.c_str()) != 0) {
        throwSystemFailure(errno, "rename " + from + " to " + to);
    }
}

void PosixFileSystem::checkRenamable(const std::vector<std::string>& names) {
    if (::faccessat(directory_, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        throwSystemFailure(errno, "the directory cannot be changed");
    }
    const struct stat directory = statusOf(directory_, "stat the directory");
    const uid_t self = ::geteuid();
    // In a sticky directory only the owner of a file or of the directory may rename or replace
    // it; a privileged run may do both.
    const bool shared = (directory.st_mode & S_ISVTX) != 0 && self != 0 && directory.st_uid != self;
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(directory_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            throwSystemFailure(errno, "look at " + name);
        }
        if (shared && info.st_uid != self) {
            throwSystemFailure(EPERM, name + " belongs to another user in a shared directory");
        }
    }
}

std::unique_ptr<ExclusiveHold> PosixFileSystem::holdExclusively(
    const std::vector<std::string>& names) {
    return leaseForWriting(directory_, names);
}

void PosixFileSystem::syncDirectory() {
    if (retryInterrupted([&] { return ::fsync(directory_); }) != 0) {
        throwSystemFailure(errno, "sync directory");
    }
}

void PosixFileSystem::lockDirectory() {
    if (retryInterrupted([&] { return ::flock(directory_, LOCK_EX | LOCK_NB); }) != 0) {
        if (errno == EWOULDBLOCK) {
            throw Failure(failure_code::lockHeld, "another run holds the directory");
        }
        throwSystemFailure(errno, "lock directory");
    }
}

}  // namespace posix

}  // namespace tlq
