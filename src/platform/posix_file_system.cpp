/*
 * Does file work inside one directory, whose descriptor the constructor opens and the destructor
 * closes. Relative names are resolved against that descriptor, so a later change of working
 * directory does not matter. The open methods share openRegular, which yields regular files only.
 * The descriptors they return belong to the caller, who passes them to the methods that read,
 * write and flush, and finally to close.
 */
#include "platform/posix_file_system.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"

namespace tlq {

namespace {

[[noreturn]] void throwNotRegular(const std::string& name) {
    throw Failure(failure_code::notARegularFile, "open " + name + ": not a regular file");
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

// Returns nothing only when the name is absent and flags lacks O_CREAT. With O_CREAT it returns a
// descriptor or throws, which is why callers may dereference that result unchecked.
std::optional<Descriptor> PosixFileSystem::openRegular(const std::string& name, int flags) {
    // Look before opening so that a device or FIFO is never opened at all; the check after
    // opening closes the gap in between.
    struct stat before {};
    // The look follows links exactly when the open will, so a link can be seen here only under
    // O_NOFOLLOW, where it is refused.
    const int lookFlags = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(directory_, name.c_str(), &before, lookFlags) == 0) {
        if (S_ISLNK(before.st_mode)) {
            throwSystemFailure(ELOOP, "open " + name);
        }
        if (!S_ISREG(before.st_mode)) {
            throwNotRegular(name);
        }
    }
    Descriptor file;
    do {
        file = ::openat(directory_, name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | flags, 0666);
    } while (file < 0 && errno == EINTR);
    if (file < 0) {
        if (errno == ENOENT && (flags & O_CREAT) == 0) {
            return std::nullopt;
        }
        throwSystemFailure(errno, "open " + name);
    }
    struct stat opened {};
    if (::fstat(file, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(file);
        throwNotRegular(name);
    }
    return file;
}

Descriptor PosixFileSystem::openData(const std::string& name) {
    // A dangling link counts as absent to this open, which follows links; the creating open then
    // sees the link itself and fails with ELOOP. O_EXCL also makes it fail if the name appears in
    // between.
    if (auto existing = openRegular(name, 0)) {
        return *existing;
    }
    // Create in the directory itself: a dangling link must not create a file elsewhere.
    return *openRegular(name, O_CREAT | O_EXCL | O_NOFOLLOW);
}

std::optional<Descriptor> PosixFileSystem::openIfPresent(const std::string& name) {
    return openRegular(name, 0);
}

// Without O_EXCL, a regular file already under the name is opened with its old contents; truncate
// empties it.
Descriptor PosixFileSystem::openTemporary(const std::string& name) {
    return *openRegular(name, O_CREAT | O_NOFOLLOW);
}

FileStatus PosixFileSystem::status(Descriptor file) {
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        throwSystemFailure(errno, "stat");
    }
    // The mask drops the file type and keeps the permission, set-ID and sticky bits: 0100644
    // becomes 0644.
    return FileStatus{static_cast<std::uint64_t>(info.st_size), info.st_mode & 07777, info.st_uid,
                      info.st_gid};
}

void PosixFileSystem::adoptAttributes(Descriptor file, const FileStatus& model) {
    if (::fchmod(file, model.permissions) != 0) {
        throwSystemFailure(errno, "chmod");
    }
    // Only a privileged process may give a file away; others keep what they are allowed.
    if (::fchown(file, model.owner, model.group) == 0) {
        return;
    }
    if (errno != EPERM) {
        throwSystemFailure(errno, "chown");
    }
    // An owner of -1 means unchanged, so this tries the group alone; EPERM is accepted here too.
    if (::fchown(file, static_cast<uid_t>(-1), model.group) != 0 && errno != EPERM) {
        throwSystemFailure(errno, "chown");
    }
}

void PosixFileSystem::truncate(Descriptor file) {
    while (::ftruncate(file, 0) != 0) {
        if (errno != EINTR) {
            throwSystemFailure(errno, "truncate");
        }
    }
}

// Repeats pread until the buffer is full or the file ends, so a short count means end of file. In
// a 100-byte file, 64 bytes asked for at offset 80 give 20, then 0, and 20 is returned.
std::size_t PosixFileSystem::readAt(Descriptor file, std::span<char> buffer, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(file, buffer.data() + done, buffer.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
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
        const ssize_t put = ::pwrite(file, bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwSystemFailure(errno, "write");
        }
        // No progress without an error could loop forever, so it is reported as a full disk.
        if (put == 0) {
            throwSystemFailure(ENOSPC, "write");
        }
        done += static_cast<std::size_t>(put);
    }
}

void PosixFileSystem::flush(Descriptor file) {
    while (::fsync(file) != 0) {
        if (errno != EINTR) {
            throwSystemFailure(errno, "flush");
        }
    }
}

void PosixFileSystem::close(Descriptor file) {
    // Never retried: the descriptor is gone even when close reports a failure.
    if (::close(file) != 0 && errno != EINTR) {
        throwSystemFailure(errno, "close");
    }
}

// A link is not followed: it is reported as not regular, with its own size.
std::optional<NameStatus> PosixFileSystem::inspect(const std::string& name) {
    struct stat info {};
    if (::fstatat(directory_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwSystemFailure(errno, "stat " + name);
    }
    return NameStatus{S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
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

// Makes created, renamed and removed names durable; flush on a file does not promise that for its
// directory entry.
void PosixFileSystem::syncDirectory() {
    while (::fsync(directory_) != 0) {
        if (errno != EINTR) {
            throwSystemFailure(errno, "sync directory");
        }
    }
}

void PosixFileSystem::lockDirectory() {
    // LOCK_NB fails at once rather than waiting for the holder. The lock stays with the open
    // directory descriptor, so this object must live as long as the exclusion is needed.
    while (::flock(directory_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            throw Failure(failure_code::lockHeld, "another run holds the directory");
        }
        if (errno != EINTR) {
            throwSystemFailure(errno, "lock directory");
        }
    }
}

// With these ignored, a write past the size limit or to a closed pipe fails with EFBIG or EPIPE
// instead of ending the process. The setting is process-wide.
void ignoreWriteLimitSignals() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace tlq
