#include "platform/linux/write_leases.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <string>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/linux/reopen.hpp"

namespace tlq::linux_os {

namespace {

// Some opens last only a moment: the kernel's khugepaged, drawn by the run's own mapping of the
// entry file, can hold that file open for a few milliseconds after the run closed it, as can a
// backup or a virus scanner. A lease is tried for 200 ms before the file counts as open in
// another program; an application holding it open stays far longer.
constexpr int briefOpenAttempts = 40;
constexpr useconds_t briefOpenPause = 5'000;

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

// Opens the regular file under the name for reading, through a look at the object itself so
// that no FIFO or device swapped in is ever opened; -1 where there is none, or where it cannot
// be reopened for want of /proc, so that no lease can be had. Any other failure, as a name
// that is no regular file now, fails the hold. O_NONBLOCK: a lease held elsewhere fails the
// open at once instead of waiting.
int openRegularForReading(int directory, const std::string& name) {
    const int path = ::openat(directory, name.c_str(), O_PATH | O_CLOEXEC);
    if (path < 0) {
        if (errno == ENOENT) {
            return -1;  // absent: nothing to hold
        }
        throwSystemFailure(errno, "open " + name);
    }
    struct stat info {};
    int file = -1;
    int openError = 0;
    if (::fstat(path, &info) != 0) {
        openError = errno;
    } else if (!S_ISREG(info.st_mode)) {
        openError = EISDIR;  // what the rename over it would meet: no regular file
    } else {
        file = reopenPathOnly(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        openError = file < 0 ? errno : 0;
    }
    ::close(path);  // a path only
    if (openError == EWOULDBLOCK) {
        throwOpenElsewhere(name);
    }
    if (openError != 0 && openError != ENOENT) {
        throwSystemFailure(openError, "open " + name);
    }
    return file;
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

    ~WriteLeases() override {
        // Closing a descriptor gives up its lease; each was only opened for reading, so the
        // close loses nothing.
        for (const auto& [name, file] : leased_) {
            ::close(file);
        }
        ::sigaction(SIGIO, &previous_, nullptr);
    }

    WriteLeases(const WriteLeases&) = delete;
    WriteLeases& operator=(const WriteLeases&) = delete;

    void take(Descriptor directory, const std::string& name) {
        const int file = openRegularForReading(static_cast<int>(directory), name);
        if (file < 0) {
            return;
        }
        for (int attempt = 1; ::fcntl(file, F_SETLEASE, F_WRLCK) != 0; ++attempt) {
            const int leaseError = errno;
            const bool openElsewhere = leaseError == EAGAIN || leaseError == EBUSY;
            if (openElsewhere && attempt < briefOpenAttempts) {
                ::usleep(briefOpenPause);
                continue;
            }
            ::close(file);
            if (openElsewhere) {
                throwOpenElsewhere(name);
            }
            if (!leaseUnavailable(leaseError)) {
                throwSystemFailure(leaseError, "lease " + name);
            }
            return;
        }
        leased_.emplace(name, file);
    }

    // An open of a leased file breaks the lease and waits until it goes, the name already
    // looked up; meanwhile the lease reads as the type it is being broken to.
    bool openBegun() const override {
        return std::any_of(leased_.begin(), leased_.end(), [](const auto& leased) {
            return ::fcntl(leased.second, F_GETLEASE) != F_WRLCK;
        });
    }

    // The leased descriptor reads the file the name reaches, through a link too.
    std::optional<Descriptor> heldForReading(const std::string& name) const override {
        const auto found = leased_.find(name);
        return found == leased_.end() ? std::nullopt : std::optional<Descriptor>(found->second);
    }

  private:
    std::map<std::string, int> leased_;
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
