#pragma once

namespace tlq::linux_os {

// Whether the open file carries the append-only flag, which refuses any write but an append
// and any rename over it; false where the file system keeps no such flags.
bool appendOnly(int file);

}  // namespace tlq::linux_os
