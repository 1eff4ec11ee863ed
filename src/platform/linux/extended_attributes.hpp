#pragma once

#include "platform/file_system.hpp"

namespace tlq::linux_os {

// Gives the file the extended attributes of the model, its access control list among them,
// through Linux's attribute calls; one the file system cannot hold or the run may not give
// is skipped.
void copyExtendedAttributes(Descriptor file, Descriptor model);

}  // namespace tlq::linux_os
