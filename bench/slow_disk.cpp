/*
 * Builds a throttled disk from an image file, a loop device, an ext4 mount and a blkio cgroup, and
 * takes it apart again. setUp records each piece in the object as it goes, and the destructor
 * reads those fields to see what there is to undo, so a set-up that stops halfway is cleaned up by
 * the same code. A child process calls enter before its exec to come under the limits.
 */
#include "slow_disk.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace bench {

namespace fs = std::filesystem;

namespace {

const fs::path blkioRoot = "/sys/fs/cgroup/blkio";

// Runs a shell command and returns its first line of output, or nothing when it failed.
std::string commandLine(const std::string& command) {
    FILE* const pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = ::pclose(pipe);
    // No output counts as failure even when the status is 0, so callers need only test for an
    // empty string.
    if (!got || status != 0) {
        return {};
    }
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

void writeControl(const fs::path& file, const std::string& value) {
    std::ofstream control(file);
    // The flush makes the kernel see the value now; a refused value then shows in the stream's
    // state instead of going unnoticed when the file closes.
    control << value << std::flush;
    if (!control) {
        throw std::runtime_error("cannot write " + value + " to " + file.string());
    }
}

}  // namespace

std::unique_ptr<SlowDisk> SlowDisk::setUp(const fs::path& root, std::string& whyNot) {
    if (::geteuid() != 0) {
        whyNot = "it needs root (a loop device, a mount and a blkio cgroup)";
        return nullptr;
    }
    if (!fs::exists(blkioRoot / "blkio.throttle.read_iops_device")) {
        whyNot = "the blkio controller (cgroup v1) is not mounted at " + blkioRoot.string();
        return nullptr;
    }
    // From here on every early return or exception destroys the object, which undoes the steps
    // done so far.
    std::unique_ptr<SlowDisk> disk(new SlowDisk);
    disk->image_ = root / "slow-disk.img";
    disk->mountPoint_ = root / "slow-disk";
    { std::ofstream image(disk->image_, std::ios::binary); }
    // 128 << 20 is 128 MiB; the file is extended without writing data, so it takes little real
    // space at first.
    fs::resize_file(disk->image_, 128 << 20);
    if (std::system(("mkfs.ext4 -q -F " + disk->image_.string() + " >/dev/null 2>&1").c_str()) !=
        0) {
        whyNot = "mkfs.ext4 failed";
        return nullptr;
    }
    disk->device_ = commandLine("losetup --find --show " + disk->image_.string());
    if (disk->device_.empty()) {
        whyNot = "no free loop device";
        return nullptr;
    }
    fs::create_directories(disk->mountPoint_);
    if (::mount(disk->device_.c_str(), disk->mountPoint_.c_str(), "ext4", 0, nullptr) != 0) {
        whyNot = "cannot mount " + disk->device_;
        return nullptr;
    }
    // Set only after the mount succeeded, so that the destructor leaves an unmounted directory
    // alone.
    disk->mounted_ = true;
    struct stat device {};
    if (::stat(disk->device_.c_str(), &device) != 0) {
        throw std::runtime_error("cannot look at " + disk->device_);
    }
    // The throttle files take "major:minor limit", for example "7:0 150" for the first loop
    // device. st_rdev is the number of the device itself; st_dev would be that of the file system
    // holding its node.
    const std::string limit = std::to_string(major(device.st_rdev)) + ":" +
                              std::to_string(minor(device.st_rdev)) + " " +
                              std::to_string(operationsPerSecond);
    disk->cgroup_ = blkioRoot / ("tlqbench-" + std::to_string(::getpid()));
    fs::create_directory(disk->cgroup_);
    writeControl(disk->cgroup_ / "blkio.throttle.read_iops_device", limit);
    writeControl(disk->cgroup_ / "blkio.throttle.write_iops_device", limit);
    return disk;
}

// The order matters: the file system must be unmounted before its loop device can be let go, and
// the image goes last. The cgroup can be removed only when no process is left in it, so children
// must have ended by then.
SlowDisk::~SlowDisk() {
    // Undone as far as it goes: a benchmark's clean-up reports nothing.
    if (!cgroup_.empty()) {
        ::rmdir(cgroup_.c_str());
    }
    if (mounted_) {
        ::umount(mountPoint_.c_str());
    }
    if (!device_.empty()) {
        commandLine("losetup --detach " + device_ + " && echo detached");
    }
    std::error_code ignored;
    fs::remove(mountPoint_, ignored);
    fs::remove(image_, ignored);
}

// Meant for a forked child only, since a failure ends the calling process. Membership survives the
// exec, so the program is throttled from its first read.
void SlowDisk::enter() const {
    const int procs = ::open((cgroup_ / "cgroup.procs").c_str(), O_WRONLY);
    const std::string self = std::to_string(::getpid());
    // Exits rather than run unthrottled and yield a misleading time; runChild turns the 126 into
    // an exception.
    if (procs < 0 ||
        ::write(procs, self.data(), self.size()) != static_cast<ssize_t>(self.size())) {
        ::_exit(126);
    }
    ::close(procs);
}

}  // namespace bench
