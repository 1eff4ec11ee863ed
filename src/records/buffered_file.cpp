#include "records/buffered_file.hpp"

#include <algorithm>

namespace tlq {

BufferedFile::BufferedFile(FileSystem& files, Descriptor descriptor)
    : files_(files), descriptor_(descriptor) {}

std::size_t BufferedFile::readAt(std::span<char> bytes, std::uint64_t offset) {
    writeGathered();
    const std::uint64_t cachedEnd = cachedOffset_ + cached_.size();
    // Past a block that reached the end of the file there is nothing more to read.
    const bool hit = cacheValid_ && offset >= cachedOffset_ &&
                     (offset + bytes.size() <= cachedEnd || cachedToTheEnd_);
    if (!hit) {
        // Aligned blocks, so that a file read backwards is still read a block at a time.
        const std::uint64_t start = offset / blockSize * blockSize;
        const std::size_t wanted = std::max<std::size_t>(
            blockSize, static_cast<std::size_t>(offset - start) + bytes.size());
        cacheValid_ = false;
        cached_.resize(wanted);
        cached_.resize(files_.readAt(descriptor_, cached_, start));
        cachedOffset_ = start;
        cachedToTheEnd_ = cached_.size() < wanted;
        cacheValid_ = true;
    }
    const std::size_t from =
        std::min(static_cast<std::size_t>(offset - cachedOffset_), cached_.size());
    const std::size_t present = std::min(bytes.size(), cached_.size() - from);
    std::copy_n(cached_.data() + from, present, bytes.data());
    return present;
}

void BufferedFile::writeAt(std::span<const char> bytes, std::uint64_t offset) {
    cacheValid_ = false;
    const bool follows = !gathered_.empty() && offset == gatheredOffset_ + gathered_.size() &&
                         gathered_.size() + bytes.size() <= blockSize;
    if (!follows) {
        writeGathered();
        gatheredOffset_ = offset;
    }
    gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
    if (gathered_.size() >= blockSize) {
        writeGathered();
    }
}

void BufferedFile::writeGathered() {
    if (gathered_.empty()) {
        return;
    }
    std::vector<char> block;
    block.swap(gathered_);
    files_.writeAt(descriptor_, block, gatheredOffset_);
    block.clear();
    gathered_.swap(block);  // keeps the block's memory for the next one
}

}  // namespace tlq
