#pragma once

#include <stdexcept>
#include <string>

#include "platform/failure_codes.hpp"

namespace tlq {

// The one exception type of the program: every failing operation throws it with the code the
// error log records, and only the error trap catches it.
class Failure : public std::runtime_error {
  public:
    Failure(FailureCode code, const std::string& what) : std::runtime_error(what), code_(code) {}

    // A failure whose text the person needs beside the code's meaning and remedy: something
    // only this run saw that asks for an action no later look at the directory can tell.
    static Failure toldToThePerson(FailureCode code, const std::string& what) {
        Failure failure(code, what);
        failure.toldToThePerson_ = true;
        return failure;
    }

    FailureCode code() const noexcept { return code_; }
    bool toldToThePerson() const noexcept { return toldToThePerson_; }

  private:
    FailureCode code_;
    bool toldToThePerson_ = false;
};

}  // namespace tlq
