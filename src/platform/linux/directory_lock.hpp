#pragma once

#include "platform/file_system.hpp"

namespace tlq::linux_os {

// Takes the run's exclusive lock (flock) on the directory without waiting; held until the
// descriptor closes. Throws the Failure for a directory another run holds.
void lockDirectory(Descriptor directory);

}  // namespace tlq::linux_os
