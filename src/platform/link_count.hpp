#pragma once

#include <cstdint>
#include <string>

namespace tlq {

// How many names (hard links) the file at the path has, a link followed; 1 when the system
// cannot tell. The path is in the form programArguments gives; throws the Failure for
// a path the system cannot make full.
std::uint64_t linkCount(const std::string& path);

}  // namespace tlq
