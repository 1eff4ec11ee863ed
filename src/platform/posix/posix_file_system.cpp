#include "platform/posix/posix_file_system.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/linux/append_only.hpp"
#include "platform/linux/directory_lock.hpp"
#include "platform/linux/extended_attributes.hpp"
#include "platform/linux/reopen.hpp"
#include "platform/linux/write_back.hpp"
#include "platform/linux/write_leases.hpp"
#include "platform/posix/attribute_call.hpp"
#include "platform/posix/interrupted.hpp"
#include "platform/posix/regular_path.hpp"

namespace tlq {

std::unique_ptr<FileSystem> openDirectory(const std::string& path) {
    return std::make_unique<posix::PosixFileSystem>(path);
}

namespace posix {

namespace {

// How long a failing run waits for the log's lock: 250 pauses of 20 ms, five seconds.
constexpr int logLockAttempts = 250;
constexpr useconds_t logLockPause = 20'000;

FileTime modifiedOf(const struct stat& info) {
    return FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec};
}

struct stat statusOf(Descriptor file, const std::string& what) {
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        const int error = errno;
        throwSystemFailure(error, what);
    }
    return info;
}

}  // namespace

PosixFileSystem::PosixFileSystem(const std::string& directory)
    : directory_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!directory_) {
        const int error = errno;
        throwSystemFailure(error, "open directory " + directory);
    }
}

// The directory was only read and locked, never written: nothing can be lost by its close.
PosixFileSystem::~PosixFileSystem() = default;

