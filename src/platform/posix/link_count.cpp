/*
 * Reads a file's hard link count with stat, which follows a symbolic link to its target.
 */
#include "platform/link_count.hpp"

#include <sys/stat.h>

namespace tlq {

std::uint64_t linkCount(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // A failed look, even at an absent name, reads as a single link.
        return 1;
    }
    return status.st_nlink;
}

}  // namespace tlq
