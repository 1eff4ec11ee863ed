#pragma once

#include <functional>
#include <string>

#include "errlog/stages.hpp"
#include "platform/failure_codes.hpp"
#include "records/open_files.hpp"

namespace tlq {

// The one place where failures are handled: it closes every file, does the cleaning up the run
// asked for, appends one entry naming the failure code and the stage to the error log and runs
// the finish. It is entered at most once; a failure inside it ends the run unlogged.
class ErrorTrap {
  public:
    ErrorTrap(FileSystem& fileSystem, OpenFiles& files, CurrentStage& stage,
              std::function<void()> finish);

    // Runs the body with every failure in it leading into the trap; returns the exit status.
    int armErrorTrap(const std::function<void()>& body);

    // From now on a failure runs `cleanUp` once every file is closed and before the entry is
    // written, so that on a full disk the space it frees takes the entry. A failure of the
    // clean-up still lets the entry be written; it is then reported on standard error.
    void cleanUpWith(std::function<void()> cleanUp) { cleanUp_ = std::move(cleanUp); }

    // After a failure that was logged and cleaned up: the line that tells a person what the
    // entry means and what to do (and a second with what only the run saw, where the person
    // must act on it); empty otherwise.
    const std::string& failureNotice() const noexcept { return notice_; }

  private:
    // `told`: the failure's own text where the person needs it, else empty.
    int errorTrap(FailureCode failureCode, const std::string& told);
    void logFailure(const std::string& entry);

    FileSystem& fileSystem_;
    OpenFiles& files_;
    CurrentStage& stage_;
    std::function<void()> finish_;
    std::function<void()> cleanUp_;
    std::string notice_;
};

}  // namespace tlq
