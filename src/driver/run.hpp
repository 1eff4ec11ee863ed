#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "errlog/error_trap.hpp"
#include "errlog/stages.hpp"
#include "platform/console.hpp"
#include "platform/file_system.hpp"
#include "records/data_files.hpp"
#include "records/open_files.hpp"
#include "reorder/key_table.hpp"
#include "replacement/replacement.hpp"

namespace tlq {

// One run of the program over one directory: sort the entries by name, drop the blank ones,
// renumber the latest list, replace the files; any failure ends in the error trap.
class Run {
  public:
    Run(FileSystem& fileSystem, Console& console);
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Returns the exit status.
    int execute();
    // After a run that failed and logged it, the line that explains the entry; empty otherwise.
    const std::string& failureNotice() const noexcept { return trap_.failureNotice(); }

  private:
    void sequence();
    DataFiles openDataFiles();
    void finish();

    FileSystem& fileSystem_;
    Console& console_;
    CurrentStage stage_;
    OpenFiles files_;
    Replacement replacement_;
    ErrorTrap trap_;
    std::optional<KeyTable> keyTable_;
    std::int16_t entryCount_ = 0;
};

// The program: a run over the working directory on the terminal; returns the exit status.
int runInWorkingDirectory();

}  // namespace tlq
