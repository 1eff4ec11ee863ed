#pragma once

#include <string>
#include <string_view>

namespace tlq::posix {

// Writes every byte to the descriptor, going on after a partial write or a signal; throws
// the Failure for `what` when the system refuses.
void writeAll(int descriptor, std::string_view bytes, const std::string& what);

}  // namespace tlq::posix
