#pragma once

namespace tlq::exit_status {

inline constexpr int success = 0;
inline constexpr int failureLogged = 1;
// The failure could not be logged, or the finish after logging it failed.
inline constexpr int failureNotLogged = 2;
// Arguments the program does not take: nothing was touched.
inline constexpr int wrongArguments = 2;

}  // namespace tlq::exit_status
