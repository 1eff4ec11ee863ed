#pragma once

#include <string>

namespace tlq::windows {

// The full path of `path`, without a trailing separator (a root keeps its own). When it is
// too long for the system's plain form with a file name of the program's beneath it, it is
// given in the "\\?\" form (or "\\?\UNC\" for a share), which reaches 32767 characters
// whatever the system's long-path setting. Throws the Failure when the path cannot be made
// full; `what` names the operation for it.
std::wstring fullPathOf(const std::wstring& path, const std::string& what);

}  // namespace tlq::windows
