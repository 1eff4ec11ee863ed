#pragma once

#include <memory>
#include <optional>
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

    // Opens the file, creating it empty when absent.
    RecordFile& open(const RecordFileFormat& format);
    // Opens the file when it exists; nothing is created.
    RecordFile* openIfPresent(const RecordFileFormat& format);
    // Opens a temporary without following a link and empties it, giving it the attributes of
    // the file it is to replace when there is one.
    RecordFile& openEmptied(const RecordFileFormat& format, const std::optional<FileStatus>& model);

    // Flushes every file written since it was opened, then closes it. Every file is closed
    // even when one fails; the first failure is thrown afterwards.
    void closeAll();
    // After a failure nothing written is wanted any more: the next closeAll only closes.
    void abandonWrites() noexcept;

  private:
    RecordFile& adopt(Descriptor descriptor, const RecordFileFormat& format);

    FileSystem& files_;
    std::vector<std::unique_ptr<RecordFile>> open_;
};

}  // namespace tlq
