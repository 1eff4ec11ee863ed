#include "tlqdump/directory_view.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/file_system.hpp"
#include "records/file_layouts.hpp"

namespace tlq::dump {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Closes the descriptor it holds; only ever used for reading, so a failing close loses nothing.
class ReadDescriptor {
  public:
    explicit ReadDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~ReadDescriptor() { ::close(descriptor_); }
    ReadDescriptor(const ReadDescriptor&) = delete;
    ReadDescriptor& operator=(const ReadDescriptor&) = delete;
    int get() const { return descriptor_; }

  private:
    int descriptor_;
};

std::string readAll(int descriptor, const std::string& name) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail("cannot read " + name);
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// Follows a link as the program does when it reads a data file; anything that is not a
// regular file is noted and never opened, so a FIFO cannot block the listing.
FileView viewFile(int directory, const std::string& name) {
    FileView view;
    struct stat info {};
    if (::fstatat(directory, name.c_str(), &info, 0) != 0) {
        if (errno == ENOENT) {
            struct stat link {};
            view.present = ::fstatat(directory, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0;
            return view;
        }
        fail("cannot look at " + name);
    }
    view.present = true;
    if (!S_ISREG(info.st_mode)) {
        return view;
    }
    const ReadDescriptor file(
        ::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        fail("cannot open " + name);
    }
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return view;
    }
    view.regular = true;
    view.links = static_cast<std::uint64_t>(info.st_nlink);
    view.bytes = readAll(file.get(), name);
    return view;
}

// Whether some process holds an exclusive flock on the directory, as a run does while it
// works. Read from the kernel's list of locks, so that the inspector never takes the lock and
// never makes a starting run fail; where there is no such list, no run is seen.
bool directoryLocked(int directory) {
    struct stat info {};
    std::ifstream locks("/proc/locks");
    if (::fstat(directory, &info) != 0 || !locks) {
        return false;
    }
    const std::string wanted = [&] {
        char text[64];
        std::snprintf(text, sizeof text, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                      static_cast<unsigned long long>(info.st_ino));
        return std::string(text);
    }();
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, pid, device;
        fields >> number >> kind >> advisory >> mode >> pid >> device;
        if (kind == "FLOCK" && mode == "WRITE" && device == wanted) {
            return true;
        }
    }
    return false;
}

}  // namespace

DirectoryView readDirectory(const std::string& path) {
    const ReadDescriptor directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) {
        fail("cannot open directory " + path);
    }
    DirectoryView view;
    view.path = path;
    view.entries = viewFile(directory.get(), entryFile().name);
    view.index = viewFile(directory.get(), indexFile().name);
    view.names = viewFile(directory.get(), nameFile().name);
    view.latest = viewFile(directory.get(), latestFile().name);
    view.log = viewFile(directory.get(), errorLog().name);
    for (const Replacement& replacement : replacementOrder()) {
        const std::string& name = replacement.temporary.name;
        struct stat info {};
        if (::fstatat(directory.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            view.temporaries.push_back(name);
        }
    }
    // The very judgement the program makes before it does anything else; it only looks.
    view.pending = assessPendingReplacement(*openDirectory(path));
    view.runInProgress = directoryLocked(directory.get());
    return view;
}

}  // namespace tlq::dump
