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

    FailureCode code() const noexcept { return code_; }

  private:
    FailureCode code_;
};

}  // namespace tlq
