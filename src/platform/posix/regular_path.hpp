#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/posix/owned_descriptor.hpp"

namespace tlq::posix {

[[noreturn]] void throwNotRegular(const std::string& name);

// A regular file of the directory opened as a path only (O_PATH), which reaches no device or
// FIFO and reads nothing, with what it is: opened through it (reopenPathOnly), it is exactly
// the file looked at.
struct RegularPath {
    OwnedDescriptor path;
    struct stat status;
    bool throughALink;  // reached by following the name, a link
};

// What the name itself is, a link not followed; nothing where the name is absent.
std::optional<struct stat> lookAtName(int directory, const std::string& name);

// The regular file under the name that `look` saw, opened as a path only, keeping the rules on
// names of file_system.hpp: a name that was no link is opened without following one, so that
// a link swapped in after the look is never followed (75); a link, followed only where
// `follow` (else 75), that leads to nothing fails with 53, one whose owner does not own the
// file it reaches with 70, one swapped for another while it was followed with 75. Nothing
// where the name went in between; any other failure to open throws.
std::optional<RegularPath> openLookedAt(int directory, const std::string& name,
                                        const struct stat& look, bool follow);

// Both: the look, then the open of what it saw.
std::optional<RegularPath> openRegularPath(int directory, const std::string& name, bool follow);

}  // namespace tlq::posix
