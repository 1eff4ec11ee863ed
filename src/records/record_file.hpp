#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "records/buffered_file.hpp"
#include "records/record_formats.hpp"

namespace tlq {

// An open file of fixed-length records numbered from 1, read and written a whole record at a
// time through its own record buffer. A file read at random is mapped first, so that the
// order of the reads never decides the order in which the disk is read. Closed only by
// OpenFiles::closeAll.
class RecordFile {
  public:
    RecordFile(FileSystem& files, Descriptor descriptor, const RecordFileFormat& format);

    Descriptor descriptor() const noexcept { return descriptor_; }
    const RecordFileFormat& format() const noexcept { return format_; }
    // The file's length with every write so far in it.
    std::uint64_t length();
    std::uint64_t recordCount();

    // Maps the file as it is now and reads the mapping once, in file order, for its
    // fingerprint; every later read copies from the mapping. Every byte of the file, tail
    // included, is in the mapping from here on.
    void mapForReading();
    // For a file that is not mapped: reads it once from start to end through its block, for
    // its fingerprint. A file that fits in one block is read with one call, and the records
    // read afterwards find it there.
    void readForFingerprint();
    // The fingerprint of the file as the run read it. Only once mapped or read for it.
    const Fingerprint& fingerprintAsRead() const noexcept { return readFingerprint_; }
    // Reading is over: fails with 62 when the file is now shorter than when it was mapped
    // (a mapping shows the rest of a page cut short as zeros, not as a failure), then gives the
    // mapping up, since a mapped file cannot be replaced on Windows.
    void endReading();
    // Gives the mapping up, even when that fails, so that it is never tried a second time.
    void unmap();

    // Has the processor fetch record n of the mapping into its caches while other work goes
    // on, so that the read of a record far from the last one does not wait for memory. A hint:
    // it never fails, even past the end.
    void prefetch(std::uint64_t record) const noexcept;
    // Reads record n into the buffer and returns how many of its bytes lay inside the file.
    std::size_t read(std::uint64_t record);
    void write(std::uint64_t record);
    // Writes only the first `bytes` bytes of the buffer at record n's place.
    void writePrefix(std::uint64_t record, std::size_t bytes);
    // Writes record `sourceRecord` of `source`, a file of the same layout, as record n: from
    // the source's mapping straight into the block being gathered when the whole record lies
    // in it, otherwise as the source's read() gives it (padded, or failing, past the end).
    void copyRecord(std::uint64_t record, RecordFile& source, std::uint64_t sourceRecord);
    // Copies every byte past this file's first `records` records, unchanged, to the target
    // (a file of the same format) right after its first `targetRecords` records.
    void copyTailTo(std::uint64_t records, RecordFile& target, std::uint64_t targetRecords);

    std::string_view fieldText(std::size_t field) const;
    // Stores a whole record's bytes; a shorter text is padded with spaces.
    void storeRecord(std::string_view text);
    void storeLeft(std::size_t field, std::string_view text);
    void storeRight(std::size_t field, std::string_view text);

    // Whether closing must first write out what was gathered and flush the file to disk.
    bool written() const noexcept { return written_; }
    void markWritten() noexcept { written_ = true; }
    void writeGathered() { buffered_.writeGathered(); }
    // See BufferedFile: the fingerprint of a file written in order from its start.
    void fingerprintWrites() { buffered_.fingerprintWrites(); }
    void writeBackAsWritten() noexcept { buffered_.writeBackAsWritten(); }
    Fingerprint writtenFingerprint() {
        buffered_.writeGathered();
        return buffered_.writtenFingerprint();
    }
    // After a failure: the file is closed without writing out or flushing anything more.
    void abandonWrites() noexcept {
        buffered_.discardGathered();
        written_ = false;
    }

  private:
    std::uint64_t offsetOf(std::uint64_t record) const;
    // Reads from the mapping when there is one; returns how many bytes lay inside the file.
    std::size_t readBytes(std::span<char> bytes, std::uint64_t offset);

    FileSystem& files_;
    Descriptor descriptor_;
    BufferedFile buffered_;
    std::optional<FileView> view_;
    Fingerprint readFingerprint_;
    const RecordFileFormat& format_;
    std::vector<char> buffer_;
    bool written_ = false;
};

}  // namespace tlq
