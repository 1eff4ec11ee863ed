#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/file_system.hpp"

namespace tlq {

// An open file read through one cached block and written through one block of consecutive
// writes, so that a record at a time costs a system call per block, not per record. A file
// is read or written, not both, in a run; still, a write drops the cached block and a read
// first writes out the gathered block, so every read sees every earlier write.
class BufferedFile {
  public:
    static constexpr std::size_t blockSize = 64 * 1024;

    BufferedFile(FileSystem& files, Descriptor descriptor);

    // Returns how many bytes lay inside the file; fewer than asked only at its end.
    std::size_t readAt(std::span<char> bytes, std::uint64_t offset);
    void writeAt(std::span<const char> bytes, std::uint64_t offset);
    // Writes out the gathered block. The block is given up even when the write fails, so a
    // failed write is never tried a second time.
    void writeGathered();
    // Forgets the gathered block without writing it.
    void discardGathered() noexcept { gathered_.clear(); }

  private:
    FileSystem& files_;
    Descriptor descriptor_;
    std::vector<char> cached_;
    std::uint64_t cachedOffset_ = 0;
    bool cacheValid_ = false;
    bool cachedToTheEnd_ = false;  // the cached block ends where the file ends
    std::vector<char> gathered_;
    std::uint64_t gatheredOffset_ = 0;
};

}  // namespace tlq
