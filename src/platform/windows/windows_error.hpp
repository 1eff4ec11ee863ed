#pragma once

#include <string>

#include "platform/failure_codes.hpp"

namespace tlq::windows {

// The failure code for a Windows error (GetLastError).
FailureCode failureCodeFor(unsigned long error) noexcept;

// Throws the Failure for a call that failed with `error` while doing `operation`.
[[noreturn]] void throwWindowsFailure(unsigned long error, const std::string& operation);

// Throws the Failure for the last error of the calling thread. The operation is a text that
// takes nothing to build, so that nothing changes the last error before it is read; where the
// text is built, the error is taken into a local first and given to throwWindowsFailure.
[[noreturn]] void throwLastError(const char* operation);

}  // namespace tlq::windows