std::optional<OwnedDescriptor> PosixFileSystem::openRegular(const std::string& name, int flags,
                                                            int mode, int existingAccess) {
    const bool follow = (flags & O_NOFOLLOW) == 0;
    const bool exclusive = (flags & O_EXCL) != 0;
    for (;;) {
        if (!exclusive) {
            if (std::optional<OwnedDescriptor> existing =
                    openExisting(name, follow, existingAccess)) {
                return existing;
            }
            if ((flags & O_CREAT) == 0) {
                return std::nullopt;
            }
        }
        // New and in the directory itself: a regular file by construction.
        OwnedDescriptor file(retryInterrupted([&] {
            return ::openat(directory_.get(), name.c_str(),
                            O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        }));
        if (file) {
            return file;
        }
        const int error = errno;
        if (error != EEXIST || exclusive) {
            throwSystemFailure(error, "open " + name);
        }
        // Made in between by someone else: open it as it is.
    }
}

std::optional<OwnedDescriptor> PosixFileSystem::openExisting(const std::string& name, bool follow,
                                                             int access) {
    // The name is first opened as a path only, which reaches no device or FIFO; the file is
    // then opened through that descriptor, so what is opened is exactly what was looked at.
    const std::optional<RegularPath> path = openRegularPath(directory_.get(), name, follow);
    if (!path) {
        return std::nullopt;
    }
    OwnedDescriptor file = reopen(path->path.get(), name, path->throughALink, access);
    const struct stat opened = statusOf(file.get(), "look at " + name);
    if (opened.st_ino != path->status.st_ino || opened.st_dev != path->status.st_dev) {
        throwNotRegular(name);
    }
    return file;
}

OwnedDescriptor PosixFileSystem::reopen(int path, const std::string& name, bool follow,
                                        int access) {
    OwnedDescriptor file(
        linux_os::reopenPathOnly(path, access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file && errno == ENOENT) {
        // Without /proc, by name again; the caller's check of the descriptor closes the gap.
        file = OwnedDescriptor(retryInterrupted([&] {
            return ::openat(directory_.get(), name.c_str(),
                            access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
        }));
    }
    if (file) {
        return file;
    }
    const int error = errno;
    if (error == EWOULDBLOCK) {
        // Without waiting, an open that would break another program's lease (an oplock of a
        // file server, say) fails at once.
        throw Failure(FailureCode::openElsewhere,
                      name + " is held by another program (a lease): close it first");
    }
    throwSystemFailure(error, "open " + name);
}

std::optional<OwnedDescriptor> PosixFileSystem::openReadOnlyIfWritable(const std::string& name) {
    std::optional<OwnedDescriptor> file = openRegular(name, 0, 0, O_RDONLY);
    if (!file) {
        return std::nullopt;
    }
    const int refusal = writeRefusalOf(name, *file);
    if (refusal != 0) {
        throwSystemFailure(refusal, "open " + name + " for writing");
    }
    return file;
}

int PosixFileSystem::writeRefusalOf(const std::string& name, const OwnedDescriptor& file) {
    const int refusal = ::faccessat(directory_.get(), name.c_str(), W_OK, AT_EACCESS) != 0 ? errno
                        : linux_os::appendOnly(file.get())                                 ? EPERM
                                                                                           : 0;
    // On a read-only mount nothing can change, so nothing is refused for it here: a set with
    // nothing to do ends well, and the first change a run tries fails.
    return refusal == EROFS ? 0 : refusal;
}

WriteRefusal PosixFileSystem::writeRefusal(const std::string& name) {
    const std::optional<OwnedDescriptor> file = openRegular(name, 0, 0, O_RDONLY);
    if (!file) {
        return WriteRefusal::none;
    }
    const int refusal = writeRefusalOf(name, *file);
    return refusal == 0       ? WriteRefusal::none
           : refusal == EPERM ? WriteRefusal::unchangeableFlag
                              : WriteRefusal::permissions;
}

namespace {

// The descriptor of an open file, handed to the caller, who closes it.
std::optional<Descriptor> handedOver(std::optional<OwnedDescriptor> file) {
    if (!file) {
        return std::nullopt;
    }
    return file->release();
}

}  // namespace

Descriptor PosixFileSystem::openData(const std::string& name) {
    if (auto existing = openReadOnlyIfWritable(name)) {
        return existing->release();
    }
    // Create in the directory itself: a dangling link must not create a file elsewhere.
    return openRegular(name, O_CREAT | O_EXCL | O_NOFOLLOW, 0666, O_RDWR)->release();
}

std::optional<Descriptor> PosixFileSystem::openIfPresent(const std::string& name) {
    return handedOver(openReadOnlyIfWritable(name));
}

std::optional<Descriptor> PosixFileSystem::openToRead(const std::string& name) {
    return handedOver(openExisting(name, true, O_RDONLY));
}

Descriptor PosixFileSystem::createTemporary(const std::string& name) {
    return openRegular(name, O_CREAT | O_EXCL | O_NOFOLLOW, 0600, O_RDWR)->release();
}

Descriptor PosixFileSystem::openLog(const std::string& name) {
    // Without O_EXCL: a log that another run creates in the meantime is simply opened. Nothing
    // is written before it is handed over: a failure closes it unchecked.
    OwnedDescriptor log = *openRegular(name, O_CREAT | O_NOFOLLOW, 0666, O_RDWR);
    checkLogIsOurs(log.get(), name);
    // Other runs hold the lock only to write one entry; whoever holds it longer is not one, and
    // a failing run must not wait for it forever while it holds the directory.
    for (int attempt = 0;; ++attempt) {
        if (retryInterrupted([&] { return ::flock(log.get(), LOCK_EX | LOCK_NB); }) == 0) {
            return log.release();
        }
        const int lockError = errno;
        if (lockError != EWOULDBLOCK || attempt == logLockAttempts) {
            if (lockError == EWOULDBLOCK) {
                throw Failure(FailureCode::logInUse, name + " stays locked by another process");
            }
            throwSystemFailure(lockError, "lock " + name);
        }
        ::usleep(logLockPause);
    }
}

void PosixFileSystem::checkLogIsOurs(Descriptor log, const std::string& name) {
    // An entry written into a file with another name would overwrite that file's bytes; one
    // written into another user's log in a shared directory is that user's to erase or forge.
    const struct stat info = statusOf(log, "stat " + name);
    const bool shared = (statusOf(directory_.get(), "stat the directory").st_mode & S_ISVTX) != 0;
    const char* refusal = info.st_nlink > 1                      ? " has other names"
                          : shared && info.st_uid != ::geteuid() ? " belongs to another user"
                                                                 : nullptr;
    if (refusal != nullptr) {
        throw Failure(FailureCode::unusableFile, name + refusal + ": not written");
    }
}

std::uint64_t PosixFileSystem::size(Descriptor file) {
    return static_cast<std::uint64_t>(statusOf(file, "stat").st_size);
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
    linux_os::copyExtendedAttributes(file, model);
}

void PosixFileSystem::adoptPermissions(Descriptor file, Descriptor model, Permissions permissions) {
    // Never set-user-ID or set-group-ID: a file copied by a privileged run must not become a
    // program that runs with the privileges of its new owner.
    mode_t mode = statusOf(model, "stat").st_mode & 07777 & ~(S_ISUID | S_ISGID);
    if (permissions == Permissions::ownerReadWrite) {
        mode |= S_IRUSR | S_IWUSR;
    }
    checkAttributeCall(::fchmod(file, mode), "chmod");
}

std::size_t PosixFileSystem::readAt(Descriptor file, std::span<char> buffer, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = retryInterrupted([&] {
            return ::pread(file, buffer.data() + done, buffer.size() - done,
                           static_cast<off_t>(offset + done));
        });
        if (got < 0) {
            throwErrno("read");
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
            throwErrno("write");
        }
        if (put == 0) {
            throwSystemFailure(ENOSPC, "write");
        }
        done += static_cast<std::size_t>(put);
    }
}

void PosixFileSystem::flush(Descriptor file) {
    if (retryInterrupted([&] { return ::fsync(file); }) != 0) {
        throwErrno("flush");
    }
}

void PosixFileSystem::startWriting(Descriptor file, std::uint64_t offset, std::uint64_t length) {
    linux_os::startWriteBack(static_cast<int>(file), offset, length);
}

void PosixFileSystem::close(Descriptor file) {
    OwnedDescriptor(static_cast<int>(file)).close();
}

std::optional<NameStatus> PosixFileSystem::inspect(const std::string& name) {
    const std::optional<struct stat> look = lookAtName(directory_.get(), name);
    if (!look) {
        return std::nullopt;
    }
    const struct stat& info = *look;
    const bool regular = S_ISREG(info.st_mode);
    return NameStatus{regular, static_cast<std::uint64_t>(info.st_size), modifiedOf(info),
                      info.st_uid,
                      regular && linux_os::immutableOrAppendOnly(directory_.get(), name.c_str())};
}

bool PosixFileSystem::remove(const std::string& name) {
    if (::unlinkat(directory_.get(), name.c_str(), 0) == 0) {
        return true;
    }
    const int error = errno;
    if (error == ENOENT) {
        return false;
    }
    throwSystemFailure(error, "delete " + name);
}

void PosixFileSystem::rename(const std::string& from, const std::string& to) {
    if (::renameat(directory_.get(), from.c_str(), directory_.get(), to.c_str()) != 0) {
        const int error = errno;
        throwSystemFailure(error, "rename " + from + " to " + to);
    }
}

bool PosixFileSystem::setAside(const std::string&, const std::string&) {
    return false;  // a rename replaces the held file itself
}

std::unique_ptr<CheckedRenames> PosixFileSystem::checkRenamable(
    const std::vector<PlannedRename>& renames) {
    if (::faccessat(directory_.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        throwErrno("the directory cannot be changed");
    }
    const struct stat directory = statusOf(directory_.get(), "stat the directory");
    const uid_t self = ::geteuid();
    // In a sticky directory only the owner of a file or of the directory may rename or replace
    // it; a privileged run may do both.
    const bool shared = (directory.st_mode & S_ISVTX) != 0 && self != 0 && directory.st_uid != self;
    for (const PlannedRename& rename : renames) {
        for (const std::string* name : {&rename.from, &rename.to}) {
            const std::optional<struct stat> info = lookAtName(directory_.get(), *name);
            if (info && shared && info->st_uid != self) {
                throwSystemFailure(EPERM, *name + " belongs to another user in a shared directory");
            }
        }
    }
    return nullptr;  // the looks keep nothing open
}

std::unique_ptr<ExclusiveHold> PosixFileSystem::holdExclusively(
    const std::vector<std::string>& names) {
    return linux_os::leaseForWriting(directory_.get(), names);
}

void PosixFileSystem::syncDirectory() {
    if (retryInterrupted([&] { return ::fsync(directory_.get()); }) != 0) {
        throwErrno("sync directory");
    }
}

void PosixFileSystem::lockDirectory() {
    linux_os::lockDirectory(directory_.get());
}

}  // namespace posix

}  // namespace tlq
