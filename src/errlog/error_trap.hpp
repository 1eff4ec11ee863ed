#pragma once

#include <functional>
#include <string>

#include "driver/stages.hpp"
#include "platform/file_system.hpp"
#include "records/open_files.hpp"

namespace tlq {

// The one place where failures are handled: it closes every file, appends one entry naming
// the failure code and the stage to the error log, deletes the temporaries and runs the
// finish. It is entered at most once; a failure inside it ends the run unlogged.
class ErrorTrap {
  public:
    ErrorTrap(FileSystem& fileSystem, OpenFiles& files, CurrentStage& stage,
              std::function<void()> finish);

    // Runs the body with every failure in it leading into the trap; returns the exit status.
    int armErrorTrap(const std::function<void()>& body);

    // Temporaries are this run's to delete only once it holds the directory lock.
    void ownTemporaries() noexcept { ownsTemporaries_ = true; }

  private:
    int errorTrap(int failureCode);
    void logFailure(const std::string& entry);

    FileSystem& fileSystem_;
    OpenFiles& files_;
    CurrentStage& stage_;
    std::function<void()> finish_;
    bool ownsTemporaries_ = false;
};

}  // namespace tlq
