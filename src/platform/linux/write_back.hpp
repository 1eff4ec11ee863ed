#pragma once

#include <cstdint>

namespace tlq::linux_os {

// Starts writing the range of the open file to disk without waiting for it. Fails as a write
// would (an input/output error, a full disk); a file system or a file that cannot do it is let
// be, since the flush writes everything anyway.
void startWriteBack(int file, std::uint64_t offset, std::uint64_t length);

}  // namespace tlq::linux_os
