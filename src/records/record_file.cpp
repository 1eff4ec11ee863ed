/*
 * Moves fixed-length records between a file and one in-memory record buffer: read() fills it, the
 * store functions edit it, and write() hands it to the block buffer that gathers output. Once
 * mapForReading has run, reads copy from the mapping, which keeps the length it was made with,
 * while writes still go through the block buffer. Writing functions also set written_, which tells
 * OpenFiles::closeAll to write out what is gathered and flush it.
 */
#include "records/record_file.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "records/content_digest.hpp"

namespace tlq {

// Only a reference to the format is kept, so it must outlive the file. The buffer is never
// resized, so its size serves as the record length below.
RecordFile::RecordFile(FileSystem& files, Descriptor descriptor, const RecordFileFormat& format)
    : files_(files),
      descriptor_(descriptor),
      buffered_(files, descriptor),
      format_(format),
      buffer_(format.recordLength(), ' ') {}

std::uint64_t RecordFile::length() {
    buffered_.writeGathered();
    return files_.size(descriptor_);
}

std::uint64_t RecordFile::recordCount() {
    // The division drops an incomplete last record: 200 bytes of 79-byte records count as 2, and
    // the other 42 bytes are a tail that copyTailTo can carry over.
    return length() / format_.recordLength();
}

std::uint64_t RecordFile::offsetOf(std::uint64_t record) const {
    // Records count from 1, so with 79-byte records record 3 starts at byte 158; record 0 would
    // wrap round to a huge offset.
    return (record - 1) * format_.recordLength();
}

namespace {

class DigestReader final : public ViewReader {
  public:
    explicit DigestReader(ContentDigest& digest) : digest_(digest) {}
    void take(std::span<const char> bytes) noexcept override { digest_.update(bytes); }

  private:
    ContentDigest& digest_;
};

}  // namespace

void RecordFile::mapForReading() {
    view_ = files_.mapForReading(descriptor_, length());
    // The one pass over the file in file order, which brings it in: the disk is read as a copy
    // reads it, and the records taken at random afterwards find every page in memory.
    ContentDigest digest;
    DigestReader reader(digest);
    files_.scanView(*view_, reader);
    readFingerprint_ = digest.fingerprint();
}

void RecordFile::readForFingerprint() {
    // A record at a time: the block holds the bytes, and no second buffer is taken.
    ContentDigest digest;
    // A short read marks the end, so a file of exactly two records takes a third read, which
    // returns 0. The record buffer is overwritten on the way.
    for (std::uint64_t offset = 0;;) {
        const std::size_t got = buffered_.readAt(buffer_, offset);
        digest.update(std::span<const char>(buffer_.data(), got));
        offset += got;
        if (got < buffer_.size()) {
            break;
        }
    }
    readFingerprint_ = digest.fingerprint();
}

void RecordFile::endReading() {
    // On failure the mapping is still held, and closeAll gives it up through unmap().
    if (view_ && length() < view_->length) {
        throw Failure(FailureCode::recordPastEnd,
                      format_.name + " was shortened while the run read it");
    }
    unmap();
}

void RecordFile::unmap() {
    if (view_) {
        const FileView view = *view_;
        view_.reset();
        files_.unmap(view);
    }
}

void RecordFile::prefetch(std::uint64_t record) const noexcept {
    constexpr std::size_t cacheLine = 64;
    const std::uint64_t offset = offsetOf(record);
    if (!view_ || offset + buffer_.size() > view_->length) {
        return;
    }
    for (std::size_t at = 0; at < buffer_.size(); at += cacheLine) {
        __builtin_prefetch(view_->bytes + offset + at);
    }
}

std::size_t RecordFile::readBytes(std::span<char> bytes, std::uint64_t offset) {
    if (!view_) {
        return buffered_.readAt(bytes, offset);
    }
    const std::uint64_t length = view_->length;
    // An offset at or past the end is caught first, as the unsigned subtraction would wrap. With
    // 200 bytes mapped, asking for 79 at offset 158 yields 42.
    const std::size_t present =
        offset >= length
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), length - offset));
    if (present != 0) {
        files_.copyFromView(*view_, offset, bytes.first(present));
    }
    return present;
}

