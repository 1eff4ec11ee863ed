#pragma once

#include <memory>
#include <vector>

#include "platform/file_system.hpp"
#include "records/record_file.hpp"

namespace tlq {

// Every record file the run has open. Files are never closed one by one: closeAll closes them
// all, and the references it handed out are void afterwards.
class OpenFiles {
  public:
    explicit OpenFiles(FileSystem& files) : files_(files) {}
    OpenFiles(const OpenFiles&) = delete;
    OpenFiles& operator=(const OpenFiles&) = delete;

    // Opens the file, creating it empty when absent; one it creates takes the owner, extended
    // attributes and permission bits of `like` where given, as a temporary does.
    RecordFile& open(const RecordFileFormat& format, const RecordFile* like = nullptr);
    // Opens the file when it exists; nothing is created.
    RecordFile* openIfPresent(const RecordFileFormat& format);
    // Creates a temporary anew, open to its owner only until it has taken the attributes of
    // `model`, the file it is to replace (or, where there is none, a file of the same data set).
    // It keeps the fingerprint of what is written to it.
    RecordFile& create(const RecordFileFormat& format, const RecordFile& model);
    // Whether this object created the file (closed or not): a name that existed is another's.
    bool created(const RecordFileFormat& format) const;
    // The open file of that format; it must be open.
    RecordFile& opened(const RecordFileFormat& format);
    // Opens the error log, holding its lock until the next closeAll. A log it creates takes
    // the owner and permission bits of the file named `like` where that can be read (always
    // readable and writable by its owner), else the run's user's.
    RecordFile& openLog(const RecordFileFormat& format, const RecordFileFormat& like);

    // Gives up every mapping and flushes every file written since it was opened, then closes
    // it. Every file is closed
    // even when one fails; the first failure is thrown afterwards.
    void closeAll();
    // After a failure nothing written is wanted any more: the next closeAll only closes.
    void abandonWrites() noexcept;

  private:
    RecordFile& adopt(Descriptor descriptor, const RecordFileFormat& format);
    // The owner first, since a change of owner may clear other attributes; the permission
    // bits last, so that the file is never open to more users than its model.
    void giveAttributes(Descriptor file, Descriptor model, Permissions permissions);

    FileSystem& files_;
    std::vector<std::unique_ptr<RecordFile>> open_;
    std::vector<const RecordFileFormat*> created_;
};

}  // namespace tlq
