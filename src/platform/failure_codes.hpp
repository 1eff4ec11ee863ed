#pragma once

#include <string>

namespace tlq::failure_code {

// Codes the program detects itself; everything the system reports maps through forErrno.
inline constexpr int entryCountOutOfRange = 6;
inline constexpr int outOfMemory = 7;
inline constexpr int beyondKeyTable = 9;
inline constexpr int lockHeld = 55;
inline constexpr int recordPastEnd = 62;
inline constexpr int notARegularFile = 75;

int forErrno(int errnoValue) noexcept;

// Whether a failed attribute call means the file system cannot hold the attribute or the run
// may not give it, rather than that something went wrong.
bool isAttributeRefusal(int errnoValue) noexcept;

}  // namespace tlq::failure_code

namespace tlq {

// Throws the Failure for a system call that failed with errnoValue while doing `operation`.
[[noreturn]] void throwSystemFailure(int errnoValue, const std::string& operation);

}  // namespace tlq