std::size_t RecordFile::read(std::uint64_t record) {
    const std::size_t got = readBytes(buffer_, offsetOf(record));
    if (got < buffer_.size()) {
        if (format_.pastEnd == PastEnd::fail) {
            throw Failure(FailureCode::recordPastEnd, "read " + format_.name + " record " +
                                                          std::to_string(record) +
                                                          ": past the end of the file");
        }
        // Blanks what the file did not supply, so that no bytes of the previously read record
        // remain in the buffer.
        std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(got), buffer_.end(), ' ');
    }
    return got;
}

void RecordFile::write(std::uint64_t record) {
    writePrefix(record, buffer_.size());
}

// The caller keeps bytes within the record length. The flag is set before the write, so a write
// that fails part way still counts as written.
void RecordFile::writePrefix(std::uint64_t record, std::size_t bytes) {
    written_ = true;
    buffered_.writeAt(std::span<const char>(buffer_.data(), bytes), offsetOf(record));
}

void RecordFile::copyRecord(std::uint64_t record, RecordFile& source, std::uint64_t sourceRecord) {
    written_ = true;
    const std::uint64_t from = source.offsetOf(sourceRecord);
    // This path leaves both record buffers alone; the fallback below overwrites the source's
    // buffer with the record it reads.
    if (source.view_ && from + buffer_.size() <= source.view_->length) {
        buffered_.writeFromView(*source.view_, from, buffer_.size(), offsetOf(record));
        return;
    }
    source.read(sourceRecord);
    buffered_.writeAt(source.buffer_, offsetOf(record));
}

void RecordFile::copyTailTo(std::uint64_t records, RecordFile& target,
                            std::uint64_t targetRecords) {
    // A separate block carries the tail, so the record buffers of both files keep their contents.
    const std::unique_ptr<char[]> block =
        std::make_unique_for_overwrite<char[]>(BufferedFile::blockSize);
    std::uint64_t from = records * format_.recordLength();
    std::uint64_t to = targetRecords * target.format_.recordLength();
    for (;;) {
        const std::size_t got =
            readBytes(std::span<char>(block.get(), BufferedFile::blockSize), from);
        if (got == 0) {
            return;
        }
        target.written_ = true;
        target.buffered_.writeAt(std::span<const char>(block.get(), got), to);
        from += got;
        to += got;
    }
}

// The result is a view into the record buffer, so the next read or store changes what it shows.
std::string_view RecordFile::fieldText(std::size_t field) const {
    const FieldLayout& layout = format_.layout;
    return std::string_view(buffer_.data() + layout.offset(field), layout.width(field));
}

void RecordFile::storeRecord(std::string_view text) {
    const std::size_t kept = std::min(buffer_.size(), text.size());
    std::copy_n(text.data(), kept, buffer_.data());
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(kept), buffer_.end(), ' ');
}

// Text longer than the field loses its end; "AB" in a field of 8 is followed by six spaces, which
// clear the old contents.
void RecordFile::storeLeft(std::size_t field, std::string_view text) {
    const std::size_t width = format_.layout.width(field);
    char* target = buffer_.data() + format_.layout.offset(field);
    const std::size_t kept = std::min(width, text.size());
    std::copy_n(text.data(), kept, target);
    std::fill(target + kept, target + width, ' ');
}

void RecordFile::storeRight(std::size_t field, std::string_view text) {
    const std::size_t width = format_.layout.width(field);
    char* target = buffer_.data() + format_.layout.offset(field);
    // A longer text keeps its last characters; no caller stores one.
    const std::size_t kept = std::min(width, text.size());
    // For " 42" in a field of 5, two spaces are filled in and the three characters follow.
    std::fill(target, target + (width - kept), ' ');
    std::copy_n(text.data() + (text.size() - kept), kept, target + (width - kept));
}

}  // namespace tlq
