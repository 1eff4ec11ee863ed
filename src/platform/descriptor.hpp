#pragma once

#include <cstdint>

namespace tlq {

// An open file as the system names it: a descriptor on POSIX, a handle on Windows.
using Descriptor = std::intptr_t;

}  // namespace tlq
