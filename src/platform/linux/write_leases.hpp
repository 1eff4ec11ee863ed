#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/exclusive_hold.hpp"
#include "platform/file_system.hpp"

namespace tlq::linux_os {

// Takes a write lease on each named file of the directory. The kernel grants one only while no
// other process has the file open, and makes any later open wait until the lease goes.
std::unique_ptr<ExclusiveHold> leaseForWriting(Descriptor directory,
                                               const std::vector<std::string>& names);

}  // namespace tlq::linux_os
