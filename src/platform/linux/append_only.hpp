#pragma once

namespace tlq::linux_os {

// Whether the open file carries the append-only flag, which refuses any write but an append
// and any rename over it; false where the file system keeps no such flags.
bool appendOnly(int file);

// Whether the name in the directory, not followed if a link, holds a file with the immutable or
// the append-only flag, which refuse its removal even to root; false where the file system
// keeps no such flags.
bool immutableOrAppendOnly(int directory, const char* name);

}  // namespace tlq::linux_os
