#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace bench {

// An ext4 file system in a file on a loop device, mounted in a directory, and a blkio cgroup
// that lets its members make only 150 reads and 150 writes a second on that device: a slow
// disk, as old spinning disks, USB media and network shares are. Everything is undone when
// the object goes.
class SlowDisk {
  public:
    static constexpr int operationsPerSecond = 150;

    // Sets one up under `root`, or returns nothing and says why not (it needs root and a free
    // loop device).
    static std::unique_ptr<SlowDisk> setUp(const std::filesystem::path& root, std::string& whyNot);
    ~SlowDisk();
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;

    const std::filesystem::path& mountPoint() const noexcept { return mountPoint_; }
    // Puts the calling process under the throttle; for a child before it starts the program.
    void enter() const;

  private:
    SlowDisk() = default;

    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    std::filesystem::path cgroup_;
    std::string device_;
    bool mounted_ = false;
};

}  // namespace bench
