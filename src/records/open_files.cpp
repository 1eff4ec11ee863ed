#include "records/open_files.hpp"

#include <exception>

#include "platform/failure.hpp"

namespace tlq {

RecordFile& OpenFiles::adopt(Descriptor descriptor, const RecordFileFormat& format) {
    try {
        open_.reserve(open_.size() + 1);
    } catch (...) {
        files_.close(descriptor);
        throw;
    }
    open_.push_back(std::make_unique<RecordFile>(files_, descriptor, format));
    return *open_.back();
}

RecordFile& OpenFiles::open(const RecordFileFormat& format) {
    return adopt(files_.openData(format.name), format);
}

RecordFile* OpenFiles::openIfPresent(const RecordFileFormat& format) {
    const std::optional<Descriptor> descriptor = files_.openIfPresent(format.name);
    return descriptor ? &adopt(*descriptor, format) : nullptr;
}

RecordFile& OpenFiles::openEmptied(const RecordFileFormat& format,
                                   const std::optional<FileStatus>& model) {
    RecordFile& file = adopt(files_.openTemporary(format.name), format);
    // Emptying counts as writing: the truncation must reach the disk before the file is used.
    file.markWritten();
    files_.truncate(file.descriptor());
    if (model) {
        files_.adoptAttributes(file.descriptor(), *model);
    }
    return file;
}

void OpenFiles::abandonWrites() noexcept {
    for (const auto& file : open_) {
        file->abandonWrites();
    }
}

void OpenFiles::closeAll() {
    std::vector<std::unique_ptr<RecordFile>> closing;
    closing.swap(open_);
    std::exception_ptr firstFailure;
    for (const auto& file : closing) {
        try {
            if (file->written()) {
                file->writeGathered();
                files_.flush(file->descriptor());
            }
        } catch (const Failure&) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
        try {
            files_.close(file->descriptor());
        } catch (const Failure&) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}

}  // namespace tlq
