#include "platform/posix/regular_path.hpp"

#include <fcntl.h>

#include <cerrno>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/posix/interrupted.hpp"

namespace tlq::posix {

void throwNotRegular(const std::string& name) {
    throw Failure(FailureCode::unusableFile, "open " + name + ": not a regular file");
}

std::optional<struct stat> lookAtName(int directory, const std::string& name) {
    // Only "no such name" means absent: any other failure to look is a failure.
    struct stat look {};
    if (::fstatat(directory, name.c_str(), &look, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            return std::nullopt;
        }
        throwSystemFailure(error, "look at " + name);
    }
    return look;
}

std::optional<RegularPath> openLookedAt(int directory, const std::string& name,
                                        const struct stat& look, bool follow) {
    const bool isLink = S_ISLNK(look.st_mode);
    if (isLink && !follow) {
        throwSystemFailure(ELOOP, "open " + name);
    }
    OwnedDescriptor path(retryInterrupted([&] {
        return ::openat(directory, name.c_str(), O_PATH | O_CLOEXEC | (isLink ? 0 : O_NOFOLLOW));
    }));
    if (!path) {
        const int error = errno;
        if (error == ENOENT && !isLink) {
            return std::nullopt;  // removed in between
        }
        // A link to nothing, such as a file on a disk that is not mounted, is not an absent file.
        throwSystemFailure(error, isLink ? name + " is a link to nothing" : "open " + name);
    }
    struct stat seen {};
    if (::fstat(path.get(), &seen) != 0) {
        const int error = errno;
        throwSystemFailure(error, "look at " + name);
    }
    // Opened without following, a link swapped in after the look is the link itself.
    if (!S_ISREG(seen.st_mode)) {
        throwNotRegular(name);
    }
    if (isLink) {
        // Someone who may not read or write a file must not get it copied, replaced or held by
        // a run of someone who may (root, say) through a link of theirs.
        if (seen.st_uid != look.st_uid) {
            throwSystemFailure(EACCES, name + " is a link to a file of another user");
        }
        // The link followed is the one looked at: one swapped in may take the freed inode's
        // number, but never another user's link its owner.
        struct stat after {};
        if (::fstatat(directory, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0 ||
            after.st_ino != look.st_ino || after.st_dev != look.st_dev ||
            after.st_uid != look.st_uid) {
            throwNotRegular(name);  // the link was swapped while it was followed
        }
    }
    return RegularPath{std::move(path), seen, isLink};
}

std::optional<RegularPath> openRegularPath(int directory, const std::string& name, bool follow) {
    const std::optional<struct stat> look = lookAtName(directory, name);
    if (!look) {
        return std::nullopt;
    }
    return openLookedAt(directory, name, *look, follow);
}

}  // namespace tlq::posix
