#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "records/content_digest.hpp"
#include "records/record_formats.hpp"

namespace tlq {

// One replaced file's contents as the commit record holds them.
struct RecordedFile {
    std::optional<Fingerprint> before;  // none: the file did not exist (only the latest list)
    Fingerprint after;
};

// What a replacement writes, and flushes with the directory, before its first rename: each of
// the four files before and after it, in the order of replacedFiles(). The next run tells from
// it, by content, which files were replaced.
struct CommitRecord {
    std::array<RecordedFile, 4> files;

    bool operator==(const CommitRecord&) const = default;
};

// The record file: one record of fixed length, plain text lines (the file's name, its size
// and checksum before, after) closed by a line with the checksum of all before it, so that a
// record cut short by a crash is never taken for a whole one.
const RecordFileFormat& commitRecordFile();

std::string encodeCommitRecord(const CommitRecord& record);
// Nothing when the bytes are not a whole record: a record is on disk whole before any rename,
// so one that is not was cut off before anything was replaced.
std::optional<CommitRecord> decodeCommitRecord(std::string_view bytes);

}  // namespace tlq
