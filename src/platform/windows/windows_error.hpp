#pragma once

#include <string>

#include "platform/failure_codes.hpp"

namespace tlq::windows {

// The failure code for a Windows error (GetLastError).
FailureCode failureCodeFor(unsigned long error) noexcept;

// Throws the Failure for a call that failed with `error` while doing `operation`.
[[noreturn]] void throwWindowsFailure(unsigned long error, const std::string& operation);

// Throws the Failure for the last error of the calling thread.
[[noreturn]] void throwLastError(const std::string& operation);

}  // namespace tlq::windows
