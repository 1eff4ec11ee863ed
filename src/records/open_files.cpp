#include "records/open_files.hpp"

#include <algorithm>

#include <exception>
#include <stdexcept>

#include "platform/failure.hpp"

namespace tlq {

RecordFile& OpenFiles::adopt(Descriptor descriptor, const RecordFileFormat& format) {
    // Until the file is in the list, closeAll cannot reach it: whatever fails on the way to
    // the list (memory for the list or for the record buffer) closes the descriptor here.
    try {
        open_.reserve(open_.size() + 1);
        open_.push_back(std::make_unique<RecordFile>(files_, descriptor, format));
    } catch (...) {
        files_.close(descriptor);
        throw;
    }
    return *open_.back();
}

RecordFile& OpenFiles::open(const RecordFileFormat& format, const RecordFile* like) {
    const bool existed = like == nullptr || files_.inspect(format.name).has_value();
    RecordFile& file = adopt(files_.openData(format.name), format);
    if (!existed) {
        giveAttributes(file.descriptor(), like->descriptor(), Permissions::asModel);
    }
    return file;
}

void OpenFiles::giveAttributes(Descriptor file, Descriptor model, Permissions permissions) {
    files_.adoptOwner(file, model);
    files_.adoptExtendedAttributes(file, model);
    files_.adoptPermissions(file, model, permissions);
}

RecordFile* OpenFiles::openIfPresent(const RecordFileFormat& format) {
    const std::optional<Descriptor> descriptor = files_.openIfPresent(format.name);
    return descriptor ? &adopt(*descriptor, format) : nullptr;
}

RecordFile& OpenFiles::create(const RecordFileFormat& format, const RecordFile& model) {
    created_.reserve(created_.size() + 1);  // so that no name goes unremembered once created
    const Descriptor descriptor = files_.createTemporary(format.name);
    created_.push_back(&format);
    RecordFile& file = adopt(descriptor, format);
    // A new file is written even when no record goes into it: it is flushed like the others.
    file.markWritten();
    file.fingerprintWrites();
    file.writeBackAsWritten();
    giveAttributes(file.descriptor(), model.descriptor(), Permissions::asModel);
    return file;
}

RecordFile& OpenFiles::openLog(const RecordFileFormat& format, const RecordFileFormat& like) {
    const bool existed = files_.inspect(format.name).has_value();
    RecordFile& log = adopt(files_.openLog(format.name), format);
    if (existed) {
        return log;
    }
    // The entry is what matters: a model that cannot be read, or an attribute that cannot be
    // given, leaves the log the run's user's, as any new file of theirs.
    std::optional<Descriptor> model;
    try {
        model = files_.openToRead(like.name);
        if (model) {
            giveAttributes(log.descriptor(), *model, Permissions::ownerReadWrite);
        }
    } catch (const Failure&) {
        // Left as created.
    }
    if (model) {
        try {
            files_.close(*model);  // only read: the close loses nothing
        } catch (const Failure&) {
            // Nothing was written through it.
        }
    }
    return log;
}

bool OpenFiles::created(const RecordFileFormat& format) const {
    return std::find(created_.begin(), created_.end(), &format) != created_.end();
}

RecordFile& OpenFiles::opened(const RecordFileFormat& format) {
    for (const auto& file : open_) {
        if (&file->format() == &format) {
            return *file;
        }
    }
    throw std::logic_error(format.name + " is not open");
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
    // Every written file goes to the disk at once, and only then is each waited for: the disk
    // writes them all in one go, and each flush finds its file's blocks already on their way.
    for (const auto& file : closing) {
        try {
            if (file->written()) {
                files_.startWriting(file->descriptor(), 0, file->length());
            }
        } catch (const Failure&) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
    }
    for (const auto& file : closing) {
        try {
            file->unmap();
        } catch (const Failure&) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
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
