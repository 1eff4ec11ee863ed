#include "records/buffered_file.hpp"

#include <algorithm>

namespace tlq {

BufferedFile::BufferedFile(FileSystem& files, Descriptor descriptor)
    : files_(files), descriptor_(descriptor) {}

std::size_t BufferedFile::readAt(std::span<char> bytes, std::uint64_t offset) {
    writeGathered();
    const std::uint64_t cachedEnd = cachedOffset_ + cachedLength_;
    // Past a block that reached the end of the file there is nothing more to read.
    const bool hit = cacheValid_ && offset >= cachedOffset_ &&
                     (offset + bytes.size() <= cachedEnd || cachedToTheEnd_);
    if (!hit) {
        // The first read, and one that meets the cached bytes (the file is read in order,
        // forwards or backwards), takes in a block: a file that fits in one is then read once,
        // and one read in order a block at a time. Forwards the block starts at the record,
        // otherwise on a block boundary. Any other read takes only what it asks for, since the
        // block around a record read at random is hardly ever read again.
        const bool inOrder =
            !cacheValid_ || (offset + bytes.size() >= cachedOffset_ && offset <= cachedEnd);
        const bool forwards = cacheValid_ && offset >= cachedOffset_;
        const std::uint64_t start = inOrder && !forwards ? offset / blockSize * blockSize : offset;
        const std::size_t wanted =
            inOrder ? std::max<std::size_t>(blockSize,
                                            static_cast<std::size_t>(offset - start) + bytes.size())
                    : bytes.size();
        cacheValid_ = false;
        if (cacheCapacity_ < wanted) {
            cache_ = std::make_unique_for_overwrite<char[]>(wanted);
            cacheCapacity_ = wanted;
        }
        cachedLength_ = files_.readAt(descriptor_, std::span<char>(cache_.get(), wanted), start);
        cachedOffset_ = start;
        cachedToTheEnd_ = cachedLength_ < wanted;
        cacheValid_ = true;
    }
    const std::size_t from =
        std::min(static_cast<std::size_t>(offset - cachedOffset_), cachedLength_);
    const std::size_t present = std::min(bytes.size(), cachedLength_ - from);
    std::copy_n(cache_.get() + from, present, bytes.data());
    return present;
}

void BufferedFile::writeAt(std::span<const char> bytes, std::uint64_t offset) {
    gather(bytes.size(), offset, [&](std::span<char> piece, std::size_t done) {
        std::copy_n(bytes.data() + done, piece.size(), piece.data());
    });
}

void BufferedFile::writeFromView(const FileView& view, std::uint64_t from, std::size_t length,
                                 std::uint64_t offset) {
    gather(length, offset, [&](std::span<char> piece, std::size_t done) {
        files_.copyFromView(view, from + done, piece);
    });
}

template <typename Fill>
void BufferedFile::gather(std::size_t length, std::uint64_t offset, Fill fill) {
    cacheValid_ = false;
    if (gatheredLength_ == 0 || offset != gatheredOffset_ + gatheredLength_) {
        writeGathered();
        gatheredOffset_ = offset;
    }
    if (!gathered_) {
        gathered_ = std::make_unique_for_overwrite<char[]>(blockSize);
    }
    // Gathered up to the next aligned block boundary, and written out there: the file system
    // then writes whole blocks without reading a partial one first.
    for (std::size_t done = 0; done < length;) {
        const std::uint64_t end = gatheredOffset_ + gatheredLength_;
        const std::size_t room = static_cast<std::size_t>((end / blockSize + 1) * blockSize - end);
        const std::size_t taken = std::min(room, length - done);
        fill(std::span<char>(gathered_.get() + gatheredLength_, taken), done);
        gatheredLength_ += taken;
        done += taken;
        if (taken == room) {
            writeGathered();
        }
    }
}

void BufferedFile::writeGathered() {
    if (gatheredLength_ == 0) {
        return;
    }
    const std::span<const char> block(gathered_.get(), gatheredLength_);
    const std::uint64_t offset = gatheredOffset_;
    // Given up before the write, so that a failed write is never tried a second time.
    gatheredOffset_ += gatheredLength_;
    gatheredLength_ = 0;
    files_.writeAt(descriptor_, block, offset);
    if (writtenDigest_) {
        writtenDigest_->update(block);
    }
    if (writeBack_ && gatheredOffset_ - writtenBackTo_ >= writeBackStretch) {
        files_.startWriting(descriptor_, writtenBackTo_, gatheredOffset_ - writtenBackTo_);
        writtenBackTo_ = gatheredOffset_;
    }
}

}  // namespace tlq
