#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/file_system.hpp"
#include "records/content_digest.hpp"

namespace tlq {

// An open file read through one cached block and written through one block of consecutive
// writes, so that a record at a time costs a system call per block, not per record. A file
// is read or written, not both, in a run; still, a write drops the cached block and a read
// first writes out the gathered bytes, so every read sees every earlier write.
class BufferedFile {
  public:
    static constexpr std::size_t blockSize = 64 * 1024;

    BufferedFile(FileSystem& files, Descriptor descriptor);

    // Returns how many bytes lay inside the file; fewer than asked only at its end.
    std::size_t readAt(std::span<char> bytes, std::uint64_t offset);
    void writeAt(std::span<const char> bytes, std::uint64_t offset);
    // Writes `length` bytes of the view, from `from` on, at `offset`: copied from the view
    // straight into the gathered block, with no stop on the way.
    void writeFromView(const FileView& view, std::uint64_t from, std::size_t length,
                       std::uint64_t offset);
    // Writes out the gathered bytes. They are given up even when the write fails, so a failed
    // write is never tried a second time.
    void writeGathered();
    // Forgets the gathered bytes without writing them.
    void discardGathered() noexcept { gatheredLength_ = 0; }

    // From now on keeps the fingerprint of what is written, for a file written in order from
    // its start, as every temporary is: the checksum then costs no second read.
    void fingerprintWrites() { writtenDigest_.emplace(); }
    // From now on has the system start writing each stretch of writeBackStretch bytes to disk
    // as soon as it is written out, for a file written in order from its start: the disk then
    // works while the run goes on, and the flush at the end has less to wait for.
    void writeBackAsWritten() noexcept { writeBack_ = true; }
    static constexpr std::uint64_t writeBackStretch = 1024 * 1024;
    // The fingerprint of everything written out so far.
    Fingerprint writtenFingerprint() const { return writtenDigest_->fingerprint(); }

  private:
    // Gathers `length` bytes at `offset`; fill(piece, done) puts the bytes that follow the first
    // `done` ones into each piece of the gathered block in turn.
    template <typename Fill>
    void gather(std::size_t length, std::uint64_t offset, Fill fill);

    FileSystem& files_;
    Descriptor descriptor_;
    // Both buffers are taken only when first needed and never filled in vain, so that memory
    // the file does not use is never touched.
    std::unique_ptr<char[]> cache_;
    std::size_t cacheCapacity_ = 0;
    std::size_t cachedLength_ = 0;  // how much of the cache holds the file's bytes
    std::uint64_t cachedOffset_ = 0;
    bool cacheValid_ = false;
    bool cachedToTheEnd_ = false;  // the cached bytes end where the file ends
    std::unique_ptr<char[]> gathered_;
    std::size_t gatheredLength_ = 0;
    std::uint64_t gatheredOffset_ = 0;
    std::optional<ContentDigest> writtenDigest_;
    bool writeBack_ = false;
    std::uint64_t writtenBackTo_ = 0;  // where the stretch not yet sent to the disk begins
};

}  // namespace tlq
