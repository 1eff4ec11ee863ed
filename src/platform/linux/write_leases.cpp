#include "platform/linux/write_leases.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <optional>
#include <string>

#include "platform/brief_open.hpp"
#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/linux/reopen.hpp"
#include "platform/posix/owned_descriptor.hpp"
#include "platform/posix/regular_path.hpp"

namespace tlq::linux_os {

namespace {

// Where the kernel, the file system or the user cannot take a lease, the file is replaced as
// before, unheld.
bool leaseUnavailable(int errnoValue) {
    return errnoValue == EACCES || errnoValue == EPERM || errnoValue == EINVAL ||
           errnoValue == ENOLCK || errnoValue == ENOSYS || errnoValue == EOPNOTSUPP;
}

[[noreturn]] void throwOpenElsewhere(const std::string& name) {
    throw Failure(FailureCode::openElsewhere,
                  name + " is open in another program: close the application first");
}

// Opens the regular file under the name for reading as every other open of the run does: a
// look at the name, then an open of exactly the object looked at, so that no FIFO or device is
// ever opened, no link of another user's followed, nothing reached through a link swapped in
// meanwhile. Nothing where the name is absent, or where the file cannot be reopened for want
// of /proc, so that no lease can be had; any other failure, as a name that is no regular file
// now, fails the hold. O_NONBLOCK: a lease held elsewhere fails the open at once instead of
// waiting.
std::optional<posix::OwnedDescriptor> openRegularForReading(int directory,
                                                            const std::string& name) {
    const std::optional<posix::RegularPath> path = posix::openRegularPath(directory, name, true);
    if (!path) {
        return std::nullopt;
    }
    posix::OwnedDescriptor file(
        reopenPathOnly(path->path.get(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file) {
        return file;
    }
    const int openError = errno;
    if (openError == EWOULDBLOCK) {
        throwOpenElsewhere(name);
    }
    if (openError != ENOENT) {
        throwSystemFailure(openError, "open " + name);
    }
    return std::nullopt;
}

class WriteLeases final : public ExclusiveHold {
  public:
    WriteLeases() {
        // Another process opening a leased file makes the kernel send SIGIO, whose default
        // action would end the run midway; the open simply waits until the leases go.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGIO, &ignore, &previous_);
    }

    // Closing a descriptor gives up its lease; each was only opened for reading, so the close
    // loses nothing.
    ~WriteLeases() override {
        leased_.clear();
        ::sigaction(SIGIO, &previous_, nullptr);
    }

    WriteLeases(const WriteLeases&) = delete;
    WriteLeases& operator=(const WriteLeases&) = delete;

    void take(Descriptor directory, const std::string& name) {
        std::optional<posix::OwnedDescriptor> file =
            openRegularForReading(static_cast<int>(directory), name);
        if (!file) {
            return;
        }
        const auto openElsewhere = [](int error) { return error == EAGAIN || error == EBUSY; };
        const int leaseError = retriedWhileBrieflyOpen(
            [&] { return ::fcntl(file->get(), F_SETLEASE, F_WRLCK) == 0 ? 0 : errno; },
            openElsewhere);
        if (openElsewhere(leaseError)) {
            throwOpenElsewhere(name);
        }
        if (leaseError == 0) {
            leased_.emplace(name, std::move(*file));
        } else if (!leaseUnavailable(leaseError)) {
            throwSystemFailure(leaseError, "lease " + name);
        }
    }

    // An open of a leased file breaks the lease and waits until it goes, the name already
    // looked up; meanwhile the lease reads as the type it is being broken to.
    bool openBegun() const override {
        return std::any_of(leased_.begin(), leased_.end(), [](const auto& leased) {
            return ::fcntl(leased.second.get(), F_GETLEASE) != F_WRLCK;
        });
    }

    // The leased descriptor reads the file the name reaches, through a link too.
    std::optional<Descriptor> heldForReading(const std::string& name) const override {
        const auto found = leased_.find(name);
        return found == leased_.end() ? std::nullopt
                                      : std::optional<Descriptor>(found->second.get());
    }

    // No file is ever set aside here.
    void letGo() noexcept override { leased_.clear(); }

  private:
    std::map<std::string, posix::OwnedDescriptor> leased_;
    struct sigaction previous_ {};
};

}  // namespace

std::unique_ptr<ExclusiveHold> leaseForWriting(Descriptor directory,
                                               const std::vector<std::string>& names) {
    auto leases = std::make_unique<WriteLeases>();
    for (const std::string& name : names) {
        leases->take(directory, name);
    }
    return leases;
}

}  // namespace tlq::linux_os
